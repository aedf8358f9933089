/*
 * Downloads one resource at a time with an HTTP GET and keeps the answer in memory or writes it to
 * a file. A call to get builds the URL, marks the object as busy and hands a request to the shared
 * client; onHttpRequestCompleted later stores the body and sets the status that callers poll. A
 * new get is accepted only while the status is idle, so a finished or failed download has to be
 * reset through getDownloadedString or setStatus first. The director's open-request count goes up
 * when a request starts and comes down at its completion or in the destructor.
 */
#include "browser/CcHttpObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "engine/network/HttpClient.h"
#include "platform/os/AtomicFileWriter.h"
#include "shell/base/NuvAssert.h"

using cocos2d::network::HttpClient;
using cocos2d::network::HttpRequest;
using cocos2d::network::HttpResponse;

namespace {

CcHttpObject* instance = nullptr;
std::string resourcesUrl;

// A name below the writable path: relative, no ".." part.
bool staysInWritablePath(const std::string& name) {
    // A name with an embedded nul is refused because C file functions would stop there and see a
    // different, shorter name.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // Whole parts are compared: "a/../b" yields "a" and then "..", so it is refused, while
        // "a..b" is a single part and passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// The count lives in the director, so there is nothing to adjust when none exists, for example
// during shutdown.
void openRequestsUp() {
    if (cocos2d::Director::hasInstance()) cocos2d::Director::getInstance()->incrementOpenHttpRequests();
}

void openRequestsDown() {
    if (cocos2d::Director::hasInstance()) cocos2d::Director::getInstance()->decrementOpenHttpRequests();
}

}  // namespace

CcHttpObject* CcHttpObject::getInstance() {
    if (!instance) instance = new CcHttpObject();
    return instance;
}

// The pointer is cleared before the release, so code running during destruction does not find the
// dying object; a later getInstance makes a new one.
void CcHttpObject::destroyInstance() {
    if (!instance) return;
    CcHttpObject* p = instance;
    instance = nullptr;
    p->release();
}

const char* CcHttpObject::getResourcesUrl() { return resourcesUrl.c_str(); }
std::string* CcHttpObject::psGetResourcesUrl() { return &resourcesUrl; }
void CcHttpObject::setResourcesUrl(const char* url) { resourcesUrl = url ? url : ""; }
double CcHttpObject::getDownloaded() { return HttpClient::ffDownloaded.load(); }

std::string CcHttpObject::sGetLocalIpOfThisMachine() {
    nuvAssertFailed("sGetLocalIpOfThisMachine should only be called for windows DEBUG!");
    return "";
}

CcHttpObject::CcHttpObject() = default;

CcHttpObject::~CcHttpObject() {
    if (HttpClient::hasInstance()) {
        HttpClient* client = HttpClient::getInstance();
        // The request callback captures a raw this, so pending requests must leave the client
        // before the object goes. Their completions will not run, which is why the counts are
        // given back here.
        const int cancelled = client->cancelRequestsFor(this);
        for (int i = 0; i < cancelled; ++i) openRequestsDown();
        // The client is shared: it ends here only when no one else has a request under way.
        if (client->getPendingCount() == 0) HttpClient::destroyInstance();
    }
    delete fileName;
    fileName = nullptr;
}

const char* CcHttpObject::get(const char* name, bool writeToFile, bool /*flag*/, const char* givenUrl) {
    if (status != eHttpIdle) return nullptr;
    const bool hasUrl = givenUrl && *givenUrl;
    if (!hasUrl && !(name && *name) && !fileName) {
        cocos2d::log("CcHttpObject::get: neither a URL nor a file name");
        return nullptr;
    }
    yWriteToFile = writeToFile;
    // A null name keeps the stored one, which lets a caller repeat a failed download without
    // naming the file again.
    if (name) {
        delete fileName;
        fileName = new std::string(name);
    }
    // With an explicit URL the name decides only where the file is stored, not what is requested.
    url = hasUrl ? std::string(givenUrl) : resourcesUrl + (fileName ? *fileName : std::string());
    // Only blanks are escaped. The search resumes three characters on, behind the inserted "%20":
    // in "a b" the blank is at 1 and the search goes on at 4, the "b".
    for (size_t p = url.find(' '); p != std::string::npos; p = url.find(' ', p + 3)) url.replace(p, 1, "%20");

    HttpClient::ffDownloaded = 0;
    openRequestsUp();
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(url);
    request->setTag("GET tag");
    request->setOwner(this);
    request->setResponseCallback([this](HttpClient* c, HttpResponse* r) { onHttpRequestCompleted(c, r); });
    // Set before sending, so that this assignment cannot overwrite the outcome written by the
    // completion.
    status = eHttpRequestUnderWay;
    blocksReceived = 0;
    HttpClient::ffDownloaded = 0;
    HttpClient::getInstance()->sendImmediate(request);
    request->release();
    return nullptr;
}

// Without a name there is nowhere to store a file, so the answer is then kept in memory.
void CcHttpObject::getFile(const char* name, bool /*ignored*/, const char* givenUrl) {
    get(name, name != nullptr, false, givenUrl);
}

const char* CcHttpObject::getString(const char* name, bool flag, const char* givenUrl) {
    get(name, false, flag, givenUrl);
    return nullptr;
}

// The pointer refers to the object's own buffer and holds only until the next in-memory download
// replaces it.
const char* CcHttpObject::getDownloadedString() {
    status = eHttpIdle;
    return receivedData.empty() ? nullptr : receivedData.data();
}

// Only status 200 counts as success; other codes, including the remaining 2xx ones, are treated as
// failures, as is a null response.
bool CcHttpObject::handleResponse(HttpClient* /*client*/, HttpResponse* response) {
    if (!response) return false;
    cocos2d::log("response code: %d", static_cast<int>(response->getResponseCode()));
    if (response->isSucceed() && response->getResponseCode() == 200) {
        std::printf("Valid response received!\n");
        std::fflush(stdout);
        return true;
    }
    cocos2d::log("response failed");
    cocos2d::log("error buffer: %s", response->getErrorBuffer());
    return false;
}

void CcHttpObject::onHttpRequestCompleted(HttpClient* client, HttpResponse* response) {
    if (handleResponse(client, response)) {
        ++blocksReceived;
        if (yWriteToFile) {
            status = yWriteReceivedDataToFile(response->getResponseData()) ? eHttpDone : eHttpFailed;
        } else {
            receivedData.clear();
            receivedData.swap(*response->getResponseData());
            // The terminator makes the buffer usable as a C string. It also means an empty body
            // comes back as "" rather than null, and that the buffer is one byte longer than the
            // body.
            receivedData.push_back('\0');
            status = eHttpDone;
        }
        // The name is dropped only after a valid response; after a failed one it stays for a
        // retry.
        delete fileName;
        fileName = nullptr;
    } else {
        status = eHttpFailed;
    }
    // Balances openRequestsUp in get and must run for both outcomes.
    openRequestsDown();
}

bool CcHttpObject::yWriteReceivedDataToFile(std::vector<char>* data) {
    if (!yWriteToFile) return true;
    if (!data) {
        cocos2d::log("CcHttpObject: no data to write");
        return false;
    }
    const std::string name = fileName ? *fileName : std::string();
    // A missing name becomes an empty string and is refused here too, so a file download from an
    // explicit URL still needs a name.
    if (!staysInWritablePath(name)) {
        cocos2d::log("Couldn't open output file: %s", name.c_str());
        return false;
    }
    const std::string path = cocos2d::FileUtils::getInstance()->getWritablePath() + name;
    const size_t slash = path.rfind('/');
    // Creates the folder part only: for the name "a/b.txt" that is "a" below the writable path.
    cocos2d::FileUtils::getInstance()->createDirectory(slash == std::string::npos ? path : path.substr(0, slash));

    // The download is readable by this user only, like the uploads.
    nuvos::AtomicFileWriter writer;
    if (!writer.open(path, 0600)) {
        cocos2d::log("Couldn't open output file: %s", path.c_str());
        return false;
    }
    if (!writer.write(data->data(), data->size()) || !writer.commit()) {
        cocos2d::log("Error writing  output file: %s", path.c_str());
        return false;
    }
    return true;
}

void CcHttpObject::postFile(const char*, const char*) {}

const char* CcHttpObject::getStringUsingEasyCurl(const char*) { return nullptr; }

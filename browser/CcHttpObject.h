#pragma once

#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {
namespace network {
class HttpClient;
class HttpResponse;
}  // namespace network
}  // namespace cocos2d

// Lets the scripts download one thing at a time over HTTP through the engine's HTTP client: a
// text kept in memory, or a file stored under the writable path. The scripts start a GET and
// poll getStatus until the answer has come; nothing calls back into the scripts. Main thread.
//
// Releasing an object cancels only its own request (its completion is dropped and the
// director's open-request count given back); the engine's client is ended with it only when
// no other request is under way.
class CcHttpObject : public cocos2d::Ref {
public:
    enum eHttpStatus { eHttpIdle = 0, eHttpRequestUnderWay = 1, eHttpFailed = 2, eHttpDone = 3 };

    static CcHttpObject* getInstance();
    static void destroyInstance();
    static const char* getResourcesUrl();
    static std::string* psGetResourcesUrl();
    static void setResourcesUrl(const char* url);
    // The engine client's progress value (bytes received by the transfer under way).
    static double getDownloaded();
    static std::string sGetLocalIpOfThisMachine();

    CcHttpObject();
    ~CcHttpObject() override;

    // Starts a GET when the object is idle; always returns null. Without a URL the request goes
    // to the resources URL followed by the file name (this one, or the last one given).
    const char* get(const char* fileName, bool yWriteToFile, bool flag, const char* url = nullptr);
    void getFile(const char* fileName, bool ignored = false, const char* url = nullptr);
    const char* getString(const char* fileName, bool flag = true, const char* url = nullptr);
    // Sets the status to idle and returns the text received (null while there is none).
    const char* getDownloadedString();

    int getStatus() const { return status; }
    void setStatus(int value) { status = value; }
    int getBlocksReceived() const { return blocksReceived; }
    int getDownloadBlockSize() const { return downloadBlockSize; }
    void setDownloadBlockSize(int size) { downloadBlockSize = size; }

    // The completion path, called by the engine's client on the main thread.
    bool handleResponse(cocos2d::network::HttpClient* client, cocos2d::network::HttpResponse* response);
    void onHttpRequestCompleted(cocos2d::network::HttpClient* client, cocos2d::network::HttpResponse* response);
    // Stores the answer at the writable path followed by the file name (through a temporary
    // file and rename). True without writing when the object does not write to a file; false
    // without data, for a name that leaves the writable path, or when the write fails.
    bool yWriteReceivedDataToFile(std::vector<char>* data);

    void postFile(const char* a, const char* b);
    const char* getStringUsingEasyCurl(const char* text);

    // What the last get asked for, and the answer kept in memory (tests).
    const std::string& getUrl() const { return url; }
    const std::vector<char>& getReceivedData() const { return receivedData; }

private:
    std::string* fileName = nullptr;
    std::string url;
    bool yWriteToFile = false;
    int status = eHttpIdle;
    std::vector<char> receivedData;
    int downloadBlockSize = 16384;
    int blocksReceived = 0;
    bool requestOpen = false;  // a request of ours is with the client
};

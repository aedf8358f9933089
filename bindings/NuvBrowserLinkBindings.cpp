/*
 * Makes three browser-link classes callable from Lua. Each register function builds a static
 * method table that pairs a script name with an adapter around a C++ function, describes the class
 * in a static spec, and returns what nuvb::registerClass gives for that spec. Where a member
 * function cannot be bound as it stands, a small wrapper or a struct of default values in the
 * unnamed namespace gives the adapter the shape it needs. No call state is kept here: the objects
 * and their data belong to the bound classes.
 */
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "browser/BrowserComms.h"
#include "browser/CcHttpObject.h"
#include "browser/WebViewLayer.h"

// Lua classes of the browser link: BrowserComms, CcHttpObject and WebViewLayer.

NUV_LUA_TYPE(BrowserComms, "BrowserComms")
NUV_LUA_TYPE(CcHttpObject, "CcHttpObject")
NUV_LUA_TYPE(WebViewLayer, "WebViewLayer")

namespace {

// get(name, yWriteToFile, flag[, url]): without url the operation receives null.
struct GetDefaults {
    // The tuple type is written out because std::make_tuple(nullptr) would deduce std::nullptr_t
    // for the element instead of const char*.
    static auto values() { return std::tuple<const char*>(nullptr); }
};
// getFile(name[, ignored = false[, url]]).
struct GetFileDefaults {
    // The values fill the tail of the argument list. getFile("a") runs with false and null, while
    // getFile("a", true) keeps its true and takes only the null.
    static auto values() { return std::tuple<bool, const char*>(false, nullptr); }
};
// getString(name[, flag = true[, url]]).
struct GetStringDefaults {
    // The flag starts as true here but as false in getFile, so the two structs cannot be merged
    // although their tuple types match.
    static auto values() { return std::tuple<bool, const char*>(true, nullptr); }
};

// The stored URL has no Lua form: the call's result is the value on the stack top.
nuvb::NoPush httpPsGetResourcesUrl() {
    // The call is made for its own sake: anything it returns is dropped, and the empty NoPush goes
    // back in its place.
    CcHttpObject::psGetResourcesUrl();
    return {};
}

// Two forms of getStringUsingEasyCurl: the one with a length has no Lua form and never matches.
const char* httpEasyCurlWithLength(CcHttpObject*, const char*, nuvb::NoForm) { return nullptr; }
// This is the form a script can reach, with one string beside the object. It also settles which
// argument list of getStringUsingEasyCurl is called.
const char* httpEasyCurl(CcHttpObject* self, const char* text) { return self->getStringUsingEasyCurl(text); }

// The void return type means the adapter has no C++ result to hand to Lua, whatever hide() itself
// returns. The next wrapper does the same for setViewVisible.
void webViewHide() { WebViewLayer::hide(); }
void webViewSetViewVisible(bool visible) { WebViewLayer::setViewVisible(visible); }

}  // namespace

// Static rows need no WebViewLayer object, while the two Method rows, evaluateJS and
// createLoadingLabel, act on the object the script calls them on.
int lua_register_nuv_WebViewLayer(lua_State* L) {
    // The table must stay static: the spec below keeps a pointer to it, which would dangle after
    // the return if the array were an ordinary local.
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<WebViewLayer>>},
        {"create", nuvb::Static<&WebViewLayer::create>},
        {"getInstance", nuvb::Static<&WebViewLayer::getInstance>},
        {"destroyInstance", nuvb::Static<&WebViewLayer::destroyInstance>},
        {"loadUrl", nuvb::Static<&WebViewLayer::loadUrl>},
        {"hide", nuvb::Static<&webViewHide>},
        {"setViewVisible", nuvb::Static<&webViewSetViewVisible>},
        {"evaluateJS", nuvb::Method<&WebViewLayer::evaluateJS>},
        {"createLoadingLabel", nuvb::Method<&WebViewLayer::createLoadingLabel>},
    };
    // The fields go by position, so their order matters. "cc.Layer" is the parent's Lua name, and
    // countOf takes the row count from the array, so a new row needs no other edit. The text of
    // typeid().name() depends on the compiler and should not be written out by hand.
    static const nuvb::ClassSpec spec{"WebViewLayer", "WebViewLayer",         "cc.Layer", typeid(WebViewLayer).name(),
                                      methods,        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// BrowserComms has an empty parent name and is created with NewPlain, unlike the two classes with
// a "cc." parent, which use NewRefAutoreleased. The parent name and the kind of `new` belong
// together, so change them together.
int lua_register_nuv_BrowserComms(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<0, &nuvb::make<BrowserComms>>},
        {"getInstance", nuvb::Static<&BrowserComms::getInstance>},
        {"readMessageFromBrowserAndDelete", nuvb::Method<&BrowserComms::readMessageFromBrowserAndDelete>},
        {"getLastGotMessageFromBrowserWindowId", nuvb::Method<&BrowserComms::getLastGotMessageFromBrowserWindowId>},
        {"writeMessageForBrowserWindow", nuvb::Method<&BrowserComms::writeMessageForBrowserWindow>},
        {"writeFileBase64IntoMessageForBrowser", nuvb::Method<&BrowserComms::writeFileBase64IntoMessageForBrowser>},
        {"readMessageForBrowserAndDelete", nuvb::Method<&BrowserComms::readMessageForBrowserAndDelete>},
        {"handleIncomingRequest", nuvb::Method<&BrowserComms::handleIncomingRequest>},
        {"getBrowserStringAndEmptyIt", nuvb::Method<&BrowserComms::getBrowserStringAndEmptyIt>},
        {"setBrowserString", nuvb::Method<&BrowserComms::setBrowserString>},
        {"setScriptTypeFromBrowserString", nuvb::Method<&BrowserComms::setScriptTypeFromBrowserString>},
        {"getBrowserWindowHandle", nuvb::Method<&BrowserComms::getBrowserWindowHandle>},
        {"setBrowserWindowHandle", nuvb::Method<&BrowserComms::setBrowserWindowHandle>},
        {"getLastRequestFromBrowserMsTime", nuvb::Method<&BrowserComms::getLastRequestFromBrowserMsTime>},
    };
    static const nuvb::ClassSpec spec{"BrowserComms", "BrowserComms",         "",   typeid(BrowserComms).name(),
                                      methods,        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_CcHttpObject(lua_State* L) {
    // The number in a MethodWithDefaults row is how many arguments a script must pass, and it has
    // to fit the struct beside it. get needs 3 and has 1 default, which makes 4 parameters;
    // getFile and getString need 1 and have 2 defaults, which makes 3.
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<CcHttpObject>>},
        {"getInstance", nuvb::Static<&CcHttpObject::getInstance>},
        {"destroyInstance", nuvb::Static<&CcHttpObject::destroyInstance>},
        {"getResourcesUrl", nuvb::Static<&CcHttpObject::getResourcesUrl>},
        {"setResourcesUrl", nuvb::Static<&CcHttpObject::setResourcesUrl>},
        {"psGetResourcesUrl", nuvb::Static<&httpPsGetResourcesUrl>},
        {"getDownloaded", nuvb::Static<&CcHttpObject::getDownloaded>},
        {"sGetLocalIpOfThisMachine", nuvb::Static<&CcHttpObject::sGetLocalIpOfThisMachine>},
        {"get", nuvb::MethodWithDefaults<&CcHttpObject::get, 3, GetDefaults>},
        {"getFile", nuvb::MethodWithDefaults<&CcHttpObject::getFile, 1, GetFileDefaults>},
        {"getString", nuvb::MethodWithDefaults<&CcHttpObject::getString, 1, GetStringDefaults>},
        {"getDownloadedString", nuvb::Method<&CcHttpObject::getDownloadedString>},
        {"getStatus", nuvb::Method<&CcHttpObject::getStatus>},
        {"setStatus", nuvb::Method<&CcHttpObject::setStatus>},
        {"getBlocksReceived", nuvb::Method<&CcHttpObject::getBlocksReceived>},
        {"getDownloadBlockSize", nuvb::Method<&CcHttpObject::getDownloadBlockSize>},
        {"setDownloadBlockSize", nuvb::Method<&CcHttpObject::setDownloadBlockSize>},
        {"postFile", nuvb::Method<&CcHttpObject::postFile>},
        {"getStringUsingEasyCurl", nuvb::MethodOverloads<1, &httpEasyCurlWithLength, &httpEasyCurl>},
        {"handleResponse", nuvb::Method<&CcHttpObject::handleResponse>},
        {"onHttpRequestCompleted", nuvb::Method<&CcHttpObject::onHttpRequestCompleted>},
        {"yWriteReceivedDataToFile", nuvb::Method<&CcHttpObject::yWriteReceivedDataToFile>},
    };
    static const nuvb::ClassSpec spec{"CcHttpObject", "CcHttpObject",         "cc.Ref", typeid(CcHttpObject).name(),
                                      methods,        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// The browser link as the scripts use it: a real server, a real Lua state with module nuv,
// messages from the page to a script and back, a relaunch asked for by the page, downloads and
// the web-view layer through the Lua API.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BrowserTestSupport.h"
#include "DownloadServer.h"
#include "bindings/NuvModule.h"
#include "browser/CcHttpObject.h"
#include "browser/LoadingLabel.h"
#include "browser/LocalHttpServer.h"
#include "browser/WebViewLayer.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCTexture2D.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/tolua_fix.h"
#include "engine/network/HttpClient.h"
#include "platform_httpserver/LoopbackClient.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Subsystems.h"

using browsertest::drainUntil;

namespace {

class LuaLink : public ::testing::Test {
protected:
    void SetUp() override {
        browsertest::writableRoot();
        browsertest::emptyBroker();
        LocalHttpServer::setListenPort(0);
        ASSERT_TRUE(server.listenOnTCP(9400));
        stack = cocos2d::LuaStack::create();
        ASSERT_NE(stack, nullptr);
        registerNuvScriptModules(stack->getLuaState());
        // Plain objects made by new belong to the program: the test gives its own back.
        lua_register(stack->getLuaState(), "deleteBroker", [](lua_State* L) {
            delete static_cast<BrowserComms*>(tolua_tousertype(L, 1, nullptr));
            return 0;
        });
    }
    void TearDown() override {
        stack->release();
        CcHttpObject::destroyInstance();
        cocos2d::network::HttpClient::destroyInstance();
        cocos2d::MainThread::drain();
        server.stop();
    }
    // Runs a chunk; the first result as text, or "error: ..." .
    std::string lua(const std::string& code) {
        lua_State* L = stack->getLuaState();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        } else {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, -2);
            lua_pcall(L, 1, 1, 0);
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        }
        lua_settop(L, top);
        return out;
    }
    HttpReply page(const std::string& query) {
        LoopbackClient c(server.getBoundPort());
        return c.exchange("GET /server/?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(server.getBoundPort()) + "\r\nOrigin: http://localhost\r\n\r\n");
    }

    LocalHttpServer server;
    cocos2d::LuaStack* stack = nullptr;
};

TEST_F(LuaLink, MessageRoundTripPageScriptPage) {
    lua(R"(
        echoScript = function()
            local b = nuv.BrowserComms:getInstance()
            local m = b:readMessageFromBrowserAndDelete()
            if m == "" then return false end
            b:writeMessageForBrowserWindow(b:getLastGotMessageFromBrowserWindowId(), "echo:" .. m)
            return true
        end)");
    // The page speaks from its own thread, as a browser would, while the main thread runs frames.
    std::atomic<bool> sent{false};
    std::thread pageThread([&] {
        HttpReply r = page("k1=tab7&k2=tab&k3=0&message=hello+from%20the%20page");
        EXPECT_EQ(r.status, 200);
        sent = true;
    });
    ASSERT_TRUE(drainUntil([&] { return sent.load() && lua("return echoScript()") == "true"; }));
    pageThread.join();
    HttpReply r = page("k1=tab7&k2=tab&k3=0&poll=1");
    EXPECT_EQ(r.body, "echo:hello from the page");
    EXPECT_EQ(page("k1=tab7&k2=tab&k3=0&poll=1").body, "{\"messageFromApp\":\"idle\"}");
    EXPECT_EQ(page("k1=other&k2=tab&k3=0&poll=1").body, "{\"messageFromApp\":\"idle\"}");
    EXPECT_NE(lua("return nuv.BrowserComms:getInstance():getLastRequestFromBrowserMsTime()"), "-1000000");
    // A broker made by new is not the one the server uses.
    page("k1=tab7&k2=tab&k3=0&message=again");
    EXPECT_EQ(lua("local b = nuv.BrowserComms:new(); local m = b:readMessageFromBrowserAndDelete(); deleteBroker(b);"
                  "return m"),
              "");
    EXPECT_EQ(lua("return nuv.BrowserComms:getInstance():readMessageFromBrowserAndDelete()"), "again");
    // handleIncomingRequest from a script runs the same handler.
    EXPECT_EQ(lua("local b = nuv.BrowserComms:getInstance(); b:writeMessageForBrowserWindow('s', 'x');"
                  "return b:handleIncomingRequest('k1=s&k2=tab&k3=0&poll=1')"),
              "x");
    EXPECT_NE(lua("nuv.BrowserComms:getInstance():writeMessageForBrowserWindow(1)")
                  .find("has wrong number of arguments: 1, was expecting 2"),
              std::string::npos);
}

TEST_F(LuaLink, ScriptFileRelaunchesAndTheNextRunReadsTheName) {
    static std::atomic<int> relaunches{0};
    relaunches = 0;
    struct CountingRelaunch : Subsystems {
        void requestRelaunch(bool) override { ++relaunches; }
    } subsystems;
    Subsystems::install(&subsystems);
    cocos2d::Director::getInstance();
    EXPECT_EQ(page("k1=menu1&k2=menu&k3=3&scriptFile=lesson2.lua").body, "{\"messageFromApp\":\"idle\"}");
    ASSERT_TRUE(drainUntil([] { return relaunches.load() == 1; }));
    // The next run's start decides the language from the name, then the scripts take it.
    EXPECT_EQ(lua("return nuv.BrowserComms:getInstance():setScriptTypeFromBrowserString()"), "true");
    EXPECT_EQ(scriptType, 1);
    EXPECT_EQ(lua("return nuv.BrowserComms:getInstance():getBrowserStringAndEmptyIt()"), "lesson2.lua");
    EXPECT_EQ(lua("return nuv.BrowserComms:getInstance():getBrowserWindowHandle()"), "3");
    // A name with a folder part relaunches nothing.
    page("k1=menu1&k2=menu&k3=3&scriptFile=..%2Fevil.lua");
    drainUntil([] { return false; }, 0.1);
    EXPECT_EQ(relaunches.load(), 1);
    Subsystems::install(nullptr);
}

TEST_F(LuaLink, DownloadThroughTheLuaApi) {
    DownloadServer files;
    cocos2d::Director::getInstance();
    lua("nuv.CcHttpObject:setResourcesUrl('" + files.base() + "')");
    EXPECT_EQ(lua("return nuv.CcHttpObject:getResourcesUrl()"), files.base());
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():getString('bytes/7')"), "nil");
    ASSERT_TRUE(drainUntil([&] { return lua("return nuv.CcHttpObject:getInstance():getStatus()") != "1"; }));
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():getStatus()"), "3");
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():getDownloadedString()"), "abcdefg");
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():getDownloadedString()"), "abcdefg");
    EXPECT_EQ(lua("return nuv.CcHttpObject:getDownloaded()"), "7");
    // getFile with only a name writes to the writable path.
    EXPECT_EQ(lua("local o = nuv.CcHttpObject:getInstance(); return o:getFile('bytes/9') == o"), "true");
    ASSERT_TRUE(drainUntil([&] { return lua("return nuv.CcHttpObject:getInstance():getStatus()") != "1"; }));
    EXPECT_EQ(nuvtest::readFile(browsertest::writableRoot() + "bytes/9"), "abcdefghi");
    // Bindings that differ from the template.
    EXPECT_NE(lua("return nuv.CcHttpObject:getInstance():get('a', true)")
                  .find("wrong number of arguments: 2, was expecting 3"),
              std::string::npos);
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():getStringUsingEasyCurl('x')"), "nil");
    EXPECT_EQ(lua("return nuv.CcHttpObject:getInstance():handleResponse(nil, nil)"), "false");
    EXPECT_NE(lua("return nuv.CcHttpObject:getInstance():handleResponse(1, nil)")
                  .find("invalid arguments in function "
                        "'lua_cocos2dx_nuv_CcHttpObject_handleResponse'"),
              std::string::npos);
    {
        // Outside a script call of the engine the assertion is logged, and the result is "".
        nuvtest::LogCapture log;
        EXPECT_EQ(lua("return nuv.CcHttpObject:sGetLocalIpOfThisMachine()"), "");
        EXPECT_TRUE(log.contains("sGetLocalIpOfThisMachine should only be called for windows DEBUG!"));
    }
    EXPECT_EQ(lua("local o = nuv.CcHttpObject:getInstance(); return o:postFile('a', 'b') == o"), "true");
}

TEST_F(LuaLink, WebViewLayerThroughTheLuaApi) {
    cocos2d::Director* d = cocos2d::Director::getInstance();
    d->setOpenGLView(cocos2d::GLViewNull::create("test", cocos2d::Size(800, 600)));
    EXPECT_EQ(lua("return nuv.WebViewLayer:getInstance()"), "nil");
    EXPECT_EQ(lua("return nuv.WebViewLayer:create()"), "nil");
    EXPECT_EQ(lua("return nuv.WebViewLayer:loadUrl('notaurl:x')"), "nil");  // refused: not http(s)
    EXPECT_EQ(lua("return nuv.WebViewLayer:hide() == nuv.WebViewLayer"), "true");
    EXPECT_EQ(lua("return nuv.WebViewLayer:destroyInstance() == nuv.WebViewLayer"), "true");

    auto* layer = new WebViewLayer();
    layer->createLoadingLabel();
    LoadingLabel* label = layer->getLoadingLabel();
    LoadingSprite* sprite = layer->getLoadingSprite();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getSystemFontSize(), 30.0f);
    EXPECT_EQ(label->getDimensions().width, 510.0f);
    EXPECT_EQ(label->getDimensions().height, 45.0f);
    EXPECT_EQ(label->getString(), "Loading Menu ....");
    // The text is rendered into the label's texture: a 510 x 45 image with inked pixels.
    ASSERT_NE(label->getTextImage(), nullptr);
    ASSERT_NE(label->getTexture(), nullptr);
    EXPECT_EQ(label->getTexture()->getPixelsWide(), 510);
    EXPECT_EQ(label->getTexture()->getPixelsHigh(), 45);
    int inked = 0;
    const unsigned char* px = label->getTextImage()->getData();
    for (int i = 0; i < 510 * 45; ++i) inked += px[i * 4 + 3] > 128;
    EXPECT_GT(inked, 200);
    EXPECT_EQ(label->getColor().b, 255);
    EXPECT_EQ(sprite->getPosition().x, 400.0f);
    EXPECT_EQ(sprite->getPosition().y, 300.0f);
    EXPECT_EQ(sprite->getColor().r, 111);
    EXPECT_EQ(label->getParent(), sprite);
    EXPECT_EQ(layer->getChildrenCount(), 0u);  // nothing shown
    layer->createLoadingLabel();               // replaces the pair, no leak
    layer->release();
    // A bare layer made by a script works too.
    EXPECT_EQ(lua("local l = nuv.WebViewLayer:new(); return l:createLoadingLabel() == l"), "true");
    EXPECT_EQ(lua("local l = nuv.WebViewLayer:new(); return l:evaluateJS('x') == l"), "true");
    cocos2d::PoolManager::getInstance()->clear();
    d->setOpenGLView(nullptr);
}

}  // namespace

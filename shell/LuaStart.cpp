/*
 * Prepares the Lua side of each run and starts the premain script. startLuaEngine installs the
 * process-wide hooks, registers the native modules, sets the script key and then executes the
 * require, which comes back into luaRequireLoader to find and compile the chunk. When a script
 * call fails, NUV_Abort stores the message and asks LuaPlayer for a new run, which begins with a
 * fresh start here.
 */
#include "shell/LuaStart.h"

#include <cstdlib>
#include <cstring>

#include "engine/CCApplication.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "engine/CCScriptSupport.h"
#include "engine/CCUserDefault.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/LuaSocketPreload.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "shell/LuaPlayer.h"
#include "shell/base/NUV_FileUtils.h"
#include "shell/base/Subsystems.h"

#ifndef NUV_BUILD_SCRIPT_KEY
#define NUV_BUILD_SCRIPT_KEY "nuvKey"
#endif

std::string scriptKey() {
    // Evaluated once, on the first call; later changes to the environment variable have no effect
    // in this process, relaunches included.
    static const std::string key = [] {
        const char* env = getenv("NUV_SCRIPT_KEY");
        if (env && *env) {
            if (strlen(env) == 6) return std::string(env);
            cocos2d::log("NUV_SCRIPT_KEY must have exactly 6 characters; the build's key is used");
        }
        return std::string(NUV_BUILD_SCRIPT_KEY);
    }();
    return key;
}

void NUV_Abort(const char* message) {
    // A null message is only logged: nothing is stored and the run goes on.
    if (!message) {
        cocos2d::log("NUV_Abort called from Lua with null message pointer!");
        return;
    }
    cocos2d::UserDefault::getInstance()->setStringForKey("scriptError", message);
    // LuaPlayer::run reads this mark once the run has ended and clears it before the next. An
    // error 1.5 s into a run counts as a failed start; the third in a row makes the next start
    // wait 1 s.
    LuaPlayer::noteScriptError();
    LuaPlayer::relaunch(true);
    cocos2d::log("%s", message);
}

void installScriptHost() {
    // startLuaEngine comes through here on every run; without the flag each relaunch would add the
    // run-end hook once more.
    static bool installed = false;
    if (installed) return;
    installed = true;
    cocos2d::LuaStack::setRequireLoader(&luaRequireLoader);
    cocos2d::LuaStack::setErrorHandler(&NUV_Abort);
    // The handlers of a run belong to its Lua state, which is gone at the end of the run.
    cocos2d::Application::addRunEndHook([] { cocos2d::ScriptHandlerMgr::getInstance()->clearAll(); });
}

int startLuaEngine() {
    installScriptHost();
    cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cocos2d::LuaStack* stack = engine->getLuaStack();
    if (!stack) {
        cocos2d::log("The Lua state could not be created");
        return 0;
    }
    lua_State* L = stack->getLuaState();
    // The engine's binding modules: of these, this build has the network module's LuaSocket.
    luasocket_preload(L);
    Subsystems::get().registerScriptModules(L);
    // Drops whatever the registrations left on the Lua stack, so the script starts with an empty
    // one.
    lua_settop(L, 0);
    const std::string key = scriptKey();
    // Has to come before premain is required, since signed chunks are decrypted with this key
    // while they load.
    stack->setXXTEAKeyAndSign(key.data(), static_cast<int>(key.size()), "XXTEA", 5);
    cocos2d::FileUtils::getInstance()->addSearchResolutionsOrder("src/", false);
    NUV_FileUtils::getInstance()->logScriptSources();
    return engine->executeString("require 'premain'\n");
}

int luaRequireLoader(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    // The suffix must go before dots become slashes, or it would turn into a folder step:
    // "ui.menu.lua" becomes "ui.menu", then "ui/menu".
    size_t pos = name.rfind(".luac");
    if (pos != std::string::npos) {
        name.erase(pos);
    } else if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) {
        name.erase(name.size() - 4);
    }
    for (char& c : name)
        if (c == '.') c = '/';

    // Only the first entry of package.path counts, up to its "?.lua": "./src/?.lua;./lib/?.lua"
    // gives "src/". Without a usable path the prefix stays empty.
    std::string prefix;
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        if (lua_isstring(L, -1)) {
            std::string path = lua_tostring(L, -1);
            std::string first = path.substr(0, path.find(';'));
            if (first.compare(0, 2, "./") == 0) first.erase(0, 2);
            size_t q = first.find("?.lua");
            prefix = q == std::string::npos ? first : first.substr(0, q);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    auto* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    std::string chunkName = prefix + name + ".luac";
    cocos2d::Data data;
    auto* fu = cocos2d::FileUtils::getInstance();
    if (fu->isFileExist(chunkName)) {
        data = fu->getDataFromFile(chunkName);
    } else {
        chunkName = prefix + name + ".lua";
        long size = 0;
        data = NUV_FileUtils::getInstance()->loadScriptData(chunkName.c_str(), "rb", &size);
    }
    // Returning no value lets require go on to its next loader.
    if (data.isNull()) return 0;
    const int status = stack->luaLoadBuffer(L, reinterpret_cast<const char*>(data.getBytes()),
                                            static_cast<int>(data.getSize()), chunkName.c_str());
    if (status != 0) {
        // The compiler's message goes on a line of its own, as Lua's loaders give theirs:
        // require lists it after "no field package.preload[...]" instead of glued to it.
        std::string message = "\n\t";
        message += lua_isstring(L, -1) ? lua_tostring(L, -1) : "the chunk does not compile";
        lua_pop(L, 1);
        lua_pushlstring(L, message.data(), message.size());
    }
    // The one result is either the compiled chunk or the error text; require runs the first and
    // adds the second to its own message.
    return 1;
}

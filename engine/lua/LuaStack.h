#pragma once

#include <functional>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {

// One value returned by a script call into an array of results.
struct LuaValue {
    enum Kind { Nil, Bool, Number, String, Object } kind = Nil;
    bool b = false;
    double number = 0;
    std::string text;
    Ref* object = nullptr;
};

// The Lua state of one run and the paths by which the engine calls into it. Every call runs in
// protected mode; a failed call hands its error text to the installed error handler.
class LuaStack : public Ref {
public:
    static LuaStack* create();
    ~LuaStack() override;

    lua_State* getLuaState() const { return _state; }

    // Program-wide settings applied to every new stack.
    static void setRequireLoader(lua_CFunction loader);         // becomes package.loaders[2]
    static void setErrorHandler(void (*handler)(const char*));  // gets every failed call's text
    // Registrations run on every new state after the libraries (engine modules).
    static void addStateInitializer(void (*init)(lua_State*));

    void setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen);
    void cleanupXXTEAKeyAndSign();

    // Compiles a chunk: skips a UTF-8 byte-order mark; a chunk that begins with the sign is
    // decrypted first. Leaves the function (or the error message) on the stack; returns the
    // luaL_loadbuffer result.
    int luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName);

    int executeString(const char* codes);
    // Calls the function below numArgs arguments. Returns its result as an int (0 on failure).
    int executeFunction(int numArgs);
    int executeFunctionByHandler(int handler, int numArgs);
    // Calls a handler with numResults results handed to the callback.
    int executeFunction(int handler, int numArgs, int numResults, const std::function<void(lua_State*, int)>& func);
    // Calls a handler and appends its results (top of the stack first) to resultArray.
    bool executeFunctionReturnArray(int handler, int numArgs, int numResults, std::vector<LuaValue>& resultArray);

    bool pushFunctionByHandler(int handler);
    void removeScriptHandler(int handler);

    // Raises "ASSERT FAILED ON LUA EXECUTE: %s" while a script call runs on the main thread,
    // on the state running it (a coroutine's included); false otherwise (the caller logs the
    // text). The state's coroutine.resume and coroutine.wrap track which coroutine runs.
    bool handleAssert(const char* msg);

    int getCallDepth() const { return _callFromLua; }

private:
    LuaStack() = default;
    bool init();
    // Common error path: the function and args are on the stack.
    bool protectedCall(int numArgs, int numResults, int* traceIndexOut);

    lua_State* _state = nullptr;
    int _callFromLua = 0;
    std::string _xxteaKey;
    std::string _xxteaSign;
    bool _xxteaEnabled = false;
};

}  // namespace cocos2d

#include "engine/lua/LuaStack.h"

#include <cstring>

#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaEngineTypes.h"
#include "engine/lua/tolua_fix.h"
#include "engine/lua/xxtea.h"

namespace cocos2d {
namespace {

lua_CFunction requireLoader = nullptr;
void (*errorHandler)(const char*) = nullptr;

// The Lua state (main state or coroutine) whose code runs on the main thread: set for the
// length of every protected call the engine makes and of every coroutine resume, so that an
// error raised from C++ during a script call reaches the state that made the call.
lua_State* runningState = nullptr;

class RunningOn {
public:
    explicit RunningOn(lua_State* L) : _previous(runningState) { runningState = L; }
    ~RunningOn() { runningState = _previous; }
    RunningOn(const RunningOn&) = delete;
    RunningOn& operator=(const RunningOn&) = delete;

private:
    lua_State* _previous;
};

// Resumes co with the top narg values of L as the library's resume does, the coroutine being
// the running state meanwhile. Moves its results to L and returns their count, or moves its
// error value to L and returns -1.
int resumeCoroutine(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) return luaL_error(L, "too many arguments to resume");
    if (lua_status(co) == 0 && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    int status = 0;
    {
        RunningOn running(co);
        status = lua_resume(co, narg);
    }
    if (status == 0 || status == LUA_YIELD) {
        const int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) return luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

// coroutine.resume(co, ...): true and the values yielded or returned, or false and the error.
int coroutineResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    const int r = resumeCoroutine(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

// The function coroutine.wrap returns: resumes its coroutine; an error is raised again in the
// caller, with the caller's position before a text.
int wrappedCoroutine(lua_State* L) {
    const int r = resumeCoroutine(L, lua_tothread(L, lua_upvalueindex(1)), lua_gettop(L));
    if (r < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return r;
}

// coroutine.wrap(f): the library's coroutine.create (upvalue 1) makes the coroutine.
int coroutineWrap(lua_State* L) {
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    lua_pushcclosure(L, wrappedCoroutine, 1);
    return 1;
}

// Puts the resumes above in place of the library's in the coroutine table.
void installCoroutineResumes(lua_State* L) {
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, coroutineResume);
    lua_setfield(L, -2, "resume");
    lua_getfield(L, -1, "create");
    lua_pushcclosure(L, coroutineWrap, 1);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
}

// The list is built on first use, so a registration made during another file's static
// initialization finds it constructed.
std::vector<void (*)(lua_State*)>& initializers() {
    static std::vector<void (*)(lua_State*)> list;
    return list;
}

// Converts arguments with tostring and joins them with tabs.
std::string joinArgs(lua_State* L) {
    int n = lua_gettop(L);
    std::string out;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        // Work on a copy, because lua_call consumes the function and the next argument needs it
        // again.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (!s) return luaL_error(L, "'tostring' must return a string to 'print'"), out;
        if (i > 1) out.push_back('\t');
        out.append(s, len);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

// Any __tostring metamethod still runs, and an error it raises still reaches the script that
// called print.
int luaPrint(lua_State* L) {
    joinArgs(L);  // converted as the engine does, written nowhere
    return 0;
}

int luaReleasePrint(lua_State* L) {
    std::string text = joinArgs(L);
    log("[LUA-print] %s", text.c_str());
    return 0;
}

// The error value as Lua's tostring gives it, so that any error value still reaches the handler.
std::string errorText(lua_State* L, int index) {
    size_t len = 0;
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    lua_getglobal(L, "tostring");
    if (lua_isfunction(L, -1)) {
        // With tostring pushed, a relative index is one too shallow: -1 has become -2. Absolute
        // indexes are unaffected.
        lua_pushvalue(L, index < 0 ? index - 1 : index);
        if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) {
            const char* s = lua_tolstring(L, -1, &len);
            std::string out(s, len);
            lua_pop(L, 1);
            return out;
        }
    }
    // Whether tostring was missing, failed or gave no string, exactly one value lies above the
    // error, so after this pop the index is right again.
    lua_pop(L, 1);
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

}  // namespace

void LuaStack::setRequireLoader(lua_CFunction loader) { requireLoader = loader; }
void LuaStack::setErrorHandler(void (*handler)(const char*)) { errorHandler = handler; }
void LuaStack::addStateInitializer(void (*init)(lua_State*)) { initializers().push_back(init); }

LuaStack* LuaStack::create() {
    auto* s = new LuaStack();
    if (!s->init()) {
        delete s;
        return nullptr;
    }
    return s;
}

LuaStack::~LuaStack() {
    if (_state) {
        // Unhook before closing, so that a Ref destroyed while lua_close runs finalizers does not
        // reach into the closing state. If another stack has since become current, its hook stays.
        if (toluafix_current_state() == _state) toluafix_set_current_state(nullptr);
        lua_close(_state);
        _state = nullptr;
    }
}

bool LuaStack::init() {
    _state = luaL_newstate();
    if (!_state) return false;
    lua_State* L = _state;
    luaL_openlibs(L);
    installCoroutineResumes(L);
    toluafix_open(L);
    tolua_open(L);

    // The scripts are found only where the program looks: a user's LUA_PATH changes nothing.
    lua_getglobal(L, "package");
    lua_pushstring(L, "./?.lua");
    lua_setfield(L, -2, "path");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    if (requireLoader) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            int n = static_cast<int>(lua_objlen(L, -1));
            for (int i = n; i >= 2; --i) {
                lua_rawgeti(L, -1, i);
                lua_rawseti(L, -2, i + 1);
            }
            lua_pushcfunction(L, requireLoader);
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_register(L, "print", luaPrint);
    lua_register(L, "release_print", luaReleasePrint);

    toluafix_set_current_state(L);
    register_all_cocos2dx(L);
    lua_settop(L, 0);
    for (auto init : initializers()) {
        init(L);
        lua_settop(L, 0);
    }
    return true;
}

void LuaStack::setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen) {
    // Clearing first means that a null or empty key or sign switches decryption off instead of
    // keeping the previous pair.
    cleanupXXTEAKeyAndSign();
    if (key && keyLen > 0 && sign && signLen > 0) {
        _xxteaKey.assign(key, static_cast<size_t>(keyLen));
        _xxteaSign.assign(sign, static_cast<size_t>(signLen));
        _xxteaEnabled = true;
    }
}

void LuaStack::cleanupXXTEAKeyAndSign() {
    _xxteaKey.clear();
    _xxteaSign.clear();
    _xxteaEnabled = false;
}

int LuaStack::luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName) {
    if (!chunk || chunkSize < 0) chunkSize = 0;
    const char* text = chunk ? chunk : "";
    size_t size = static_cast<size_t>(chunkSize);
    std::string decrypted;
    // The size test keeps memcmp inside the chunk: a 3-byte chunk with a 5-byte sign is treated as
    // plain text. The sign must be the very first bytes.
    if (_xxteaEnabled && size >= _xxteaSign.size() && memcmp(text, _xxteaSign.data(), _xxteaSign.size()) == 0) {
        if (!xxtea::decrypt(reinterpret_cast<const unsigned char*>(text) + _xxteaSign.size(), size - _xxteaSign.size(),
                            reinterpret_cast<const unsigned char*>(_xxteaKey.data()), _xxteaKey.size(), decrypted)) {
            lua_pushfstring(L, "%s: the signed chunk cannot be decrypted", chunkName ? chunkName : "?");
            return LUA_ERRSYNTAX;
        }
        // text now points into decrypted, which has to stay alive until luaL_loadbuffer returns.
        text = decrypted.data();
        size = decrypted.size();
    }
    // Tested after decryption, so a mark inside the encrypted text is skipped as well.
    if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        text += 3;
        size -= 3;
    }
    // Named as a file, so that messages read "premain.lua:12: ..." rather than [string "..."].
    std::string name = chunkName ? chunkName : "?";
    if (name.empty() || (name[0] != '@' && name[0] != '=')) name.insert(0, "@");
    return luaL_loadbuffer(L, text, size, name.c_str());
}

bool LuaStack::protectedCall(int numArgs, int numResults, int* traceIndexOut) {
    lua_State* L = _state;
    *traceIndexOut = 0;
    int functionIndex = lua_gettop(L) - numArgs;
    if (functionIndex < 1 || !lua_isfunction(L, functionIndex)) {
        lua_settop(L, functionIndex >= 1 ? functionIndex - 1 : 0);
        return false;
    }
    int traceback = 0;
    lua_getglobal(L, "__G__TRACKBACK__");
    if (lua_isfunction(L, -1)) {
        lua_insert(L, functionIndex);
        traceback = functionIndex;
    } else {
        lua_pop(L, 1);
    }
    ++_callFromLua;
    int error = 0;
    {
        RunningOn running(L);
        error = lua_pcall(L, numArgs, numResults, traceback);
    }
    --_callFromLua;
    if (error) {
        std::string text = errorText(L, -1);
        lua_pop(L, 1);
        if (traceback) lua_remove(L, traceback);
        if (errorHandler) errorHandler(text.c_str());
        return false;
    }
    *traceIndexOut = traceback;
    return true;
}

// A null string runs as an empty chunk. The result 0 can mean a compile error, a failed call or a
// script that returned 0.
int LuaStack::executeString(const char* codes) {
    lua_State* L = _state;
    int r = luaL_loadstring(L, codes ? codes : "");
    if (r != 0) {
        // A chunk that does not compile is a failed script call, not a silent no-op.
        std::string text = errorText(L, -1);
        lua_pop(L, 1);
        if (errorHandler) errorHandler(text.c_str());
        return 0;
    }
    return executeFunction(0);
}

int LuaStack::executeFunction(int numArgs) {
    lua_State* L = _state;
    int traceback = 0;
    if (!protectedCall(numArgs, 1, &traceback)) return 0;
    int ret = 0;
    // lua_isnumber also accepts numeric strings, so "12" gives 12. Booleans give 1 or 0, and other
    // types give 0.
    if (lua_isnumber(L, -1))
        ret = static_cast<int>(lua_tointeger(L, -1));
    else if (lua_isboolean(L, -1))
        ret = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    if (traceback) lua_remove(L, traceback);
    return ret;
}

// On false the stack is as it was before; on true the function is on top.
bool LuaStack::pushFunctionByHandler(int handler) {
    toluafix_get_function_by_refid(_state, handler);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs) {
    if (!pushFunctionByHandler(handler)) {
        lua_pop(_state, numArgs);
        return 0;
    }
    // The arguments were pushed first, so the function is on top; with 2 arguments it moves to
    // index -3, just below them.
    if (numArgs > 0) lua_insert(_state, -(numArgs + 1));
    return executeFunction(numArgs);
}

int LuaStack::executeFunction(int handler, int numArgs, int numResults,
                              const std::function<void(lua_State*, int)>& func) {
    lua_State* L = _state;
    if (!pushFunctionByHandler(handler)) {
        lua_pop(L, numArgs);
        return 0;
    }
    if (numArgs > 0) lua_insert(L, -(numArgs + 1));
    // The pops below need a fixed count, so a negative count such as LUA_MULTRET means no results.
    if (numResults < 0) numResults = 0;
    int traceback = 0;
    if (!protectedCall(numArgs, numResults, &traceback)) return 0;
    // The callback must leave the stack height unchanged, because the results are popped by count
    // afterwards.
    if (numResults > 0 && func) func(L, numResults);
    lua_pop(L, numResults);
    if (traceback) lua_remove(L, traceback);
    return 1;
}

bool LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults,
                                          std::vector<LuaValue>& resultArray) {
    lua_State* L = _state;
    if (!pushFunctionByHandler(handler)) {
        lua_pop(L, numArgs);
        return false;
    }
    if (numArgs > 0) lua_insert(L, -(numArgs + 1));
    if (numResults < 0) numResults = 0;
    int traceback = 0;
    if (!protectedCall(numArgs, numResults, &traceback)) return false;
    for (int i = 0; i < numResults; ++i) {
        LuaValue v;
        // Nil, tables and other types not listed are appended as Nil, so numResults entries are
        // added whatever the script returned.
        int t = lua_type(L, -1);
        if (t == LUA_TBOOLEAN) {
            v.kind = LuaValue::Bool;
            v.b = lua_toboolean(L, -1) != 0;
        } else if (t == LUA_TNUMBER) {
            v.kind = LuaValue::Number;
            v.number = lua_tonumber(L, -1);
        } else if (t == LUA_TSTRING) {
            v.kind = LuaValue::String;
            v.text = lua_tostring(L, -1);
        } else if (t == LUA_TUSERDATA) {
            v.kind = LuaValue::Object;
            // The pointer is borrowed: no reference is taken here. It is null if the object has
            // already been invalidated.
            v.object = static_cast<Ref*>(toluafix_tousertype(L, -1));
        }
        resultArray.push_back(v);
        lua_pop(L, 1);
    }
    if (traceback) lua_remove(L, traceback);
    return true;
}

void LuaStack::removeScriptHandler(int handler) { toluafix_remove_function_by_refid(_state, handler); }

bool LuaStack::handleAssert(const char* msg) {
    if (_callFromLua == 0 || !runningState || !MainThread::isMainThread()) return false;
    // Raised on the state whose call is running (a coroutine's, when the script resumed one),
    // so that the script's own pcall, or the resume of that coroutine, receives the text.
    luaL_error(runningState, "ASSERT FAILED ON LUA EXECUTE: %s", msg ? msg : "unknown");
    return true;
}

}  // namespace cocos2d

#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of signals.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_SignalBase(lua_State* L) {
    static const nuvb::ClassSpec spec{"SignalBase", "SignalBase", "", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SineSignal(lua_State* L) {
    static const nuvb::ClassSpec spec{"SineSignal", "SineSignal", "SignalBase", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SamplesBufferSignal(lua_State* L) {
    static const nuvb::ClassSpec spec{"SamplesBufferSignal", "SamplesBufferSignal", "SignalBase", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_CircularSamplesBufferSignal(lua_State* L) {
    static const nuvb::ClassSpec spec{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "SignalBase", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_FileSignal(lua_State* L) {
    static const nuvb::ClassSpec spec{"FileSignal", "FileSignal", "CircularSamplesBufferSignal", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

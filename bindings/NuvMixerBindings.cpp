#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of the mixer, WaveIo and the recorded echo canceller.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_WaveIo(lua_State* L) {
    static const nuvb::ClassSpec spec{"WaveIo", "WaveIo", "MyBaseObject", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SignalMixer(lua_State* L) {
    static const nuvb::ClassSpec spec{"SignalMixer", "SignalMixer", "", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_RecordedEchoCanceller(lua_State* L) {
    static const nuvb::ClassSpec spec{"RecordedEchoCanceller", "RecordedEchoCanceller", "", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

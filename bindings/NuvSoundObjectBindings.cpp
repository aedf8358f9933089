#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// SoundObject: the generated class (its method rows come with the sound facade) and the
// hand-written note reader that the manual step adds.

namespace {

NuvNoteRecordReader noteRecordReader = nullptr;

// getNextNoteBuffRec: the next note record as a new table; {iType = 0} when none is waiting.
// Extra arguments are ignored; a self that is not a live SoundObject is refused.
int lua_cocos2dx_nuv_SoundObject_getNextNoteBuffRec(lua_State* L) {
    nuvb::drainDeletedObjects();
    void* self = nuvb::selfPointer(L);
    if (!self) return nuvb::raiseSelfError(L);
    NuvNoteRecord record;
    const bool have = noteRecordReader && noteRecordReader(self, &record);
    lua_newtable(L);
    if (!have) {
        lua_pushnumber(L, 0);
        lua_setfield(L, -2, "iType");
        return 1;
    }
    lua_pushnumber(L, record.iType);
    lua_setfield(L, -2, "iType");
    lua_pushnumber(L, static_cast<double>(record.frameTime));
    lua_setfield(L, -2, "frameTime");
    lua_pushnumber(L, record.iMnote);
    lua_setfield(L, -2, "iMnote");
    lua_pushnumber(L, record.ffVol);
    lua_setfield(L, -2, "ffVol");
    lua_pushnumber(L, record.ffPos);
    lua_setfield(L, -2, "ffPos");
    return 1;
}

}  // namespace

void setNuvNoteRecordReader(NuvNoteRecordReader reader) { noteRecordReader = reader; }

int lua_register_nuv_SoundObject(lua_State* L) {
    static const nuvb::ClassSpec spec{"SoundObject", "SoundObject", "MyBaseObject", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SoundObject_manual(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"getNextNoteBuffRec", &lua_cocos2dx_nuv_SoundObject_getNextNoteBuffRec},
    };
    static const nuvb::ClassSpec spec{"SoundObject", "SoundObject", "", nullptr, methods, nuvb::countOf(methods)};
    return nuvb::registerClass(L, spec);
}

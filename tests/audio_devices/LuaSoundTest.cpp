// The whole sound system started and stopped from Lua (module nuv on a real Lua state) on the
// threaded virtual device, with the processing thread running.
#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>
#include <string>
#include <thread>

#include "LuaEval.h"
#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/devices/WaveInDevice.h"
#include "bindings/NuvModule.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaStack.h"

using devtest::SoundRig;

namespace {

// Holds one reference to a Lua stack with the script modules registered, and gives it back in the
// destructor. eval uses the stack without a null check, so a test asserts ready() first. Globals
// set by one eval are still there in the next, since each runs on the same state.
class LuaState {
public:
    LuaState() {
        cocos2d::MainThread::init();
        stack_ = cocos2d::LuaStack::create();
        if (stack_) registerNuvScriptModules(stack_->getLuaState());
    }
    ~LuaState() {
        if (stack_) stack_->release();
    }
    std::string eval(const std::string& code) { return devtest::evalLua(stack_->getLuaState(), code); }
    bool ready() const { return stack_ != nullptr; }

private:
    cocos2d::LuaStack* stack_ = nullptr;
};

TEST(LuaSound, StartRunAndStopFromAScript) {
    SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    // Declared after the rig, so it is destroyed first: the Lua state goes while the device is
    // still installed.
    LuaState lua;
    ASSERT_TRUE(lua.ready());
    EXPECT_EQ(lua.eval("return nuv.SoundObject:getInstance()"), "nil");
    // sound is a global on purpose: the later chunks compare it with the instance and call it
    // after the destroy. A failed start returns its own text, which the comparison then prints.
    EXPECT_EQ(lua.eval(R"(
        sound = nuv.SoundObject:new()
        if not sound:startSound(nuv.eBasic, 256, 256, 2, 2) then return "start failed" end
        sound:setDevicesState(nuv.eDeviceActive)
        sound:startSoundProcessingThread()
        return sound:getFrameRate()
    )"),
              "44100");
    // The threaded device runs in wall time, so the clock needs a real wait to move: 120 ms at
    // 44100 Hz is about 5292 frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Each check returns its own text, so a failure names the condition that broke. The flag is
    // set through one object and read through another to show that both share it.
    EXPECT_EQ(lua.eval(R"(
        local s = nuv.SoundObject:getInstance()
        if s ~= sound then return "another instance" end
        if s:getFrameTime() <= 0 or s:getFrameTime() > s:iiGetFrameTime() then return "clock " .. s:getFrameTime() end
        if s:getEarliestSafeFrameTimeForSoundOutput() < s:iiGetFrameTime() then return "earliest" end
        local rec = s:getNextNoteBuffRec()
        if rec.iType ~= 0 then return "note record" end
        s:clearSignals()
        s:setEchoOffsetFoundFlag(true)
        local other = nuv.SoundObject:create()
        if other:getEchoOffsetFoundFlag() ~= true then return "flag not global" end
        if other:draw() ~= other then return "draw" end
        if s:startSound(nuv.eBasic) ~= true then return "second start" end
        return "ok"
    )"),
              "ok");
    EXPECT_EQ(lua.eval("nuv.SoundObject:destroyInstance(); return nuv.SoundObject:getInstance()"), "nil");
    // The script's handle no longer reaches the deleted facade.
    EXPECT_NE(lua.eval("return sound:getFrameTime()").find("invalid 'cobj'"), std::string::npos);
    // Read after the destroy, then compared 20 ms later. That is 882 frames, more than three
    // blocks of 256, so a device still playing would have moved the count.
    const auto done = rig.dev->stats().outBlocksDone;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.dev->stats().outBlocksDone, done);
}

// A record the note detector of the started facade holds reaches the script as a table of its
// five fields (a frame time beyond 32 bits intact), then the empty record.
TEST(LuaSound, NoteRecordsReachTheScriptAsTables) {
    // The manual device is never advanced and no processing thread is started, so the record
    // pushed below is the only one waiting.
    SoundRig rig;
    SoundObject* sound = rig.start(eWithPitchOnly, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->waveIn()->poNotesFromWave, nullptr);
    NoteBuffRec record;
    record.iType = ePitchStart;
    // 2^40 + 1 is 1099511627777. Cut to 32 bits it would read 1, while a Lua number holds it
    // exactly and prints all 13 digits.
    record.frameTime = (1LL << 40) + 1;
    record.iMnote = 69;
    record.ffVol = 0.5;
    record.ffPos = -0.25;
    ASSERT_TRUE(sound->waveIn()->poNotesFromWave->noteBuffRecs().push(record));
    LuaState lua;
    ASSERT_TRUE(lua.ready());
    // tostring guards the four fields that are nil in the empty record, because Lua cannot
    // concatenate nil; iType is a number in both.
    const std::string fields =
        "local t = nuv.SoundObject:getInstance():getNextNoteBuffRec(1, 2) local n = 0 for _ in pairs(t) do n = n + 1 "
        "end return n .. ' ' .. t.iType .. ' ' .. tostring(t.frameTime) .. ' ' .. tostring(t.iMnote) .. ' ' .. "
        "tostring(t.ffVol) .. ' ' .. tostring(t.ffPos)";
    // The first call takes the record out, so the same chunk run again sees a table with iType
    // alone.
    EXPECT_EQ(lua.eval(fields), "5 3 1099511627777 69 0.5 -0.25");
    EXPECT_EQ(lua.eval(fields), "1 0 nil nil nil nil");
}

TEST(LuaSound, ArgumentErrors) {
    SoundRig rig;
    LuaState lua;
    ASSERT_TRUE(lua.ready());
    EXPECT_NE(lua.eval("return nuv.SoundObject:new('x')")
                  .find("invalid arguments in function "
                        "'lua_cocos2dx_nuv_SoundObject_constructor'"),
              std::string::npos);
    EXPECT_NE(lua.eval("return nuv.SoundObject:create():startSound()")
                  .find("has wrong number of arguments: 0, was expecting 1"),
              std::string::npos);
    // The count is right here; what is refused is a number in place of a signal.
    EXPECT_NE(lua.eval("return nuv.SoundObject:create():addSignal(5)")
                  .find("addSignal has wrong number of arguments: 1, was expecting 1"),
              std::string::npos);
    // No sound was started, so the frame time is still 0.
    EXPECT_EQ(lua.eval("return nuv.SoundObject:new(7):getFrameTime()"), "0");
}

}  // namespace

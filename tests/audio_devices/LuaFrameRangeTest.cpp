// Frame times at the edges of what a script can pass, through real Lua calls on a started
// sound system: integer arguments that are not finite or out of range arrive as the lowest
// value of their kind, and frame-range arithmetic never overflows (the sanitizer build aborts
// on a signed overflow).
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "LuaEval.h"
#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "bindings/NuvModule.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaStack.h"

using devtest::SoundRig;

namespace {

class FrameRange : public ::testing::Test {
protected:
    void SetUp() override {
        cocos2d::MainThread::init();
        ASSERT_NE(rig.start(0, 256, 256, 2, 2), nullptr);
        rig.activate();
        stack = cocos2d::LuaStack::create();
        ASSERT_NE(stack, nullptr);
        registerNuvScriptModules(stack->getLuaState());
        ASSERT_EQ(eval("sound = nuv.SoundObject:getInstance() return tolua.type(sound)"), "SoundObject");
    }
    void TearDown() override {
        if (stack) stack->release();
    }

    std::string eval(const std::string& code) { return devtest::evalLua(stack->getLuaState(), code); }

    SoundRig rig;
    cocos2d::LuaStack* stack = nullptr;
};

// Late frame times a double holds below 2^63, and the earliest one.
const char* const kLate = "9223372036854774784";
const char* const kEarly = "nuv.INT64_MIN";

TEST_F(FrameRange, ExtremeFrameTimesAreAnsweredWithoutOverflow) {
    // Not finite or beyond the integer's range: the call is the one with the lowest value.
    const struct {
        const char* call;
        const char* same;
    } lowest[] = {
        {"sound:getMinAmplitudeInFrameTimeRange(0/0, 0)", "sound:getMinAmplitudeInFrameTimeRange(nuv.INT64_MIN, 0)"},
        {"sound:getMinAmplitudeInFrameTimeRange(0, 1/0)", "sound:getMinAmplitudeInFrameTimeRange(0, nuv.INT64_MIN)"},
        {"sound:getMinAmplitudeInFrameTimeRange(-1/0, 0)", "sound:getMinAmplitudeInFrameTimeRange(nuv.INT64_MIN, 0)"},
        {"sound:getMinAmplitudeInFrameTimeRange(1e308, 0)", "sound:getMinAmplitudeInFrameTimeRange(nuv.INT64_MIN, 0)"},
        {"sound:getMinAmplitudeInFrameTimeRange(nuv.INT64_MAX, 1000)",
         "sound:getMinAmplitudeInFrameTimeRange(nuv.INT64_MIN, 1000)"},
        {"sound:computeMicInputRmsVolume(0/0, 16)", "sound:computeMicInputRmsVolume(nuv.INT64_MIN, 16)"},
        {"sound:computeMicInputRmsVolume(0, 1e10)", "sound:computeMicInputRmsVolume(0, -2147483648)"},
        {"sound:computeSpeakerOutputRmsVolume(1/0, 16)", "sound:computeSpeakerOutputRmsVolume(nuv.INT64_MIN, 16)"},
        {"sound:searchBackForAmplitudeBelow(0.5, 0/0, 10)",
         "sound:searchBackForAmplitudeBelow(0.5, nuv.INT64_MIN, 10)"},
        {"sound:searchBackForAmplitudeBelow(0.5, 1000, 1/0)",
         "sound:searchBackForAmplitudeBelow(0.5, 1000, -2147483648)"},
    };
    for (const auto& c : lowest) {
        SCOPED_TRACE(c.call);
        const std::string got = eval("return " + std::string(c.call));
        EXPECT_EQ(eval("return type(" + std::string(c.call) + ")"), "number") << got;
        EXPECT_EQ(got, eval("return " + std::string(c.same)));
    }

    struct Case {
        std::string call;
        std::string expected;  // "number" for any number
    } cases[] = {
        // The widest ranges: answered (the ring's minimum), no overflow.
        {std::string("sound:getMinAmplitudeInFrameTimeRange(") + kEarly + ", " + kLate + ")", "0"},
        {std::string("sound:getMinAmplitudeInFrameTimeRange(") + kLate + ", " + kEarly + ")", "0"},
        {std::string("sound:getMinAmplitudeInFrameTimeRange(-") + kLate + ", " + kLate + ")", "0"},
        {std::string("sound:computeMicInputRmsVolume(") + kLate + ", 16)", "number"},
        {std::string("sound:computeMicInputRmsVolume(") + kEarly + ", 16)", "number"},
        {std::string("sound:computeSpeakerOutputRmsVolume(") + kEarly + ", 16)", "number"},
        // A search back from the earliest frame time steps back without overflow; the input runs,
        // and no frame that early has been published, so nothing is found.
        {std::string("sound:searchBackForAmplitudeBelow(1, ") + kEarly + ", 10)", "0"},
        {std::string("sound:searchBackForAmplitudeBelow(1, ") + kEarly + ", 10, true)", "0"},
        {std::string("sound:searchBackForAmplitudeBelow(1, ") + kEarly + " + 4096, 10, true)", "0"},
        // Levels that are not finite match nothing (NaN) or everything (infinity): the first
        // entry searched, of a published frame.
        {"sound:searchBackForAmplitudeBelow(0/0, sound:iiGetFrameTime() - 256, 10)", "0"},
        {"sound:searchBackForAmplitudeBelow(1e308, sound:iiGetFrameTime() - 256, 10) == sound:iiGetFrameTime() - 256",
         "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string got = eval("return " + c.call);
        if (c.expected == "number") {
            EXPECT_EQ(eval("return type(" + c.call + ")"), "number") << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

}  // namespace

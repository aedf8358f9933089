// Wave sprites of every type drawn over live rings on the real nuvplayer, with the threaded virtual
// device and the sound processing thread running: the bundled demo, and a script that draws all
// seven wave types while both mixing modes write the output ring. Built with the thread sanitizer
// (the tsan suites), any report of the player fails the run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/PlayerProcess.h"
#include "support/SoundScenarioRig.h"
#include "support/TestSupport.h"

namespace {

using nuvtest::Results;
class LiveWaves : public nuvtest::SoundScenarioRig {};

// The sprites drawn before the microphone graph read where the script puts the shared position:
// at the capture clock (the newest frames, which the processing pass has not finished) and a
// little behind it. The correlation graph shows an echo-offset search of a sweep; the output
// ring is mixed from the callback for the first half of the run and ahead of it for the second.
const char* kAllWaveTypes = R"(
local s = startSound(nuv.eWithEchoCancelAndPitch)
if not s then return end
local sweep = nuv.SineSignal:create(s:getSignalMixer())
sweep:setForVaryingMidiNote(69, 24, 0.5)
s:addSignal(sweep)
local director = cc.Director:getInstance()
local waves, mic = {}, nil
local state, draws = "lead", 0
every(0, function()
  local scene = director:getRunningScene()
  if not scene then return false end
  if not mic then
    local colour = {r = 0, g = 1, b = 0, a = 1}
    for _, t in ipairs({2, 1, 3, 4, 5, 6}) do
      waves[t] = nuv.WaveSprite:create(t, 300, 120, 100, colour)
      scene:addChild(waves[t])
    end
    waves[4]:setSignal(sweep)
    mic = nuv.WaveSprite:create(0, 300, 120, 100, colour)
    scene:addChild(mic)
  end
  draws = draws + 1
  local now = s:iiGetFrameTime()
  local seconds = now / s:getFrameRate()
  if draws % 3 == 0 then waves[1]:displayFromFrameTime(now)
  elseif draws % 3 == 1 then waves[1]:displayFromFrameTime(now - 200)
  else waves[1]:scrollRight(-100) end
  if state == "lead" and now > 8820 then
    sweep:schedule(align16(s:getEarliestSafeFrameTimeForSoundOutput() + 2048), 1, 0, 44100)
    sweep:initEchoOffsetSearch()
    state = "capture"
  elseif state == "capture" and sweep:yEnoughWaveInSignalForSearches() then
    sweep:searchForEchoOffsetInNewThread(0)
    state = "search"
  end
  if seconds > 2 and s:getMixFromCallback() then s:setMixFromCallback(false) end
  if seconds > 4 then
    put("draws", draws)
    put("mixAhead", not s:getMixFromCallback())
    finish()
    return true
  end
  return false
end)
)";

bool sanitizerReported(const std::string& output) { return output.find("ThreadSanitizer") != std::string::npos; }

TEST_F(LiveWaves, EveryWaveTypeOverLiveRingsRunsClean) {
    Results r = run(kAllWaveTypes, {}, 60);
    expectCleanRun(r);
    EXPECT_FALSE(sanitizerReported(last.output)) << last.output;
    EXPECT_GT(num(r, "draws"), 10) << last.output;
    EXPECT_EQ(r["mixAhead"], "true");
}

// The bundled demo, headless: the microphone and the played melody's graphs, the movie beside them.
TEST_F(LiveWaves, BundledDemoRunsClean) {
    nuvtest::TempDir demoWr;
    auto out = nuvtest::runPlayer({{"NUV_WRITABLE_PATH", demoWr.path()},
                                   {"NUV_DEMO_SECONDS", "4"},
                                   {"NUV_AUDIO", "virtual"},
                                   {"NUV_NULL_GLVIEW", "1"}},
                                  60);
    ASSERT_FALSE(out.timedOut) << out.output;
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("Demo finished after 4 s"), std::string::npos) << out.output;
    EXPECT_FALSE(sanitizerReported(out.output)) << out.output;
}

}  // namespace

// Wave sprites of every type and the scripts' level queries over live rings on the real nuvplayer,
// with the threaded virtual device and the sound processing thread running: the bundled demo, the
// guide's first app, a script that draws all seven wave types while both mixing modes write the
// output ring, and a mix-ahead scene of late starts, mode switches and clears. Built with the
// thread sanitizer (the tsan suites), any report of the player fails the run.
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

// Mixing ahead while an output waveform, an energy graph and the scripts' level queries read the
// rings: tones that start late (their start lies in frames already mixed or played), mixing-mode
// switches, the devices switched off and on again and clears. Each restart of mixing ahead, each
// block played unmixed and each return of an idle output makes the mixer record silence for frames
// that have played; the readers follow the newest played frames the whole time.
const char* kMixAheadScene = R"(
local s = startSound(nuv.eWithPitchOnly)
if not s then return end
s:setMixFromCallback(false)
local mixer = s:getSignalMixer()
local director = cc.Director:getInstance()
local out, energy, cleaned
local draws, switches, clears, lateStarts, offs = 0, 0, 0, 0, 0
local function lateTone()
  local tone = nuv.SineSignal:create(mixer)
  tone:setForMidiNote(60 + draws % 12)
  tone:schedule(s:iiGetFrameTime() - 2048, 1, 0, 22050)
  s:addSignal(tone)
  lateStarts = lateStarts + 1
end
-- The newest played frames read over and over for a while: right after a switch or a restart,
-- while the mixer records as silence what played unmixed.
local function readPlayed(times)
  for _ = 1, times do
    local heard = s:iiGetOutputFrameOfSoundHeardNow()
    s:computeSpeakerOutputRmsVolume(heard - 1024, 4096)
    s:computeSpeakerOutputRmsVolume(heard, 2048)
  end
end
every(0, function()
  local scene = director:getRunningScene()
  if not scene then return false end
  if not out then
    local colour = {r = 0, g = 1, b = 0, a = 1}
    out = nuv.WaveSprite:create(1, 600, 120, 100, colour)
    energy = nuv.WaveSprite:create(5, 600, 120, 100, colour)
    cleaned = nuv.WaveSprite:create(2, 600, 120, 100, colour)
    scene:addChild(out)
    scene:addChild(energy)
    scene:addChild(cleaned)
    lateTone()
  end
  draws = draws + 1
  local now = s:iiGetFrameTime()
  -- The shared position sweeps the newest frames: the output graph shows the frames just played.
  out:displayFromFrameTime(now - (draws % 24) * 128)
  s:computeSpeakerOutputRmsVolume(s:iiGetOutputFrameOfSoundHeardNow() - 2048, 0)
  s:computeMicInputRmsVolume(now - 1056, 1024)
  s:getMinAmplitudeInFrameTimeRange(now - 4096, now + 512)
  s:searchBackForAmplitudeBelow(0.001, now + 256, 8192, true)
  if draws % 4 == 0 then lateTone() end
  if draws % 7 == 0 then
    s:setMixFromCallback(not s:getMixFromCallback())
    switches = switches + 1
    readPlayed(40)
  end
  if draws % 19 == 0 then
    s:clearSignals()
    clears = clears + 1
    lateTone()
  end
  if draws % 6 == 0 then
    s:setDevicesState(nuv.eDeviceInactive)
    offs = offs + 1
  elseif draws % 6 == 3 then
    s:setDevicesState(nuv.eDeviceActive)
    readPlayed(60)
  else
    readPlayed(5)
  end
  if now / s:getFrameRate() > 5 then
    put("draws", draws)
    put("switches", switches)
    put("clears", clears)
    put("lateStarts", lateStarts)
    put("offs", offs)
    finish()
    return true
  end
  return false
end)
)";

TEST_F(LiveWaves, MixAheadSceneWithAnOutputWaveformRunsClean) {
    Results r = run(kMixAheadScene, {}, 90);
    expectCleanRun(r);
    EXPECT_FALSE(sanitizerReported(last.output)) << last.output;
    EXPECT_GT(num(r, "switches"), 2) << last.output;
    EXPECT_GT(num(r, "clears"), 0) << last.output;
    EXPECT_GT(num(r, "offs"), 0) << last.output;
}

// The guide's first app (resources/examples/first-app), headless: its level bar reads the capture
// ring every frame while the processing pass filters the frames captured last.
TEST_F(LiveWaves, FirstAppRunsClean) {
    nuvtest::TempDir appWr;
    auto out = nuvtest::runPlayer({{"NUV_RESOURCE_ROOT", std::string(NUV_SOURCE_DIR) + "/resources/examples/first-app"},
                                   {"NUV_WRITABLE_PATH", appWr.path()},
                                   {"NUV_DEMO_SECONDS", "5"},
                                   {"NUV_AUDIO", "virtual"},
                                   {"NUV_NULL_GLVIEW", "1"}},
                                  90);
    ASSERT_FALSE(out.timedOut) << out.output;
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("first-app: finished after 5 s"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("first-app: level"), std::string::npos) << out.output;
    EXPECT_EQ(out.output.find("scriptError"), std::string::npos) << out.output;
    EXPECT_FALSE(sanitizerReported(out.output)) << out.output;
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

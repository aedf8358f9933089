// The sound threads seen from a script on the real nuvplayer, on the threaded virtual device with
// the sound processing thread running: a script that reschedules its test input every frame,
// with a second test input that also plays in the mix. Built with the thread sanitizer (the tsan
// suites), any report of the player fails the run.
#include <gtest/gtest.h>

#include <string>

#include "support/PlayerProcess.h"
#include "support/SoundScenarioRig.h"

namespace {

using nuvtest::Results;
class SoundThreads : public nuvtest::SoundScenarioRig {};

bool sanitizerReported(const std::string& output) { return output.find("ThreadSanitizer") != std::string::npos; }

// For two seconds the test input changes between a tone of its own and a tone that also plays in
// the mix, and the current one is scheduled again every frame (which also restarts it); then the
// first tone stays the input, is scheduled once, and comes through the capture path.
const char* kRescheduledTestInput = R"(
local s = startSound(nuv.eWithPitchOnly)
if not s then return end
s:setDcInputFilter(false)
local mixer = s:getSignalMixer()
local own = nuv.SineSignal:create(mixer)
own:setForMidiNote(69)
local mixed = nuv.SineSignal:create(mixer)
mixed:setForMidiNote(76)
mixed:setAmplitude(0.25)
mixed:schedule(0, 0, 0, 0)
s:addSignal(mixed)
local frames, state, heard = 0, "switching", 0
every(0, function()
  frames = frames + 1
  local rate = s:getFrameRate()
  local now = s:iiGetFrameTime()
  if state == "switching" then
    local input = math.floor(frames / 8) % 2 == 0 and own or mixed
    s:setSoundInputSignal(input, nuv.eSignalWave, 0, 0, 0)
    input:schedule(0, 0, 0, 0)
    put("framesPlayed", input:iGetFramesPlayed())
    put("start", input:getStartFrameTime())
    if now > 2 * rate then
      s:setSoundInputSignal(own, nuv.eSignalWave, 0, 0, 0)
      state, heard = "steady", now + rate / 2
    end
  elseif now > heard then
    put("frames", frames)
    put("inputLevel", s:computeMicInputRmsVolume(now - 4096, 2048))
    put("inMix", s:getNumberOfSignals())
    finish()
    return true
  end
  return false
end)
)";

TEST_F(SoundThreads, TestInputRescheduledEveryFrameRunsClean) {
    Results r = run(kRescheduledTestInput, {}, 60);
    expectCleanRun(r);
    EXPECT_FALSE(sanitizerReported(last.output)) << last.output;
    EXPECT_GT(num(r, "frames"), 30) << last.output;
    EXPECT_EQ(num(r, "inMix"), 1);
    // The tone replaced the microphone: a full-scale sine reads about 1.
    EXPECT_GT(num(r, "inputLevel"), 0.5) << last.output;
}

}  // namespace

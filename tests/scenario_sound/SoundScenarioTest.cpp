// The sound system end to end on the real nuvplayer: scripts start sound on the virtual loopback
// device, play tones through the mixer, measure levels, latencies, the echo offset and the notes
// the detector hears, and write their findings; the tests read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/PlayerProcess.h"
#include "support/SoundScenarioRig.h"
#include "support/TestSupport.h"

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

using nuvtest::Results;
class SoundScenario : public nuvtest::SoundScenarioRig {};

// A 440 Hz tone (MIDI 69) scheduled on the wave-in clock is written to the output ring where the
// echo offset in use says, comes back through the loopback after its delay, and the pitch
// detector measures its frequency. Track recording needs a movie sprite, which scripts cannot
// make in this build: the facade refuses it cleanly.
TEST_F(SoundScenario, CaptureAndPlayATone) {
    Results r = run(R"(
local s = startSound(nuv.eWithEchoCancelAndPitch)
if not s then return end
s:setDcInputFilter(false)  -- its high-pass (pole 0.975) takes 7 % off a 440 Hz tone
local sine = nuv.SineSignal:create(s:getSignalMixer())
sine:setForMidiNote(69)
put("added", s:addSignal(sine))
put("signals", s:getNumberOfSignals())
put("rate", s:getFrameRate())
put("videoLatency", s:getVideoLatencyFrames())
local T, est
local periods, notes = {}, {}
every(0.02, function()
  local now = s:iiGetFrameTime()
  if not T then
    -- once the devices run (their latencies are known), a second of tone 0.1 s from now
    if now < 4410 then return false end
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    est = s:getEchoOffsetFramesToUse()
    put("scheduled", sine:schedule(T, 1, 0, 22050))
    put("inputLatency", s:iiGetInputFrameOfSoundSungNow() - s:iiGetFrameTime())
    put("echoOffsetToUse", est)
    put("recordWithoutMovie", s:prepareToRecordTrack(nil, T, 0, "track.wav"))
    put("finishWithoutRecording", s:finishRecordTrack())
    return false
  end
  local w = s:getWavelength()
  if now > T + 6000 and now < T + 20000 and w > 0 then periods[#periods + 1] = w end
  local rec = s:getNextNoteBuffRec()
  while rec.iType ~= 0 do
    if (rec.iType == nuv.ePitchStart or rec.iType == nuv.ePitchChange) and rec.frameTime > T + 6000
        and rec.frameTime < T + 20000 then
      notes[#notes + 1] = rec.iMnote + rec.ffPos
    end
    rec = s:getNextNoteBuffRec()
  end
  if now < T + 22050 + 8192 then return false end
  put("periodMedian", median(periods))
  put("noteMedian", median(notes))
  put("inputOnset", firstLoudInput(T - 4096, T + 8192, 0.05) - T)
  put("outputOnset", firstLoudOutput(T - est - 4096, T - est + 8192, 0.05) - T)
  put("inputLevelBefore", s:computeMicInputRmsVolume(T - 4096, 2048))
  put("inputLevelDuring", s:computeMicInputRmsVolume(T + 8192, 4096))
  put("inputLevelAfter", s:computeMicInputRmsVolume(T + 22050 + 5000, 2048))
  put("outputLevelDuring", s:computeSpeakerOutputRmsVolume(T - est + 8192, 4096))
  put("peak", s:getPeakAmplitude())
  finish()
  return true
end)
)");
    expectCleanRun(r);
    EXPECT_EQ(r["scheduled"], "true");
    EXPECT_EQ(r["added"], "true");
    EXPECT_EQ(r["signals"], "1");
    EXPECT_EQ(r["rate"], "44100");
    EXPECT_EQ(r["videoLatency"], "2205");
    EXPECT_EQ(r["recordWithoutMovie"], "false");
    EXPECT_EQ(r["finishWithoutRecording"], "false");
    EXPECT_FALSE(nuvtest::fileExists(wr / "track.wav"));

    // The output ring holds the tone from the scheduled time less the echo offset in use (to the
    // 16-frame window), at full scale (one signal: mixer gain 1).
    const double est = num(r, "echoOffsetToUse");
    EXPECT_NEAR(num(r, "outputOnset"), -est, 16.0);
    EXPECT_NEAR(num(r, "outputLevelDuring"), 1.0, 0.02);
    // It comes back after the loopback: not before the air delay of 1500 frames has passed since
    // it was written, and within the delay plus the hardware period and the queued blocks.
    const double echo = num(r, "inputOnset") - num(r, "outputOnset");
    EXPECT_GE(echo, 1500.0);
    EXPECT_LE(echo, 1500.0 + 4 * 512 + 32);
    // The loopback gain is 0.5; before and after the tone the input is silent.
    EXPECT_NEAR(num(r, "inputLevelDuring"), 0.5, 0.02);
    EXPECT_LT(num(r, "inputLevelBefore"), 0.001);
    EXPECT_LT(num(r, "inputLevelAfter"), 0.001);
    // The frequency heard: 440 Hz within 0.5 % by the detected period and by the MIDI note.
    const double period = num(r, "periodMedian");
    ASSERT_GT(period, 0.0);
    EXPECT_NEAR(44100.0 / period, 440.0, 2.2);
    EXPECT_NEAR(num(r, "noteMedian"), 69.0, 0.09);
    std::printf(
        "tone: output onset %g (echo offset in use %g, input latency %s), input onset %g, echo %g "
        "frames, input level %s, output level %s, %.2f Hz, note %s\n",
        num(r, "outputOnset"), est, r["inputLatency"].c_str(), num(r, "inputOnset"), echo,
        r["inputLevelDuring"].c_str(), r["outputLevelDuring"].c_str(), 44100.0 / period, r["noteMedian"].c_str());
}

// The echo-offset search on a pitch sweep, run once per loopback delay. The offset found goes to
// the facade, which derives the output latency (offset less the measured input lead and the input
// latency) and saves it under "iOutputLatencyFramesFromEchoOffset".
const char* kEchoOffsetScript = R"(
local s = startSound(nuv.eWithEchoCancelAndPitch)
if not s then return end
s:startHandlingDroppedBlocks()
local sweep = nuv.SineSignal:create(s:getSignalMixer())
sweep:setForVaryingMidiNote(69, 24, 0.5)
put("added", s:addSignal(sweep))
put("latencyFromFile", s:usingOutputLatencyFromFile())
local state = "lead"
every(0.02, function()
  if state == "lead" then
    -- the input lead over the output is averaged first: the derivation subtracts it
    if not s:getWaveInAheadOfWaveOutFramesAveraged() then return false end
    local T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 2048)
    put("scheduled", sweep:schedule(T, 1, 0, 88200))
    put("referenceStart", sweep:initEchoOffsetSearch())
    state = "capture"
  elseif state == "capture" then
    if not sweep:yEnoughWaveInSignalForSearches() then return false end
    sweep:searchForEchoOffsetInNewThread(0)
    state = "search"
  elseif state == "search" then
    if not sweep:echoOffsetSearchFinished() then return false end
    local found = sweep:getComputedEchoOffset()
    put("found", found)
    put("direct", sweep:iDoEchoOffsetSearch())
    put("estimateBefore", s:estimateEchoOffsetFrames())
    s:setEchoOffsetFoundFrames(found)
    put("foundFlag", s:getEchoOffsetFoundFlag())
    put("foundFrames", s:getEchoOffsetFoundFrames())
    put("estimateAfter", s:estimateEchoOffsetFrames())
    put("saved", cc.UserDefault:getInstance():getStringForKey("iOutputLatencyFramesFromEchoOffset"))
    finish()
    return true
  end
end)
)";

TEST_F(SoundScenario, EchoOffsetSearchFollowsTheLoopbackDelay) {
    struct Case {
        int delayFrames;
        double found = 0, saved = 0;
    };
    std::vector<Case> cases = {{1500}, {2500}};
    for (Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delayFrames));
        // A fresh writable path: no output latency saved by the run before.
        std::string cmd = "rm -rf '" + wr.path() + "'/*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Results r = run(kEchoOffsetScript, {{"NUV_VIRTUAL_DELAY_FRAMES", std::to_string(c.delayFrames)}});
        expectCleanRun(r);
        EXPECT_EQ(r["scheduled"], "true");
        EXPECT_EQ(r["latencyFromFile"], "false");
        EXPECT_EQ(r["foundFlag"], "true");
        c.found = num(r, "found");
        c.saved = num(r, "saved");
        EXPECT_EQ(r["direct"], r["found"]) << "the threaded and the direct search see the same reference";
        EXPECT_EQ(r["foundFrames"], r["found"]);
        EXPECT_EQ(r["estimateAfter"], r["found"]) << "the estimate now uses the derived output latency";
        // Before the offset was found the estimate was input lead + input latency (no output
        // latency saved yet): what the derivation takes off.
        EXPECT_EQ(c.saved, c.found - num(r, "estimateBefore"));
        EXPECT_GT(c.saved, c.delayFrames);
        const std::string defaults = readFile(wr / "UserDefault.xml");
        EXPECT_NE(defaults.find("key=\"iOutputLatencyFramesFromEchoOffset\" value=\"" + r["saved"] + "\""),
                  std::string::npos)
            << defaults;
        EXPECT_NE(last.output.find("Saved iOutputLatencyFramesFromEchoOffset = " + r["saved"]), std::string::npos);
    }
    // One more delay frame in the air is one more frame of output latency. The raw offsets also
    // carry the phase between the two directions' start instants, which the threaded device takes
    // from the wall clock (some tens of frames between runs on an idle machine, some hundreds when
    // the machine is loaded and the two directions start further apart); the input lead the
    // wave-in device averages from its callback times takes it out again, up to the callback
    // timing jitter (a few frames on an idle machine, some tens when every core is busy with the
    // other suites: 36 was seen). So the derived latency is held to well under a block (an eighth),
    // the raw offsets only to about a block.
    const double delayDifference = cases[1].delayFrames - cases[0].delayFrames;
    EXPECT_NEAR(cases[1].saved - cases[0].saved, delayDifference, 64.0);
    EXPECT_NEAR(cases[1].found - cases[0].found, delayDifference, 600.0);
    std::printf(
        "echo offset: delay 1500 -> found %g, output latency %g; delay 2500 -> found %g, output "
        "latency %g (difference %g / %g)\n",
        cases[0].found, cases[0].saved, cases[1].found, cases[1].saved, cases[1].found - cases[0].found,
        cases[1].saved - cases[0].saved);
}

// A melody of MIDI notes with a rest, played through the loopback after some silence: the note
// records name its notes in order, the rest ends a pitch, and silence has no pitch records.
TEST_F(SoundScenario, MelodyComesBackAsNoteRecords) {
    Results r = run(R"(
local s = startSound(nuv.eWithPitchOnly)
if not s then return end
local melody = {57, 60, 64, 0, 67, 72}
local noteFrames = 8820
local sine = nuv.SineSignal:create(s:getSignalMixer())
for _, n in ipairs(melody) do sine:appendMidiNote(n, noteFrames, 100) end
sine:startUseOfMidiNotes()
put("added", s:addSignal(sine))
local recs, T = {}, nil
every(0.02, function()
  local now = s:iiGetFrameTime()
  local rec = s:getNextNoteBuffRec()
  while rec.iType ~= 0 do
    recs[#recs + 1] = string.format("%d %d %d", rec.iType, rec.iMnote, rec.frameTime)
    rec = s:getNextNoteBuffRec()
  end
  if not T then
    if now < 13230 then return false end  -- 0.3 s of silence first
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 2048)
    put("scheduled", sine:schedule(T))  -- one loop of the notes' total length
    put("start", T)
    put("end", T + #melody * noteFrames)
    return false
  end
  if now < T + #melody * noteFrames + 22050 then return false end
  writeOut("records.txt", table.concat(recs, "\n") .. "\n")
  finish()
  return true
end)
)");
    expectCleanRun(r);
    EXPECT_EQ(r["scheduled"], "true");
    const double start = num(r, "start"), end = num(r, "end");
    struct Rec {
        int type, note;
        double frame;
    };
    std::vector<Rec> recs;
    std::istringstream in(readFile(wr / "records.txt"));
    for (Rec x; in >> x.type >> x.note >> x.frame;) recs.push_back(x);
    ASSERT_GT(recs.size(), 40u);
    // Runs of pitched records of one note; a run of fewer than 3 (a transition) is not a note.
    std::vector<int> notes;
    std::vector<bool> endedBefore;  // a pitch end came between this note and the one before
    int runNote = -1, runLength = 0;
    bool sawEnd = false;
    int pitchedInSilence = 0, volumeInSilence = 0;
    for (const Rec& x : recs) {
        const bool pitched = x.type == 3 || x.type == 4;
        // Silence: before the start, and after the end has come back through the loopback.
        if (x.frame < start || x.frame > end + 8192) {
            if (x.type >= 3 && x.type <= 5) ++pitchedInSilence;
            if (x.type == 6) ++volumeInSilence;
        }
        if (pitched && x.note == runNote) {
            if (++runLength == 3 && (notes.empty() || notes.back() != runNote)) {
                notes.push_back(runNote);
                endedBefore.push_back(sawEnd);
                sawEnd = false;
            }
            continue;
        }
        if (x.type == 5) sawEnd = true;
        runNote = pitched ? x.note : -1;
        runLength = pitched ? 1 : 0;
    }
    EXPECT_EQ(notes, (std::vector<int>{57, 60, 64, 67, 72}));
    ASSERT_EQ(endedBefore.size(), 5u);
    EXPECT_TRUE(endedBefore[3]) << "the rest between 64 and 67 ends the pitch";
    EXPECT_EQ(pitchedInSilence, 0);
    EXPECT_GT(volumeInSilence, 10);
    std::string heard;
    for (int n : notes) heard += std::to_string(n) + " ";
    std::printf("notes: %zu records, heard %s\n", recs.size(), heard.c_str());
}

// The same scheduled tone, mixed first inside the output callback and then ahead of playback by
// the processing thread, is written to the same output frame and heard at the same input frame
// relative to its scheduled time.
TEST_F(SoundScenario, BothMixingModesPlayAToneAtTheSameFrame) {
    Results r = run(R"(
local s = startSound(nuv.eWithPitchOnly)
if not s then return end
local tone = nuv.SineSignal:create(s:getSignalMixer())
tone:setForMidiNote(69)
put("added", s:addSignal(tone))
put("callbackModeAtStart", s:getMixFromCallback())
local phase, T = 0, nil
-- Mixing ahead silences the output ring behind playback: its output onset is looked for on every
-- tick while the tone is mixed and not yet played.
local outputOnset
local function lookForOutput()
  if outputOnset then return end
  local est = s:getEchoOffsetFramesToUse()
  local f = firstLoudOutput(T - est - 4096, T - est + 8192, 0.05)
  if f > -1e11 then outputOnset = f - T end
end
local function measure(tag)
  lookForOutput()
  put(tag .. "Input", firstLoudInput(T - 4096, T + 8192, 0.05) - T)
  put(tag .. "Output", outputOnset or "none")
  put(tag .. "Level", s:computeMicInputRmsVolume(T + 3000, 1024))
  outputOnset = nil
end
every(0.02, function()
  local now = s:iiGetFrameTime()
  if phase == 0 then
    if now < 4410 then return false end
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    put("callbackScheduled", tone:schedule(T, 1, 0, 4410))
    phase = 1
  elseif phase == 1 then
    lookForOutput()
    if now < T + 4410 + 8192 then return false end
    measure("callback")
    s:setMixFromCallback(false)
    put("callbackModeAfterSwitch", s:getMixFromCallback())
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    put("aheadScheduled", tone:schedule(T, 1, 0, 4410))
    phase = 2
  elseif phase == 2 then
    lookForOutput()
    if now < T + 4410 + 8192 then return false end
    measure("ahead")
    finish()
    return true
  end
end)
)");
    expectCleanRun(r);
    EXPECT_EQ(r["callbackModeAtStart"], "true");
    EXPECT_EQ(r["callbackModeAfterSwitch"], "false");
    EXPECT_EQ(r["callbackScheduled"], "true");
    EXPECT_EQ(r["aheadScheduled"], "true");
    EXPECT_NE(r["callbackOutput"], "none");
    EXPECT_EQ(r["callbackOutput"], r["aheadOutput"]);
    EXPECT_EQ(r["callbackInput"], r["aheadInput"]);
    EXPECT_GT(num(r, "callbackInput"), 1500.0);
    EXPECT_GT(num(r, "callbackLevel"), 0.4);
    EXPECT_GT(num(r, "aheadLevel"), 0.4);
    std::printf("mixing modes: output at %s / %s, input at %s / %s frames from the scheduled time\n",
                r["callbackOutput"].c_str(), r["aheadOutput"].c_str(), r["callbackInput"].c_str(),
                r["aheadInput"].c_str());
}

// The bundled demo's sound part, headless: on the virtual device it logs the melody's notes as the
// detector hears them; on ALSA (without a sound card here its devices do not open) it says that it
// goes on without sound. Either way the demo ends by itself.
TEST_F(SoundScenario, BundledDemoPlaysItsMelodyOrGoesOnWithoutSound) {
    for (const char* backEnd : {"virtual", "alsa"}) {
        SCOPED_TRACE(backEnd);
        nuvtest::TempDir demoWr;
        auto r = nuvtest::runPlayer({{"NUV_WRITABLE_PATH", demoWr.path()},
                                     {"NUV_DEMO_SECONDS", "2"},
                                     {"NUV_AUDIO", backEnd},
                                     {"NUV_NULL_GLVIEW", "1"}},
                                    30);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Demo finished after 2 s"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("sound: stopped"), std::string::npos) << r.output;
        if (std::string(backEnd) == "virtual") {
            size_t at = 0;
            for (int note : {60, 62, 64, 65, 67, 72}) {
                at = r.output.find("sound: heard MIDI note " + std::to_string(note) + " ", at);
                ASSERT_NE(at, std::string::npos) << "note " << note << " in order\n" << r.output;
            }
        } else if (r.output.find("sound: playing the melody") == std::string::npos) {
            EXPECT_TRUE(r.output.find("sound: no sound device opened") != std::string::npos ||
                        r.output.find("sound: the sound input does not run") != std::string::npos)
                << r.output;
        }
    }
}

}  // namespace

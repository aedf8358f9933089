// What the microphone hears of what the scripts play, on the real nuvplayer with the virtual
// loopback device: a tone scheduled at a capture frame arrives the echo offset later until the
// offset is measured and handed to the facade, then at its frame; a track recorded against a
// movie is written where the script names it, stereo and loudness-normalised. The guide quotes
// the script's helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/files/WavFile.h"
#include "audio_media/MediaFixtures.h"
#include "support/SoundScenarioRig.h"
#include "support/TestSupport.h"

namespace {

class Heard : public nuvtest::SoundScenarioRig {};

// Lua with the rig's helpers (put, every, startSound, align16, firstLoudInput).
const char* kHeardScript = R"(
-- The echo offset: a sweep is played and found again in what the microphone heard. The
-- function it gives is called every frame until it gives the offset, which then goes to the
-- facade: from then on a signal scheduled at a capture frame is heard at that frame.
local function measureEchoOffset(sound)
    local sweep = nuv.SineSignal:create(sound:getSignalMixer())
    sweep:setForVaryingMidiNote(69, 24, 0.5)
    sound:addSignal(sweep)
    sweep:schedule(0, 1, 0, 88200)
    sweep:initEchoOffsetSearch()
    local searching = false
    return function()
        if not searching then
            if not sweep:yEnoughWaveInSignalForSearches() then return nil end
            sweep:searchForEchoOffsetInNewThread(0)
            searching = true
        end
        if not sweep:echoOffsetSearchFinished() then return nil end
        local offset = sweep:getComputedEchoOffset()
        sound:setEchoOffsetFoundFrames(offset)
        sound:deleteSignal(sweep)
        return offset
    end
end

-- A track of what the microphone hears from now on, shaped like the movie's sound (its length,
-- channels and rate). The file goes to the writable path: a bare name would be taken against
-- the program's working directory. Gives the capture frame by which the track is full.
local function startTrack(sound, movie, name, offsetFrames)
    local file = nuv.NUV_FileUtils:getInstance():getDataPath() .. name
    local frames = movie:getAudioSignal():getFrameTimeDurationOfFile()
    if not sound:prepareToRecordTrack(movie, sound:iiGetFrameTime(), offsetFrames, file) then return nil end
    return sound:iiGetFrameTime() + frames - offsetFrames
end

local sound = startSound(nuv.eWithPitchOnly)
if not sound then return end
local tone = nuv.SineSignal:create(sound:getSignalMixer())
tone:setForMidiNote(69)
sound:addSignal(tone)
local movie = nuv.MovieSprite:create("clip.mp4")
put("movie", movie ~= nil)
movie:retain()
put("recordWithoutMovie", sound:prepareToRecordTrack(nil, 0, 0, "x.wav"))
local state, T, measure, trackFull = "start"
every(0.02, function()
  local now = sound:iiGetFrameTime()
  if state == "start" then
    if now < 4410 then return false end
    T = align16(sound:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    put("scheduledBefore", tone:schedule(T, 1, 0, 4410))
    put("estimateBefore", sound:estimateEchoOffsetFrames())
    state = "before"
  elseif state == "before" then
    if now < T + 16384 then return false end
    put("heardBefore", firstLoudInput(T - 4096, T + 12288, 0.05) - T)
    measure = measureEchoOffset(sound)
    state = "measuring"
  elseif state == "measuring" then
    local offset = measure()
    if not offset then return false end
    put("found", offset)
    put("estimateAfter", sound:estimateEchoOffsetFrames())
    -- the sweep's echo dies away first
    T = align16(sound:getEarliestSafeFrameTimeForSoundOutput() + 11025)
    put("scheduledAfter", tone:schedule(T, 1, 0, 4410))
    state = "after"
  elseif state == "after" then
    if now < T + 16384 then return false end
    put("heardAfter", firstLoudInput(T - 2048, T + 12288, 0.05) - T)
    put("scheduledMovie", movie:schedule())
    trackFull = startTrack(sound, movie, "heard.wav", 0)
    put("recording", trackFull ~= nil)
    state = "recording"
  elseif state == "recording" then
    -- finishRecordTrack waits on the main thread until the track is full: it is called once
    -- the track's last frame has been captured.
    if sound:iiGetFrameTime() < trackFull then return false end
    local written = sound:finishRecordTrack()
    put("written", written)
    -- A bare name, and only the last 4410 frames to fill.
    local frames = movie:getAudioSignal():getFrameTimeDurationOfFile()
    put("relativeRecording", sound:prepareToRecordTrack(movie, sound:iiGetFrameTime(), frames - 4410, "bare.wav"))
    trackFull = sound:iiGetFrameTime() + 4410
    state = "bare"
  elseif state == "bare" then
    if sound:iiGetFrameTime() < trackFull then return false end
    put("relativeWritten", sound:finishRecordTrack())
    finish()
    return true
  end
  return false
end)
)";

// The WAV file's samples; empty when it does not open.
std::vector<int16_t> readWav(const std::string& path, int* channels, int* rate) {
    WavFile wav;
    if (!wav.openForReading(path.c_str())) return {};
    *channels = wav.iChannels;
    *rate = int(wav.iSampleRate);
    std::vector<int16_t> samples(wav.iDataBytes / 2);
    const int got = wav.readBytes(samples.data(), int(samples.size() * 2));
    wav.close();
    samples.resize(got > 0 ? size_t(got) / 2 : 0);
    return samples;
}

TEST_F(Heard, AScheduleIsHeardTheEchoOffsetLaterUntilItIsMeasuredAndATrackIsWrittenWhereNamed) {
    const std::string clip = mediatest::makeFixture({44100, 2, 2.0, true, true});
    ASSERT_FALSE(clip.empty());
    nuvtest::writeFile(wr / "clip.mp4", nuvtest::readFile(clip));
    nuvtest::TempDir cwd;
    workingDirectory = cwd.path();
    nuvtest::Results r = run(kHeardScript, {}, 40);
    expectCleanRun(r);
    EXPECT_EQ(r["movie"], "true");
    EXPECT_EQ(r["recordWithoutMovie"], "false");
    EXPECT_EQ(r["scheduledBefore"], "true");
    EXPECT_EQ(r["scheduledAfter"], "true");

    // Before the offset is measured the schedule is converted with the device's latency figures
    // (556 frames on the virtual device): the tone arrives the rest of the echo offset late,
    // about 940 frames plus the device's 1500 frames of delay.
    const double before = num(r, "heardBefore");
    EXPECT_GT(before - 1500, 300) << before;
    EXPECT_LT(before - 1500, 2100) << before;
    // The search finds the whole offset; the facade takes it, and the tone then arrives at the
    // frame it was scheduled at (to the 16-frame window of the level scan, and the jitter of a
    // block boundary).
    const double found = num(r, "found");
    EXPECT_NEAR(found, num(r, "estimateBefore") + before, 64) << found;
    EXPECT_EQ(r["estimateAfter"], r["found"]);
    EXPECT_NEAR(num(r, "heardAfter"), 0, 64);

    // The track: in the writable path, stereo at the device rate, as long as the movie's sound,
    // normalised to the reference loudness, and loud (the loopback brought the movie back).
    EXPECT_EQ(r["scheduledMovie"], "true");
    EXPECT_EQ(r["recording"], "true");
    EXPECT_EQ(r["written"], "true");
    int channels = 0, rate = 0;
    const std::vector<int16_t> track = readWav(wr / "heard.wav", &channels, &rate);
    ASSERT_FALSE(track.empty());
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_NEAR(double(track.size()) / 2, 88200, 1024);
    EXPECT_NEAR(trackGainDb(SampleSpan{track.data(), int64_t(track.size() / 2), 2, 44100}), 0.0, 1.0);
    // A bare name is taken against the working directory, not the writable path.
    EXPECT_EQ(r["relativeRecording"], "true");
    EXPECT_EQ(r["relativeWritten"], "true");
    EXPECT_TRUE(nuvtest::fileExists(cwd / "bare.wav"));
    EXPECT_FALSE(nuvtest::fileExists(wr / "bare.wav"));
    std::printf("heard %g frames late before the offset was measured (estimate %s), %s after; offset %g\n", before,
                r["estimateBefore"].c_str(), r["heardAfter"].c_str(), found);
}

}  // namespace

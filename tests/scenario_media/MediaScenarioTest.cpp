// Media files end to end on the real nuvplayer: scripts stream a media file's sound through the
// mixer on the virtual loopback device, play movies whose pictures follow their sound, and record
// a track against a movie; the tests read what the scripts wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/WavFile.h"
#include "audio_media/MediaFixtures.h"
#include "support/PlayerProcess.h"
#include "support/SoundScenarioRig.h"
#include "support/TestSupport.h"

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

using nuvtest::Results;
class MediaScenario : public nuvtest::SoundScenarioRig {};

}  // namespace

// A media file's sound streamed through a file signal: silent before its start, at its level
// while it plays, silent after its end; the refill runs once per engine frame.
TEST_F(MediaScenario, StreamedFileSoundPlaysThroughTheMixer) {
    const std::string file = mediatest::makeFixture({44100, 2, 2.0, true, false});
    ASSERT_FALSE(file.empty());
    Results r = run(R"(
local s = startSound(nuv.eBasic)
if not s then return end
local f = nuv.FileSignal:createFromFile(s:getSignalMixer(), ")" +
                    file + R"(")
put("made", f ~= nil)
put("missing", nuv.FileSignal:createFromFile(s:getSignalMixer(), "missing.mp4") == nil)
put("seconds", f:getSecondsDurationOfFile())
put("frames", f:getFrameTimeDurationOfFile())
put("added", s:addSignal(f))
local T
every(0.02, function()
  local now = s:iiGetFrameTime()
  if not T then
    if now < 4410 then return false end
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    put("scheduled", f:schedule(T, 1, 0, 0, 0, 0))
    return false
  end
  if now < T + 88200 + 8192 then return false end
  local est = s:getEchoOffsetFramesToUse()
  put("before", s:computeSpeakerOutputRmsVolume(T - est - 4096, 2048))
  put("during", s:computeSpeakerOutputRmsVolume(T - est + 22050, 4096))
  put("late", s:computeSpeakerOutputRmsVolume(T - est + 80000, 4096))
  put("after", s:computeSpeakerOutputRmsVolume(T - est + 88200 + 2048, 2048))
  finish()
  return true
end)
)");
    expectCleanRun(r);
    EXPECT_EQ(r["made"], "true");
    EXPECT_EQ(r["missing"], "true");
    EXPECT_EQ(r["added"], "true");
    EXPECT_EQ(r["scheduled"], "true");
    EXPECT_NEAR(num(r, "seconds"), 2.0, 0.05);
    EXPECT_EQ(r["frames"], "88200");
    EXPECT_LT(num(r, "before"), 0.01);
    EXPECT_GT(num(r, "during"), 0.2);
    EXPECT_GT(num(r, "late"), 0.2);
    EXPECT_LT(num(r, "after"), 0.01);
}

// A movie from a script, in both memory modes: its sound plays through the mixer (decoded whole,
// or streamed from the object that gives the pictures), its pictures are taken at the sound
// clock, and a track recorded against it is written to a WAV file that reads back.
TEST_F(MediaScenario, MoviePlaysAndATrackIsRecordedAgainstIt) {
    const std::string file = mediatest::makeFixture({44100, 2, 2.0, true, true});
    ASSERT_FALSE(file.empty());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed");
        const std::string track = wr / ("track" + std::to_string(mode) + ".wav");
        Results r = run(R"(
local s = startSound(nuv.eBasic)
if not s then return end
nuv.MovieSprite:setMemoryMode()" +
                        std::to_string(mode) + R"()
local m = nuv.MovieSprite:create(")" +
                        file + R"(")
put("made", m ~= nil)
put("missing", nuv.MovieSprite:create("missing.mp4") == nil)
put("signalType", tolua.type(m:getAudioSignal()))
put("samples", m:getSamplesInFile())
m:retain()  -- kept until it joins the scene, which runs from the first frame on
local T, shown
every(0.02, function()
  local now = s:iiGetFrameTime()
  if not shown and director:getRunningScene() then
    director:getRunningScene():addChild(m)
    m:release()
    shown = true
  end
  if not T then
    if now < 4410 then return false end
    T = align16(s:getEarliestSafeFrameTimeForSoundOutput() + 4410)
    put("scheduled", m:schedule(T, 1, 0, 0, 0, 0))
    put("record", s:prepareToRecordTrack(m, T, 0, ")" +
                        track + R"("))
    put("recordWithoutMovie", s:prepareToRecordTrack(nil, T, 0, "x.wav"))
    return false
  end
  if now < T + 88200 + 8192 then return false end
  local est = s:getEchoOffsetFramesToUse()
  put("during", s:computeSpeakerOutputRmsVolume(T - est + 44100, 4096))
  put("picture", m:getFrameAtAudioFrameIntoTextureImageMemory(44100))
  put("finished", s:finishRecordTrack())
  finish()
  return true
end)
)");
        expectCleanRun(r);
        EXPECT_EQ(r["made"], "true");
        EXPECT_EQ(r["missing"], "true");
        EXPECT_EQ(r["signalType"], mode == 0 ? "SamplesBufferSignal" : "FileSignal");
        EXPECT_EQ(r["samples"], "88200");
        EXPECT_EQ(r["scheduled"], "true");
        EXPECT_EQ(r["record"], "true");
        EXPECT_EQ(r["recordWithoutMovie"], "false");
        EXPECT_GT(num(r, "during"), 0.1);
        EXPECT_EQ(r["picture"], "true");
        EXPECT_EQ(r["finished"], "true");
        WavFile wav;
        ASSERT_TRUE(wav.openForReading(track.c_str()));
        EXPECT_EQ(wav.iSampleRate, 44100u);
        EXPECT_EQ(wav.iChannels, 2);
        // The track is as long as the movie's sound: the frames the file states.
        EXPECT_EQ(wav.iDataBytes / 4, 88200u);
        std::vector<int16_t> samples(88200 * 2);
        ASSERT_EQ(wav.readBytes(samples.data(), int(samples.size() * 2)), int(samples.size() * 2));
        int loud = 0;
        for (int16_t v : samples) loud += std::abs(v) > 2000;
        EXPECT_GT(loud, 20000);  // the loopback brought the movie's tone back into the track
        wav.close();
    }
}

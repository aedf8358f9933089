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
#include "support/TestSupport.h"

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

const char* kPrelude = R"(
local wr = cc.FileUtils:getInstance():getWritablePath()
local lines = {}
function put(key, value) lines[#lines + 1] = key .. "=" .. tostring(value) end
function writeOut(name, text) local f = assert(io.open(wr .. name, "w")); f:write(text); f:close() end
local director = cc.Director:getInstance()
if not director:getOpenGLView() then
  director:setOpenGLView(cc.GLViewImpl:createWithRect("sound", {x = 0, y = 0, width = 320, height = 240}))
end
director:runWithScene(cc.Scene:create())
local finished = false
function finish()
  if finished then return end
  finished = true
  writeOut("results.txt", table.concat(lines, "\n") .. "\n")
  director:endToLua()
end
function every(seconds, fn)
  local scheduler = director:getScheduler()
  local id
  id = scheduler:scheduleScriptFunc(function()
    if finished then return end
    local ok, done = xpcall(fn, debug.traceback)
    if not ok then put("error", done) end
    if not ok or done then scheduler:unscheduleScriptEntry(id) end
    if not ok then finish() end
  end, seconds, false)
end
function startSound(mode)
  sound = nuv.SoundObject:new()
  if not sound:startSound(mode) then put("error", "startSound failed"); finish(); return nil end
  sound:setDevicesState(nuv.eDeviceActive)
  sound:startSoundProcessingThread()
  return sound
end
function align16(t) return t - t % 16 + 16 end
function firstLoudInput(from, to, level)
  for f = align16(from), to, 16 do
    if sound:computeMicInputRmsVolume(f - 16, 16) > level then return f end
  end
  return -1e12
end
function firstLoudOutput(from, to, level)
  for f = align16(from), to, 16 do
    if sound:computeSpeakerOutputRmsVolume(f, 16) > level then return f end
  end
  return -1e12
end
function median(t)
  if #t == 0 then return 0 end
  table.sort(t)
  return t[math.floor(#t / 2) + 1]
end
local function body()
)";

const char* kEpilogue = R"(
end
local ok, e = xpcall(body, debug.traceback)
if not ok then put("error", e); finish() end
)";

using Results = std::map<std::string, std::string>;

class MediaScenario : public ::testing::Test {
protected:
    nuvtest::TempDir res, wr;

    // Runs the player on the script with the virtual device and no window; gives the findings.
    Results run(const std::string& body, std::map<std::string, std::string> extra = {}, double timeout = 20) {
        writeFile(res / "_useFolderScripts", "");
        writeFile(res / "src/premain.lua", std::string(kPrelude) + body + kEpilogue);
        std::map<std::string, std::string> env = {{"NUV_RESOURCE_ROOT", res.path()},
                                                  {"NUV_WRITABLE_PATH", wr.path()},
                                                  {"NUV_AUDIO", "virtual"},
                                                  {"NUV_NULL_GLVIEW", "1"}};
        for (auto& kv : extra) env[kv.first] = kv.second;
        last = nuvtest::runPlayer(env, timeout);
        Results r;
        std::istringstream in(readFile(wr / "results.txt"));
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return r;
    }
    // The run ended by itself, without a script error.
    void expectCleanRun(const Results& r) {
        EXPECT_FALSE(last.timedOut) << last.output;
        EXPECT_EQ(last.exitCode, 0) << last.output;
        EXPECT_EQ(r.count("error"), 0u) << r.at("error");
        EXPECT_EQ(last.output.find("scriptError"), std::string::npos) << last.output;
    }
    static double num(const Results& r, const std::string& key) {
        auto it = r.find(key);
        return it == r.end() ? std::nan("") : std::atof(it->second.c_str());
    }
    nuvtest::PlayerResult last;
};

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
        // The track is as long as the movie's sound (what the decoder gave, or what the file states).
        EXPECT_NEAR(double(wav.iDataBytes) / 4, 88200, 1024);
        std::vector<int16_t> samples(88200 * 2);
        ASSERT_EQ(wav.readBytes(samples.data(), int(samples.size() * 2)), int(samples.size() * 2));
        int loud = 0;
        for (int16_t v : samples) loud += std::abs(v) > 2000;
        EXPECT_GT(loud, 20000);  // the loopback brought the movie's tone back into the track
        wav.close();
    }
}

// Script calls that once broke the sound system, each with the answer it gets now, through real
// Lua calls on a sound system started on the virtual device (manual mode). Under the sanitizer
// build a regression shows as a report (use after free, signed overflow), elsewhere as a wrong
// answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../audio_devices/SoundRig.h"
#include "../audio_media/MediaFixtures.h"
#include "BindingsLuaState.h"
#include "audio/SoundObject.h"
#include "audio/files/WavFile.h"
#include "engine/lua/tolua_fix.h"
#include "support/GlFrame.h"

using bindingstest::NuvLuaState;

namespace {

// A short stereo tone at 44100 Hz.
bool writeTone(const std::string& path) {
    std::vector<int16_t> samples(4410 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 97) % 20000 - 10000);
    WavFile wav;
    wav.setPcmFormat(44100, 16, 2);
    return wav.openForWriting(path.c_str()) && wav.writeFrames(samples.data(), 4410) && wav.close();
}

struct Case {
    const char* what;
    const char* chunk;  // runs with `sound` (the started facade) and `mixer` set; "tone.wav"
                        // (samples) and "movie.mp4" (a movie with sound) are in the writable path
    const char* expected;
};

const Case kCases[] = {
    // Frame times at the ends of the 64-bit range.
    {"a start before any frame time is late, not an overflow",
     "local s = nuv.SineSignal:create(mixer) return tostring(s:schedule(nuv.INT64_MIN))", "false"},
    {"a start past never is never",
     "local s = nuv.SineSignal:create(mixer) s:schedule(2^62 + 2048) return s:getStartFrameTime() == 2^62", "true"},
    // Start offsets (milliseconds) beyond what a frame count holds.
    {"a start offset far before the samples saturates",
     "local s = nuv.SamplesBufferSignal:clone(mixer, nuv.SamplesBufferSignal:createFromFile(mixer, 'tone.wav'), -1e9)"
     " sound:addSignal(s) mixer:mixAhead()"
     " return tolua.type(s)",
     "SamplesBufferSignal"},
    {"a start offset that is not finite counts as none",
     "local s = nuv.SamplesBufferSignal:clone(mixer, nuv.SamplesBufferSignal:createFromFile(mixer, 'tone.wav'), 1/0)"
     " sound:addSignal(s) mixer:mixAhead()"
     " return tolua.type(s)",
     "SamplesBufferSignal"},
    // Latencies at the ends of the int range.
    {"an echo offset at the end of the int range schedules without overflow",
     "sound:setEchoOffsetFoundFrames(-2^31) local s = nuv.SineSignal:create(mixer) s:schedule(1000)"
     " return sound:estimateEchoOffsetFrames() < 0",
     "true"},
    // A streamed movie's sound played from a source frame at the ends of the int range.
    {"a source start before the file leaves no frame count to wrap",
     "local f = nuv.FileSignal:createFromFile(mixer, 'movie.mp4') return tostring(f:schedule(0, 1, -2^31, 0, 0, 0))",
     "true"},
    {"a source start past the file is refused",
     "local f = nuv.FileSignal:createFromFile(mixer, 'movie.mp4') return tostring(f:schedule(0, 1, 2^31 - 1, 0, 0, 0))",
     "false"},
    // The one integer quotient beyond the int range, on a movie from a file and on a bare one.
    {"a presentation time of -2147483648 over -1 converts exactly",
     "nuv.MovieSprite:setMemoryMode(0) local m = nuv.MovieSprite:create('movie.mp4') local b = nuv.MovieSprite:new()"
     " return m:iConvertPresentationTimeToFrameTime(-2147483648, -1) .. ' '"
     " .. b:iConvertPresentationTimeToFrameTime(-2147483648, -1) .. ' ' .. b:iConvertPresentationTimeToFrameTime(-7, 2)"
     " .. ' ' .. b:iConvertPresentationTimeToFrameTime(5, 0)",
     "94704028876800 94704028876800 -132300 0"},
    // A wave-in frame time at the end of the range, past an echo offset of the other sign.
    {"a late wave-in frame time converts to the latest wave-out frame time",
     "sound:setEchoOffsetFoundFrames(-2^31) local s = nuv.SineSignal:create(mixer)"
     " return tostring(s:setWaveOutStartFrameFromWaveInFrameTime(9223372036854774784) == 2^63)",
     "true"},
    // Deleting signals that are still in the mix.
    {"actuallyDeleteSignal on a playing signal takes it out of the mix first",
     "local s = nuv.SineSignal:create(mixer) s:setForMidiNote(69) sound:addSignal(s)"
     " local n = mixer:getNumberOfSignals() local ok = sound:actuallyDeleteSignal(s) mixer:mixAhead()"
     " return n .. ' ' .. tostring(ok) .. ' ' .. mixer:getNumberOfSignals()",
     "1 true 0"},
    {"deleteRemainingSignals while signals play empties the mix",
     "for i = 1, 3 do local s = nuv.SineSignal:create(mixer) s:setForMidiNote(60 + i) sound:addSignal(s) end"
     " sound:deleteRemainingSignals() mixer:mixAhead() return mixer:getNumberOfSignals()",
     "0"},
    {"a signal deleted while its deletion is queued is not deleted again",
     "local s = nuv.SineSignal:create(mixer) sound:addSignal(s) mixer:scheduleForDeletion(s)"
     " sound:actuallyDeleteSignal(s) mixer:processDeletes() return mixer:getNumberOfSignals()",
     "0"},
    // A facade of a script's own, started in an order of its own (the thread sanitizer build
    // reports the loop reading what startSound writes).
    {"a processing thread asked for before startSound is refused",
     "nuv.SoundObject:destroyInstance() local s = nuv.SoundObject:create() s:startSoundProcessingThread()"
     " s:startSound(0, 256, 256, 2, 2)"
     " s:getWaveIo() return tostring(s:getSoundReadyFlag())",
     "false"},
    // Handles to parts of a sound system that is gone.
    {"the canceller of a sound system that is gone is refused",
     "local c = sound:getRecordedEchoCanceller() nuv.SoundObject:destroyInstance()"
     " local ok, err = pcall(c.subtractToDate, c) return err",
     "invalid 'cobj' in function 'lua_cocos2dx_nuv_RecordedEchoCanceller_subtractToDate'"},
    // A movie whose sound signal the facade deleted (clearSignals, deleteSignal,
    // deleteRemainingSignals) or whose facade is gone answers without its signal. Each chunk
    // sets the memory mode movies are made with (earlier tests may leave any).
    {"a movie whose signals were cleared has no sound to record against or to measure",
     "nuv.MovieSprite:setMemoryMode(0) local m = nuv.MovieSprite:create('movie.mp4') sound:clearSignals()"
     " local ok = pcall(function() return m:getAudioSignal():getFrameTimeDurationOfFile() end)"
     " return tostring(m:getAudioSignal()) .. ' ' .. tostring(ok) .. ' '"
     " .. tostring(sound:prepareToRecordTrack(m, 0, 0, 'track.wav')) .. ' ' .. tostring(m:schedule())",
     "nil false false false"},
    {"a streamed movie whose signals were cleared has no sound to record against",
     "nuv.MovieSprite:setMemoryMode(1) local m = nuv.MovieSprite:create('movie.mp4')"
     " nuv.MovieSprite:setMemoryMode(0) sound:clearSignals()"
     " return tostring(sound:prepareToRecordTrack(m, 0, 0, 'track.wav'))"
     " .. ' ' .. tostring(m:getAudioSignal())",
     "false nil"},
    {"a movie whose signal was deleted through the facade has no sound",
     "nuv.MovieSprite:setMemoryMode(0) local m = nuv.MovieSprite:create('movie.mp4') "
     "sound:deleteSignal(m:getAudioSignal()) mixer:processDeletes()"
     " m:closeMovie() return tostring(sound:prepareToRecordTrack(m, 0, 0, 'track.wav'))"
     " .. ' ' .. tostring(m:getAudioSignal())",
     "false nil"},
    {"a movie whose signals were all deleted has no sound",
     "nuv.MovieSprite:setMemoryMode(0) local m = nuv.MovieSprite:create('movie.mp4') sound:deleteRemainingSignals()"
     " return tostring(sound:prepareToRecordTrack(m, 0, 0, 'track.wav')) .. ' ' .. tostring(m:getAudioSignal())"
     " .. ' ' .. tostring(m:saveSamplesBufferToWavFile())",
     "false nil false"},
    {"a movie outlives its sound system and converts at the rate it was made with",
     "nuv.MovieSprite:setMemoryMode(0) local m = nuv.MovieSprite:create('movie.mp4') m:schedule() "
     "nuv.SoundObject:destroyInstance()"
     " local t = m:iConvertPresentationTimeToFrameTime(2999, 1000) m:closeMovie()"
     " local s = nuv.SoundObject:create() s:startSound(0, 256, 256, 2, 2)"
     " return t .. ' ' .. tostring(m:getAudioSignal()) .. ' ' .. tostring(m:schedule()) .. ' '"
     " .. tostring(s:prepareToRecordTrack(m, 0, 0, 'track.wav')) .. ' ' .. tostring(m:positionAndShow(4410))",
     "88200 nil false false true"},
    // Objects a script makes for itself go with its run (the leak checker of the sanitizer
    // build reports one that stays).
    {"a script's own WaveIo goes when its run ends", "return tolua.type(nuv.WaveIo:new(256, 256, 2, 2))", "WaveIo"},
};

class HostileCalls : public ::testing::TestWithParam<Case> {};

TEST_P(HostileCalls, AnswerWithoutHarm) {
    devtest::SoundRig rig;
    ASSERT_TRUE(writeTone(rig.writable / "tone.wav"));
    mediatest::Fixture movie;
    movie.seconds = 1.0;
    const std::string moviePath = mediatest::makeFixture(movie);
    ASSERT_FALSE(moviePath.empty()) << "ffmpeg made no movie";
    nuvtest::writeFile(rig.writable / "movie.mp4", nuvtest::readFile(moviePath));
    ASSERT_NE(rig.start(3, 256, 256, 2, 2), nullptr);  // every part, the echo canceller too
    rig.activate();
    NuvLuaState state;
    ASSERT_EQ(state.eval("sound = nuv.SoundObject:getInstance() mixer = sound:getSignalMixer()"
                         " return tolua.type(mixer)"),
              "SignalMixer");
    std::string out;
    const bool ok = state.run(GetParam().chunk, &out);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, GetParam().expected);
    // The mix goes on over what the call left.
    rig.run(20000);
    EXPECT_TRUE(
        state.run("local s = nuv.SoundObject:getInstance() if s then s:getSignalMixer():mixAhead()"
                  " s:processToDate() end return true",
                  &out))
        << out;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCalls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return "case" + std::to_string(p.index); });

// The extremes of the API check's number arguments, on the objects of a started sound system
// (a movie made from a file in each memory mode, signals of every kind in the mixer, wave sprites
// of the input and of a signal, the facade itself): every call answers, and the mix goes on.
TEST(HostileCallsLive, ExtremeNumbersOnLiveObjects) {
    devtest::SoundRig rig;
    ASSERT_TRUE(writeTone(rig.writable / "tone.wav"));
    mediatest::Fixture movie;
    movie.seconds = 1.0;
    const std::string moviePath = mediatest::makeFixture(movie);
    ASSERT_FALSE(moviePath.empty()) << "ffmpeg made no movie";
    nuvtest::writeFile(rig.writable / "movie.mp4", nuvtest::readFile(moviePath));
    ASSERT_NE(rig.start(3, 256, 256, 2, 2), nullptr);
    rig.activate();
    NuvLuaState state;
    std::string out;
    ASSERT_TRUE(state.run(R"(
sound = nuv.SoundObject:getInstance()
mixer = sound:getSignalMixer()
local kept = {}
local function once(name, make)
  return function()
    if kept[name] == nil then kept[name] = make() end
    return kept[name]
  end
end
local movies = 0
local function movie()
  -- each memory mode in turn, a new movie now and then
  movies = movies + 1
  if movies % 200 == 1 then
    nuv.MovieSprite:setMemoryMode(math.floor(movies / 200) % 2)
    kept.movie = nuv.MovieSprite:create('movie.mp4')
    nuv.MovieSprite:setMemoryMode(0)
  end
  return kept.movie
end
local sine = once("sine", function() local s = nuv.SineSignal:create(mixer) sound:addSignal(s) return s end)
local tone = once("tone", function()
  local s = nuv.SamplesBufferSignal:createFromFile(mixer, 'tone.wav') sound:addSignal(s) return s end)
local file = once("file", function()
  local s = nuv.FileSignal:createFromFile(mixer, 'movie.mp4') sound:addSignal(s) return s end)
local ring = once("ring", function() return nuv.CircularSamplesBufferSignal:create(mixer, 4096) end)
local wave = once("wave", function()
  local w = nuv.WaveSprite:create(0, {r = 1, g = 1, b = 1, a = 1}) return w end)
local signalWave = once("signalWave", function()
  local w = nuv.WaveSprite:create(2, {r = 1, g = 1, b = 1, a = 1}) w:setSignal(tone()) return w end)
local waves = 0
local function aWave() waves = waves + 1 return waves % 2 == 0 and wave() or signalWave() end
local function the(v) return function() return v end end
nuvtest_live = {
  receivers = {SoundObject = the(sound), SignalMixer = the(mixer), SignalBase = sine, SineSignal = sine,
               SamplesBufferSignal = tone, FileSignal = file, CircularSamplesBufferSignal = ring, MovieSprite = movie,
               RecordedEchoCanceller = the(sound:getRecordedEchoCanceller()), WaveSprite = aWave,
               WaveIo = the(sound:getWaveIo())},
  objects = {SoundObject = the(sound), SignalMixer = the(mixer), SignalBase = tone, SamplesBufferSignal = tone,
             MovieSprite = movie},
  skip = {
    -- they start, stop or restart the sound system the other calls run on
    ["SoundObject.startSound"] = true, ["SoundObject.setSoundMode"] = true, ["SoundObject.new"] = true,
    ["SoundObject.setDevicesState"] = true, ["WaveIo.new"] = true, ["WaveIo.start"] = true,
    -- it starts a thread of its own per call
    ["SignalBase.searchForEchoOffsetInNewThread"] = true,
  },
}
return true)",
                          &out))
        << out;
    lua_State* L = state.L();
    const std::string driver = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_check.lua";
    const std::string table = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_table.lua";
    ASSERT_EQ(luaL_loadfile(L, driver.c_str()), 0) << lua_tostring(L, -1);
    lua_pushstring(L, table.c_str());
    lua_pushstring(L, "nuv");
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
    lua_pushstring(L, "extremes");
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), 0) << lua_tostring(L, -1);
    EXPECT_GT(lua_tonumber(L, -1), 1000);
    const int n = int(lua_objlen(L, -2));
    std::string failures;
    for (int i = 1; i <= n && i <= 20; ++i) {
        lua_rawgeti(L, -2, i);
        failures += std::string(lua_tostring(L, -1)) + "\n";
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    EXPECT_EQ(n, 0) << failures;
    rig.run(20000);
    EXPECT_TRUE(state.run("mixer:mixAhead() sound:processToDate() return true", &out)) << out;
}

// Calls on the program's own window (a real one under the test display).
const Case kWindowCases[] = {
    {"a frame side the X server refuses leaves the window as it was",
     "view:setFrameSize(100000, 300) local s = view:getFrameSize() return s.width .. 'x' .. s.height", "320x240"},
    {"a frame side that is not finite leaves the window as it was",
     "view:setFrameSize(1/0, 0/0) local s = view:getFrameSize() return s.width .. 'x' .. s.height", "320x240"},
    {"a sensible frame size is taken",
     "view:setFrameSize(300, 200) local s = view:getFrameSize() return s.width .. 'x' .. s.height", "300x200"},
    {"a design size that is not finite is refused",
     "view:setDesignResolutionSize(1/0, 0/0, 0) local s = view:getDesignResolutionSize() return s.width", "0"},
};

class HostileWindowCalls : public ::testing::TestWithParam<Case> {};

TEST_P(HostileWindowCalls, AnswerWithoutHarm) {
    nuvtest::GlFrame frame(320, 240);
    if (!frame.ok()) NUV_SKIP_WITHOUT_DISPLAY("no window: DISPLAY is not set");
    NuvLuaState state;
    ASSERT_EQ(state.eval("view = cc.Director:getInstance():getOpenGLView() return tolua.type(view)"), "cc.GLViewImpl");
    std::string out;
    EXPECT_TRUE(state.run(GetParam().chunk, &out)) << out;
    EXPECT_EQ(out, GetParam().expected);
    // The X server's answer to the window's requests arrives with the next frames.
    frame.frame();
    frame.frame();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWindowCalls, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return "case" + std::to_string(p.index); });

}  // namespace

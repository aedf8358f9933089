// Hostile calls over the whole Lua API (api_fuzz.lua over the rows of api_table.lua and
// engine_api_table.lua), on a real Lua state with module nuv, with and without a started sound
// system on the virtual device in manual mode. Bounded and seeded: the same seed makes the
// same calls. Every call must come back with a result or a Lua error; a crash, a sanitizer
// report or a call that does not come back (the watchdog names it) fails the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../audio_devices/SoundRig.h"
#include "../audio_media/MediaFixtures.h"
#include "BindingsLuaState.h"
#include "audio/SoundObject.h"
#include "audio/files/WavFile.h"
#include "engine/CCFileUtils.h"
#include "engine/lua/tolua_fix.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

// Present in the sanitizer runtimes only.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

using bindingstest::NuvLuaState;

namespace {

// Aborts the process, naming the call, when one call has not come back within the limit.
class Watchdog {
public:
    Watchdog() : _thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    void mark(const char* text) {
        std::lock_guard<std::mutex> lock(_mutex);
        _current = text;
        _since = std::chrono::steady_clock::now();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(_mutex);
        while (!_stop) {
            _wake.wait_for(lock, std::chrono::milliseconds(200));
            if (!_current.empty() && std::chrono::steady_clock::now() - _since > std::chrono::seconds(60)) {
                std::fprintf(stderr, "call did not come back: %s\n", _current.c_str());
                std::abort();
            }
        }
    }
    std::mutex _mutex;
    std::condition_variable _wake;
    std::string _current;
    std::chrono::steady_clock::time_point _since;
    bool _stop = false;
    std::thread _thread;
};

Watchdog* gWatchdog = nullptr;
devtest::SoundRig* gRig = nullptr;
nuvtest::GlFrame* gFrame = nullptr;
// The call running now, for the reports of a sanitizer or a signal that end the process.
char gCurrentCall[1024] = "";

void printCurrentCall() {
    if (gCurrentCall[0]) {
        const char prefix[] = "while running: ";
        ssize_t r = write(2, prefix, sizeof prefix - 1);
        r = write(2, gCurrentCall, strnlen(gCurrentCall, sizeof gCurrentCall));
        r = write(2, "\n", 1);
        (void)r;
    }
}

void onFatalSignal(int sig) {
    printCurrentCall();
    signal(sig, SIG_DFL);
    raise(sig);
}

int mark(lua_State* L) {
    const char* text = luaL_checkstring(L, 1);
    snprintf(gCurrentCall, sizeof gCurrentCall, "%s", text);
    if (gWatchdog) gWatchdog->mark(text);
    return 0;
}

// Moves the virtual device on by 5 ms (the callbacks and the processing pass run) and ends a
// frame: with a window the director draws whatever the calls left in the scene, without one
// the objects autoreleased meanwhile go, as they do at the end of a frame.
int advance(lua_State*) {
    if (gRig && gRig->sound) gRig->run(gRig->manual ? 5000 : 200);
    if (gFrame)
        gFrame->frame();
    else
        cocos2d::PoolManager::getInstance()->clear();
    return 0;
}

void writeTone(const std::string& path) {
    std::vector<int16_t> samples(4410 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 97) % 20000 - 10000);
    WavFile wav;
    wav.setPcmFormat(44100, 16, 2);
    ASSERT_TRUE(wav.openForWriting(path.c_str()));
    ASSERT_TRUE(wav.writeFrames(samples.data(), 4410));
    ASSERT_TRUE(wav.close());
}

struct Table {
    const char* file;
    const char* module;
};
const Table kTables[] = {{"api_table.lua", "nuv"}, {"engine_api_table.lua", "cc"}};

struct Mode {
    bool sound;  // a started sound system
    bool gl;     // a window with a GL context, its director drawing frames between calls
    const char* name;
    bool threaded = false;  // the device's own threads run the callbacks while the calls go on
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class ApiFuzz : public ::testing::TestWithParam<Mode> {
protected:
    static void SetUpTestSuite() {
        // A sanitizer reports through its own handlers; without one, the signals name the call.
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(&printCurrentCall);
        else
            for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, &onFatalSignal);
    }
    void SetUp() override {
        // Relative names that file calls write resolve inside the run's folder.
        ASSERT_NE(getcwd(_oldCwd, sizeof _oldCwd), nullptr);
        ASSERT_EQ(chdir(_dir.path().c_str()), 0);
        nuvtest::makeDirs(_dir / "resources");
        cocos2d::FileUtils::getInstance()->setDefaultResourceRootPath(_dir / "resources/");
    }
    void TearDown() override {
        if (chdir(_oldCwd) != 0) ADD_FAILURE() << "chdir back";
    }

    // One run: a fresh virtual device (its sound system started when the test asks for it) and
    // a fresh Lua state; the run's late calls take the sound system down.
    void runTable(const Table& t, int seed) {
        devtest::SoundRig rig(mm::VirtualWaveConfig(), !GetParam().threaded);
        // Sample, movie and font files are found in the writable path.
        writeTone(rig.writable / "tone.wav");
        mediatest::Fixture movie;
        movie.seconds = 1.0;
        const std::string moviePath = mediatest::makeFixture(movie);
        if (!moviePath.empty()) nuvtest::writeFile(rig.writable / "movie.mp4", nuvtest::readFile(moviePath));
        nuvtest::writeFile(rig.writable / "font.ttf",
                           nuvtest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (GetParam().sound) {
            // Every part on: the echo canceller and the pitch detector too.
            ASSERT_NE(rig.start(3, 256, 256, 2, 2), nullptr);
            rig.activate();
        }
        std::unique_ptr<nuvtest::GlFrame> frame;
        if (GetParam().gl) {
            frame = std::make_unique<nuvtest::GlFrame>(320, 240);
            if (!frame->ok()) NUV_SKIP_WITHOUT_DISPLAY("no window: DISPLAY is not set");
        }
        gRig = &rig;
        gFrame = frame.get();
        struct Unset {
            ~Unset() {
                gRig = nullptr;
                gFrame = nullptr;
            }
        } unset;
        NuvLuaState state;
        lua_State* L = state.L();
        ASSERT_NE(L, nullptr);
        lua_register(L, "nuvfuzz_mark", mark);
        lua_register(L, "nuvfuzz_stale", bindingstest::pushStaleHandle);
        lua_register(L, "nuvfuzz_advance", advance);
        lua_pushstring(L, _dir.path().c_str());
        lua_setglobal(L, "nuvfuzz_tempdir");
        const std::string driver = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_fuzz.lua";
        const std::string table = std::string(NUV_SOURCE_DIR) + "/tests/bindings/" + t.file;
        ASSERT_EQ(luaL_loadfile(L, driver.c_str()), 0) << lua_tostring(L, -1);
        lua_pushstring(L, table.c_str());
        lua_pushstring(L, t.module);
        lua_pushnumber(L, seed);
        ASSERT_EQ(lua_pcall(L, 3, 1, 0), 0) << lua_tostring(L, -1);
        lua_setglobal(L, "nuvfuzz_run");
        // Objects to start the pool with: the started sound system's parts and signals made on
        // its mixer (nil, and so left out, without one).
        const std::string run = R"(
            local seeds = {}
            local function add(v) if v ~= nil then seeds[#seeds + 1] = v end end
            local sound = nuv.SoundObject:getInstance()
            local mixer = sound and sound:getSignalMixer()
            add(sound) add(mixer)
            add(sound and sound:getWaveIo()) add(sound and sound:getRecordedEchoCanceller())
            add(nuv.SoundObject:create())
            add(nuv.SineSignal:create(mixer))
            add(nuv.SineSignal:new(mixer))
            add(nuv.SamplesBufferSignal:createFromFile(mixer, "tone.wav"))
            add(nuv.SamplesBufferSignal:createFromFile(mixer, "tone.wav", 0.5))
            add(nuv.SamplesBufferSignal:new(mixer))
            add(nuv.CircularSamplesBufferSignal:create(mixer, 1024))
            add(nuv.SignalBase:new(mixer))
            add(nuv.RecordedEchoCanceller:new(nil, nil, nil))
            add(cc.Node:create()) add(cc.Scene:create())
            add(cc.Director:getInstance():getRunningScene())
            add(nuv.Cc3dDrawingSprite:create())
            add(nuv.MovieSprite:create("movie.mp4"))
            add(nuv.FileSignal:createFromFile(mixer, "movie.mp4"))
            add(nuv.SamplesBufferSignal:createFromMpegFile(mixer, "movie.mp4", 0))
            add(nuv.MusicFont:create("font.ttf", 0, 0))
            add(nuv.TtfFont:create("font.ttf"))
            add(nuv.WaveSprite:create(0, {r = 1, g = 1, b = 1, a = 1}))
            add(nuv.NUV_Sprite:new())
            add(nuv.ColoredSprite:create({width = 8, height = 8}, {r = 1, g = 0, b = 0, a = 1}))
            local s = nuvfuzz_run{rounds = 2, perRow = 12, seeds = seeds,
                                  advance = nuvfuzz_advance}
            return s
        )";
        nuvtest::LogCapture quiet;  // the refusals log a line each
        ASSERT_EQ(luaL_loadstring(L, run.c_str()), 0) << lua_tostring(L, -1);
        Watchdog watchdog;
        gWatchdog = &watchdog;
        const int status = lua_pcall(L, 0, 1, 0);
        gWatchdog = nullptr;
        ASSERT_EQ(status, 0) << lua_tostring(L, -1);
        lua_getfield(L, -1, "calls");
        const int calls = int(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, -1, "errors");
        const int errors = int(lua_tonumber(L, -1));
        lua_pop(L, 1);
        std::printf("%s seed %d: %d calls, %d Lua errors\n", t.module, seed, calls, errors);
        EXPECT_GT(calls, 1000);
        lua_getfield(L, -1, "failures");
        const int n = int(lua_objlen(L, -1));
        std::string all;
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            all += std::string(lua_tostring(L, -1)) + "\n";
            lua_pop(L, 1);
        }
        EXPECT_EQ(n, 0) << all;
        lua_settop(L, 0);
    }

    nuvtest::TempDir _dir;
    char _oldCwd[4096] = {};
};

// NUV_FUZZ_SEEDS=n runs seeds 1..n instead of the usual two (a longer search by hand).
TEST_P(ApiFuzz, EveryCallComesBack) {
    const char* env = std::getenv("NUV_FUZZ_SEEDS");
    const int seeds = env && std::atoi(env) > 0 ? std::atoi(env) : 2;
    for (const Table& t : kTables)
        for (int seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(std::string(t.module) + " seed " + std::to_string(seed));
            runTable(t, seed);
            if (HasFatalFailure() || IsSkipped()) return;
        }
}

const Mode kModes[] = {
    Mode{false, false, "NoSoundNoWindow"},
    Mode{true, false, "SoundNoWindow"},
#if !defined(__SANITIZE_THREAD__)
    // The GL driver's own threads are not built for the thread sanitizer: that build has no window.
    Mode{true, true, "SoundAndWindow"},
#endif
    Mode{true, false, "ThreadedSoundNoWindow", true},
};
INSTANTIATE_TEST_SUITE_P(Modes, ApiFuzz, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& p) { return std::string(p.param.name); });

}  // namespace

// Every thread the program starts carries a name of its own (as a profiler, a debugger and the
// allocation counts of these tests see it): the names of a running system, read from
// /proc/self/task/*/comm.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "AllocationCounter.h"
#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio_devices/SoundRig.h"
#include "browser/LocalHttpServer.h"
#include "engine/CCFileUtils.h"
#include "engine/network/HttpClient.h"
#include "platform/mmwave/AlsaWaveBackend.h"
#include "platform/mmwave/mmwave.h"

namespace {

std::multiset<std::string> namesNow() {
    std::multiset<std::string> names;
    for (const auto& [tid, name] : alloccount::threadNames()) names.insert(name);
    return names;
}

std::string listed(const std::multiset<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += "'" + n + "' ";
    return s;
}

// The sound system on the threaded virtual device with its processing thread, an echo-offset
// search, the local HTTP server and the HTTP client: each of their threads by its name.
TEST(ThreadNames, EveryThreadOfARunningSystemHasItsName) {
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    sound->setDevicesState(eDeviceActive);
    sound->startSoundProcessingThread();
    LocalHttpServer::setListenPort(0);
    LocalHttpServer server;
    ASSERT_TRUE(server.listenOnTCP(0));
    cocos2d::network::HttpClient::getInstance();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::multiset<std::string> names = namesNow();
    for (const char* name : {"nuv-wave-out", "nuv-wave-in", "nuv-process", "nuv-vdevice", "nuv-http-watch",
                             "nuv-http-client", "nuv-log-flush"})
        EXPECT_EQ(names.count(name), 1u) << name << " among " << listed(names);
    // The server's pool: four threads per bound address (127.0.0.1, and ::1 where there is one).
    const size_t http = names.count("nuv-http");
    EXPECT_TRUE(http == 4 || http == 8) << listed(names);
    for (const std::string& n : names) {
        EXPECT_LE(n.size(), 15u) << n;
        EXPECT_EQ(n.rfind("MHD-", 0), std::string::npos) << "a server thread keeps the library's name: " << n;
    }

    // An echo-offset search thread, seen while it runs (a search takes some milliseconds: on a
    // busy machine one may end before it is seen, so a few are run if need be).
    SamplesBuffer out(220500, true, 44100, 0), in(220500, false, 44100, 0);
    out.clear();
    in.clear();
    in.iiFreeFrameLive.store(in.iSampleFrames - 1);
    EchoOffsetSearch search;
    ASSERT_GE(search.initEchoOffsetSearch(&out, &in, 20000), 0);
    search.yEnoughWaveInSignalForSearches(20000);
    bool seen = false;
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        search.searchForEchoOffsetInNewThread(0);
        while (!seen && EchoOffsetSearch::searchesRunning() > 0) seen = namesNow().count("nuv-eo-search") == 1;
        while (EchoOffsetSearch::searchesRunning() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    server.stop();
    cocos2d::network::HttpClient::destroyInstance();
}

// The ALSA back end's handles ("null" devices): their stream threads carry the callback names.
TEST(ThreadNames, AlsaStreamThreadsCarryTheCallbackNames) {
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    mm::installWaveBackend(std::make_shared<mm::AlsaWaveBackend>("null", "null"));
    mm::WAVEOUTCAPS oc;
    mm::WAVEINCAPS ic;
    if (mm::waveOutGetDevCaps(mm::WAVE_MAPPER, &oc, sizeof oc) != mm::MMSYSERR_NOERROR ||
        mm::waveInGetDevCaps(mm::WAVE_MAPPER, &ic, sizeof ic) != mm::MMSYSERR_NOERROR)
        GTEST_SKIP() << "ALSA null device does not open here";
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    sound->setDevicesState(eDeviceActive);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::multiset<std::string> names = namesNow();
    EXPECT_EQ(names.count("nuv-wave-out"), 1u) << listed(names);
    EXPECT_EQ(names.count("nuv-wave-in"), 1u) << listed(names);
    SoundObject::destroyInstance();
}

}  // namespace

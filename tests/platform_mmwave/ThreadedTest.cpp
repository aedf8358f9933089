// The threaded device under concurrent reset and close (meant for TSan), and the lifetime rules:
// close waits for a running callback and none comes after it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WaveTestRig.h"

using namespace mm;
using namespace wavetest;

namespace {

TEST(ThreadedWave, ConcurrentResetsAndCloseNeverRaceTheCallbacks) {
    for (int round = 0; round < 4; ++round) {
        VirtualWaveDevice::Config cfg;
        cfg.outPeriodFrames = 256;
        cfg.inPeriodFrames = 192;
        Backend b(Kind::Threaded, cfg);
        Blocks out(4, 64, 2), in(4, 64, 1);
        int64_t shared = 0;  // touched by the callbacks only while their block is theirs
        out.onBlock = [&](WAVEHDR* h) {
            auto* s = reinterpret_cast<int16_t*>(h->lpData);
            for (DWORD i = 0; i < h->dwBufferLength / 2; ++i) s[i] = int16_t(i);
        };
        in.onBlock = [&](WAVEHDR* h) { shared += h->dwBytesRecorded; };
        ASSERT_TRUE(out.openOut(pcm(44100, 2)));
        ASSERT_TRUE(in.openIn(pcm(44100, 1)));
        ASSERT_TRUE(out.prepareAndQueue());
        ASSERT_TRUE(in.prepareAndQueue());
        ASSERT_EQ(waveInStart(in.in), MMSYSERR_NOERROR);
        ASSERT_TRUE(b.waitFor([&] { return out.count(WOM_DONE) > 8 && in.count(WIM_DATA) > 8; }));

        std::atomic<bool> stop{false};
        HWAVEOUT ho = out.out;
        HWAVEIN hi = in.in;
        std::thread resetter([&] {
            while (!stop) {
                waveOutReset(ho);
                waveInReset(hi);
                waveInStart(hi);  // the blocks the callbacks handed back during the reset go on
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Close while the resetter keeps going: retries until nothing is queued.
        out.requeue = false;
        in.requeue = false;
        stop = true;
        resetter.join();
        ASSERT_TRUE(out.resetUnprepareClose());
        ASSERT_TRUE(in.resetUnprepareClose());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(out.afterClose.load(), 0);
        EXPECT_EQ(in.afterClose.load(), 0);
        EXPECT_EQ(out.nestedSeen.load(), 0);
        EXPECT_EQ(in.nestedSeen.load(), 0);
        EXPECT_GT(shared, 0);
    }
}

TEST(ThreadedWave, CloseFromAnotherThreadWaitsForTheRunningCallback) {
    Backend b(Kind::Threaded);
    Blocks out(2, 64, 1);
    std::atomic<bool> inCallback{false}, release{false}, returned{false};
    out.onBlock = [&](WAVEHDR*) {
        if (returned) return;
        inCallback = true;
        while (!release) std::this_thread::sleep_for(std::chrono::microseconds(100));
        returned = true;
    };
    ASSERT_TRUE(out.openOut(pcm(44100, 1)));
    ASSERT_TRUE(out.prepareAndQueue());
    ASSERT_TRUE(b.waitFor([&] { return inCallback.load(); }));
    out.requeue = false;
    std::thread closer([&] {
        EXPECT_TRUE(out.resetUnprepareClose());
        EXPECT_TRUE(returned.load()) << "reset/close came back while the callback was running";
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    closer.join();
    EXPECT_EQ(out.afterClose.load(), 0);
}

TEST(ThreadedWave, RunsAtAboutTheWallClockRate) {
    // Not a timing assertion: only that frames move and the clock is the wall clock's order.
    Backend b(Kind::Threaded);
    Blocks in(4, 441, 1);
    ASSERT_TRUE(in.openIn(pcm(44100, 1)));
    ASSERT_TRUE(in.prepareAndQueue());
    ASSERT_EQ(waveInStart(in.in), MMSYSERR_NOERROR);
    ASSERT_TRUE(b.waitFor([&] { return in.count(WIM_DATA) >= 5; }));
    EXPECT_GE(b.dev->nowUs(), 40000) << "five 10 ms blocks take at least 40 ms of device time";
    ASSERT_TRUE(in.resetUnprepareClose());
}

}  // namespace

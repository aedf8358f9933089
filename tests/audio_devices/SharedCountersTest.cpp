// The device counters that more than one thread moves, each with an update another thread's write
// could lose: the drift tracking the main thread restarts while the wave-in callback adds to it,
// the callback time stamps the main thread sets, the drift correction's two posted messages, and
// the mixed-ahead total that a restart lowers while the callback claims blocks with it.
// The devices stand alone (not opened); a thread of the test plays the callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/devices/WinMmDevices.h"
#include "audio/signals/SignalMixer.h"
#include "audio/sound/DeviceTiming.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Clocks.h"
#include "support/TestSupport.h"

namespace {

// A WaveIo holding a wave-out and a wave-in device that are never opened.
std::unique_ptr<WaveIo> standaloneDevices() {
    auto io = std::make_unique<WaveIo>(0, 0, 2, 2);
    io->poWaveOutDevice.reset(createWaveOutDevice(true));
    io->poWaveInDevice.reset(createWaveInDevice(false, eBasic, io->poWaveOutDevice.get()));
    return io;
}

// Runs the wave-in device's afterBlock on a thread of its own, as its callback would, counting
// the blocks, until stopped; with restEveryBlocks it rests 20 us after that many blocks.
struct CallbackThread {
    explicit CallbackThread(WaveInDevice* in, int restEveryBlocks = 0)
        : thread([this, in, restEveryBlocks] {
              while (!stop.load()) {
                  in->afterBlock();
                  const int64_t n = blocks.fetch_add(1) + 1;
                  if (restEveryBlocks > 0 && n % restEveryBlocks == 0)
                      std::this_thread::sleep_for(std::chrono::microseconds(20));
              }
          }) {}
    ~CallbackThread() {
        stop.store(true);
        thread.join();
    }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread thread;
};

// The main thread restarts the drift tracking while the callback adds blocks to a group: the
// first average after the restart is always a whole group of blocks that came after it (a reset
// the callback overwrote would let an average through early).
TEST(SharedCounters, DriftTrackingRestartIsNeverLost) {
    std::unique_ptr<WaveIo> io = standaloneDevices();
    WaveInDevice* in = io->poWaveInDevice.get();
    in->iCallbackBufferFrames = 0;  // the clock stands, the lead is constant: no corrections
    in->ffFramesPerUs = 0;
    DeviceTiming timing(io);
    CallbackThread callback(in);
    int early = 0;
    for (int round = 0; round < 2000 && early == 0; ++round) {
        const int64_t before = callback.blocks.load();
        timing.startHandlingDroppedBlocks();
        while (!timing.getWaveInAheadOfWaveOutFramesAveraged()) std::this_thread::yield();
        // The 64 blocks of the group, less the last one, which may count itself only after the
        // flag was read.
        if (callback.blocks.load() - before < WaveInDevice::kDriftBlocks - 1) ++early;
    }
    EXPECT_EQ(early, 0) << "an average came before a whole group followed the restart";
}

// A callback that stamps its block between the main thread's clock reading and its restamp
// (startNativeBufferComputation): the newer stamp stays.
WaveOutDevice* stampingDevice = nullptr;
std::atomic<bool> stampBetween{false};
int64_t testNowUs = 1000000;

int64_t interleavingClock() {
    if (stampBetween.exchange(false)) {
        const int64_t read = testNowUs;
        testNowUs += 5000;
        stampingDevice->onWaveBlock(nullptr);  // a callback runs now, 5 ms later
        return read;
    }
    return testNowUs;
}

TEST(SharedCounters, RestampNeverTakesACallbackStampBack) {
    std::unique_ptr<WaveIo> io = standaloneDevices();
    stampingDevice = io->poWaveOutDevice.get();
    DeviceTiming timing(io);
    setUsClockSource(&interleavingClock);
    stampBetween.store(true);
    EXPECT_TRUE(timing.startNativeBufferComputation());
    setUsClockSource(nullptr);
    EXPECT_EQ(io->poWaveOutDevice->iiLastCallbackUs.load(), testNowUs) << "the callback's stamp was taken back";
    EXPECT_EQ(io->poWaveInDevice->iiLastCallbackUs.load(), testNowUs - 5000);
}

// The drift correction's message and its second argument come out in a row, whatever other
// threads post meanwhile.
TEST(SharedCounters, DriftCorrectionMessagesStayTogether) {
    std::unique_ptr<WaveIo> io = standaloneDevices();
    WaveInDevice* in = io->poWaveInDevice.get();
    io->poWaveOutDevice->iCallbackBufferFrames = 256;
    in->iCallbackBufferFrames = 64;
    in->ffFramesPerUs = 0;
    // Tracking with a reference far below the lead: every group's average asks for a skip.
    in->yHandleDroppedBlocks.store(true);
    in->yWaveInAheadOfWaveOutFramesAveraged.store(true);
    in->iWaveInAheadOfWaveOutFramesAtStart.store(-1000000);
    nuvtest::LogCapture log;
    CcGlobal::handlePostedMessages();
    log.clear();
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) {
            CcGlobal::postMessage(eDebugMessage, i);
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
    });
    {
        // A correction every 64 blocks, a few hundred per drain: the queue never fills.
        CallbackThread callback(in, WaveInDevice::kDriftBlocks);
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            CcGlobal::handlePostedMessages();
        }
    }
    stop.store(true);
    other.join();
    CcGlobal::handlePostedMessages();
    const std::vector<std::string> lines = log.lines();
    int pairs = 0, split = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Posted: eWaveOutFramesAdjust: ", 0) != 0) continue;
        ++pairs;
        if (i + 1 == lines.size() || lines[i + 1].rfind("Posted: Second arg: ", 0) != 0) ++split;
    }
    ASSERT_FALSE(log.contains("Posted: undefined message 10")) << "the queue filled: records were dropped";
    EXPECT_GT(pairs, 100);
    EXPECT_EQ(split, 0) << "of " << pairs << " corrections";
}

// Mixing ahead restarts (as capture starts) while the callback claims the blocks it plays with
// the same counter: a claim is never undone, so the mixed-ahead total never falls behind the
// played total (a restart that lowered it under a block the callback had claimed and played would
// let the mixer write over frames the callback published as silence).
TEST(SharedCounters, MixAheadRestartNeverUndoesAClaim) {
    std::unique_ptr<WaveIo> io = standaloneDevices();
    WaveOutDevice* out = io->poWaveOutDevice.get();
    out->iCallbackBufferFrames = 64;
    out->poSignalMixer->setMixFromCallback(false);
    SamplesBuffer& ring = *out->poRing;
    std::atomic<bool> stop{false};
    std::thread callback([&] {
        while (!stop.load()) {
            WaveOutDevice::framesMixedAheadForBlock(ring, ring.iiToProcessFrame.load(), 64);
            out->afterBlock();
        }
    });
    int behind = 0;
    for (int i = 0; i < 2000000 && behind == 0; ++i) {
        out->restartMixAheadAtPlayed();
        const int64_t played = ring.iiToProcessFrame.load();
        if (ring.iiFreeFrame.load() < played) ++behind;
    }
    stop.store(true);
    callback.join();
    EXPECT_EQ(behind, 0) << "a restart undid the claim of a block that then played";
}

}  // namespace

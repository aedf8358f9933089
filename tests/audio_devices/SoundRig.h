#pragma once

// A sound system on the virtual device for one test: the device (manual or threaded), a
// writable path for the user defaults, and helpers to read the posted messages.

#include <memory>
#include <string>
#include <vector>

#include "platform/mmwave/VirtualWaveDevice.h"
#include "support/TestSupport.h"

class SoundObject;

namespace devtest {

struct SoundRig {
    explicit SoundRig(const mm::VirtualWaveConfig& cfg = mm::VirtualWaveConfig(), bool manual = true);
    ~SoundRig();
    SoundRig(const SoundRig&) = delete;
    SoundRig& operator=(const SoundRig&) = delete;

    // A started facade (the instance); null when startSound failed.
    SoundObject* start(int mode, int inFrames, int outFrames, int inBuffers, int outBuffers);
    // Makes the devices active and runs the first pass (which aligns the rings).
    void activate();
    // Virtual microseconds (manual), or wall time (threaded).
    void run(int64_t us);
    // Drains the posted messages into texts ("eWaveInFramesAdjust: 64", ...).
    std::vector<std::string> drainPosted();
    static bool has(const std::vector<std::string>& texts, const std::string& text);

    bool manual;
    std::shared_ptr<mm::VirtualWaveDevice> dev;
    nuvtest::TempDir writable;
    SoundObject* sound = nullptr;
};

}  // namespace devtest

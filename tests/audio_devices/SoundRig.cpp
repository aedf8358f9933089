/*
 * Builds a sound system on a virtual device and takes it down again, so that each test starts from
 * fresh user defaults and an empty message queue. The constructor installs the device as the wave
 * backend before start() creates the facade on it. Time then moves through run(), virtually or by
 * sleeping.
 */
#include "SoundRig.h"

#include <chrono>
#include <thread>

#include "audio/SoundObject.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Clocks.h"

namespace devtest {

SoundRig::SoundRig(const mm::VirtualWaveConfig& cfg, bool manualMode) : manual(manualMode) {
    cocos2d::UserDefault::destroyInstance();
    cocos2d::FileUtils::getInstance()->setWritablePath(writable.path() + "/");
    dev = mm::VirtualWaveDevice::create(
        manual ? mm::VirtualWaveDevice::Mode::Manual : mm::VirtualWaveDevice::Mode::Threaded, cfg);
    mm::installWaveBackend(dev);
    if (manual) {
        // Clock and sleeps follow the device's virtual time, so waits in the sound code take no
        // wall time.
        setUsClockSource(&mm::VirtualWaveDevice::clockUs);
        setSoundSleepHook(&mm::VirtualWaveDevice::sleepMs);
    }
    CcGlobal::handlePostedMessages();
}

SoundRig::~SoundRig() {
    // The facade goes first, while the device and clock it runs on are still installed.
    SoundObject::destroyInstance();
    if (sound && sound != SoundObject::getInstance()) sound = nullptr;
    setSoundSleepHook(nullptr);
    setUsClockSource(nullptr);
    mm::installWaveBackend(nullptr);
    dev.reset();
    CcGlobal::handlePostedMessages();
    cocos2d::UserDefault::destroyInstance();
}

SoundObject* SoundRig::start(int mode, int inFrames, int outFrames, int inBuffers, int outBuffers) {
    auto* s = new SoundObject(0);
    if (!s->startSound(mode, inFrames, outFrames, inBuffers, outBuffers)) {
        delete s;
        return nullptr;
    }
    sound = s;
    return s;
}

void SoundRig::activate() {
    // Needs a successful start(), as sound is used unchecked.
    sound->setDevicesState(2);
    run(20000);
    sound->processToDate();
}

void SoundRig::run(int64_t us) {
    if (manual)
        dev->advanceUs(us);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

std::vector<std::string> SoundRig::drainPosted() {
    nuvtest::LogCapture capture;
    CcGlobal::handlePostedMessages();
    std::vector<std::string> texts;
    // Keeps posted lines only, without their 8-character prefix: "Posted: eWaveInFramesAdjust: 64"
    // gives "eWaveInFramesAdjust: 64".
    for (const std::string& line : capture.lines())
        if (line.rfind("Posted: ", 0) == 0) texts.push_back(line.substr(8));
    return texts;
}

bool SoundRig::has(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace devtest

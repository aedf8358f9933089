/*
 * Holds the process-wide choice of sound back end and the log output of the wave layer. The first
 * request for a back end without one installed picks it from the environment and keeps it in a
 * shared slot, so later requests get the same object until another is installed. One mutex guards
 * the slot; the log sink is a separate atomic, so logging is possible while that mutex is held.
 */
#include "platform/mmwave/WaveBackend.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/mmwave/AlsaWaveBackend.h"
#include "platform/mmwave/VirtualWaveDevice.h"

namespace mm {
namespace {

std::atomic<LogSink> g_sink{nullptr};

// Allocated and deliberately not freed, like the slot below, so both stay usable while other
// static objects are being destroyed.
std::mutex& backendMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::shared_ptr<WaveBackend>& backendSlot() {
    static auto* slot = new std::shared_ptr<WaveBackend>;
    return *slot;
}

std::shared_ptr<WaveBackend> makeVirtual(const char* why) {
    mmwaveLog("Sound back end: virtual loopback device (%s)", why);
    return VirtualWaveDevice::create(VirtualWaveDevice::Mode::Threaded, VirtualWaveDevice::configFromEnvironment());
}

std::shared_ptr<WaveBackend> chooseFromEnvironment() {
    const char* env = std::getenv("NUV_AUDIO");
    if (env && std::strcmp(env, "alsa") == 0) {
        mmwaveLog("Sound back end: ALSA (NUV_AUDIO=alsa)");
        return std::make_shared<AlsaWaveBackend>();
    }
    if (env && std::strcmp(env, "virtual") == 0) return makeVirtual("NUV_AUDIO=virtual");
    // A refused value falls through to the device probe; an empty one does so without a log line.
    if (env && *env) mmwaveLog("NUV_AUDIO=%s refused (expected alsa or virtual)", env);
    std::string why;
    if (AlsaWaveBackend::defaultDevicesOpen(&why)) {
        mmwaveLog("Sound back end: ALSA (its devices open)");
        return std::make_shared<AlsaWaveBackend>();
    }
    return makeVirtual(why.c_str());
}

}  // namespace

void mmwaveSetLogSink(LogSink sink) { g_sink.store(sink); }

void mmwaveLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (LogSink sink = g_sink.load()) {
        sink(line);
    } else {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

void installWaveBackend(std::shared_ptr<WaveBackend> backend) {
    std::shared_ptr<WaveBackend> old;  // released outside the lock
    std::lock_guard<std::mutex> lock(backendMutex());
    old = std::move(backendSlot());
    backendSlot() = std::move(backend);
}

std::shared_ptr<WaveBackend> currentWaveBackend() {
    std::lock_guard<std::mutex> lock(backendMutex());
    auto& slot = backendSlot();
    // The choice runs under the mutex, so simultaneous first calls share one back end; nothing it
    // calls may come back here.
    if (!slot) slot = chooseFromEnvironment();
    return slot;
}

}  // namespace mm

/*
 * Reads a whole WAV file into memory as mono 16-bit samples and hands them to the virtual sound
 * device as a looped source. The environment variant just supplies the path. The checks come
 * before the hand-over, so a refused file leaves the device's samples as they were.
 */
#include "audio/devices/VirtualMicrophone.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/files/WavFile.h"
#include "engine/CCLog.h"
#include "platform/mmwave/VirtualWaveDevice.h"
#include "platform/mmwave/WaveBackend.h"

bool injectVirtualMicrophoneFromEnvironment() {
    const char* path = std::getenv("NUV_VIRTUAL_MIC_WAV");
    if (!path || !*path) return false;
    return injectVirtualMicrophone(path);
}

bool injectVirtualMicrophone(const std::string& path) {
    auto device = std::dynamic_pointer_cast<mm::VirtualWaveDevice>(mm::currentWaveBackend());
    if (!device) {
        cocos2d::log("NUV_VIRTUAL_MIC_WAV ignored: the sound back end is not the virtual device");
        return false;
    }
    WavFile wav;
    if (!wav.openForReading(path.c_str())) {
        cocos2d::log("NUV_VIRTUAL_MIC_WAV %s refused: %s", path.c_str(), wav.sErrorText.c_str());
        return false;
    }
    const int rate = device->config().rate;
    // There is no resampling: a file at another rate would sound at the wrong pitch and speed.
    if (static_cast<int>(wav.iSampleRate) != rate) {
        cocos2d::log("NUV_VIRTUAL_MIC_WAV %s refused: %u Hz, the virtual device runs at %d Hz", path.c_str(),
                     wav.iSampleRate, rate);
        return false;
    }
    const int channels = wav.iChannels == 2 ? 2 : 1;
    std::vector<int16_t> mono;
    int16_t block[4096];
    for (;;) {
        const int n = wav.readBytes(block, sizeof block);
        if (n <= 0) break;
        const int samples = n / 2;
        // The two channels are summed as int, since 32767 + 32767 does not fit in 16 bits.
        for (int i = 0; i + channels <= samples; i += channels)
            mono.push_back(channels == 2 ? static_cast<int16_t>((int(block[i]) + int(block[i + 1])) / 2) : block[i]);
    }
    wav.close();
    if (mono.empty()) {
        cocos2d::log("NUV_VIRTUAL_MIC_WAV %s refused: no samples", path.c_str());
        return false;
    }
    cocos2d::log("Virtual microphone: %s, %zu frames, looped", path.c_str(), mono.size());
    // The vector is moved from here, so its size has to be logged before.
    device->injectSamples(std::move(mono), true);
    return true;
}

// NUV_VIRTUAL_MIC_WAV: a WAV file as the virtual device's microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SoundRig.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/VirtualMicrophone.h"
#include "audio/files/WavFile.h"
#include "platform/mmwave/WaveBackend.h"
#include "support/TestSupport.h"

namespace {

// Returns the path even when the write fails: the EXPECT marks the test as failed but does not
// stop it.
std::string writeTone(const nuvtest::TempDir& dir, const char* name, int rate, int frames) {
    SamplesBuffer tone(frames, false, rate, 0);
    int16_t* p = tone.samplesStart();
    // One sample per frame; at 44100 Hz a period is 44100 / 441 = 100 samples, and the peak of
    // 8000 fits in 16 bits.
    for (int i = 0; i < frames; ++i) p[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441.0 * i / rate));
    std::string path = dir / name;
    EXPECT_TRUE(writeWavFile(path.c_str(), tone.span()));
    return path;
}

TEST(VirtualMicrophone, AcceptsOnlyUsableFilesOnTheVirtualDevice) {
    devtest::SoundRig rig;
    nuvtest::TempDir dir;
    // Never cleared in between, so each check below looks for a different text.
    nuvtest::LogCapture log;
    EXPECT_TRUE(injectVirtualMicrophone(writeTone(dir, "ok.wav", 44100, 4410)));
    EXPECT_TRUE(log.contains("Virtual microphone: "));
    // 2205 frames at 22050 Hz last 0.1 s, like the accepted file, so the rate is what differs.
    EXPECT_FALSE(injectVirtualMicrophone(writeTone(dir, "rate.wav", 22050, 2205)));
    EXPECT_TRUE(log.contains("the virtual device runs at 44100 Hz"));
    EXPECT_FALSE(injectVirtualMicrophone(dir / "missing.wav"));
    // The RIFF and WAVE tags are in place, but no format or sound data follows.
    nuvtest::writeFile(dir / "junk.wav", "RIFF....WAVEjunk");
    EXPECT_FALSE(injectVirtualMicrophone(dir / "junk.wav"));
    {
        // Overrides the variable so that a value set in the runner's own environment can't decide
        // this check.
        nuvtest::ScopedEnv unset("NUV_VIRTUAL_MIC_WAV", "");
        EXPECT_FALSE(injectVirtualMicrophoneFromEnvironment());
    }
}

}  // namespace

/*
 * Turns a movie sound's dimensions into an empty recording buffer, lends that buffer to the
 * wave-in device, and later takes it back to be levelled and saved. Preparation and finishing
 * share the device's record fields and the stored file name, so a prepare call that returned true
 * has to come before the finish call. Between the two, the device owns the buffer, and its
 * recording flag tells whether the track is still being filled.
 */
#include "audio/sound/TrackRecorder.h"

#include <algorithm>
#include <memory>

#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/files/WavFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "engine/CCLog.h"
#include "shell/base/Clocks.h"

namespace {
constexpr int kRecordPollMs = 50;
}

bool TrackRecorder::prepareToRecordTrack(SignalBase* movieSound, int64_t startFrame, int offsetFrames,
                                         const std::string& fileName) {
    if (!movieSound) {
        cocos2d::log("prepareToRecordTrack: no movie sound");
        return false;
    }
    if (auto* decoded = dynamic_cast<SamplesBufferSignal*>(movieSound)) {
        SamplesBuffer* shape = decoded->getSamplesBuffer();
        if (!shape) {
            cocos2d::log("prepareToRecordTrack: the movie has no decoded sound to record against");
            return false;
        }
        return prepareToRecordTrackShaped(shape->iSampleFrames, shape->yStereo, shape->iSampleRate, startFrame,
                                          offsetFrames, fileName);
    }
    if (auto* streamed = dynamic_cast<FileSignal*>(movieSound))
        return prepareToRecordTrackShaped(streamed->getFrameTimeDurationOfFile(), true, streamed->iDeviceSampleRate,
                                          startFrame, offsetFrames, fileName);
    cocos2d::log("prepareToRecordTrack: the movie has no decoded sound to record against");
    return false;
}

bool TrackRecorder::prepareToRecordTrackShaped(int frames, bool stereo, int sampleRate, int64_t startFrame,
                                               int offsetFrames, const std::string& fileName) {
    WaveInDevice* in = oDevices.waveIn();
    if (!in) {
        cocos2d::log("prepareToRecordTrack: the sound system is not started");
        return false;
    }
    // An offset equal to the length is refused too, since no frame would be left to record: with
    // 44100 frames, 44099 is the largest accepted offset.
    if (frames <= 0 || offsetFrames < 0 || offsetFrames >= frames || sampleRate <= 0) {
        cocos2d::log("prepareToRecordTrack: bad track shape (%i frames, offset %i, rate %i)", frames, offsetFrames,
                     sampleRate);
        return false;
    }
    auto buffer = std::make_unique<SamplesBuffer>(frames, stereo, sampleRate, 0);
    if (!buffer->yInitialised) {
        cocos2d::log("prepareToRecordTrack: no memory for %i frames", frames);
        return false;
    }
    // Frames that no pass writes, such as the lead-in before offsetFrames, stay silent because of
    // this.
    buffer->clear();
    std::unique_ptr<SamplesBuffer> previous = std::move(buffer);
    {
        // The processing pass never sees a buffer being replaced.
        auto processing = oDevices.io()->lockProcessing();
        in->yRecordingTrack.store(false);
        in->poRecordBuffer.swap(previous);
        // Counting starts at the offset, so 44100 frames with an offset of 4410 leave 39690 to
        // capture.
        in->iRecordFramesWritten = offsetFrames;
        in->iiRecordStartFrame = startFrame;
        sRecordTrackFileName = fileName;
        in->yRecordingTrack.store(true);
    }
    return true;  // the previous buffer goes with `previous`, outside the processing lock
}

bool TrackRecorder::finishRecordTrack() {
    WaveInDevice* in = oDevices.waveIn();
    // The test is on the buffer, not the flag: a track that has already filled up has its flag
    // down but still needs saving.
    if (!in || !in->poRecordBuffer) return false;
    const SamplesBuffer* shape = in->poRecordBuffer.get();
    // 441000 frames at 44100 Hz give 10000 + 2000 = 12000 ms, or at most 240 polls. The 64-bit
    // product matters, as frames * 1000 would overflow an int beyond 2147483 frames, about 48 s at
    // that rate.
    const int64_t limitMs = int64_t(shape->iSampleFrames) * 1000 / std::max(1, shape->iSampleRate) + 2000;
    for (int64_t waited = 0; in->yRecordingTrack.load() && waited < limitMs; waited += kRecordPollMs) {
        if (in->getState() != eDeviceActive) break;  // no pass will fill it
        soundSleepMs(kRecordPollMs);
    }
    std::unique_ptr<SamplesBuffer> buffer;
    {
        auto processing = oDevices.io()->lockProcessing();
        in->yRecordingTrack.store(false);
        // Moving the buffer out leaves the device's pointer null, so a second finish call returns
        // false. The slow levelling and file writing can then run without holding up the
        // processing lock.
        buffer = std::move(in->poRecordBuffer);
    }
    normaliseLoudness(*buffer);
    return writeWavFile(sRecordTrackFileName.c_str(), buffer->span());
}

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SignalBase.h"

class PlayableMediaFile;

// Plays a SamplesBuffer held in memory: a WAV file or a media file's whole sound track converted
// to the device rate when the signal is made, a recording, or a clone that shares another
// signal's samples.
//
// Memory: a buffer the signal made (file factories) is shared with its clones, so it lives
// until the last of them is deleted; a buffer given by the caller stays the caller's. The signal
// only reads through poSamples and never frees it.
//
// Play position: a signal that plays a buffer from its start shares the buffer's iiPlayFrame
// with the other signals that do; one given a start offset, and every clone, has its own.
class SamplesBufferSignal : public SignalBase {
public:
    explicit SamplesBufferSignal(SignalMixer* mixer);
    SamplesBufferSignal(SignalMixer* mixer, SamplesBuffer* samples, float startMilliseconds);
    ~SamplesBufferSignal() override;

    // Plays samples (refused with a log line when null); a start offset places the first play.
    void initWithSamplesBuffer(SamplesBuffer* samples, float startMilliseconds);
    static SamplesBufferSignal* clone(SignalMixer* mixer, SamplesBufferSignal* source, float startMilliseconds = 0);

    static SamplesBufferSignal* createFromFile(SignalMixer* mixer, const std::string& path);
    static SamplesBufferSignal* createFromFile(SignalMixer* mixer, const std::string& path, float unused);
    static SamplesBufferSignal* createFromWavFile(SignalMixer* mixer, const std::string& path, float unused);
    // createFromMpegFile, createFromMpegFile_New and createFromMpegFileObject decode a media
    // file's whole sound into the signal's buffer (null with a log line when it has none or cannot
    // be decoded); createFromMpegFile_Fast and createFromMpegFile_Slow always answer null.
    static SamplesBufferSignal* createFromMpegFile(SignalMixer* mixer, const std::string& path, float unused);
    static SamplesBufferSignal* createFromMpegFile_New(SignalMixer* mixer, const std::string& path, float unused);
    static SamplesBufferSignal* createFromMpegFileObject(SignalMixer* mixer, PlayableMediaFile* media, float unused);
    static SamplesBufferSignal* createFromMpegFile_Fast(SignalMixer*, const std::string&, float) { return nullptr; }
    static SamplesBufferSignal* createFromMpegFile_Slow(SignalMixer*, const std::string&, float) { return nullptr; }

    bool ySeekToAudioFrame(int frame) override;
    bool schedule(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                  int maxFrames) override;
    void restart() override;
    uint32_t dGetNextAudioFrameFromMedia() override;
    void mixNext(int64_t frameTime, int frames, int32_t* acc) override { mixScheduled(frameTime, frames, acc); }
    const void* readState() const override { return piiPlayFrame; }

    int findStartOfSound(float threshold, double seconds);
    int getFrameTimeDurationOfFile();
    SamplesBuffer* getSamplesBuffer() { return poSamples; }
    std::string getSignedCharSamplesAsBase64Mono();
    double computeLoudness();
    double computeSamplesBufferLoudnessNormalisatioFactor();

    // Makes the signal own buffer (deleted with the signal and its last clone) and play it.
    void adoptSamplesBuffer(SamplesBuffer* buffer);

    SamplesBuffer* poSamples = nullptr;
    float fStartMilliseconds = 0.0f;
    int32_t iStartOffsetBytes = 0;
    int32_t iBytesPerSampleFrame = 0;
    SamplesBufferSignal* poSourceSignal = nullptr;

protected:
    void mixMediaNext(int frames, int32_t* acc) override;

private:
    void useOwnPlayFrame(int64_t startFrame);

    std::shared_ptr<SamplesBuffer> spOwnedSamples;  // a buffer this signal (or its source) made
    std::atomic<int64_t> iiOwnPlayFrame{0};
    std::atomic<int64_t>* piiPlayFrame = &iiOwnPlayFrame;  // poSamples->iiPlayFrame or iiOwnPlayFrame
};

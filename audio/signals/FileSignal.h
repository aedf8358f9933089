#pragma once

#include <memory>
#include <string>

#include "audio/signals/CircularSamplesBufferSignal.h"

class PlayableMediaFile;
namespace cocos2d {
class Scheduler;
}

// Plays a media file's sound without decoding all of it first: a ring of 0.6 seconds of stereo
// frames at the device rate, refilled on the main thread once per engine frame up to the
// mixer's read position. Each frame written is asked of the signal's own schedule for the
// wave-out frame time at which it will play; the schedule takes its sound from the media object
// through the rate converter. The mixer only copies frames out of the ring, so no decoding or
// conversion ever runs on an audio thread.
//
// The media object is either the signal's own (createFromFile) or shared with a movie that
// shows its video (createFromFileObject): it lives until both have released it.
//
// Threads: construction, scheduling, the refill, seeking and deletion run on the main thread;
// the mix pass reads the ring (one writer, one reader, positions published atomically).
class FileSignal : public CircularSamplesBufferSignal {
public:
    explicit FileSignal(SignalMixer* mixer);
    ~FileSignal() override;

    static FileSignal* createFromFile(SignalMixer* mixer, const std::string& path);
    static FileSignal* createFromFileObject(SignalMixer* mixer, std::shared_ptr<PlayableMediaFile> media);

    bool ySeekToAudioFrame(int frame) override;
    bool schedule(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                  int maxFrames) override;
    bool initForNewPlay(int frame) override;
    uint32_t dGetNextAudioFrameFromMedia() override;
    // The ring of bufferFrames frames and the converter from the media's rate to the device's.
    virtual bool init(int bufferFrames);

    // Writes the schedule's frames into the ring up to the mixer's read position; true.
    bool replenishCircularSamplesBuffer();
    void update(float seconds);
    int findStartOfSound(float threshold, double seconds);
    // The file's sound in device frames.
    int getFrameTimeDurationOfFile();
    double getSecondsDurationOfFile();
    // Whether the per-frame refill is registered.
    bool isRefillRegistered() const { return poRefillScheduler != nullptr; }

    PlayableMediaFile* poMedia = nullptr;

private:
    void registerRefill();
    void withdrawRefill();

    std::shared_ptr<PlayableMediaFile> spMedia;
    cocos2d::Scheduler* poRefillScheduler = nullptr;
};

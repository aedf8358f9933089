#pragma once

#include <cstdint>
#include <string>

#include "audio/sound/DeviceAccess.h"

class SignalBase;

// Records a microphone track into a buffer of the track's shape while the wave-in device runs
// (the processing pass writes it from the start frame on, after offsetFrames of silence), then
// brings it to the reference loudness and writes it as a WAV file. The buffer is swapped in and
// out under the processing lock, so no pass sees it replaced. Main thread.
class TrackRecorder {
public:
    explicit TrackRecorder(const std::unique_ptr<WaveIo>& io) : oDevices(io) {}

    // Shaped as a movie's sound: a decoded buffer gives its frames, channels and rate; a
    // streamed file its length at the device rate, in stereo.
    bool prepareToRecordTrack(SignalBase* movieSound, int64_t startFrame, int offsetFrames,
                              const std::string& fileName);
    // False with a log line without a device or for a shape with no frames, an offset outside
    // the track or no rate.
    bool prepareToRecordTrackShaped(int frames, bool stereo, int sampleRate, int64_t startFrame, int offsetFrames,
                                    const std::string& fileName);
    // Waits (50 ms polls, at most the track's length plus 2 s, not at all once the device is
    // not active) for the pass to fill the track, then writes it; false when nothing was being
    // recorded or the file could not be written.
    bool finishRecordTrack();

private:
    const DeviceAccess oDevices;
    std::string sRecordTrackFileName;
};

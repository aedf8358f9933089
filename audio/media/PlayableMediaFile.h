#pragma once

#include <string>

#include "engine/CCGeometry.h"

// One open media file with an audio track, a video track or both: audio as interleaved signed
// 16-bit frames at the file's rate, video as RGBA pictures at a chosen scale.
//
// One object can serve two consumers at once, the sound signal that plays its audio and the
// movie that shows its video. Packets are read in file order; packets the current consumer does
// not want are queued for the other one, and seek markers tell the video side which queued
// packets belong to the time before the last audio seek.
//
// Positions are asked for in device frames (frames at the wave-out rate).
//
// Threads: every operation runs on the main thread (the file signal's per-frame refill, the
// movie's draw, signal creation), one call at a time.
class PlayableMediaFile {
public:
    virtual ~PlayableMediaFile();

    // ---- Virtual operations, in slot order ----
    virtual bool yOpenFile(const char* path) = 0;
    virtual bool yResetPackets() = 0;
    virtual bool yIsStereo() = 0;
    virtual bool ySeekToStart() = 0;
    virtual bool ySeekToFrame(int frame, int unused1, bool unused2) = 0;
    virtual bool yCatchUpVideoAfterSeek(int unused1, int unused2, bool unused3) = 0;
    virtual bool yDecodeAudioPacket() = 0;
    virtual bool yDecodeVideoFrame(bool fromQueueOnly) = 0;
    virtual bool yReadPacket() = 0;
    virtual bool yNextAudioPacket() = 0;
    virtual bool yReadNextVideoPacket(bool freeCurrent) = 0;
    virtual bool yNextVideoPacket() = 0;
    virtual bool yNextVideoFrame();
    virtual bool yNextAudioFrame();
    virtual bool yPrepareVideoFrameAtAudioFrameTime(int frame) = 0;
    virtual bool yDropVideoPacketsBeforeSeekMarker() = 0;
    virtual bool yNextVideoFrameAfterSeek();
    virtual bool yNextQueuedVideoFrame();
    virtual bool yNextQueuedVideoPacket() = 0;
    virtual bool yReadAndQueuePacket() = 0;
    virtual bool yQueueVideoPacketsUpToAudio() = 0;
    virtual bool yReserved1() { return true; }
    virtual bool yReserved2() { return true; }
    virtual int iStreamingBufferFrames();
    virtual const int16_t* pAudioFrameData() = 0;
    virtual const uint8_t* pRgbFrameData() = 0;
    virtual int iRgbLineSize() = 0;
    virtual int iAudioFrameSamples() = 0;
    virtual bool yComputeTotalFrames() = 0;
    virtual int iGetTotalFrames() { return iTotalFrames; }
    // The video drops every packet queued before the latest seek and goes on from it: a consumer
    // that no longer follows passes (a stopped movie) takes up where the sound was last sought.
    // True with a picture from there, or when no seek is pending.
    virtual bool yCatchUpVideoToLastSeek();

    // Opens path (after the data-path prefix) as an FfmpegFile; null, with a log line, when it
    // cannot be opened or measured.
    static PlayableMediaFile* create(const std::string& path, double scaleX, double scaleY, bool yAudioOnly);
    static PlayableMediaFile* createAtUnitScale(const std::string& path, bool yAudioOnly);
    // Seconds of audio in the file; 0 without audio.
    double ffGetDurationSeconds() const;

    // The wave-out ring's rate (44100 when no output is open).
    static int iDeviceSampleRate();

    std::string sPath;
    int32_t iVideoWidth = 0;
    int32_t iVideoHeight = 0;
    bool yAudioOnly = false;
    int32_t iSampleRate = 0;
    int32_t iTicksPerSample = 1;
    int32_t iSkipSamples = 0;
    int32_t iTotalFrames = -1;
    bool yVideoFrameFinished = false;
    double ffScaleX = 1.0;
    double ffScaleY = 1.0;
    // The rate device frames count in: the wave-out rate when the object was made; a consumer
    // playing through another ring sets its own.
    int32_t iDeviceFrameRate = 44100;

protected:
    PlayableMediaFile() = default;
};

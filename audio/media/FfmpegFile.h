#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/media/PlayableMediaFile.h"

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;
}

// PlayableMediaFile on FFmpeg: the first audio and the first video stream as the container
// lists them (no stream-info probing), send/receive decoding, audio converted by swresample to
// signed 16-bit interleaved at the file's own rate (mono, or stereo for two channels or more),
// pictures scaled by swscale to RGBA at the asked size. Every other stream is discarded by the
// demuxer.
//
// Decoders are flushed after every seek and drained at the end of the file, so no frame from
// before a seek comes out after it and the last frames of a file are not lost. A seek lands at
// or before its target (one packet of pre-roll, so that overlapped codecs give the same samples
// as a decode from the start) and walks forward to the decoded frame that holds the target.
class FfmpegFile : public PlayableMediaFile {
public:
    FfmpegFile();
    ~FfmpegFile() override;

    bool yOpenFile(const char* path) override;
    bool yResetPackets() override;
    bool yIsStereo() override;
    bool ySeekToStart() override;
    bool ySeekToFrame(int frame, int, bool) override;
    bool yCatchUpVideoAfterSeek(int, int, bool) override { return yNextVideoFrameAfterSeek(); }
    bool yDecodeAudioPacket() override;
    bool yDecodeVideoFrame(bool fromQueueOnly) override;
    bool yReadPacket() override;
    bool yNextAudioPacket() override;
    bool yReadNextVideoPacket(bool freeCurrent) override;
    bool yNextVideoPacket() override;
    bool yPrepareVideoFrameAtAudioFrameTime(int frame) override;
    bool yDropVideoPacketsBeforeSeekMarker() override;
    bool yNextQueuedVideoPacket() override;
    bool yReadAndQueuePacket() override;
    bool yQueueVideoPacketsUpToAudio() override;
    const int16_t* pAudioFrameData() override;
    const uint8_t* pRgbFrameData() override;
    int iRgbLineSize() override;
    int iAudioFrameSamples() override { return iAudioSamples; }
    bool yComputeTotalFrames() override;
    bool yCatchUpVideoToLastSeek() override;

    // Seconds the container states for the file at path (opened unchanged); 0 when it does not
    // open or states none.
    static double ffGetFileSecondsDuration(const char* path);
    // The video decoder's size for the file at path (opened unchanged); (0, 0) without video.
    static cocos2d::Size getFileVideoSize(const char* path);

    // Audio ticks and video ticks of a device frame.
    int64_t iiAudioTicksOfDeviceFrame(int64_t frame) const;
    int64_t iiVideoTicksOfDeviceFrame(int64_t frame) const;
    // The presentation time stamp (video ticks) of the picture last decoded; the smallest
    // 64-bit value before the first.
    int64_t iiCurrentPicturePts() const { return iiPicturePts; }
    // Pictures the video decoder has delivered since the object was opened.
    int64_t iiPicturesDecoded() const { return iiPicturesOut; }

    int iVideoStream = -1;
    int iAudioStream = -1;
    AVFrame* poAudioFrame = nullptr;
    AVFrame* poCurrentVideoFrame = nullptr;
    AVFrame* poReceivedFrame = nullptr;
    AVFrame* poFrameRGB = nullptr;
    uint8_t* pbRgbBuffer = nullptr;
    AVCodecContext* poVideoCodecContext = nullptr;
    AVCodecContext* poAudioCodecContext = nullptr;
    AVFormatContext* poFormatContext = nullptr;
    AVPacket* oAudioPacket = nullptr;
    AVPacket* oVideoPacket = nullptr;
    AVPacket* oReadPacket = nullptr;
    int oVideoTimeBaseNum = 0, oVideoTimeBaseDen = 1;
    int oAudioTimeBaseNum = 0, oAudioTimeBaseDen = 1;
    std::deque<AVPacket*> lVideoPackets;
    std::deque<AVPacket*> lAudioPackets;
    SwsContext* poScaleContext = nullptr;
    int64_t iVideoPacketsPushed = 0;
    int64_t iVideoPacketsPopped = 0;
    std::deque<int64_t> lSeekMarkers;
    int64_t iVideoLeadTicks = 0;
    // Audio packets read on the video side are queued for an audio consumer; a movie that
    // plays its sound from another object clears this so they are dropped at once.
    bool yKeepAudioPackets = true;
    // The video decoder's picture size.
    int iDecoderWidth = 0;
    int iDecoderHeight = 0;

private:
    void capQueues();
    void closeAll();
    bool openDecoder(int stream, AVCodecContext** context);
    // Unrefs every packet of a queue and empties it.
    static void freeQueue(std::deque<AVPacket*>& queue);
    // The stream of a packet read: 0 audio, 1 video, -1 any other (unref'd here).
    int kindOfReadPacket();
    // Sends the current audio packet (or the end-of-file flush) and converts every frame the
    // decoder gives; true when samples came out.
    bool sendAndReceiveAudio();
    // Appends the converted samples of poAudioFrame to vAudioSamples.
    bool convertAudioFrame();
    bool convertPictureToRgb();
    void flushDecoders();
    // The next queued video packet lies after a pending seek marker (it waits for the catch-up).
    bool videoWaitsAtMarker() const;

    SwrContext* poResampler = nullptr;
    int iOutChannels = 0;
    int iResamplerInFormat = -1;
    int iResamplerInRate = 0;
    int iResamplerInChannels = 0;
    std::vector<int16_t> vAudioSamples;
    int iAudioSamples = 0;
    int64_t iiAudioFramePts = INT64_MIN;  // sample frames: the first sample of vAudioSamples
    int64_t iiNextAudioSamplePts = 0;     // sample frames: where the next decoded frame starts
    bool yAudioPacketSent = true;         // the current audio packet was given to the decoder
    bool yAudioEndOfFile = false;         // the file has no more audio packets
    bool yAudioDrainSent = false;         // the decoder has been told the stream ends
    bool yVideoPacketSent = true;
    bool yVideoEndOfFile = false;
    bool yVideoDrainSent = false;
    bool yVideoDecoderEnded = false;
    bool yHavePicture = false;
    int64_t iiPicturePts = INT64_MIN;
    int64_t iiPicturesOut = 0;
    int64_t iiLastPreparedTicks = INT64_MIN;
    int64_t iiLastVideoPacketPts = INT64_MIN;  // the latest video packet read so far
    bool yWholeFileRead = false;               // a read has reached the end of the file
};

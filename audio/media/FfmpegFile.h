#pragma once

#include <climits>
#include <cstdint>

#include "audio/media/MediaAudioDecoder.h"
#include "audio/media/MediaDemuxer.h"
#include "audio/media/MediaPacketQueue.h"
#include "audio/media/MediaVideoDecoder.h"
#include "audio/media/PlayableMediaFile.h"

// PlayableMediaFile on FFmpeg: a demuxer reading the first audio and the first video stream as
// the container lists them, one packet queue for each of the two streams, an audio decoder
// giving signed 16-bit interleaved samples at the file's own rate (mono, or stereo for two
// channels or more) and a video decoder giving RGBA pictures at the asked size. This class
// joins them: it seeks, walks the decoders to the times asked for, and keeps the seek markers
// of the video queue in step with the audio side's seeks.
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
    int iAudioFrameSamples() override { return oAudio.iSampleFrames(); }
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
    int64_t iiCurrentPicturePts() const { return oVideo.iiPicturePts(); }
    // Pictures the video decoder has delivered since the object was opened.
    int64_t iiPicturesDecoded() const { return oVideo.iiPicturesOut(); }

    // Packets read ahead for the consumer of each stream. The video queue's seek markers are
    // the audio side's seeks.
    MediaPacketQueue lAudioPackets;
    MediaPacketQueue lVideoPackets;
    // Audio packets read on the video side are queued for an audio consumer; a movie that
    // plays its sound from another object clears this so they are dropped at once.
    bool yKeepAudioPackets = true;

private:
    void closeAll();
    // Every audio and video packet queued before a seek belongs to the old position.
    void afterSeek();

    MediaDemuxer oDemuxer{lAudioPackets, lVideoPackets};
    MediaAudioDecoder oAudio;
    MediaVideoDecoder oVideo;
    int oAudioTimeBaseNum = 0, oAudioTimeBaseDen = 1;
    int64_t iVideoLeadTicks = 0;
    // The video decoder's picture size.
    int iDecoderWidth = 0;
    int iDecoderHeight = 0;
    int64_t iiLastPreparedTicks = INT64_MIN;
};

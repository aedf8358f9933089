#pragma once

#include <climits>
#include <cstdint>

#include "audio/media/MediaCodec.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwsContext;
}

// What one step of picture decoding came to.
enum class VideoDecodeStep {
    Picture,      // a picture came out and is the one on hand
    NeedsPacket,  // the decoder wants the next packet
    Retry,        // the packet on hand was given up; step again
    Ended,        // the decoder has given out its last picture
    Failed,       // the decoder failed (logged)
};

// The video decoder of a media file: send/receive decoding of one packet at a time into the
// picture on hand, its time stamp in the stream's ticks, and the picture scaled by swscale to
// RGBA at a chosen size. A blank packet is the end of the stream: it drains the decoder, so the
// last pictures come out. A receive that gives nothing leaves the picture on hand.
class MediaVideoDecoder {
public:
    MediaVideoDecoder();
    ~MediaVideoDecoder();
    MediaVideoDecoder(const MediaVideoDecoder&) = delete;
    MediaVideoDecoder& operator=(const MediaVideoDecoder&) = delete;

    // Opens the decoder for stream; false, with a log line, when its time base is not positive
    // or it does not open.
    bool open(const AVStream* stream);
    void close();
    bool isOpen() const { return poContext != nullptr && poPicture != nullptr && poReceived != nullptr; }

    // The packet to decode next.
    MediaPacketOnHand& packet() { return oPacket; }
    bool drainSent() const { return yDrainSent; }
    bool ended() const { return yEnded; }

    // Sends the packet on hand (once) and receives a picture.
    VideoDecodeStep step();
    // After a seek: the decoder drops what it holds and no picture is on hand.
    void flush();

    bool hasPicture() const { return yHavePicture; }
    // The picture on hand's size (0 without one).
    int iPictureWidth() const;
    int iPictureHeight() const;
    // The time stamp (stream ticks) of the picture last decoded; the smallest 64-bit value before
    // the first.
    int64_t iiPicturePts() const { return iiPts; }
    // How long the picture last decoded is shown, in stream ticks: the frame's own duration, else
    // the step from the picture before it, else one frame of the stream's stated rate (0 when
    // it states none).
    int64_t iiPictureDuration() const { return iiDuration; }
    // Pictures delivered since the object was made.
    int64_t iiPicturesOut() const { return iiOut; }

    // Stream ticks of a frame at rate frames a second (rounded down).
    int64_t iiTicksOfFrame(int64_t frame, int64_t rate) const;
    int iTimeBaseNum() const { return iTbNum; }
    int iTimeBaseDen() const { return iTbDen; }

    // Makes the RGBA picture width x height; false, with a log line, when it cannot be held.
    bool makeRgbPicture(int width, int height);
    bool hasRgbPicture() const { return pbRgb != nullptr; }
    // Scales the picture on hand into the RGBA picture; false without a picture.
    bool scaleToRgb(int width, int height);
    const uint8_t* pRgbData() const;
    int iRgbLineSize() const;

private:
    AVCodecContext* poContext = nullptr;
    MediaPacketOnHand oPacket;
    AVFrame* poPicture = nullptr;   // the picture on hand
    AVFrame* poReceived = nullptr;  // what a receive gives
    AVFrame* poRgb = nullptr;
    uint8_t* pbRgb = nullptr;
    SwsContext* poScaler = nullptr;
    int iTbNum = 0;
    int iTbDen = 1;
    bool yDrainSent = false;
    bool yEnded = false;
    bool yHavePicture = false;
    int64_t iiPts = INT64_MIN;
    int64_t iiDuration = 0;
    int64_t iiStatedDuration = 0;
    int64_t iiOut = 0;
};

#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "audio/media/MediaCodec.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwrContext;
}

// The audio decoder of a media file: send/receive decoding of one packet at a time, every frame
// converted by swresample to signed 16-bit interleaved at the stream's own rate (mono, or stereo
// for two channels or more). A blank packet is the end of the stream: it drains the decoder, so
// the last frames of a file are not lost; a flush after a seek drops what the decoder holds.
class MediaAudioDecoder {
public:
    MediaAudioDecoder();
    ~MediaAudioDecoder();
    MediaAudioDecoder(const MediaAudioDecoder&) = delete;
    MediaAudioDecoder& operator=(const MediaAudioDecoder&) = delete;

    // Opens the decoder for stream; false, with a log line, when it does not open.
    bool open(const AVStream* stream);
    void close();
    bool isOpen() const { return poContext != nullptr; }

    // The packet to decode next.
    MediaPacketOnHand& packet() { return oPacket; }
    // The decoder has been told the stream ends.
    bool drainSent() const { return yDrainSent; }

    // Starts the samples of a new decode (where the last ones started stays on hand until
    // samples come out).
    void clearSamples();
    // Sends the packet on hand (once) and converts every frame the decoder gives after the
    // samples so far; true when samples came out. Stream ticks become sample frames by
    // ticksPerSample when the time base counts whole units of one over something (timeBaseNum 1).
    bool sendAndReceive(int ticksPerSample, int timeBaseNum);
    // After a seek: the decoder drops what it holds and the samples start again.
    void flush();

    // Channels of the samples (0 before a stream says).
    int iChannels() const { return iOutChannels; }
    // The rate of the frames last decoded (0 before the first).
    int iDecodedRate() const { return iInRate; }
    const int16_t* pSamples() const { return vSamples.empty() ? nullptr : vSamples.data(); }
    // Sample frames of the samples.
    int iSampleFrames() const { return iFrames; }
    // The sample frame of the stream where the samples start; the smallest 64-bit value before
    // the first samples after opening or a flush.
    int64_t iiFirstSampleFrame() const { return iiFirstFrame; }

private:
    // Appends the converted samples of poFrame.
    bool convertFrame(int ticksPerSample, int timeBaseNum);

    AVCodecContext* poContext = nullptr;
    MediaPacketOnHand oPacket;
    AVFrame* poFrame = nullptr;
    SwrContext* poResampler = nullptr;
    int iOutChannels = 0;
    int iInFormat = -1;
    int iInRate = 0;
    int iInChannels = 0;
    std::vector<int16_t> vSamples;
    int iFrames = 0;
    int64_t iiFirstFrame = INT64_MIN;  // sample frames: the first sample of vSamples
    int64_t iiNextFrame = 0;           // sample frames: where the next decoded frame starts
    bool yDrainSent = false;           // the decoder has been told the stream ends
};

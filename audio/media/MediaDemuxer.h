#pragma once

#include <climits>
#include <cstdint>

#include "audio/media/MediaPacketQueue.h"

extern "C" {
struct AVFormatContext;
struct AVPacket;
struct AVStream;
}

// The stream a packet read belongs to.
enum class MediaStreamKind { Audio, Video, Other };

// Reads a media file's packets in file order: the first audio and the first video stream as the
// container lists them (no stream-info probing; an attached picture is no video), every other
// stream discarded. Packets of one stream read while the other one's consumer asks go to the
// queue of their stream; seeks move the file position.
class MediaDemuxer {
public:
    MediaDemuxer(MediaPacketQueue& audio, MediaPacketQueue& video);
    ~MediaDemuxer();
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // Opens path and finds its streams (no video when audioOnly); false, with a log line, when
    // the file does not open.
    bool open(const char* path, bool audioOnly);
    void close();
    bool isOpen() const { return poContext != nullptr; }

    int iAudioStream() const { return iAudio; }
    int iVideoStream() const { return iVideo; }
    // The stream in use of that kind; null when the file has none.
    AVStream* poAudioStream() const;
    AVStream* poVideoStream() const;
    // The container's duration in microseconds; 0 when it states none.
    int64_t iiDuration() const;
    const char* url() const;

    // Reads the next packet of the streams in use into the read packet; false at the end of the
    // file.
    bool read();
    // Reads until a packet of wanted comes and moves it into into. Packets of the other stream
    // go to its queue (both queues then held to their cap), or are dropped when keepOther is
    // false. False at the end of the file.
    bool readInto(MediaStreamKind wanted, AVPacket* into, bool keepOther);
    // Queues the read packet in the queue of its stream; its kind (a packet of any other stream
    // is dropped).
    MediaStreamKind queueRead();
    // Unrefs the read packet.
    void dropRead();
    // The time stamp of the packet last read (AV_NOPTS_VALUE when it has none).
    int64_t iiReadPts() const { return iiReadPtsValue; }

    // Seeks stream to its first packet; false when the container cannot.
    bool seekToStart(int stream);
    // Seeks stream to the last key packet at or before ticks (from the first packet when ticks
    // is 0 or less); false when the container cannot.
    bool seekAtOrBefore(int stream, int64_t ticks);

    // A read has reached the end of the file since the last seek.
    bool atEnd() const { return yAtEnd; }
    // A read has reached the end of the file since it was opened.
    bool wholeFileRead() const { return yWholeFileRead; }
    // The latest time stamp of the video packets read so far; the smallest 64-bit value before
    // the first.
    int64_t iiLastVideoPacketPts() const { return iiLastVideoPts; }

private:
    // The kind of the read packet; a packet of any other stream is unref'd.
    MediaStreamKind kindOfRead();
    MediaPacketQueue& queueOf(MediaStreamKind kind) { return kind == MediaStreamKind::Audio ? oAudio : oVideo; }

    MediaPacketQueue& oAudio;
    MediaPacketQueue& oVideo;
    AVFormatContext* poContext = nullptr;
    AVPacket* poRead = nullptr;
    int iAudio = -1;
    int iVideo = -1;
    bool yAtEnd = false;
    bool yWholeFileRead = false;
    int64_t iiLastVideoPts = INT64_MIN;
    int64_t iiReadPtsValue = INT64_MIN;
};

#pragma once

extern "C" {
struct AVCodecContext;
struct AVPacket;
struct AVStream;
}

// Opens a decoder for stream (video decoders on one thread, so pictures come out with the least
// delay); null, with a log line naming the stream's kind, when there is none or it does not open.
AVCodecContext* openMediaDecoder(const AVStream* stream);

// The packet a decoder takes next, and whether it has been given to the decoder yet. The reader
// fills it and calls ready; a blank packet is the end of the stream.
class MediaPacketOnHand {
public:
    MediaPacketOnHand();
    ~MediaPacketOnHand();
    MediaPacketOnHand(const MediaPacketOnHand&) = delete;
    MediaPacketOnHand& operator=(const MediaPacketOnHand&) = delete;

    AVPacket* get() const { return poPacket; }
    void ready() { ySent = false; }
    // The next packet is the end of the stream.
    void setDrain();
    // Drops the packet undecoded.
    void drop();
    bool sent() const { return ySent; }
    void markSent() { ySent = true; }

private:
    AVPacket* poPacket = nullptr;
    bool ySent = true;
};

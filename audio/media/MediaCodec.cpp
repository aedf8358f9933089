/*
 * Turns a stream's codec parameters into an opened libavcodec context, and keeps the one packet a
 * decoder is fed from together with its sent flag. A blank packet with the flag cleared stands for
 * the end of the stream, while a dropped packet has the flag set, so there is nothing to send.
 */
#include "audio/media/MediaCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "shell/base/Logging.h"

AVCodecContext* openMediaDecoder(const AVStream* st) {
    const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        logMessage(2, video ? "video codec not found\n" : "audio codec not found\n");
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        // avcodec_free_context accepts a null context, so this branch also serves a failed
        // allocation.
        avcodec_free_context(&ctx);
        logMessage(2, video ? "could not open video codec\n" : "could not open audio codec\n");
        return nullptr;
    }
    // Tells the decoder that packet time stamps count in the stream's ticks.
    ctx->pkt_timebase = st->time_base;
    if (video) ctx->thread_count = 1;  // pictures come out with the least delay
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        logMessage(2, video ? "could not open video codec\n" : "could not open audio codec\n");
        return nullptr;
    }
    return ctx;
}

MediaPacketOnHand::MediaPacketOnHand() : poPacket(av_packet_alloc()) {}

MediaPacketOnHand::~MediaPacketOnHand() { av_packet_free(&poPacket); }

void MediaPacketOnHand::setDrain() {
    av_packet_unref(poPacket);
    ySent = false;
}

void MediaPacketOnHand::drop() {
    if (poPacket) av_packet_unref(poPacket);
    ySent = true;
}

/*
 * Turns compressed packets into one growing buffer of interleaved 16-bit samples and tracks the
 * stream position where that buffer starts. The caller puts a packet on hand and calls
 * sendAndReceive, which hands each decoded frame to convertFrame to be appended. Samples pile up
 * over calls until clearSamples, so that call separates one decode from the next; flush also
 * forgets the position and the end-of-stream state.
 */
#include "audio/media/MediaAudioDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "audio/media/MediaCodec.h"

MediaAudioDecoder::MediaAudioDecoder() = default;

MediaAudioDecoder::~MediaAudioDecoder() { close(); }

// Runs before every open and on destruction, so it must work with nothing opened: the FFmpeg free
// functions accept a null pointer and reset the one they free.
void MediaAudioDecoder::close() {
    oPacket.drop();
    swr_free(&poResampler);
    avcodec_free_context(&poContext);
    av_frame_free(&poFrame);
    iOutChannels = iInChannels = iInRate = 0;
    iInFormat = -1;
    yDrainSent = false;
    clearSamples();
    iiFirstFrame = INT64_MIN;
    iiNextFrame = 0;
}

bool MediaAudioDecoder::open(const AVStream* stream) {
    close();
    poFrame = av_frame_alloc();
    poContext = openMediaDecoder(stream);
    if (!poContext) return false;
    const int channels = stream->codecpar->ch_layout.nb_channels;
    // Zero means the container states no channels; convertFrame then decides from the first frame
    // with samples.
    iOutChannels = channels >= 2 ? 2 : channels == 1 ? 1 : 0;
    return true;
}

void MediaAudioDecoder::clearSamples() {
    vSamples.clear();
    iFrames = 0;
}

void MediaAudioDecoder::flush() {
    if (poContext) avcodec_flush_buffers(poContext);
    oPacket.drop();
    yDrainSent = false;
    clearSamples();
    iiFirstFrame = INT64_MIN;
    iiNextFrame = 0;
}

bool MediaAudioDecoder::convertFrame(int ticksPerSample, int timeBaseNum) {
    AVFrame* f = poFrame;
    const int n = f->nb_samples;
    const int channels = f->ch_layout.nb_channels;
    if (n <= 0 || channels <= 0 || f->sample_rate <= 0) return true;
    if (iOutChannels <= 0) iOutChannels = channels >= 2 ? 2 : 1;
    const int outCh = iOutChannels;
    // The first sample of this frame in sample frames of the stream.
    int64_t pts = f->best_effort_timestamp;
    // With 2 ticks per sample, a timestamp of 2048 becomes sample frame 1024. Without a usable
    // timestamp the frame is taken to follow straight on from the previous one.
    if (pts != AV_NOPTS_VALUE && ticksPerSample > 0 && timeBaseNum == 1)
        pts = pts / ticksPerSample;
    else
        pts = iiNextFrame;
    if (iFrames == 0) iiFirstFrame = pts;
    const size_t at = size_t(iFrames) * size_t(outCh);
    // This format is packed, so all channels lie in the first data plane and one copy is enough.
    if (f->format == AV_SAMPLE_FMT_S16 && channels == outCh) {
        vSamples.resize(at + size_t(n) * size_t(outCh));
        std::memcpy(vSamples.data() + at, f->data[0], size_t(n) * size_t(outCh) * 2);
        iFrames += n;
    } else {
        if (!poResampler || iInFormat != f->format || iInRate != f->sample_rate || iInChannels != channels) {
            swr_free(&poResampler);
            AVChannelLayout in;
            // An unspecified layout carries only a channel count, so the usual layout for that
            // count stands in.
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, channels);
            else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
                return false;
            AVChannelLayout out;
            av_channel_layout_default(&out, outCh);
            const int r = swr_alloc_set_opts2(&poResampler, &out, AV_SAMPLE_FMT_S16, f->sample_rate, &in,
                                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (r < 0 || swr_init(poResampler) < 0) {
                swr_free(&poResampler);
                return false;
            }
            iInFormat = f->format;
            iInChannels = channels;
        }
        // This is an upper bound: the buffer grows to it, then shrinks to what the conversion
        // delivered.
        const int cap = swr_get_out_samples(poResampler, n);
        if (cap <= 0) return true;
        vSamples.resize(at + size_t(cap) * size_t(outCh));
        uint8_t* out = reinterpret_cast<uint8_t*>(vSamples.data() + at);
        const int got = swr_convert(poResampler, &out, cap, const_cast<const uint8_t**>(f->extended_data), n);
        if (got < 0) return false;
        vSamples.resize(at + size_t(got) * size_t(outCh));
        iFrames += got;
    }
    iInRate = f->sample_rate;
    iiNextFrame = pts + n;
    return true;
}

bool MediaAudioDecoder::sendAndReceive(int ticksPerSample, int timeBaseNum) {
    if (!oPacket.sent()) {
        AVPacket* p = oPacket.get();
        // Testing side data too keeps a packet that carries nothing else from being taken for the
        // end of the stream.
        const bool drain = p->data == nullptr && p->size == 0 && p->side_data_elems == 0;
        if (drain) yDrainSent = true;
        const int r = avcodec_send_packet(poContext, drain ? nullptr : p);
        oPacket.drop();
        (void)r;  // a damaged packet gives no frame; decoding goes on with the next one
    }
    for (;;) {
        // Needing more input, the end of the stream and a decoding error all end the loop alike.
        if (avcodec_receive_frame(poContext, poFrame) < 0) break;
        const bool ok = convertFrame(ticksPerSample, timeBaseNum);
        av_frame_unref(poFrame);
        if (!ok) return false;
    }
    return iFrames > 0;
}

#include "audio/media/FfmpegFile.h"

#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/CCLog.h"
#include "shell/base/Logging.h"

namespace {

// Largest picture side accepted (RGBA memory stays well inside 32-bit sizes).
constexpr int kMaxPictureSide = 8192;
// Sample frames decoded before a seek target, so that the target's frame decodes as it does in
// a run from the start (overlapped transforms need the previous frame).
constexpr int64_t kSeekPreRollFrames = 2048;
// Packets a queue holds at most for a consumer that does not come to take them (minutes of
// sound or pictures; a consumer that plays keeps its queue a fraction of a second long).
constexpr size_t kMaxQueuedPackets = 8192;

void quietLibraryLog() {
    static bool done = false;
    if (!done) {
        av_log_set_level(AV_LOG_FATAL);
        done = true;
    }
}

AVPacket* takePacket(AVPacket* from) {
    AVPacket* p = av_packet_alloc();
    if (p) av_packet_move_ref(p, from);
    return p;
}

}  // namespace

FfmpegFile::FfmpegFile() {
    oAudioPacket = av_packet_alloc();
    oVideoPacket = av_packet_alloc();
    oReadPacket = av_packet_alloc();
}

FfmpegFile::~FfmpegFile() {
    closeAll();
    av_packet_free(&oAudioPacket);
    av_packet_free(&oVideoPacket);
    av_packet_free(&oReadPacket);
}

void FfmpegFile::freeQueue(std::deque<AVPacket*>& queue) {
    for (AVPacket* p : queue) av_packet_free(&p);
    queue.clear();
}

void FfmpegFile::capQueues() {
    while (lVideoPackets.size() > kMaxQueuedPackets) {
        AVPacket* p = lVideoPackets.front();
        lVideoPackets.pop_front();
        av_packet_free(&p);
        ++iVideoPacketsPopped;
    }
    while (lAudioPackets.size() > kMaxQueuedPackets) {
        AVPacket* p = lAudioPackets.front();
        lAudioPackets.pop_front();
        av_packet_free(&p);
    }
}

void FfmpegFile::closeAll() {
    freeQueue(lVideoPackets);
    freeQueue(lAudioPackets);
    lSeekMarkers.clear();
    if (oAudioPacket) av_packet_unref(oAudioPacket);
    if (oVideoPacket) av_packet_unref(oVideoPacket);
    if (oReadPacket) av_packet_unref(oReadPacket);
    sws_freeContext(poScaleContext);
    poScaleContext = nullptr;
    swr_free(&poResampler);
    avcodec_free_context(&poAudioCodecContext);
    avcodec_free_context(&poVideoCodecContext);
    av_frame_free(&poAudioFrame);
    av_frame_free(&poCurrentVideoFrame);
    av_frame_free(&poReceivedFrame);
    av_frame_free(&poFrameRGB);
    av_freep(&pbRgbBuffer);
    if (poFormatContext) avformat_close_input(&poFormatContext);
    iVideoStream = iAudioStream = -1;
    iiLastVideoPacketPts = INT64_MIN;
    yWholeFileRead = false;
}

bool FfmpegFile::openDecoder(int stream, AVCodecContext** context) {
    AVStream* st = poFormatContext->streams[stream];
    const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        logMessage(2, video ? "video codec not found\n" : "audio codec not found\n");
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        avcodec_free_context(&ctx);
        logMessage(2, video ? "could not open video codec\n" : "could not open audio codec\n");
        return false;
    }
    ctx->pkt_timebase = st->time_base;
    if (video) ctx->thread_count = 1;  // pictures come out with the least delay
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        logMessage(2, video ? "could not open video codec\n" : "could not open audio codec\n");
        return false;
    }
    *context = ctx;
    return true;
}

bool FfmpegFile::yOpenFile(const char* path) {
    quietLibraryLog();
    closeAll();
    if (!path) return false;
    AVFormatContext* fmt = nullptr;
    const int r = avformat_open_input(&fmt, path, nullptr, nullptr);
    if (r < 0) {
        char text[64];
        av_strerror(r, text, sizeof text);
        logMessage(2, "File %s not loaded - err: %s ", path, text);
        return false;
    }
    poFormatContext = fmt;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && iVideoStream < 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            iVideoStream = int(i);
        else if (type == AVMEDIA_TYPE_AUDIO && iAudioStream < 0)
            iAudioStream = int(i);
    }
    // Only the two streams in use are read: data, subtitle and further tracks never arrive.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const bool used = int(i) == iAudioStream || (int(i) == iVideoStream && !yAudioOnly);
        fmt->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (yAudioOnly) iVideoStream = -1;
    poAudioFrame = av_frame_alloc();
    yResetPackets();
    if (iVideoStream < 0 && iAudioStream < 0) {
        logMessage(2, "No Video or Audio streams found!");
        return false;
    }
    if (iVideoStream >= 0) {
        AVStream* st = fmt->streams[iVideoStream];
        oVideoTimeBaseNum = st->time_base.num;
        oVideoTimeBaseDen = st->time_base.den;
        if (oVideoTimeBaseNum <= 0 || oVideoTimeBaseDen <= 0) {
            logMessage(2, "Unexpected time_base!\n");
            return false;
        }
        if (!openDecoder(iVideoStream, &poVideoCodecContext)) return false;
        poFrameRGB = av_frame_alloc();
        if (!poFrameRGB) {
            logMessage(2, "Failed to allocate poFrameRGB\n");
            return false;
        }
        poCurrentVideoFrame = av_frame_alloc();
        poReceivedFrame = av_frame_alloc();
        if (!poCurrentVideoFrame || !poReceivedFrame) {
            logMessage(2, "Failed to allocate poCurrentVideoFrame\n");
            return false;
        }
    }
    if (iAudioStream >= 0) {
        AVStream* st = fmt->streams[iAudioStream];
        oAudioTimeBaseNum = st->time_base.num;
        oAudioTimeBaseDen = st->time_base.den;
        if (!openDecoder(iAudioStream, &poAudioCodecContext)) return false;
        const int channels = st->codecpar->ch_layout.nb_channels;
        iOutChannels = channels >= 2 ? 2 : channels == 1 ? 1 : 0;
        iSampleRate = st->codecpar->sample_rate;
        if (oAudioTimeBaseNum != 1) {
            logMessage(2, "Unexpected time_base!\n");
            return false;
        }
        if (iSampleRate > 0) {
            if (oAudioTimeBaseDen % iSampleRate != 0) {
                logMessage(2, "Unexpectedly - sample_rate is not a factor of time_base!\n");
                return false;
            }
            iTicksPerSample = oAudioTimeBaseDen / iSampleRate;
        }
        if (!ySeekToFrame(0, 0, true)) {
            logMessage(2, "Failed to seek to audio stream zero\n");
            return false;
        }
        // The decoder's own rate (it can differ from what the container states).
        if (iResamplerInRate > 0 && iResamplerInRate != iSampleRate) iSampleRate = iResamplerInRate;
        if (iSampleRate <= 0) {
            logMessage(2, "Zero sample_rate after seek to start!\n");
            return false;
        }
        if (oAudioTimeBaseDen % iSampleRate != 0) {
            logMessage(2, "Unexpectedly - sample_rate is not a factor of time_base!\n");
            return false;
        }
        iTicksPerSample = oAudioTimeBaseDen / iSampleRate;
        if (iOutChannels <= 0) {
            logMessage(2, "Only 16 bit signed audio allowed at present!");
            return false;
        }
    }
    // Nothing read so far lies before the opening seek.
    lSeekMarkers.clear();
    if (iVideoStream >= 0) {
        const AVCodecParameters* par = fmt->streams[iVideoStream]->codecpar;
        iDecoderWidth = par->width;
        iDecoderHeight = par->height;
        // Without stream-info probing some containers state no size: the first picture tells.
        if ((iDecoderWidth <= 0 || iDecoderHeight <= 0) && yNextVideoFrame()) {
            iDecoderWidth = poCurrentVideoFrame->width;
            iDecoderHeight = poCurrentVideoFrame->height;
        }
        const double w = std::trunc(double(iDecoderWidth) * ffScaleX);
        const double h = std::trunc(double(iDecoderHeight) * ffScaleY);
        if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide) {
            iVideoWidth = int(w);
            iVideoHeight = int(h);
            const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGBA, iVideoWidth, iVideoHeight, 1);
            pbRgbBuffer = bytes > 0 ? static_cast<uint8_t*>(av_mallocz(size_t(bytes) + 64)) : nullptr;
            if (!pbRgbBuffer) {
                logMessage(2, "Failed to allocate poFrameRGB\n");
                return false;
            }
            av_image_fill_arrays(poFrameRGB->data, poFrameRGB->linesize, pbRgbBuffer, AV_PIX_FMT_RGBA, iVideoWidth,
                                 iVideoHeight, 1);
        } else {
            logMessage(2, "No picture size for the video of %s (%i x %i at scale %g x %g)", path, iDecoderWidth,
                       iDecoderHeight, ffScaleX, ffScaleY);
            iVideoWidth = iVideoHeight = 0;
        }
        iVideoLeadTicks = int64_t(0.05 * double(oVideoTimeBaseDen) / double(oVideoTimeBaseNum));
    }
    return true;
}

bool FfmpegFile::yResetPackets() {
    if (oVideoPacket) av_packet_unref(oVideoPacket);
    if (oAudioPacket) av_packet_unref(oAudioPacket);
    if (oReadPacket) av_packet_unref(oReadPacket);
    freeQueue(lVideoPackets);
    freeQueue(lAudioPackets);
    iVideoPacketsPushed = iVideoPacketsPopped = 0;
    lSeekMarkers.clear();
    yVideoFrameFinished = false;
    yAudioPacketSent = yVideoPacketSent = true;
    return true;
}

bool FfmpegFile::yIsStereo() { return iOutChannels == 2; }

// Exact integer conversions (a device frame at the file's own rate is its own sample frame).
int64_t FfmpegFile::iiAudioTicksOfDeviceFrame(int64_t f) const {
    const int64_t rate = iDeviceFrameRate > 0 ? iDeviceFrameRate : 44100;
    const int64_t num = oAudioTimeBaseNum > 0 ? oAudioTimeBaseNum : 1;
    return av_rescale_rnd(f, oAudioTimeBaseDen, rate * num, AV_ROUND_DOWN);
}

int64_t FfmpegFile::iiVideoTicksOfDeviceFrame(int64_t f) const {
    const int64_t rate = iDeviceFrameRate > 0 ? iDeviceFrameRate : 44100;
    const int64_t num = oVideoTimeBaseNum > 0 ? oVideoTimeBaseNum : 1;
    return av_rescale_rnd(f, oVideoTimeBaseDen, rate * num, AV_ROUND_DOWN);
}

void FfmpegFile::flushDecoders() {
    if (poAudioCodecContext) avcodec_flush_buffers(poAudioCodecContext);
    av_packet_unref(oAudioPacket);
    yAudioPacketSent = true;
    yAudioEndOfFile = yAudioDrainSent = false;
    vAudioSamples.clear();
    iAudioSamples = 0;
    iiAudioFramePts = INT64_MIN;
    iiNextAudioSamplePts = 0;
    yVideoEndOfFile = false;
}

bool FfmpegFile::ySeekToStart() {
    const int stream = iAudioStream >= 0 ? iAudioStream : iVideoStream;
    if (!poFormatContext || stream < 0) return false;
    if (avformat_seek_file(poFormatContext, stream, INT64_MIN, INT64_MIN, INT64_MAX, 0) < 0 &&
        avformat_seek_file(poFormatContext, stream, INT64_MIN, 0, INT64_MAX, 0) < 0)
        return false;
    flushDecoders();
    freeQueue(lAudioPackets);
    // Video packets queued before the seek belong to the old position.
    if (iVideoStream >= 0) lSeekMarkers.push_back(iVideoPacketsPushed);
    return true;
}

bool FfmpegFile::ySeekToFrame(int frame, int, bool) {
    if (!poFormatContext || iAudioStream < 0 || !poAudioCodecContext) {
        logMessage(2, "ySeekToFrame: no audio stream to seek");
        return false;
    }
    if (frame < 0) frame = 0;
    if (!yAudioOnly && iVideoStream >= 0) yQueueVideoPacketsUpToAudio();
    const int64_t T = iiAudioTicksOfDeviceFrame(frame);
    const int tps = iTicksPerSample > 0 ? iTicksPerSample : 1;
    const int64_t S = T / tps;
    const int64_t from = T - kSeekPreRollFrames * tps;
    // Land at or before the target: from the first packet when the pre-roll reaches the start.
    bool ok;
    if (from <= 0)
        ok = avformat_seek_file(poFormatContext, iAudioStream, INT64_MIN, INT64_MIN, INT64_MAX, 0) >= 0 ||
             avformat_seek_file(poFormatContext, iAudioStream, INT64_MIN, 0, INT64_MAX, 0) >= 0;
    else
        ok = avformat_seek_file(poFormatContext, iAudioStream, INT64_MIN, from, from, 0) >= 0 ||
             avformat_seek_file(poFormatContext, iAudioStream, INT64_MIN, from, INT64_MAX, 0) >= 0;
    if (!ok) {
        logMessage(2, "%s: error while seeking\n", poFormatContext->url ? poFormatContext->url : "");
        return false;
    }
    flushDecoders();
    freeQueue(lAudioPackets);
    if (!yAudioOnly && iVideoStream >= 0) {
        lSeekMarkers.push_back(iVideoPacketsPushed);
        logMessage(2, "push iVideoPacketsPushed. iVideoPacketsPopped = %i iVideoPacketsPushed = %i",
                   int(iVideoPacketsPopped), int(iVideoPacketsPushed));
    }
    if (!yNextAudioPacket()) return false;
    // Decode forward to the frame that holds the target.
    for (;;) {
        if (!yDecodeAudioPacket()) {
            logMessage(2, "ySeekToFrame: frame %i lies past the end of the audio", frame);
            return false;
        }
        const int64_t start = iiAudioFramePts;
        if (start + iAudioSamples > S) {
            const int64_t skip = S - start;
            iSkipSamples = skip < 0 ? 0 : int32_t(skip);
            return true;
        }
        if (!yNextAudioPacket()) {
            logMessage(2, "ySeekToFrame: frame %i lies past the end of the audio", frame);
            return false;
        }
    }
}

bool FfmpegFile::yReadPacket() {
    if (!poFormatContext) return false;
    av_packet_unref(oReadPacket);
    if (av_read_frame(poFormatContext, oReadPacket) < 0) {
        yAudioEndOfFile = yVideoEndOfFile = yWholeFileRead = true;
        return false;
    }
    if (oReadPacket->stream_index == iVideoStream && oReadPacket->pts != AV_NOPTS_VALUE &&
        oReadPacket->pts > iiLastVideoPacketPts)
        iiLastVideoPacketPts = oReadPacket->pts;
    return true;
}

int FfmpegFile::kindOfReadPacket() {
    const int s = oReadPacket->stream_index;
    if (s == iAudioStream && s >= 0) return 0;
    if (s == iVideoStream && s >= 0 && !yAudioOnly) return 1;
    av_packet_unref(oReadPacket);
    return -1;
}

bool FfmpegFile::yNextAudioPacket() {
    if (!poAudioCodecContext) return false;
    if (!lAudioPackets.empty()) {
        AVPacket* p = lAudioPackets.front();
        lAudioPackets.pop_front();
        av_packet_unref(oAudioPacket);
        av_packet_move_ref(oAudioPacket, p);
        av_packet_free(&p);
        yAudioPacketSent = false;
        return true;
    }
    if (!yAudioEndOfFile) {
        while (yReadPacket()) {
            const int kind = kindOfReadPacket();
            if (kind == 0) {
                av_packet_unref(oAudioPacket);
                av_packet_move_ref(oAudioPacket, oReadPacket);
                yAudioPacketSent = false;
                return true;
            }
            if (kind == 1) {
                if (AVPacket* p = takePacket(oReadPacket)) {
                    lVideoPackets.push_back(p);
                    ++iVideoPacketsPushed;
                    capQueues();
                }
            }
        }
    }
    // End of the file: one empty packet tells the decoder to give out what it still holds.
    if (!yAudioDrainSent) {
        av_packet_unref(oAudioPacket);
        yAudioPacketSent = false;
        return true;
    }
    return false;
}

bool FfmpegFile::convertAudioFrame() {
    AVFrame* f = poAudioFrame;
    const int n = f->nb_samples;
    const int channels = f->ch_layout.nb_channels;
    if (n <= 0 || channels <= 0 || f->sample_rate <= 0) return true;
    if (iOutChannels <= 0) iOutChannels = channels >= 2 ? 2 : 1;
    const int outCh = iOutChannels;
    // The first sample of this frame in sample frames of the stream.
    int64_t pts = f->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE && iTicksPerSample > 0 && oAudioTimeBaseNum == 1)
        pts = pts / iTicksPerSample;
    else
        pts = iiNextAudioSamplePts;
    if (iAudioSamples == 0) iiAudioFramePts = pts;
    const size_t at = size_t(iAudioSamples) * size_t(outCh);
    if (f->format == AV_SAMPLE_FMT_S16 && channels == outCh) {
        vAudioSamples.resize(at + size_t(n) * size_t(outCh));
        std::memcpy(vAudioSamples.data() + at, f->data[0], size_t(n) * size_t(outCh) * 2);
        iAudioSamples += n;
    } else {
        if (!poResampler || iResamplerInFormat != f->format || iResamplerInRate != f->sample_rate ||
            iResamplerInChannels != channels) {
            swr_free(&poResampler);
            AVChannelLayout in;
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
            iResamplerInFormat = f->format;
            iResamplerInChannels = channels;
        }
        const int cap = swr_get_out_samples(poResampler, n);
        if (cap <= 0) return true;
        vAudioSamples.resize(at + size_t(cap) * size_t(outCh));
        uint8_t* out = reinterpret_cast<uint8_t*>(vAudioSamples.data() + at);
        const int got = swr_convert(poResampler, &out, cap, const_cast<const uint8_t**>(f->extended_data), n);
        if (got < 0) return false;
        vAudioSamples.resize(at + size_t(got) * size_t(outCh));
        iAudioSamples += got;
    }
    iResamplerInRate = f->sample_rate;
    iiNextAudioSamplePts = pts + n;
    return true;
}

bool FfmpegFile::sendAndReceiveAudio() {
    if (!yAudioPacketSent) {
        yAudioPacketSent = true;
        const bool drain =
            oAudioPacket->data == nullptr && oAudioPacket->size == 0 && oAudioPacket->side_data_elems == 0;
        int r;
        if (drain) {
            yAudioDrainSent = true;
            r = avcodec_send_packet(poAudioCodecContext, nullptr);
        } else {
            r = avcodec_send_packet(poAudioCodecContext, oAudioPacket);
        }
        av_packet_unref(oAudioPacket);
        (void)r;  // a damaged packet gives no frame; decoding goes on with the next one
    }
    for (;;) {
        const int r = avcodec_receive_frame(poAudioCodecContext, poAudioFrame);
        if (r < 0) break;
        const bool ok = convertAudioFrame();
        av_frame_unref(poAudioFrame);
        if (!ok) return false;
    }
    return iAudioSamples > 0;
}

bool FfmpegFile::yDecodeAudioPacket() {
    if (!poAudioCodecContext) return false;
    vAudioSamples.clear();
    iAudioSamples = 0;
    for (;;) {
        if (sendAndReceiveAudio()) return true;
        // No samples yet (a priming or damaged packet, or decoder delay): take the next packet.
        if (yAudioDrainSent) return false;
        if (!yNextAudioPacket()) return false;
    }
}

bool FfmpegFile::yReadNextVideoPacket(bool freeCurrent) {
    (void)freeCurrent;  // the current packet is always replaced cleanly
    if (yVideoEndOfFile) return false;
    while (yReadPacket()) {
        const int kind = kindOfReadPacket();
        if (kind == 1) {
            av_packet_unref(oVideoPacket);
            av_packet_move_ref(oVideoPacket, oReadPacket);
            yVideoPacketSent = false;
            return true;
        }
        if (kind == 0) {
            if (yKeepAudioPackets) {
                if (AVPacket* p = takePacket(oReadPacket)) lAudioPackets.push_back(p);
                capQueues();
            } else {
                av_packet_unref(oReadPacket);
            }
        }
    }
    return false;
}

bool FfmpegFile::yNextVideoPacket() {
    if (!poVideoCodecContext) return false;
    // Packets after a pending seek marker belong to the next pass: they wait for the catch-up.
    // The decoder is drained meanwhile, so the last pictures of this pass still come out.
    const bool atMarker = videoWaitsAtMarker();
    if (!atMarker && !lVideoPackets.empty()) {
        AVPacket* p = lVideoPackets.front();
        lVideoPackets.pop_front();
        av_packet_unref(oVideoPacket);
        av_packet_move_ref(oVideoPacket, p);
        av_packet_free(&p);
        ++iVideoPacketsPopped;
        yVideoPacketSent = false;
        return true;
    }
    if (!atMarker && yReadNextVideoPacket(true)) return true;
    if (!yVideoDrainSent) {
        av_packet_unref(oVideoPacket);
        yVideoPacketSent = false;
        return true;
    }
    return !yVideoDecoderEnded;
}

bool FfmpegFile::yNextQueuedVideoPacket() {
    if (lVideoPackets.empty()) return false;
    if (!lSeekMarkers.empty() && iVideoPacketsPopped >= lSeekMarkers.front()) return false;
    AVPacket* p = lVideoPackets.front();
    lVideoPackets.pop_front();
    av_packet_unref(oVideoPacket);
    av_packet_move_ref(oVideoPacket, p);
    av_packet_free(&p);
    ++iVideoPacketsPopped;
    yVideoPacketSent = false;
    return true;
}

bool FfmpegFile::yDecodeVideoFrame(bool fromQueueOnly) {
    if (!poVideoCodecContext || !poCurrentVideoFrame || !poReceivedFrame) return false;
    if (yVideoFrameFinished) {
        yVideoFrameFinished = false;
        return true;
    }
    for (int spins = 0; spins < 1000000; ++spins) {
        bool resend = false;
        if (!yVideoPacketSent) {
            const bool drain = oVideoPacket->data == nullptr && oVideoPacket->size == 0;
            const int r = avcodec_send_packet(poVideoCodecContext, drain ? nullptr : oVideoPacket);
            if (r == AVERROR(EAGAIN)) {
                resend = true;  // the decoder first gives out a picture
            } else {
                yVideoPacketSent = true;
                if (drain) yVideoDrainSent = true;
                if (r < 0 && r != AVERROR_EOF) logMessage(2, "Error decoding frame.");
            }
        }
        // Received into a frame of its own: a receive that gives nothing blanks its frame, and the
        // picture on hand must stay.
        const int r = avcodec_receive_frame(poVideoCodecContext, poReceivedFrame);
        if (r == 0) {
            av_frame_unref(poCurrentVideoFrame);
            av_frame_move_ref(poCurrentVideoFrame, poReceivedFrame);
            int64_t pts = poCurrentVideoFrame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = yHavePicture ? iiPicturePts + 1 : 0;
            iiPicturePts = pts;
            yHavePicture = true;
            ++iiPicturesOut;
            return true;
        }
        if (r == AVERROR_EOF) {
            yVideoDecoderEnded = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            logMessage(2, "Error decoding frame.");
            return false;
        }
        if (resend) {
            yVideoPacketSent = true;  // neither side moves: give the packet up
            continue;
        }
        if (!(fromQueueOnly ? yNextQueuedVideoPacket() : yNextVideoPacket())) {
            logMessage(2, fromQueueOnly
                              ? "Video frame not finished but no more video packets in list !!!!!!!!!!!!!!!!!!"
                              : "Video frame not finished but no more video packets !!!!!!!!!!!!!!!!!!");
            return false;
        }
    }
    return false;
}

bool FfmpegFile::yReadAndQueuePacket() {
    if (!yReadPacket()) return false;
    const int s = oReadPacket->stream_index;
    if (s == iAudioStream && s >= 0) {
        if (AVPacket* p = takePacket(oReadPacket)) lAudioPackets.push_back(p);
        return true;
    }
    if (s == iVideoStream && s >= 0 && !yAudioOnly) {
        if (AVPacket* p = takePacket(oReadPacket)) {
            lVideoPackets.push_back(p);
            ++iVideoPacketsPushed;
        }
        return true;
    }
    av_packet_unref(oReadPacket);
    logMessage(2, "Unrecognised stream!!");
    return false;
}

bool FfmpegFile::yQueueVideoPacketsUpToAudio() {
    if (yAudioOnly || iVideoStream < 0 || iAudioStream < 0 || iiAudioFramePts == INT64_MIN) return true;
    // The audio position (the end of the samples last decoded) in video ticks.
    const int64_t audioEnd = iiAudioFramePts + iAudioSamples;
    const AVRational sampleBase{1, iSampleRate > 0 ? iSampleRate : 1};
    const int64_t target = av_rescale_q(audioEnd, sampleBase, AVRational{oVideoTimeBaseNum, oVideoTimeBaseDen});
    auto lastVideoPts = [this]() -> int64_t {
        for (auto it = lVideoPackets.rbegin(); it != lVideoPackets.rend(); ++it)
            if ((*it)->pts != AV_NOPTS_VALUE) return (*it)->pts;
        return INT64_MIN;
    };
    int64_t last = lastVideoPts();
    if (last == INT64_MIN) return true;  // nothing queued: the video side reads for itself
    while (last < target) {
        if (!yReadPacket()) return false;
        const int kind = kindOfReadPacket();
        if (kind == 0) {
            if (AVPacket* p = takePacket(oReadPacket)) lAudioPackets.push_back(p);
        } else if (kind == 1) {
            const int64_t pts = oReadPacket->pts;
            if (AVPacket* p = takePacket(oReadPacket)) {
                lVideoPackets.push_back(p);
                ++iVideoPacketsPushed;
            }
            if (pts != AV_NOPTS_VALUE) last = pts;
        }
    }
    return true;
}

bool FfmpegFile::yDropVideoPacketsBeforeSeekMarker() {
    if (lSeekMarkers.empty()) return false;
    const int64_t m = lSeekMarkers.front();
    lSeekMarkers.pop_front();
    while (iVideoPacketsPopped < m && !lVideoPackets.empty()) {
        AVPacket* p = lVideoPackets.front();
        lVideoPackets.pop_front();
        av_packet_free(&p);
        ++iVideoPacketsPopped;
        yVideoFrameFinished = false;
    }
    if (iVideoPacketsPopped < m) iVideoPacketsPopped = m;
    // The pictures that follow come from the new position.
    if (poVideoCodecContext) avcodec_flush_buffers(poVideoCodecContext);
    av_packet_unref(oVideoPacket);
    yVideoPacketSent = true;
    yVideoDrainSent = yVideoDecoderEnded = false;
    yHavePicture = false;
    iiLastPreparedTicks = INT64_MIN;
    return yNextVideoPacket();
}

bool FfmpegFile::videoWaitsAtMarker() const {
    return !lSeekMarkers.empty() && iVideoPacketsPopped >= lSeekMarkers.front();
}

bool FfmpegFile::yCatchUpVideoToLastSeek() {
    if (lSeekMarkers.empty()) return true;
    // The packets up to the last marker all come from before the latest seek.
    while (lSeekMarkers.size() > 1) lSeekMarkers.pop_front();
    return yNextVideoFrameAfterSeek();
}

bool FfmpegFile::yPrepareVideoFrameAtAudioFrameTime(int frame) {
    if (!poVideoCodecContext || iVideoWidth <= 0 || iVideoHeight <= 0 || !pbRgbBuffer) return false;
    const int64_t T = iiVideoTicksOfDeviceFrame(frame);
    if (T < 0) return false;
    const int64_t target = T + iVideoLeadTicks;
    // Back in time: from the start again. Every packet queued before this seek, those of
    // earlier seeks too, belongs to another position.
    if (yHavePicture && T < iiLastPreparedTicks && iiPicturePts > target) {
        if (ySeekToStart()) yCatchUpVideoToLastSeek();
    }
    iiLastPreparedTicks = T;
    if (!yHavePicture && !yNextVideoFrame() && !yHavePicture) {
        logMessage(2, "Failed to find correct video frame in yPrepareVideoFrameAtAudioFrameTime!");
        return false;
    }
    while (iiPicturePts < target) {
        if (!yNextVideoFrame()) {
            // Past the last picture of the video, that picture is the one of the time. Anything
            // else (the packets of the next pass not yet caught up, a damaged stream) leaves the
            // picture of an earlier time: no picture of this time is ready.
            const bool lastPicture = yWholeFileRead && iiPicturePts >= iiLastVideoPacketPts;
            if (yVideoDecoderEnded && (!videoWaitsAtMarker() || lastPicture)) break;
            logMessage(2, "Failed to find correct video frame in yPrepareVideoFrameAtAudioFrameTime!");
            return false;
        }
    }
    return convertPictureToRgb();
}

bool FfmpegFile::convertPictureToRgb() {
    AVFrame* f = poCurrentVideoFrame;
    if (!f || f->width <= 0 || f->height <= 0 || !f->data[0]) return false;
    poScaleContext = sws_getCachedContext(poScaleContext, f->width, f->height, AVPixelFormat(f->format), iVideoWidth,
                                          iVideoHeight, AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!poScaleContext) return false;
    sws_scale(poScaleContext, f->data, f->linesize, 0, f->height, poFrameRGB->data, poFrameRGB->linesize);
    return true;
}

const int16_t* FfmpegFile::pAudioFrameData() { return vAudioSamples.empty() ? nullptr : vAudioSamples.data(); }

const uint8_t* FfmpegFile::pRgbFrameData() { return poFrameRGB ? poFrameRGB->data[0] : nullptr; }

int FfmpegFile::iRgbLineSize() { return poFrameRGB ? poFrameRGB->linesize[0] : 0; }

bool FfmpegFile::yComputeTotalFrames() {
    if (iAudioStream < 0 || !poFormatContext) {
        iTotalFrames = 0;
        return true;
    }
    const AVStream* st = poFormatContext->streams[iAudioStream];
    const int tps = iTicksPerSample > 0 ? iTicksPerSample : 1;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        const int64_t frames = st->duration / tps;
        iTotalFrames = frames > INT32_MAX ? INT32_MAX : int32_t(frames);
        return true;
    }
    if (!ySeekToStart()) return false;
    int64_t end = 0;
    while (yNextAudioPacket()) {
        if (oAudioPacket->pts != AV_NOPTS_VALUE) end = oAudioPacket->pts + oAudioPacket->duration;
        av_packet_unref(oAudioPacket);
        if (yAudioEndOfFile) break;
    }
    const int64_t frames = end / tps;
    iTotalFrames = frames > INT32_MAX ? INT32_MAX : frames < 0 ? 0 : int32_t(frames);
    ySeekToStart();
    yResetPackets();
    return true;
}

double FfmpegFile::ffGetFileSecondsDuration(const char* path) {
    FfmpegFile f;
    if (!f.yOpenFile(path)) return 0.0;
    const int64_t d = f.poFormatContext->duration;
    if (d == AV_NOPTS_VALUE || d <= 0) return 0.0;
    return double(d) / 1000000.0;
}

cocos2d::Size FfmpegFile::getFileVideoSize(const char* path) {
    FfmpegFile f;
    if (!f.yOpenFile(path) || f.iVideoStream < 0) return cocos2d::Size(0, 0);
    return cocos2d::Size(float(f.iDecoderWidth), float(f.iDecoderHeight));
}

/*
 * Feeds packets to a libavcodec decoder, keeps the newest picture with its time stamp and
 * duration, and converts it to RGBA on request. The owner opens it, fills packet() when step
 * reports NeedsPacket, and steps again until a picture or the end comes. After a file seek it has
 * to flush, or pictures from the old position would still come out. makeRgbPicture sets up the
 * buffer that scaleToRgb writes into, so it must run first and with the same size.
 */
#include "audio/media/MediaVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "audio/media/MediaCodec.h"
#include "shell/base/Logging.h"

MediaVideoDecoder::MediaVideoDecoder() = default;

MediaVideoDecoder::~MediaVideoDecoder() { close(); }

void MediaVideoDecoder::close() {
    oPacket.drop();
    sws_freeContext(poScaler);
    // sws_freeContext takes the pointer by value, so it is nulled by hand; otherwise
    // sws_getCachedContext would be given a freed context after a reopen.
    poScaler = nullptr;
    avcodec_free_context(&poContext);
    av_frame_free(&poPicture);
    av_frame_free(&poReceived);
    av_frame_free(&poRgb);
    av_freep(&pbRgb);
    yDrainSent = yEnded = yHavePicture = false;
}

bool MediaVideoDecoder::open(const AVStream* st) {
    close();
    iTbNum = st->time_base.num;
    iTbDen = st->time_base.den;
    if (iTbNum <= 0 || iTbDen <= 0) {
        logMessage(2, "Unexpected time_base!\n");
        return false;
    }
    // A picture without a duration of its own, and none to measure from the one before, is
    // shown for one frame of the stream's stated rate.
    const AVRational rate =
        st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // At 25 frames a second and a time base of 1/90000, one frame is 90000 / 25 = 3600 ticks.
    iiStatedDuration =
        rate.num > 0 && rate.den > 0 ? av_rescale_q(1, AVRational{rate.den, rate.num}, st->time_base) : 0;
    poContext = openMediaDecoder(st);
    // A failure from here on leaves earlier allocations in place; the next open or the destructor
    // releases them through close.
    if (!poContext) return false;
    poRgb = av_frame_alloc();
    if (!poRgb) {
        logMessage(2, "Failed to allocate poFrameRGB\n");
        return false;
    }
    poPicture = av_frame_alloc();
    poReceived = av_frame_alloc();
    if (!poPicture || !poReceived) {
        logMessage(2, "Failed to allocate poCurrentVideoFrame\n");
        return false;
    }
    return true;
}

VideoDecodeStep MediaVideoDecoder::step() {
    bool resend = false;
    if (!oPacket.sent()) {
        AVPacket* p = oPacket.get();
        const bool drain = p->data == nullptr && p->size == 0;
        const int r = avcodec_send_packet(poContext, drain ? nullptr : p);
        // The packet stays unsent while the receive below makes room, and the next step offers it
        // again.
        if (r == AVERROR(EAGAIN)) {
            resend = true;  // the decoder first gives out a picture
        } else {
            // Marked even when the decoder rejects the packet, so a broken one is skipped and not
            // sent again on each step.
            oPacket.markSent();
            if (drain) yDrainSent = true;
            if (r < 0 && r != AVERROR_EOF) logMessage(2, "Error decoding frame.");
        }
    }
    // Received into a frame of its own: a receive that gives nothing blanks its frame, and the
    // picture on hand must stay.
    const int r = avcodec_receive_frame(poContext, poReceived);
    if (r == 0) {
        av_frame_unref(poPicture);
        av_frame_move_ref(poPicture, poReceived);
        int64_t pts = poPicture->best_effort_timestamp;
        // A picture without a stamp goes one tick after the previous one, or to 0 when it is the
        // first since opening or a flush.
        if (pts == AV_NOPTS_VALUE) pts = yHavePicture ? iiPts + 1 : 0;
#if LIBAVUTIL_VERSION_MAJOR >= 58
        const int64_t duration = poPicture->duration;
#else
        const int64_t duration = poPicture->pkt_duration;
#endif
        // Without a stated duration, pictures at 3000 and 6600 give 3600 ticks. If the stamps do
        // not rise, the previous duration is kept, and the stated rate serves when there is none.
        if (duration > 0)
            iiDuration = duration;
        else if (yHavePicture && pts > iiPts)
            iiDuration = pts - iiPts;
        else if (iiDuration <= 0)
            iiDuration = iiStatedDuration;
        iiPts = pts;
        yHavePicture = true;
        ++iiOut;
        return VideoDecodeStep::Picture;
    }
    if (r == AVERROR_EOF) {
        yEnded = true;
        return VideoDecodeStep::Ended;
    }
    if (r != AVERROR(EAGAIN)) {
        logMessage(2, "Error decoding frame.");
        return VideoDecodeStep::Failed;
    }
    if (resend) {
        oPacket.markSent();  // neither side moves: give the packet up
        return VideoDecodeStep::Retry;
    }
    return VideoDecodeStep::NeedsPacket;
}

void MediaVideoDecoder::flush() {
    // Flushing also ends draining; without it the decoder would take no packets after a seek back
    // from the end.
    if (poContext) avcodec_flush_buffers(poContext);
    oPacket.drop();
    yDrainSent = yEnded = false;
    yHavePicture = false;
    // Zeroed so that the first picture after a seek falls back to the stated rate and not to a
    // duration from the old position.
    iiDuration = 0;
}

int MediaVideoDecoder::iPictureWidth() const { return poPicture ? poPicture->width : 0; }

int MediaVideoDecoder::iPictureHeight() const { return poPicture ? poPicture->height : 0; }

int64_t MediaVideoDecoder::iiTicksOfFrame(int64_t frame, int64_t rate) const {
    // iTbNum is 0 before open, so 1 stands in to keep the divisor positive.
    const int64_t num = iTbNum > 0 ? iTbNum : 1;
    // Frame 22050 at rate 44100 with a time base of 1/90000 gives 22050 * 90000 / 44100 = 45000
    // ticks.
    return av_rescale_rnd(frame, iTbDen, rate * num, AV_ROUND_DOWN);
}

bool MediaVideoDecoder::makeRgbPicture(int width, int height) {
    av_freep(&pbRgb);
    // Alignment 1 packs the rows, so 640 x 480 takes 640 * 480 * 4 = 1228800 bytes. A size
    // libavutil rejects comes back negative and ends in the failure branch.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGBA, width, height, 1);
    pbRgb = bytes > 0 ? static_cast<uint8_t*>(av_mallocz(size_t(bytes) + 64)) : nullptr;
    if (!pbRgb || !poRgb) {
        logMessage(2, "Failed to allocate poFrameRGB\n");
        return false;
    }
    // poRgb merely points into pbRgb and does not own it, which is why close frees the two
    // separately.
    av_image_fill_arrays(poRgb->data, poRgb->linesize, pbRgb, AV_PIX_FMT_RGBA, width, height, 1);
    return true;
}

bool MediaVideoDecoder::scaleToRgb(int width, int height) {
    const AVFrame* f = poPicture;
    if (!f || f->width <= 0 || f->height <= 0 || !f->data[0] || !poRgb) return false;
    // The scaler is reused while sizes and format stay the same, and rebuilt when the stream
    // changes them midway.
    poScaler = sws_getCachedContext(poScaler, f->width, f->height, AVPixelFormat(f->format), width, height,
                                    AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!poScaler) return false;
    sws_scale(poScaler, f->data, f->linesize, 0, f->height, poRgb->data, poRgb->linesize);
    return true;
}

const uint8_t* MediaVideoDecoder::pRgbData() const { return poRgb ? poRgb->data[0] : nullptr; }

int MediaVideoDecoder::iRgbLineSize() const { return poRgb ? poRgb->linesize[0] : 0; }

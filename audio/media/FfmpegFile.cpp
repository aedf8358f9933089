#include "audio/media/FfmpegFile.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "shell/base/Logging.h"

namespace {

// Largest picture side accepted (RGBA memory stays well inside 32-bit sizes).
constexpr int kMaxPictureSide = 8192;
// Sample frames decoded before a seek target, so that the target's frame decodes as it does in
// a run from the start (overlapped transforms need the previous frame).
constexpr int64_t kSeekPreRollFrames = 2048;

// The log level belongs to the whole process, so one call covers every FfmpegFile; messages below
// fatal are silenced.
void quietLibraryLog() {
    static bool done = false;
    if (!done) {
        av_log_set_level(AV_LOG_FATAL);
        done = true;
    }
}

}  // namespace

FfmpegFile::FfmpegFile() = default;

FfmpegFile::~FfmpegFile() { closeAll(); }

void FfmpegFile::closeAll() {
    lVideoPackets.reset();
    lAudioPackets.reset();
    oVideo.close();
    oAudio.close();
    oDemuxer.close();
}

bool FfmpegFile::yOpenFile(const char* path) {
    quietLibraryLog();
    closeAll();
    if (!path) return false;
    if (!oDemuxer.open(path, yAudioOnly)) return false;
    yResetPackets();
    if (oDemuxer.iVideoStream() < 0 && oDemuxer.iAudioStream() < 0) {
        logMessage(2, "No Video or Audio streams found!");
        return false;
    }
    if (const AVStream* st = oDemuxer.poVideoStream()) {
        if (!oVideo.open(st)) return false;
    }
    if (const AVStream* st = oDemuxer.poAudioStream()) {
        oAudioTimeBaseNum = st->time_base.num;
        oAudioTimeBaseDen = st->time_base.den;
        if (!oAudio.open(st)) return false;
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
        const int decoded = oAudio.iDecodedRate();
        if (decoded > 0 && decoded != iSampleRate) iSampleRate = decoded;
        if (iSampleRate <= 0) {
            logMessage(2, "Zero sample_rate after seek to start!\n");
            return false;
        }
        if (oAudioTimeBaseDen % iSampleRate != 0) {
            logMessage(2, "Unexpectedly - sample_rate is not a factor of time_base!\n");
            return false;
        }
        iTicksPerSample = oAudioTimeBaseDen / iSampleRate;
        if (oAudio.iChannels() <= 0) {
            logMessage(2, "Only 16 bit signed audio allowed at present!");
            return false;
        }
    }
    // Nothing read so far lies before the opening seek.
    lVideoPackets.clearMarkers();
    if (const AVStream* st = oDemuxer.poVideoStream()) {
        iDecoderWidth = st->codecpar->width;
        iDecoderHeight = st->codecpar->height;
        // Without stream-info probing some containers state no size: the first picture tells.
        if ((iDecoderWidth <= 0 || iDecoderHeight <= 0) && yNextVideoFrame()) {
            iDecoderWidth = oVideo.iPictureWidth();
            iDecoderHeight = oVideo.iPictureHeight();
        }
        const double w = std::trunc(double(iDecoderWidth) * ffScaleX);
        const double h = std::trunc(double(iDecoderHeight) * ffScaleY);
        if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide) {
            iVideoWidth = int(w);
            iVideoHeight = int(h);
            if (!oVideo.makeRgbPicture(iVideoWidth, iVideoHeight)) return false;
        } else {
            logMessage(2, "No picture size for the video of %s (%i x %i at scale %g x %g)", path, iDecoderWidth,
                       iDecoderHeight, ffScaleX, ffScaleY);
            iVideoWidth = iVideoHeight = 0;
        }
        iVideoLeadTicks = int64_t(0.05 * double(oVideo.iTimeBaseDen()) / double(oVideo.iTimeBaseNum()));
    }
    return true;
}

bool FfmpegFile::yResetPackets() {
    oVideo.packet().drop();
    oAudio.packet().drop();
    oDemuxer.dropRead();
    lVideoPackets.reset();
    lAudioPackets.reset();
    yVideoFrameFinished = false;
    return true;
}

bool FfmpegFile::yIsStereo() { return oAudio.iChannels() == 2; }

// Exact integer conversions (a device frame at the file's own rate is its own sample frame).
int64_t FfmpegFile::iiAudioTicksOfDeviceFrame(int64_t f) const {
    // A device rate that is not set counts as 44100. At that rate and a time base of 1/48000,
    // frame 44100 becomes tick 48000 and frame 1 becomes tick 1 (1.088 rounded down).
    const int64_t rate = iDeviceFrameRate > 0 ? iDeviceFrameRate : 44100;
    const int64_t num = oAudioTimeBaseNum > 0 ? oAudioTimeBaseNum : 1;
    return av_rescale_rnd(f, oAudioTimeBaseDen, rate * num, AV_ROUND_DOWN);
}

int64_t FfmpegFile::iiVideoTicksOfDeviceFrame(int64_t f) const {
    return oVideo.iiTicksOfFrame(f, iDeviceFrameRate > 0 ? iDeviceFrameRate : 44100);
}

void FfmpegFile::afterSeek() {
    oAudio.flush();
    lAudioPackets.dropAll();
    // Video packets queued before the seek belong to the old position.
    if (oDemuxer.iVideoStream() >= 0) lVideoPackets.markSeek();
}

bool FfmpegFile::ySeekToStart() {
    const int stream = oDemuxer.iAudioStream() >= 0 ? oDemuxer.iAudioStream() : oDemuxer.iVideoStream();
    if (!oDemuxer.seekToStart(stream)) return false;
    afterSeek();
    return true;
}

bool FfmpegFile::ySeekToFrame(int frame, int, bool) {
    if (!oDemuxer.isOpen() || oDemuxer.iAudioStream() < 0 || !oAudio.isOpen()) {
        logMessage(2, "ySeekToFrame: no audio stream to seek");
        return false;
    }
    if (frame < 0) frame = 0;
    const bool withVideo = !yAudioOnly && oDemuxer.iVideoStream() >= 0;
    if (withVideo) yQueueVideoPacketsUpToAudio();
    const int64_t T = iiAudioTicksOfDeviceFrame(frame);
    const int tps = iTicksPerSample > 0 ? iTicksPerSample : 1;
    const int64_t S = T / tps;
    // Land at or before the target: from the first packet when the pre-roll reaches the start.
    if (!oDemuxer.seekAtOrBefore(oDemuxer.iAudioStream(), T - kSeekPreRollFrames * tps)) {
        logMessage(2, "%s: error while seeking\n", oDemuxer.url());
        return false;
    }
    afterSeek();
    if (withVideo)
        logMessage(2, "push iVideoPacketsPushed. iVideoPacketsPopped = %i iVideoPacketsPushed = %i",
                   int(lVideoPackets.iiPacketsPopped()), int(lVideoPackets.iiPacketsPushed()));
    if (!yNextAudioPacket()) return false;
    // Decode forward to the frame that holds the target.
    for (;;) {
        if (!yDecodeAudioPacket()) {
            logMessage(2, "ySeekToFrame: frame %i lies past the end of the audio", frame);
            return false;
        }
        const int64_t start = oAudio.iiFirstSampleFrame();
        if (start + oAudio.iSampleFrames() > S) {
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

bool FfmpegFile::yReadPacket() { return oDemuxer.read(); }

bool FfmpegFile::yNextAudioPacket() {
    if (!oAudio.isOpen()) return false;
    if (lAudioPackets.pop(oAudio.packet().get()) ||
        (!oDemuxer.atEnd() && oDemuxer.readInto(MediaStreamKind::Audio, oAudio.packet().get(), true))) {
        oAudio.packet().ready();
        return true;
    }
    // End of the file: one empty packet tells the decoder to give out what it still holds.
    if (!oAudio.drainSent()) {
        oAudio.packet().setDrain();
        return true;
    }
    return false;
}

bool FfmpegFile::yDecodeAudioPacket() {
    if (!oAudio.isOpen()) return false;
    oAudio.clearSamples();
    for (;;) {
        if (oAudio.sendAndReceive(iTicksPerSample, oAudioTimeBaseNum)) return true;
        // No samples yet (a priming or damaged packet, or decoder delay): take the next packet.
        if (oAudio.drainSent()) return false;
        if (!yNextAudioPacket()) return false;
    }
}

bool FfmpegFile::yReadNextVideoPacket(bool freeCurrent) {
    (void)freeCurrent;  // the current packet is always replaced cleanly
    if (oDemuxer.atEnd() || !oDemuxer.readInto(MediaStreamKind::Video, oVideo.packet().get(), yKeepAudioPackets))
        return false;
    oVideo.packet().ready();
    return true;
}

bool FfmpegFile::yNextVideoPacket() {
    if (!oVideo.isOpen()) return false;
    // Packets after a pending seek marker belong to the next pass: they wait for the catch-up.
    // The decoder is drained meanwhile, so the last pictures of this pass still come out.
    const bool atMarker = lVideoPackets.waitsAtMarker();
    if (!atMarker && lVideoPackets.pop(oVideo.packet().get())) {
        oVideo.packet().ready();
        return true;
    }
    if (!atMarker && yReadNextVideoPacket(true)) return true;
    if (!oVideo.drainSent()) {
        oVideo.packet().setDrain();
        return true;
    }
    return !oVideo.ended();
}

bool FfmpegFile::yNextQueuedVideoPacket() {
    if (!lVideoPackets.pop(oVideo.packet().get())) return false;
    oVideo.packet().ready();
    return true;
}

bool FfmpegFile::yDecodeVideoFrame(bool fromQueueOnly) {
    if (!oVideo.isOpen()) return false;
    if (yVideoFrameFinished) {
        yVideoFrameFinished = false;
        return true;
    }
    for (int spins = 0; spins < 1000000; ++spins) {
        switch (oVideo.step()) {
            case VideoDecodeStep::Picture:
                return true;
            case VideoDecodeStep::Ended:
            case VideoDecodeStep::Failed:
                return false;
            case VideoDecodeStep::Retry:
                continue;
            case VideoDecodeStep::NeedsPacket:
                break;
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
    if (oDemuxer.queueRead() != MediaStreamKind::Other) return true;
    logMessage(2, "Unrecognised stream!!");
    return false;
}

bool FfmpegFile::yQueueVideoPacketsUpToAudio() {
    if (yAudioOnly || oDemuxer.iVideoStream() < 0 || oDemuxer.iAudioStream() < 0 ||
        oAudio.iiFirstSampleFrame() == INT64_MIN)
        return true;
    // The audio position (the end of the samples last decoded) in video ticks.
    const int64_t audioEnd = oAudio.iiFirstSampleFrame() + oAudio.iSampleFrames();
    const AVRational sampleBase{1, iSampleRate > 0 ? iSampleRate : 1};
    const int64_t target = av_rescale_q(audioEnd, sampleBase, AVRational{oVideo.iTimeBaseNum(), oVideo.iTimeBaseDen()});
    int64_t last = lVideoPackets.iiLastPts();
    if (last == INT64_MIN) return true;  // nothing queued: the video side reads for itself
    while (last < target) {
        if (!yReadPacket()) return false;
        if (oDemuxer.queueRead() == MediaStreamKind::Video && oDemuxer.iiReadPts() != AV_NOPTS_VALUE)
            last = oDemuxer.iiReadPts();
    }
    return true;
}

bool FfmpegFile::yDropVideoPacketsBeforeSeekMarker() {
    if (!lVideoPackets.hasMarker()) return false;
    if (lVideoPackets.dropToMarker() > 0) yVideoFrameFinished = false;
    // The pictures that follow come from the new position.
    oVideo.flush();
    iiLastPreparedTicks = INT64_MIN;
    return yNextVideoPacket();
}

bool FfmpegFile::yCatchUpVideoToLastSeek() {
    if (!lVideoPackets.hasMarker()) return true;
    // The packets up to the last marker all come from before the latest seek.
    lVideoPackets.keepLastMarker();
    return yNextVideoFrameAfterSeek();
}

bool FfmpegFile::yPrepareVideoFrameAtAudioFrameTime(int frame) {
    if (!oVideo.isOpen() || iVideoWidth <= 0 || iVideoHeight <= 0 || !oVideo.hasRgbPicture()) return false;
    const int64_t T = iiVideoTicksOfDeviceFrame(frame);
    if (T < 0) return false;
    const int64_t target = T + iVideoLeadTicks;
    // Back in time: from the start again. Every packet queued before this seek, those of
    // earlier seeks too, belongs to another position.
    if (oVideo.hasPicture() && T < iiLastPreparedTicks && oVideo.iiPicturePts() > target) {
        if (ySeekToStart()) yCatchUpVideoToLastSeek();
    }
    iiLastPreparedTicks = T;
    if (!oVideo.hasPicture() && !yNextVideoFrame() && !oVideo.hasPicture()) {
        logMessage(2, "Failed to find correct video frame in yPrepareVideoFrameAtAudioFrameTime!");
        return false;
    }
    while (oVideo.iiPicturePts() < target) {
        if (!yNextVideoFrame()) {
            // After the last picture of the video, that picture is the one of a time before the
            // end of its display time; at or past that end the video has no picture. Anything
            // else (the packets of the next pass not yet caught up, a damaged stream) leaves the
            // picture of an earlier time: no picture of this time is ready.
            const bool lastPicture =
                oDemuxer.wholeFileRead() && oVideo.iiPicturePts() >= oDemuxer.iiLastVideoPacketPts();
            const bool insideLastPicture = T - oVideo.iiPictureDuration() < oVideo.iiPicturePts();
            if (oVideo.ended() && (!lVideoPackets.waitsAtMarker() || lastPicture) && insideLastPicture) break;
            logMessage(2, "Failed to find correct video frame in yPrepareVideoFrameAtAudioFrameTime!");
            return false;
        }
    }
    return oVideo.scaleToRgb(iVideoWidth, iVideoHeight);
}

const int16_t* FfmpegFile::pAudioFrameData() { return oAudio.pSamples(); }

const uint8_t* FfmpegFile::pRgbFrameData() { return oVideo.pRgbData(); }

int FfmpegFile::iRgbLineSize() { return oVideo.iRgbLineSize(); }

bool FfmpegFile::yComputeTotalFrames() {
    const AVStream* st = oDemuxer.poAudioStream();
    if (!st) {
        iTotalFrames = 0;
        return true;
    }
    const int tps = iTicksPerSample > 0 ? iTicksPerSample : 1;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        const int64_t frames = st->duration / tps;
        iTotalFrames = frames > INT32_MAX ? INT32_MAX : int32_t(frames);
        return true;
    }
    if (!ySeekToStart()) return false;
    int64_t end = 0;
    while (yNextAudioPacket()) {
        AVPacket* p = oAudio.packet().get();
        if (p->pts != AV_NOPTS_VALUE) end = p->pts + p->duration;
        av_packet_unref(p);
        if (oDemuxer.atEnd()) break;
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
    return double(f.oDemuxer.iiDuration()) / 1000000.0;
}

cocos2d::Size FfmpegFile::getFileVideoSize(const char* path) {
    FfmpegFile f;
    if (!f.yOpenFile(path) || f.oDemuxer.iVideoStream() < 0) return cocos2d::Size(0, 0);
    return cocos2d::Size(float(f.iDecoderWidth), float(f.iDecoderHeight));
}

/*
 * Pulls packets from a container one at a time into a single reused packet, then sorts them by
 * stream index: moved to the caller, moved to a queue, or dropped. A further read unrefs whatever
 * the last one left behind. The queues are held by reference and must stay alive while packets are
 * read. Closing and seeking do not touch them, so clearing or marking them is up to their owner.
 */
#include "audio/media/MediaDemuxer.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "shell/base/Logging.h"

namespace {

// Packets a queue holds at most for a consumer that does not come to take them (minutes of
// sound or pictures; a consumer that plays keeps its queue a fraction of a second long).
constexpr size_t kMaxQueuedPackets = 8192;

}  // namespace

MediaDemuxer::MediaDemuxer(MediaPacketQueue& audio, MediaPacketQueue& video)
    : oAudio(audio), oVideo(video), poRead(av_packet_alloc()) {}

MediaDemuxer::~MediaDemuxer() {
    close();
    av_packet_free(&poRead);
}

void MediaDemuxer::close() {
    if (poRead) av_packet_unref(poRead);
    // This also nulls poContext, which turns isOpen false. Stream pointers handed out earlier are
    // invalid from here on.
    if (poContext) avformat_close_input(&poContext);
    iAudio = iVideo = -1;
    yAtEnd = yWholeFileRead = false;
    iiLastVideoPts = INT64_MIN;
}

bool MediaDemuxer::open(const char* path, bool audioOnly) {
    close();
    AVFormatContext* fmt = nullptr;
    // On failure libavformat leaves fmt null, so the error path has nothing to free.
    const int r = avformat_open_input(&fmt, path, nullptr, nullptr);
    if (r < 0) {
        char text[64];
        av_strerror(r, text, sizeof text);
        logMessage(2, "File %s not loaded - err: %s ", path, text);
        return false;
    }
    poContext = fmt;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        // The first match of each type wins, and cover art is passed over. Streams listed as cover
        // art, audio, video, audio give iAudio = 1 and iVideo = 2.
        if (type == AVMEDIA_TYPE_VIDEO && iVideo < 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            iVideo = int(i);
        else if (type == AVMEDIA_TYPE_AUDIO && iAudio < 0)
            iAudio = int(i);
    }
    // Only the two streams in use are read: data, subtitle and further tracks never arrive.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const bool used = int(i) == iAudio || (int(i) == iVideo && !audioOnly);
        fmt->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    // From here an audio-only file looks like one without video: poVideoStream gives null and a
    // seek on iVideo is refused.
    if (audioOnly) iVideo = -1;
    return true;
}

AVStream* MediaDemuxer::poAudioStream() const {
    return poContext && iAudio >= 0 ? poContext->streams[iAudio] : nullptr;
}

AVStream* MediaDemuxer::poVideoStream() const {
    return poContext && iVideo >= 0 ? poContext->streams[iVideo] : nullptr;
}

int64_t MediaDemuxer::iiDuration() const {
    const int64_t d = poContext ? poContext->duration : 0;
    return d == AV_NOPTS_VALUE || d <= 0 ? 0 : d;
}

const char* MediaDemuxer::url() const { return poContext && poContext->url ? poContext->url : ""; }

bool MediaDemuxer::read() {
    if (!poContext) return false;
    av_packet_unref(poRead);
    if (av_read_frame(poContext, poRead) < 0) {
        // Any negative result counts as the end, read errors included. A seek clears yAtEnd, but
        // yWholeFileRead stays set until close.
        yAtEnd = yWholeFileRead = true;
        return false;
    }
    // Copied out because moving or unref'ing the packet resets its own time stamp.
    iiReadPtsValue = poRead->pts;
    // Packets come in decoding order, so stamps can step back: 0, 3, 1, 2 leaves 3 here.
    if (poRead->stream_index == iVideo && poRead->pts != AV_NOPTS_VALUE && poRead->pts > iiLastVideoPts)
        iiLastVideoPts = poRead->pts;
    return true;
}

void MediaDemuxer::dropRead() {
    if (poRead) av_packet_unref(poRead);
}

MediaStreamKind MediaDemuxer::kindOfRead() {
    const int s = poRead->stream_index;
    if (s == iAudio && s >= 0) return MediaStreamKind::Audio;
    if (s == iVideo && s >= 0) return MediaStreamKind::Video;
    av_packet_unref(poRead);
    return MediaStreamKind::Other;
}

bool MediaDemuxer::readInto(MediaStreamKind wanted, AVPacket* into, bool keepOther) {
    while (read()) {
        const MediaStreamKind kind = kindOfRead();
        if (kind == MediaStreamKind::Other) continue;
        if (kind == wanted) {
            // av_packet_move_ref overwrites its target without releasing it, so the old data has
            // to go first.
            av_packet_unref(into);
            av_packet_move_ref(into, poRead);
            return true;
        }
        if (!keepOther) {
            av_packet_unref(poRead);
        } else if (queueOf(kind).push(poRead)) {
            // Trimming takes the oldest packets: a queue of 8193 loses its front one. When the
            // push fails, the packet stays in poRead and the next read unrefs it.
            oAudio.dropOverflow(kMaxQueuedPackets);
            oVideo.dropOverflow(kMaxQueuedPackets);
        }
    }
    return false;
}

MediaStreamKind MediaDemuxer::queueRead() {
    const MediaStreamKind kind = kindOfRead();
    if (kind != MediaStreamKind::Other) queueOf(kind).push(poRead);
    return kind;
}

bool MediaDemuxer::seekToStart(int stream) {
    if (!poContext || stream < 0) return false;
    // Asks for the earliest position there is, then for stamp 0 if the container refuses that.
    if (avformat_seek_file(poContext, stream, INT64_MIN, INT64_MIN, INT64_MAX, 0) < 0 &&
        avformat_seek_file(poContext, stream, INT64_MIN, 0, INT64_MAX, 0) < 0)
        return false;
    yAtEnd = false;
    return true;
}

bool MediaDemuxer::seekAtOrBefore(int stream, int64_t ticks) {
    if (ticks <= 0) return seekToStart(stream);
    if (!poContext || stream < 0) return false;
    // The first try caps the landing point at ticks. If it is refused, the second lifts the cap,
    // so the position may then lie after ticks.
    if (avformat_seek_file(poContext, stream, INT64_MIN, ticks, ticks, 0) < 0 &&
        avformat_seek_file(poContext, stream, INT64_MIN, ticks, INT64_MAX, 0) < 0)
        return false;
    yAtEnd = false;
    return true;
}

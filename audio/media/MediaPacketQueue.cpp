/*
 * Keeps packets in arrival order beside two running counts, so that a seek is recorded as a plain
 * number and not as an entry among the packets. Every removal raises iiPopped, and comparing it
 * with the front marker decides whether the consumer is held back or how many stale packets go.
 */
#include "audio/media/MediaPacketQueue.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
}

MediaPacketQueue::~MediaPacketQueue() { reset(); }

bool MediaPacketQueue::push(AVPacket* from) {
    AVPacket* p = av_packet_alloc();
    if (!p) return false;
    av_packet_move_ref(p, from);
    lPackets.push_back(p);
    ++iiPushed;
    return true;
}

bool MediaPacketQueue::pop(AVPacket* into) {
    if (lPackets.empty() || waitsAtMarker()) return false;
    AVPacket* p = lPackets.front();
    lPackets.pop_front();
    av_packet_unref(into);
    av_packet_move_ref(into, p);
    av_packet_free(&p);
    ++iiPopped;
    return true;
}

// The queue must not be empty; the callers check this first.
void MediaPacketQueue::dropFront() {
    AVPacket* p = lPackets.front();
    lPackets.pop_front();
    av_packet_free(&p);
    ++iiPopped;
}

void MediaPacketQueue::dropOverflow(size_t max) {
    while (lPackets.size() > max) dropFront();
}

void MediaPacketQueue::dropAll() {
    while (!lPackets.empty()) dropFront();
}

void MediaPacketQueue::reset() {
    dropAll();
    lMarkers.clear();
    iiPushed = iiPopped = 0;
}

size_t MediaPacketQueue::dropToMarker() {
    // With 10 packets pushed before the seek and 7 taken, the marker is 10: three packets are
    // dropped and iiPopped ends at 10.
    const int64_t m = lMarkers.front();
    lMarkers.pop_front();
    size_t dropped = 0;
    while (iiPopped < m && !lPackets.empty()) {
        dropFront();
        ++dropped;
    }
    if (iiPopped < m) iiPopped = m;
    return dropped;
}

void MediaPacketQueue::keepLastMarker() {
    while (lMarkers.size() > 1) lMarkers.pop_front();
}

int64_t MediaPacketQueue::iiLastPts() const {
    for (auto it = lPackets.rbegin(); it != lPackets.rend(); ++it)
        if ((*it)->pts != AV_NOPTS_VALUE) return (*it)->pts;
    return INT64_MIN;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

extern "C" {
struct AVPacket;
}

// The packets of one stream read ahead for its consumer, in file order, with the seek markers
// that divide them into passes. Packets are counted as they come in and as they go out (taken or
// dropped); a marker is the count of packets in when a seek happened, so the packets before it
// belong to the position before that seek. A consumer that has taken every packet up to the
// first marker waits there until it drops to that marker (its catch-up after the seek).
class MediaPacketQueue {
public:
    MediaPacketQueue() = default;
    ~MediaPacketQueue();
    MediaPacketQueue(const MediaPacketQueue&) = delete;
    MediaPacketQueue& operator=(const MediaPacketQueue&) = delete;

    size_t size() const { return lPackets.size(); }
    bool empty() const { return lPackets.empty(); }

    // Takes the data of from (left blank) as the last packet; false when no packet could be made.
    bool push(AVPacket* from);
    // Moves the first packet into into (its data is replaced); false when the queue is empty or
    // its consumer waits at a marker.
    bool pop(AVPacket* into);
    // Drops packets from the front until at most max are left.
    void dropOverflow(size_t max);
    // Drops every packet.
    void dropAll();
    // Drops every packet and marker and counts from zero again.
    void reset();

    // A seek happened: the packets queued so far belong to the position before it.
    void markSeek() { lMarkers.push_back(iiPushed); }
    bool hasMarker() const { return !lMarkers.empty(); }
    void clearMarkers() { lMarkers.clear(); }
    // The consumer has taken every packet before the first marker.
    bool waitsAtMarker() const { return !lMarkers.empty() && iiPopped >= lMarkers.front(); }
    // Removes the first marker (there must be one) and drops the packets before it; the number
    // of packets dropped.
    size_t dropToMarker();
    // Keeps the last marker only: the packets before it all come from before the latest seek.
    void keepLastMarker();

    // The time stamp of the last queued packet that has one; the smallest 64-bit value when none
    // has.
    int64_t iiLastPts() const;
    int64_t iiPacketsPushed() const { return iiPushed; }
    int64_t iiPacketsPopped() const { return iiPopped; }

private:
    void dropFront();

    std::deque<AVPacket*> lPackets;
    std::deque<int64_t> lMarkers;
    int64_t iiPushed = 0;
    int64_t iiPopped = 0;
};

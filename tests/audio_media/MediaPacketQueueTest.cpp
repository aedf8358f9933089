// The packet queue of one media stream: packets come out in file order, a seek marker holds its
// consumer back from the packets of the next pass until it drops to the marker, and dropped
// packets count as gone out.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/media/MediaPacketQueue.h"

namespace {

// A packet of four bytes, each its time stamp's low byte (none when pts is AV_NOPTS_VALUE).
void pushPacket(MediaPacketQueue& q, int64_t pts) {
    AVPacket* p = av_packet_alloc();
    ASSERT_TRUE(p);
    ASSERT_EQ(av_new_packet(p, 4), 0);
    for (int i = 0; i < 4; ++i) p->data[i] = uint8_t(pts);
    p->pts = pts;
    EXPECT_TRUE(q.push(p));
    EXPECT_EQ(p->data, nullptr);  // the queue holds the data now
    av_packet_free(&p);
}

// Takes every packet the queue gives before it runs out or waits; their time stamps.
std::vector<int64_t> popAll(MediaPacketQueue& q) {
    std::vector<int64_t> got;
    AVPacket* p = av_packet_alloc();
    while (q.pop(p)) {
        EXPECT_EQ(p->size, 4);
        EXPECT_EQ(p->data[3], uint8_t(p->pts));
        got.push_back(p->pts);
    }
    av_packet_free(&p);
    return got;
}

using Pts = std::vector<int64_t>;

}  // namespace

TEST(MediaPacketQueue, MarkersHoldTheConsumerAtEachPass) {
    // Steps: a number pushes that many packets (time stamps counting from 0), 'm' marks a seek,
    // 'p' pops what it can, 'd' drops to the first marker, 'l' keeps the last marker only,
    // 'o' drops all but two from the front.
    struct Case {
        const char* name;
        const char* steps;
        Pts popped;    // what the pops gave, in order
        Pts left;      // what pops give after the steps
        bool waiting;  // the consumer then waits at a marker
    } cases[] = {
        {"file order", "3p", {0, 1, 2}, {}, false},
        {"a marker holds the next pass back", "3m2p", {0, 1, 2}, {}, true},
        {"dropping to the marker lets the next pass through", "3m2pd", {0, 1, 2}, {3, 4}, false},
        {"packets of the old pass not taken are dropped", "3m2d", {}, {3, 4}, false},
        {"a marker with nothing before it holds the consumer at once", "m3", {}, {}, true},
        {"markers in a row: one pass each", "2m2m2d", {}, {2, 3}, true},
        {"the last marker alone: straight to the latest pass", "2m2m2ld", {}, {4, 5}, false},
        {"dropped overflow counts as taken", "5mo2p", {3, 4}, {}, true},
    };
    for (const auto& c : cases) {
        MediaPacketQueue q;
        int64_t next = 0;
        Pts popped;
        for (const char* s = c.steps; *s; ++s) {
            if (*s >= '0' && *s <= '9') {
                for (int k = 0; k < *s - '0'; ++k) pushPacket(q, next++);
            } else if (*s == 'm') {
                q.markSeek();
            } else if (*s == 'p') {
                const Pts got = popAll(q);
                popped.insert(popped.end(), got.begin(), got.end());
            } else if (*s == 'd') {
                ASSERT_TRUE(q.hasMarker()) << c.name;
                q.dropToMarker();
            } else if (*s == 'l') {
                q.keepLastMarker();
            } else if (*s == 'o') {
                q.dropOverflow(2);
            }
        }
        EXPECT_EQ(popped, c.popped) << c.name;
        EXPECT_EQ(popAll(q), c.left) << c.name;
        EXPECT_EQ(q.waitsAtMarker(), c.waiting) << c.name;
        EXPECT_EQ(q.iiPacketsPushed(), next) << c.name;
        EXPECT_EQ(q.iiPacketsPopped() + int64_t(q.size()), next) << c.name;
    }
}

TEST(MediaPacketQueue, DropCountsLastTimeStampAndReset) {
    MediaPacketQueue q;
    EXPECT_EQ(q.iiLastPts(), INT64_MIN);
    pushPacket(q, 7);
    pushPacket(q, 9);
    pushPacket(q, AV_NOPTS_VALUE);
    // The last packet that has a time stamp.
    EXPECT_EQ(q.iiLastPts(), 9);
    q.markSeek();
    pushPacket(q, 12);
    // Dropping to the marker drops the packets of the old pass and says how many.
    EXPECT_EQ(q.dropToMarker(), 3u);
    EXPECT_FALSE(q.hasMarker());
    EXPECT_EQ(q.iiLastPts(), 12);
    // Nothing left before a marker that comes right after the last packet.
    q.markSeek();
    EXPECT_EQ(popAll(q), Pts({12}));
    EXPECT_EQ(q.dropToMarker(), 0u);
    // A reset forgets packets, markers and counts; packets left in a queue are freed with it.
    pushPacket(q, 1);
    q.markSeek();
    q.reset();
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.hasMarker());
    EXPECT_EQ(q.iiPacketsPushed(), 0);
    EXPECT_EQ(q.iiPacketsPopped(), 0);
    pushPacket(q, 2);
    pushPacket(q, 3);
    q.dropAll();
    EXPECT_EQ(q.iiPacketsPopped(), 2);
    pushPacket(q, 4);
}

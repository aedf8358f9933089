// The WinMM queue contract, against every back end: the virtual device in manual and threaded
// mode, and ALSA's "null" device when it opens here.

#include <gtest/gtest.h>

#include <cstring>

#include "WaveTestRig.h"
#include "support/TestSupport.h"

using namespace mm;
using namespace wavetest;

namespace {

// Each test body runs once per Kind, on a Backend made in SetUp. A body's own Blocks die when the
// body returns, which is before TearDown drops the back end they were opened on.
class WaveContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        backend_ = std::make_unique<Backend>(GetParam());
        if (!backend_->ready()) NUV_SKIP("ALSA null device does not open here");
    }
    void TearDown() override { backend_.reset(); }
    Backend& b() { return *backend_; }
    std::unique_ptr<Backend> backend_;
};

// Keeps the order in which the events were recorded. With no matching event the result is empty
// and a loop over it checks nothing, so callers first wait for a count or compare with a full
// list.
std::vector<int> blockOrder(const std::vector<Event>& events, UINT msg) {
    std::vector<int> order;
    for (const auto& e : events)
        if (e.msg == msg) order.push_back(e.block);
    return order;
}

TEST_P(WaveContract, OutputBlocksCompleteInQueueOrderAndCanBeRequeuedFromTheCallback) {
    Blocks blocks(4, 256, 2);
    ASSERT_TRUE(blocks.openOut(pcm(44100, 2)));
    ASSERT_TRUE(blocks.prepareAndQueue());
    // Twelve completions from four blocks need at least eight re-queues from inside the callback,
    // so the wait also shows that the ring keeps going.
    ASSERT_TRUE(b().waitFor([&] { return blocks.count(WOM_DONE) >= 12; }));
    ASSERT_TRUE(blocks.resetUnprepareClose());
    const auto events = blocks.events();
    ASSERT_EQ(events.front().msg, WOM_OPEN);
    EXPECT_EQ(events.back().msg, WOM_CLOSE);
    // Blocks come back in the order they were queued. (On a running device the first block can
    // come back, and be queued again, before the test has queued the last one.)
    const auto order = blockOrder(events, WOM_DONE);
    const auto queued = blocks.queueOrder();
    // Guards the index below: queued[i] would read past the end if fewer blocks had been queued
    // than completed.
    ASSERT_GE(queued.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], queued[i]) << "at " << i;
    // The flags come from the events because the headers have been unprepared by now and no longer
    // show what the callback saw.
    for (const auto& e : events) {
        if (e.msg != WOM_DONE) continue;
        EXPECT_TRUE(e.flags & WHDR_DONE);
        EXPECT_FALSE(e.flags & WHDR_INQUEUE);
        EXPECT_TRUE(e.flags & WHDR_PREPARED);
    }
    EXPECT_EQ(blocks.lastRequeue.load(), MMSYSERR_NOERROR);
    EXPECT_EQ(blocks.nestedSeen.load(), 0);
}

TEST_P(WaveContract, InputBlocksFillInOrderWithFullByteCounts) {
    Blocks blocks(3, 128, 1);
    ASSERT_TRUE(blocks.openIn(pcm(44100, 1)));
    ASSERT_TRUE(blocks.prepareAndQueue());
    b().idle(20000);
    EXPECT_EQ(blocks.count(WIM_DATA), 0) << "no data before waveInStart";
    ASSERT_EQ(waveInStart(blocks.in), MMSYSERR_NOERROR);
    ASSERT_TRUE(b().waitFor([&] { return blocks.count(WIM_DATA) >= 9; }));
    ASSERT_TRUE(blocks.resetUnprepareClose());
    const auto events = blocks.events();
    const auto order = blockOrder(events, WIM_DATA);
    // All three blocks were queued before waveInStart, so the ring order is fixed, unlike on a
    // running output: completion 6, the seventh, is block 0 again.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i % 3)) << "at " << i;
    int full = 0;
    // 128 mono frames of two bytes make 256 bytes. Blocks handed back by the closing reset may
    // hold less, so full ones are counted instead of being required throughout.
    for (const auto& e : events)
        if (e.msg == WIM_DATA && e.bytes == 256) ++full;
    EXPECT_GE(full, 9);
    EXPECT_EQ(events.back().msg, WIM_CLOSE);
}

TEST_P(WaveContract, ResetReturnsEveryQueuedBlockBeforeItReturns) {
    Blocks out(3, 44100, 2);  // one second each: still queued when the reset comes
    // Left on, the callback would queue the blocks again during the reset, and neither the list of
    // three completions nor the flag check would hold.
    out.requeue = false;
    ASSERT_TRUE(out.openOut(pcm(44100, 2)));
    ASSERT_TRUE(out.prepareAndQueue());
    EXPECT_EQ(waveOutReset(out.out), MMSYSERR_NOERROR);
    // No wait stands between the reset and this check: the callbacks must have run by the time
    // waveOutReset returns, on the threaded device too.
    EXPECT_EQ(blockOrder(out.events(), WOM_DONE), (std::vector<int>{0, 1, 2}));
    // Masking with both bits and comparing with one checks two things at once: DONE is set and
    // INQUEUE is clear.
    for (auto& h : out.hdrs) EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutReset(out.out), MMSYSERR_NOERROR) << "a second reset is harmless";

    Blocks in(3, 512, 1);
    in.requeue = false;
    ASSERT_TRUE(in.openIn(pcm(44100, 1)));
    ASSERT_TRUE(in.prepareAndQueue());
    // Capture was never started, so the blocks come back in queue order with a byte count of zero.
    EXPECT_EQ(waveInReset(in.in), MMSYSERR_NOERROR);
    const auto events = in.events();
    EXPECT_EQ(blockOrder(events, WIM_DATA), (std::vector<int>{0, 1, 2}));
    for (const auto& e : events) {
        if (e.msg == WIM_DATA) {
            EXPECT_EQ(e.bytes, 0u);
        }
    }
}

TEST_P(WaveContract, CloseRefusesWhileBlocksAreQueuedAndNoCallbackComesAfterIt) {
    // 44100 frames at 48000 Hz last about 0.92 s, so both blocks are still queued when the close
    // is tried straight away.
    Blocks out(2, 44100, 2);
    ASSERT_TRUE(out.openOut(pcm(48000, 2)));
    ASSERT_TRUE(out.prepareAndQueue());
    // A refused close must leave the handle usable, since the later reset, unprepare and close go
    // through it.
    EXPECT_EQ(waveOutClose(out.out), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(out.out, &out.hdrs[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    HWAVEOUT h = out.out;
    ASSERT_TRUE(out.resetUnprepareClose());
    EXPECT_EQ(out.events().back().msg, WOM_CLOSE) << "CLOSE is delivered before close returns";
    b().idle(30000);
    EXPECT_EQ(out.afterClose.load(), 0);
    EXPECT_EQ(waveOutWrite(h, &out.hdrs[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
}

TEST_P(WaveContract, CloseFromInsideTheCallbackIsRefusedButResetWorks) {
    Blocks out(2, 256, 1);
    // The checks below reject both starting values, so a callback that never ran cannot pass for a
    // success: 0 is not HANDLEBUSY and 99 is not NOERROR.
    std::atomic<MMRESULT> closeResult{0}, resetResult{99};
    std::atomic<bool> tried{false};
    out.onBlock = [&](WAVEHDR*) {
        // The reset below hands back the other block, whose callback comes through here too; the
        // exchange lets only the first one make the calls.
        if (tried.exchange(true)) return;
        closeResult = waveOutClose(out.out);
        out.requeue = false;
        resetResult = waveOutReset(out.out);
    };
    ASSERT_TRUE(out.openOut(pcm(44100, 1)));
    ASSERT_TRUE(out.prepareAndQueue());
    ASSERT_TRUE(b().waitFor([&] { return out.count(WOM_DONE) >= 2; }));
    EXPECT_EQ(closeResult.load(), MMSYSERR_HANDLEBUSY);
    EXPECT_EQ(resetResult.load(), MMSYSERR_NOERROR);
    ASSERT_TRUE(out.resetUnprepareClose());
}

TEST_P(WaveContract, QueryOpenChecksTheFormat) {
    struct Case {
        const char* what;
        WAVEFORMATEX fmt;
        MMRESULT want;
    };
    std::vector<Case> cases = {
        {"44100 mono", pcm(44100, 1), MMSYSERR_NOERROR}, {"44100 stereo", pcm(44100, 2), MMSYSERR_NOERROR},
        {"48000 mono", pcm(48000, 1), MMSYSERR_NOERROR}, {"48000 stereo", pcm(48000, 2), MMSYSERR_NOERROR},
        {"96000", pcm(96000, 2), WAVERR_BADFORMAT},      {"22050", pcm(22050, 1), WAVERR_BADFORMAT},
        {"3 channels", pcm(44100, 3), WAVERR_BADFORMAT}};
    WAVEFORMATEX f = pcm(44100, 2);
    f.wBitsPerSample = 8;
    cases.push_back({"8 bits", f, WAVERR_BADFORMAT});
    // Rebuilding f before each change keeps a case to one altered field. For 16-bit stereo the
    // right values are a block align of 4 and 44100 * 4 = 176400 bytes per second.
    f = pcm(44100, 2);
    f.wFormatTag = 3;
    cases.push_back({"float tag", f, WAVERR_BADFORMAT});
    f = pcm(44100, 2);
    f.nBlockAlign = 2;
    cases.push_back({"block align", f, WAVERR_BADFORMAT});
    f = pcm(44100, 2);
    f.nAvgBytesPerSec = 1;
    cases.push_back({"bytes per second", f, WAVERR_BADFORMAT});
    for (const auto& c : cases) {
        HWAVEOUT ho = nullptr;
        HWAVEIN hi = nullptr;
        EXPECT_EQ(waveOutOpen(&ho, WAVE_MAPPER, &c.fmt, 0, 0, WAVE_FORMAT_QUERY), c.want) << c.what;
        EXPECT_EQ(waveInOpen(&hi, WAVE_MAPPER, &c.fmt, 0, 0, WAVE_FORMAT_QUERY), c.want) << c.what;
        // A query opens nothing, so the handle stays null even where the format is accepted.
        EXPECT_EQ(ho, nullptr);
    }
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, nullptr, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
    const WAVEFORMATEX ok = pcm(44100, 2);
    HWAVEOUT ho = nullptr;
    EXPECT_EQ(waveOutOpen(&ho, 7, &ok, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&ho, WAVE_MAPPER, &ok, 0, 0, CALLBACK_WINDOW), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(waveOutOpen(&ho, WAVE_MAPPER, &ok, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
}

TEST_P(WaveContract, HeaderRulesAreKept) {
    Blocks out(1, 64, 2);
    out.requeue = false;
    ASSERT_TRUE(out.openOut(pcm(44100, 2)));
    WAVEHDR& h = out.hdrs[0];
    EXPECT_EQ(waveOutWrite(out.out, &h, sizeof h), WAVERR_UNPREPARED);
    WAVEHDR empty{};
    empty.lpData = h.lpData;
    EXPECT_EQ(waveOutPrepareHeader(out.out, &empty, sizeof empty), MMSYSERR_INVALPARAM);
    // A copy with cleared flags keeps h untouched for the successful prepare further down.
    WAVEHDR odd = h;
    odd.dwFlags = 0;
    odd.dwBufferLength = 6;  // one and a half stereo frames
    EXPECT_EQ(waveOutPrepareHeader(out.out, &odd, sizeof odd), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(out.out, &h, sizeof h - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(nullptr, &h, sizeof h), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(waveOutPrepareHeader(out.out, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_TRUE(h.dwFlags & WHDR_PREPARED);
    ASSERT_EQ(waveOutReset(out.out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(reinterpret_cast<HWAVEIN>(out.out), &h, sizeof h), MMSYSERR_INVALHANDLE)
        << "an output handle is no input handle";
    ASSERT_TRUE(out.resetUnprepareClose());
    EXPECT_FALSE(out.hdrs[0].dwFlags & WHDR_PREPARED);
}

TEST_P(WaveContract, CapsReportTheSixteenBitFormats) {
    WAVEOUTCAPS oc;
    WAVEINCAPS ic;
    ASSERT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &oc, sizeof oc), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInGetDevCaps(WAVE_MAPPER, &ic, sizeof ic), MMSYSERR_NOERROR);
    // The same four combinations that the query test accepts: mono and stereo at 44100 and 48000
    // Hz.
    for (DWORD flag : {WAVE_FORMAT_4M16, WAVE_FORMAT_4S16, WAVE_FORMAT_48M16, WAVE_FORMAT_48S16}) {
        EXPECT_TRUE(oc.dwFormats & flag) << flag;
        EXPECT_TRUE(ic.dwFormats & flag) << flag;
    }
    EXPECT_GT(std::strlen(oc.szPname), 0u);
    EXPECT_EQ(waveOutGetDevCaps(3, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInGetDevCaps(WAVE_MAPPER, nullptr, sizeof ic), MMSYSERR_INVALPARAM);
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveContract, ::testing::Values(Kind::Manual, Kind::Threaded, Kind::AlsaNull),
                         [](const auto& testInfo) { return kindName(testInfo.param); });

// Wave and MIDI share the general MMSYSERR codes, but each side knows only its own WAVERR or
// MIDIERR codes, hence two expected results per code.
TEST(WaveErrorText, KnownCodesHaveTextsAndUnknownOnesAreRefused) {
    char text[MAXERRORLENGTH];
    struct Case {
        MMRESULT code;
        MMRESULT waveWant, midiWant;
    } cases[] = {{MMSYSERR_NOERROR, 0, 0},
                 {MMSYSERR_NOMEM, 0, 0},
                 {MMSYSERR_INVALHANDLE, 0, 0},
                 {WAVERR_BADFORMAT, 0, MMSYSERR_BADERRNUM},
                 {WAVERR_STILLPLAYING, 0, MMSYSERR_BADERRNUM},
                 {MIDIERR_NODEVICE, MMSYSERR_BADERRNUM, 0},
                 {1234, MMSYSERR_BADERRNUM, MMSYSERR_BADERRNUM}};
    for (const auto& c : cases) {
        // A refused code must leave an empty string. The planted character makes sure that the
        // function itself clears the buffer.
        text[0] = 'x';
        EXPECT_EQ(waveOutGetErrorText(c.code, text, sizeof text), c.waveWant) << c.code;
        EXPECT_EQ(c.waveWant == 0, std::strlen(text) > 0) << c.code;
        EXPECT_EQ(waveInGetErrorText(c.code, text, sizeof text), c.waveWant) << c.code;
        EXPECT_EQ(midiOutGetErrorText(c.code, text, sizeof text), c.midiWant) << c.code;
        EXPECT_EQ(midiInGetErrorText(c.code, text, sizeof text), c.midiWant) << c.code;
    }
    // Eight bytes take seven characters and the terminator, and a text cut short still counts as
    // success. A size of 0 has no room even for the terminator and is refused.
    char tiny[8];
    EXPECT_EQ(waveOutGetErrorText(WAVERR_STILLPLAYING, tiny, sizeof tiny), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(tiny), 7u);
    EXPECT_EQ(waveOutGetErrorText(WAVERR_STILLPLAYING, nullptr, 10), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetErrorText(WAVERR_STILLPLAYING, tiny, 0), MMSYSERR_INVALPARAM);
}

}  // namespace

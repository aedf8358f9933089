/*
 * Turns a settled schedule into stereo frames: a pass asks for the frames of given wave-out times,
 * and the window held in oSchedule decides whether the source is read, silence is given or the
 * next loop begins. The run path hands its loop changes to the frame-by-frame path, so both move
 * the window by the same arithmetic. Scheduling, seeking and note changes meet the pass at the
 * mixer's recursive lock. The tail forwards to an echo search that works from the times the
 * schedule settled.
 */
#include "audio/signals/SignalBase.h"

#include <atomic>
#include <mutex>

#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalHost.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

SignalBase::SignalBase(SignalMixer* mixer) : poSignalMixer(mixer) {
    // With both ends at never, dGetNext finds each earlier time before the loop start and answers
    // silence until a schedule is settled.
    oSchedule.iiWaveOutLoopStartFrameTime = oSchedule.iiWaveOutLoopEndFrameTime = Schedule::kNeverFrameTime;
    // Without a mixer, a ring or a positive rate, iDeviceSampleRate keeps its default of 44100.
    if (mixer && mixer->getWaveOutRing() && mixer->getWaveOutRing()->iSampleRate > 0)
        iDeviceSampleRate = mixer->getWaveOutRing()->iSampleRate;
    // The owner follows the mixer the signal is made on.
    if (mixer) mixer->adoptSignal(this);
    if (SignalHost* host = getSignalHost()) poWaveIo = host->getWaveIo();
}

// Withdrawal comes before the echo search is freed and the members go. The destructor is defined
// here because the header only forward-declares EchoOffsetSearch, and unique_ptr needs the
// complete type to delete it.
SignalBase::~SignalBase() {
    oLifetime.end();
    withdrawFromPlay();
    poEchoSearch.reset();
}

void SignalBase::withdrawFromPlay() {
    if (yWithdrawn) return;
    // Set before forgetSignal, so a nested call, or the base destructor after a derived one,
    // returns at once.
    yWithdrawn = true;
    if (poSignalMixer) poSignalMixer->forgetSignal(this);
}

// The caller must keep the returned lock in a named variable; a discarded result unlocks
// immediately.
std::unique_lock<std::recursive_mutex> SignalBase::lockMixer() const {
    if (!poSignalMixer) return std::unique_lock<std::recursive_mutex>();
    return std::unique_lock<std::recursive_mutex>(poSignalMixer->oSignalLock);
}

int64_t SignalBase::waveOutPlayedTotal() const {
    SamplesBuffer* ring = poSignalMixer ? poSignalMixer->getWaveOutRing() : nullptr;
    return ring ? ring->iiToProcessFrame.load(std::memory_order_acquire) : 0;
}

bool SignalBase::ySeekToAudioFrame(int) { return true; }

// False means late or refused; oSchedule.ySetAccepted tells the two apart. The note index goes
// back to 0 in both cases.
bool SignalBase::scheduleLocked(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    const bool r = oSchedule.ySettle(start, loops, sourceStart, framesToPlay, gap, maxFrames);
    iMidiNoteIndex = 0;
    return r;
}

bool SignalBase::schedule(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    // The result is ignored because this call only logs; ySettle repeats the same checks and does
    // the refusing.
    Schedule::logRefusal(framesToPlay, gap, loops, maxFrames);
    auto lock = lockMixer();
    return scheduleLocked(start, loops, sourceStart, framesToPlay, gap, maxFrames);
}

bool SignalBase::newPlayLocked(int frame) {
    // Restart goes first, so a derived restart that rewinds the source cannot undo the seek.
    restart();
    return ySeekToAudioFrame(frame);
}

void SignalBase::logSeekFailure(int frame) { cocos2d::log("Failed to seek to audio frame no: %i", frame); }

bool SignalBase::initForNewPlay(int frame) {
    bool sought;
    {
        auto lock = lockMixer();
        sought = newPlayLocked(frame);
    }
    if (!sought) logSeekFailure(frame);
    return sought;
}

// The loop window and iFramesRemaining are left alone; only settling a schedule sets those afresh.
void SignalBase::restartCounters() {
    iMidiNoteIndex = 0;
    iMidiNotesTotalFrames = 0;
    oSchedule.iLoopsDone = 0;
    oSchedule.iFramesPlayed = 0;
}

void SignalBase::restart() {
    auto lock = lockMixer();
    restartCounters();
}

float SignalBase::fGetNext(int64_t) { return 0.0f; }

// Example: start 1000, 100 frames, gap 20, 3 loops give the windows 1000-1100, 1120-1220 and
// 1240-1340, ends excluded. At 1100 the window moves on, the second turn finds 1100 before 1120
// and returns silence. With no gap, the second turn plays the new loop's first frame in the same
// call.
uint32_t SignalBase::dGetNext(int64_t t) {
    Schedule& s = oSchedule;
    for (int advances = 0;; ++advances) {
        if (t < s.iiWaveOutLoopStartFrameTime) return 0;
        if (t < s.iiWaveOutLoopEndFrameTime) {
            const uint32_t v = dGetNextAudioFrameFromMedia();
            s.iFramesPlayed += 1;
            return v;
        }
        if (s.iLoopsDone >= s.iLoops) return 0;
        if (advances == 1) {
            // A time that jumped more than one loop ahead: counted, not logged on this thread.
            ++iUnexpectedIterations;
            return 0;
        }
        const int64_t step = int64_t(s.iLoopFramesToPlay) + s.iGapFrames;
        s.iFramesRemaining = clampToInt32(int64_t(s.iFramesRemaining) - step);
        ySeekToAudioFrame(s.iSourceStartFrame);
        // The maximum counts gaps too: with a maximum of 150 in the example above, 30 frames
        // remain after the first step of 120, so the second window is 1120-1150.
        const int64_t m = s.iFramesRemaining < s.iLoopFramesToPlay ? s.iFramesRemaining : s.iLoopFramesToPlay;
        s.iiWaveOutLoopStartFrameTime += step;
        // Moving the old end by gap plus m gives new start plus m, because the window just
        // finished had its full length.
        s.iiWaveOutLoopEndFrameTime += s.iGapFrames + m;
        s.iiStartFrameTime += s.iGapFrames + m;
        s.iLoopsDone += 1;
    }
}

uint32_t SignalBase::dGetNextAudioFrameFromMedia() { return 0; }

void SignalBase::mixNext(int64_t t, int n, int32_t* acc) {
    for (int i = 0; i < n; ++i) {
        const uint32_t v = dGetNext(t + i);
        // Adding in 32 bits lets many signals overlap without wrapping; one sample is at most
        // 32768 in size.
        acc[2 * i] += frameLeft(v);
        acc[2 * i + 1] += frameRight(v);
    }
}

// Example: t 1000, n 512, one loop over 1100-1300. i jumps to 100, 200 frames are mixed from acc +
// 200, the loop change at 1300 adds silence, and the next turn returns.
void SignalBase::mixScheduled(int64_t t, int n, int32_t* acc) {
    Schedule& s = oSchedule;
    int i = 0;
    while (i < n) {
        const int64_t ft = t + i;
        if (ft < s.iiWaveOutLoopStartFrameTime) {
            // Silent until the loop starts; nothing changes meanwhile.
            const int64_t until = s.iiWaveOutLoopStartFrameTime - t;
            i = until >= n ? n : int(until);
            continue;
        }
        if (ft < s.iiWaveOutLoopEndFrameTime) {
            const int64_t left = s.iiWaveOutLoopEndFrameTime - ft;
            // Compared in 64 bits before narrowing, since an unlimited or distant loop end may not
            // fit an int.
            const int k = left >= n - i ? n - i : int(left);
            mixMediaNext(k, acc + 2 * i);
            s.iFramesPlayed += k;
            i += k;
            continue;
        }
        if (s.iLoopsDone >= s.iLoops) return;         // silent from here on
        // The qualified call bypasses any override, and it counts the frame in iFramesPlayed
        // itself if the new loop starts at once.
        const uint32_t v = SignalBase::dGetNext(ft);  // a loop change
        acc[2 * i] += frameLeft(v);
        acc[2 * i + 1] += frameRight(v);
        ++i;
    }
}

// Leaves iFramesPlayed alone; mixScheduled adds the whole run afterwards.
void SignalBase::mixMediaNext(int n, int32_t* acc) {
    for (int i = 0; i < n; ++i) {
        const uint32_t v = dGetNextAudioFrameFromMedia();
        acc[2 * i] += frameLeft(v);
        acc[2 * i + 1] += frameRight(v);
    }
}

int64_t SignalBase::setWaveOutStartFrameFromWaveInFrameTime(int64_t t) {
    auto lock = lockMixer();
    int64_t r;
    // Here 0, 1 and negative times all mean the played total, including -1, which ySettle reads as
    // never.
    if (t <= 1) {
        r = waveOutPlayedTotal();
    } else {
        SignalHost* host = getSignalHost();
        r = host ? host->iiConvertWaveInToWaveOutFrameTime(t) : t;
    }
    oSchedule.iiWaveOutLoopStartFrameTime = r;
    oSchedule.iLoopsDone = 0;
    restart();
    return r;
}

void SignalBase::setLoopFramesToPlay(int frames) {
    if (frames < 0) {
        logMessage(2, "setLoopFramesToPlay: negative frames %i refused", frames);
        return;
    }
    auto lock = lockMixer();
    // The current window keeps its end; the new length counts from the next loop change. A 0 is
    // stored as it is, not turned into unlimited as in ySettle.
    oSchedule.iLoopFramesToPlay = frames;
}

int SignalBase::getLoopFramesToPlay() { return oSchedule.iLoopFramesToPlay; }

void SignalBase::appendMidiNote(float note, int frames, int16_t velocity) {
    if (frames < 0) {
        logMessage(2, "appendMidiNote: negative frames %i refused", frames);
        return;
    }
    if (!(note == note)) note = 0.0f;  // not a number: a rest
    // The main thread is the notes' one writer, so it may read them without the lock. A longer
    // sequence is made beside the old one and swapped in under the lock; the old one goes after.
    std::vector<MidiNoteRec> grown;
    // Capacity grows from 0 to 16, then to 48. Reserving before the copy leaves room for the new
    // note, so push_back does not allocate while the lock is held.
    if (vMidiNotes.size() == vMidiNotes.capacity()) {
        grown.reserve(vMidiNotes.size() * 2 + 16);
        grown = vMidiNotes;
    }
    // Declared after grown, so it is destroyed first: the old storage is freed once the lock is
    // released.
    auto lock = lockMixer();
    if (grown.capacity() > vMidiNotes.capacity()) vMidiNotes.swap(grown);
    vMidiNotes.push_back(MidiNoteRec{note, frames, velocity});
    iMidiNotesTotalFrames = clampToInt32(int64_t(iMidiNotesTotalFrames) + frames);
}

void SignalBase::setAmplitude(float amplitude) {
    auto lock = lockMixer();
    fAmplitude = amplitude;
    // fGain is computed only here in this class, so a changed ffNormalisationFactor takes effect
    // at the next setAmplitude.
    fGain = float(double(fAmplitude) * ffNormalisationFactor);
}

void SignalBase::setChannelMode(int mode) {
    if (mode != eLeftChannelOnly && mode != eRightChannelOnly && mode != eBothChannels) {
        logMessage(2, "setChannelMode: illegal channel mode %i refused", mode);
        return;
    }
    auto lock = lockMixer();  // the pass reads it
    eChannelMode = ChannelMode(mode);
}

int64_t SignalBase::getStartFrameTime() const {
    auto lock = lockMixer();
    return oSchedule.iiStartFrameTime;
}

int SignalBase::iGetFramesPlayed() const {
    auto lock = lockMixer();
    return oSchedule.iFramesPlayed;
}

int64_t SignalBase::getWaveOutLoopStartFrameTime() const {
    int64_t start;
    {
        auto lock = lockMixer();
        start = oSchedule.iiWaveOutLoopStartFrameTime;
    }
    cocos2d::log("oSchedule.iiWaveOutLoopStartFrameTime = %llx", static_cast<unsigned long long>(start));
    return start;
}

// Negative before the loop starts: a played total of 1000 and a start of 1500 give -500. A start
// of 0 answers 0.
int64_t SignalBase::iiFramesEllapsed() const {
    int64_t start;
    {
        auto lock = lockMixer();
        start = oSchedule.iiWaveOutLoopStartFrameTime;
    }
    if (start == 0) return 0;
    return waveOutPlayedTotal() - start;
}

void SignalBase::initForGetNext() {
    auto lock = lockMixer();
    oSampleRateConverter.iSourceFrame = 0;
    oSampleRateConverter.iSourceEnd = 0;
    oSampleRateConverter.iDestFrame = 0;
}

void SignalBase::startUseOfMidiNotes() {
    auto lock = lockMixer();
    iMidiNoteIndex = 0;
}

// ---- Echo-offset search ------------------------------------------------------------------

EchoOffsetSearch& SignalBase::echoSearch() {
    // Even a plain query creates the search, so the forwarding methods need no null check.
    if (!poEchoSearch) poEchoSearch.reset(new EchoOffsetSearch());
    return *poEchoSearch;
}

int SignalBase::initEchoOffsetSearch(int window, int startOffset, int minLag, int maxLag) {
    WaveIo* io = poWaveIo;
    SamplesBuffer* out = io && io->poWaveOutDevice ? io->poWaveOutDevice->poRing.get() : nullptr;
    SamplesBuffer* in = io && io->poWaveInDevice ? io->poWaveInDevice->poRing.get() : nullptr;
    // iiWaveOutStartFrameTime is the first loop's start, which loop changes do not move. It reads
    // never until a schedule is settled, so schedule first.
    return echoSearch().initEchoOffsetSearch(out, in, oSchedule.iiWaveOutStartFrameTime, window, startOffset, minLag,
                                             maxLag);
}
int SignalBase::setEchoOffsetSearchSummingWindowFrames(int frames) {
    echoSearch().setEchoOffsetSearchSummingWindowFrames(frames);
    return echoSearch().iSummingWindowFrames;
}
bool SignalBase::yEnoughWaveInSignalForSearches(int) {
    // The reference is copied from the wave-out ring's record of what played, once the ring has
    // published all of it.
    return echoSearch().yEnoughWaveInSignalForSearches(oSchedule.iiScheduledStartFrameTime);
}
void SignalBase::searchForEchoOffsetInNewThread(int windowIndex) {
    echoSearch().searchForEchoOffsetInNewThread(windowIndex);
}
int SignalBase::iDoEchoOffsetSearch() { return echoSearch().iDoEchoOffsetSearch(); }
bool SignalBase::echoOffsetSearchFinished() { return echoSearch().echoOffsetSearchFinished(); }
int SignalBase::getComputedEchoOffset() { return echoSearch().getComputedEchoOffset(); }
void SignalBase::setAddSubtractSaturation(bool on) { echoSearch().setAddSubtractSaturation(on); }
void SignalBase::setDebugDiffSumRtns(bool on) { echoSearch().setDebugDiffSumRtns(on); }
const float* SignalBase::getEchoOffsetSearchResultsDiffSquaredsPtr() {
    return echoSearch().getEchoOffsetSearchResultsDiffSquaredsPtr();
}
const float* SignalBase::getEchoOffsetSearchResultsSumSquaredsPtr() {
    return echoSearch().getEchoOffsetSearchResultsSumSquaredsPtr();
}

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/signals/SampleRateConverter.h"
#include "audio/signals/Schedule.h"
#include "engine/Lifetime.h"

class SignalMixer;
class EchoOffsetSearch;
class WaveIo;

// One note of a signal's note sequence: MIDI note (fractions allowed; 0 or less is a rest),
// frames it lasts, velocity (volume = velocity / 127; negative keeps the current volume).
struct MidiNoteRec {
    float fNote = 0.0f;
    int32_t iFrames = 0;
    int16_t iVelocity = -1;
};

enum ChannelMode : int { eLeftChannelOnly = 1, eRightChannelOnly = 2, eBothChannels = 3 };

class SignalBase;

// Follows one signal without owning it: get() gives the signal while it exists and null once
// its destruction begins, whoever deletes it (the registry, the mixer's hand-back or an owner
// of its own), so a holder never reaches a deleted signal, nor another signal made later at
// its address.
using SignalHandle = WeakRef<SignalBase>;

// The common base of everything the mixer plays. The mixer asks dGetNext for one packed stereo
// frame (left in the low 16 bits, right in the high 16 bits) per wave-out frame time; the
// schedule decides whether the source (dGetNextAudioFrameFromMedia) sounds at that time.
//
// Threads: dGetNext and dGetNextAudioFrameFromMedia run on the thread of whichever pass plays the
// signal, the mix pass or, for the capture path's test input, the processing pass; each holds the
// mixer's lock meanwhile, so one thread at a time advances the signal. Every other operation runs
// on the main thread; those that change what a pass reads, or read what a pass writes, take the
// mixer's lock (a recursive mutex, so they may also be called from inside a pass, as a loop
// change seeks), and log only once they have released it.
//
// Ownership: a signal belongs to the mixer it was made on (its registry), which plays it in the
// mix or as the test input, and only that one. Signals are deleted only on the main thread: by
// the mixer (its deletion queue, deleteSignalNow, a clear, its own end), which takes the signal
// out of every place that plays it first, or by a plain delete of whoever made it. Every signal
// class begins its destructor with endLifetime() (its handles read null from then on) and then
// withdrawFromPlay(), so that no pass reads the object while its parts are torn down.
class SignalBase {
public:
    explicit SignalBase(SignalMixer* mixer);
    virtual ~SignalBase();
    SignalBase(const SignalBase&) = delete;
    SignalBase& operator=(const SignalBase&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual bool ySeekToAudioFrame(int frame);
    virtual bool schedule(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                          int maxFrames);
    virtual bool initForNewPlay(int frame);
    virtual void restart();
    virtual float fGetNext(int64_t frameTime);
    virtual uint32_t dGetNext(int64_t frameTime);
    virtual uint32_t dGetNextAudioFrameFromMedia();
    virtual int64_t setWaveOutStartFrameFromWaveInFrameTime(int64_t frameTime);
    virtual void setLoopFramesToPlay(int frames);
    virtual int getLoopFramesToPlay();
    virtual void appendMidiNote(float note, int frames, int16_t velocity);
    // Adds the frames of the frame times [frameTime, frameTime + frames) to acc (left and right
    // interleaved, 32-bit): exactly the frames dGetNext gives for those times asked in order,
    // with the same effects. The default asks dGetNext frame by frame; signals that keep the
    // base's dGetNext answer by runs (mixScheduled).
    virtual void mixNext(int64_t frameTime, int frames, int32_t* acc);
    // What a read of this signal advances: the signal itself unless it shares its read position
    // with others (sample-buffer signals playing one buffer). The mixer asks signals for runs of
    // frames only when no two of them share it, so the mix never depends on the order of reads.
    virtual const void* readState() const { return this; }

    // Ends when the signal's destruction begins, before any part of it is torn down (handles and
    // Lua handles read it).
    const Lifetime& lifetime() const { return oLifetime; }
    // The signal leaves the mix, the test input, the mixer's queues and its registry; once it
    // returns no pass reads the signal. The first step of every signal class's destructor (only
    // the first call does anything). Main thread.
    void withdrawFromPlay();

    // ---- Non-virtual operations ----
    bool init() { return true; }
    float getAmplitude() const { return fAmplitude; }
    void setAmplitude(float amplitude);
    // Accepts eLeftChannelOnly, eRightChannelOnly and eBothChannels; any other value is
    // refused with a log line and the mode is kept.
    void setChannelMode(int mode);
    // Read under the mixer's lock: the pass that plays the signal moves them.
    int64_t getStartFrameTime() const;
    int64_t getWaveOutLoopStartFrameTime() const;
    int iGetFramesPlayed() const;
    int64_t iiFramesEllapsed() const;
    void initForGetNext();
    void startUseOfMidiNotes();
    void seekForward(int64_t, int) {}

    // Echo-offset search (EchoOffsetSearch, one per signal, made on first use).
    int initEchoOffsetSearch(int windowFrames, int startOffsetFrames, int minLagFrames, int maxLagFrames);
    int setEchoOffsetSearchSummingWindowFrames(int frames);
    bool yEnoughWaveInSignalForSearches(int unused);
    void searchForEchoOffsetInNewThread(int windowIndex);
    int iDoEchoOffsetSearch();
    bool echoOffsetSearchFinished();
    int getComputedEchoOffset();
    void setAddSubtractSaturation(bool on);
    void setDebugDiffSumRtns(bool on);
    const float* getEchoOffsetSearchResultsDiffSquaredsPtr();
    const float* getEchoOffsetSearchResultsSumSquaredsPtr();
    EchoOffsetSearch& echoSearch();

    // The mixer's lock (recursive), or an empty lock when the signal has no mixer.
    std::unique_lock<std::recursive_mutex> lockMixer() const;
    // The wave-out ring's played total, 0 without a ring.
    int64_t waveOutPlayedTotal() const;

    SignalMixer* poSignalMixer = nullptr;
    float fAmplitude = 1.0f;
    float fGain = 1.0f;
    double ffNormalisationFactor = 1.0;
    bool yNoteIsRest = false;
    ChannelMode eChannelMode = eBothChannels;
    WaveIo* poWaveIo = nullptr;
    std::unique_ptr<EchoOffsetSearch> poEchoSearch;
    bool yIsClone = false;
    Schedule oSchedule;
    SampleRateConverter oSampleRateConverter;
    int32_t iDeviceSampleRate = 44100;
    std::vector<MidiNoteRec> vMidiNotes;
    int32_t iMidiNoteIndex = 0;
    int32_t iMidiNotesTotalFrames = 0;
    std::string sName = "R";
    // Loop changes that needed more than one advance in one call (counted, never logged on the
    // mixing thread).
    int32_t iUnexpectedIterations = 0;

private:
    Lifetime oLifetime;
    bool yWithdrawn = false;

protected:
    // The first statement of the destructor of every class derived from SignalBase: the most
    // derived one runs first, so the signal reads as gone from then on, while its parts still
    // exist (the base's own destructor ends it too, for signals of SignalBase alone).
    void endLifetime() { oLifetime.end(); }
    // The run form of SignalBase::dGetNext: silence before the loop and after the last one, the
    // loop's frames by mixMediaNext, each loop change the way dGetNext takes it.
    void mixScheduled(int64_t frameTime, int frames, int32_t* acc);
    // Adds the source's next frames to acc, as that many dGetNextAudioFrameFromMedia would.
    virtual void mixMediaNext(int frames, int32_t* acc);
    // The schedule's settling without taking the lock (the caller holds it). The caller has
    // logged a refusal of the values before it took the lock (Schedule::logRefusal).
    bool scheduleLocked(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                        int maxFrames);
    // The restart and seek of initForNewPlay with the lock held; false when the seek failed (the
    // caller logs it, logSeekFailure, once it has released the lock).
    bool newPlayLocked(int frame);
    static void logSeekFailure(int frame);
    // The base restart's counters.
    void restartCounters();
};

// Packs a left and a right sample into one frame.
inline uint32_t packFrame(int16_t left, int16_t right) {
    return uint32_t(uint16_t(left)) | (uint32_t(uint16_t(right)) << 16);
}
inline int16_t frameLeft(uint32_t v) { return int16_t(uint16_t(v & 0xFFFFu)); }
inline int16_t frameRight(uint32_t v) { return int16_t(uint16_t(v >> 16)); }
// A product in sample units truncated toward zero and saturated to 16 bits.
inline int16_t saturateToSample(float v) {
    if (!(v == v)) return 0;
    return v >= 32767.0f ? int16_t(32767) : v <= -32768.0f ? int16_t(-32768) : int16_t(v);
}

/*
 * Finds how far the microphone lags behind the played sound by correlating one window of played
 * audio with the microphone at every lag in a range. The calls follow an order:
 * initEchoOffsetSearch checks and stores the geometry, yEnoughWaveInSignalForSearches is polled
 * until it has copied the reference, then a search runs on the caller's thread or on a detached
 * one. Both kinds of search take their input through prepareJob and publish through runSearch into
 * the shared state, which the getters read. A found offset finally becomes a stored output
 * latency.
 */
#include "audio/analysis/EchoOffsetSearch.h"

#include <pthread.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <thread>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"
#include "shell/base/CcGlobalPostedMessages.h"

// Filled by runSearch and not changed once published: readers get it as a shared_ptr to const, so
// pointers into the arrays stay good while a later search publishes a new object.
struct EchoOffsetSearch::Results {
    std::vector<float> diffSquareds;
    std::vector<float> sumSquareds;
    int diffIndex = -1;
    int sumIndex = -1;
    float diffValue = FLT_MAX;
    float sumValue = FLT_MAX;
    double confidence = 0.0;
};

// Owned jointly by the search object and the running thread, so the thread can still publish after
// the object is gone. The mutex guards only the results pointer; the other fields are atomics.
struct EchoOffsetSearch::Shared {
    std::atomic<int> computedEchoOffset{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> running{false};
    // Counts completed searches only; a request that fails in prepareJob does not raise it.
    std::atomic<int> searchCount{0};
    std::mutex resultsMutex;
    std::shared_ptr<const Results> results;
};

// Everything one search reads, copied when it starts.
struct EchoOffsetSearch::Job {
    std::vector<int16_t> reference;  // W frames
    std::vector<int16_t> mic;        // W + lag count frames
    int window = 0;
    int lagCount = 0;
    int minLag = 0;
    LagCorrelationMethod method = LagCorrelationMethod::Automatic;
};

namespace {
// Process-wide slot for threaded searches; iDoEchoOffsetSearch neither takes nor checks it.
std::atomic<int> gSearchesRunning{0};

// Copies count left samples of ring from frame on, wrapping at the ring's end.
void copyLeft(const SamplesBuffer& ring, int64_t frame, int64_t count, int16_t* dst);

// copyLeft of the frame times [frame, frame + count) of a device ring, of which only the frames
// its writers have published are read: the others are copied as silence. The read is published
// to the ring's writers.
void copyPublishedLeft(const SamplesBuffer& ring, int64_t frame, int64_t count, int16_t* dst) {
    const ReadableFrames readable = ring.readableFrames();
    // Without a live writer there is no published range to clip to, so the whole span is copied.
    if (!readable.live) {
        copyLeft(ring, frame, count, dst);
        return;
    }
    int64_t from = frame, to = frame + count;
    readable.clip(from, to);
    // Silence goes in first and the published part is laid over it at its own offset. With frame
    // 1000, count 500 and frames published up to 1300, 300 frames are copied and the last 200 stay
    // zero.
    std::fill(dst, dst + count, int16_t(0));
    if (to > from) copyLeft(ring, from, to - from, dst + (from - frame));
    ring.publishViewedFrame(readable.end);
}

void copyLeft(const SamplesBuffer& ring, int64_t frame, int64_t count, int16_t* dst) {
    const int64_t frames = ring.iSampleFrames;
    const int channels = ring.iChannels;
    const int16_t* src = ring.samplesStart();
    // The remainder keeps the sign of the dividend, so a negative frame time needs one ring length
    // added: in a ring of 65536, frame -100 becomes 65436. The ring must not be empty.
    frame %= frames;
    if (frame < 0) frame += frames;
    while (count > 0) {
        const int64_t run = std::min(count, frames - frame);
        const int16_t* p = src + frame * channels;
        if (channels == 1) {
            std::copy(p, p + run, dst);
        } else {
            // Interleaved frames: stepping by the channel count takes the first sample of each.
            for (int64_t i = 0; i < run; ++i) dst[i] = p[i * channels];
        }
        dst += run;
        count -= run;
        frame = 0;
    }
}

// The search proper, on copies only. Publishes the result into shared.
int runSearch(const EchoOffsetSearch::Job& job, EchoOffsetSearch::Shared& shared) {
    auto results = std::make_shared<EchoOffsetSearch::Results>();
    const int w = job.window;
    const int lags = job.lagCount > 0 ? job.lagCount : 0;
    results->diffSquareds.assign(size_t(lags), 0.0f);
    results->sumSquareds.assign(size_t(lags), 0.0f);
    const int16_t* ref = job.reference.data();
    const int16_t* mic = job.mic.data();
    // The cross product at every lag (exact integers, by FFT or directly); the microphone
    // window's energy moves along with the lag as an exact running sum.
    std::vector<int64_t> dots(static_cast<size_t>(lags));
    correlateAtEveryLag(ref, w, mic, lags, dots.data(), job.method);
    int64_t micWindowEnergy = lags > 0 ? iiDotProductInt16(mic, mic, w) : 0;
    const double refEnergy = double(iiDotProductInt16(ref, ref, w));
    float bestPositive = 0.0f, bestNegative = FLT_MAX;
    int positiveIndex = -1, negativeIndex = -1;
    double positiveMicEnergy = 0.0, negativeMicEnergy = 0.0;
    float* diffs = results->diffSquareds.data();
    float* sums = results->sumSquareds.data();
    for (int i = 0; i < lags; ++i) {
        const int64_t dot = dots[size_t(i)];
        const double micEnergy = double(micWindowEnergy);
        // Slides the energy window from [i, i + w) to [i + 1, i + w + 1). The last lag reads mic[w
        // + lags - 1], which is why the job holds w + lagCount microphone frames. Each product is
        // at most 2^30, so the difference fits 32 bits.
        micWindowEnergy += int32_t(mic[i + w]) * int32_t(mic[i + w]) - int32_t(mic[i]) * int32_t(mic[i]);
        const float score = float(dot);
        // Strict comparisons let the earliest lag win a tie. With silence every product is 0, so
        // the first lag lands on the negative side and is chosen, with confidence 0.
        if (score > bestPositive) {
            bestPositive = score;
            positiveIndex = i;
            positiveMicEnergy = micEnergy;
        } else if (score < bestNegative) {
            bestNegative = score;
            negativeIndex = i;
            negativeMicEnergy = micEnergy;
        }
        // Expands the squared difference so that no second pass over the samples is needed. For
        // ref {3, 1} and mic {2, 1} the energies are 10 and 5 and the product is 7: diff is 10 + 5
        // - 14 = 1 and sum is 10 + 5 + 14 = 29.
        const float diff = float(refEnergy + micEnergy - 2.0 * double(dot));
        const float sum = float(refEnergy + micEnergy + 2.0 * double(dot));
        diffs[i] = diff;
        sums[i] = sum;
        // These minima are reported beside the offset but do not choose it: they also depend on
        // the microphone energy at each lag, so they can fall on another lag than the strongest
        // product.
        if (diff < results->diffValue) {
            results->diffValue = diff;
            results->diffIndex = i;
        }
        if (sum < results->sumValue) {
            results->sumValue = sum;
            results->sumIndex = i;
        }
    }
    // Compares magnitudes, so an echo with inverted polarity can win: 5e9 against -8e9 picks the
    // negative lag.
    const bool positive = bestPositive > -bestNegative;
    const int chosen = positive ? positiveIndex : negativeIndex;
    const double chosenScore = positive ? double(bestPositive) : double(bestNegative);
    const double chosenEnergy = positive ? positiveMicEnergy : negativeMicEnergy;
    // Dividing by the root of both energies removes loudness from the score: product 7 with
    // energies 10 and 5 gives about 0.99. The energy tests avoid a division by zero and leave 0
    // for silence.
    if (chosen >= 0 && refEnergy > 0.0 && chosenEnergy > 0.0)
        results->confidence = std::fabs(chosenScore) / std::sqrt(refEnergy * chosenEnergy);
    // Turns the array index back into a lag: index 6096 with minLag -4096 is an offset of 2000
    // frames.
    const int offset = job.minLag + chosen;
    {
        std::lock_guard<std::mutex> lock(shared.resultsMutex);
        shared.results = results;
    }
    // Relaxed order is enough for the offset and the count because the release store of finished
    // comes after them; keep that store last.
    shared.computedEchoOffset.store(offset, std::memory_order_relaxed);
    shared.searchCount.fetch_add(1, std::memory_order_relaxed);
    shared.finished.store(true, std::memory_order_release);
    return offset;
}
}  // namespace

EchoOffsetSearch::EchoOffsetSearch() : poShared(std::make_shared<Shared>()) {}

// A running search keeps its copies and the shared results alive by itself.
EchoOffsetSearch::~EchoOffsetSearch() = default;

int EchoOffsetSearch::searchesRunning() { return gSearchesRunning.load(std::memory_order_acquire); }

// All checks come before the first member is written, so a refused call leaves the earlier set-up
// usable.
int EchoOffsetSearch::initEchoOffsetSearch(SamplesBuffer* waveOut, SamplesBuffer* waveIn, int64_t loopStart, int window,
                                           int startOffset, int minLag, int maxLag) {
    if (!waveOut || !waveIn || !waveOut->yInitialised || !waveIn->yInitialised || waveOut->iSampleFrames <= 0) {
        cocos2d::log("initEchoOffsetSearch: the wave devices' rings are missing");
        return -1;
    }
    if (waveIn->yStereo || waveOut->iSampleFrames != waveIn->iSampleFrames) {
        cocos2d::log("initEchoOffsetSearch: needs a mono input ring as long as the output ring");
        return -1;
    }
    const int64_t frames = waveOut->iSampleFrames;
    // The sums are 64-bit so that extreme arguments cannot overflow before the range check. The
    // window is rounded up to a multiple of 8: 1001 becomes 1008, 15360 stays.
    const int64_t w = (int64_t(window) + 7) & ~int64_t(7);
    const int64_t lagCount = int64_t(maxLag) - minLag;
    // With the default arguments this is 3 * 15360 + 256 + 8192 = 54528 frames, so shorter rings
    // are refused.
    const int64_t referenceFrames = 3 * int64_t(window) + startOffset + maxLag;
    if (window < 8 || startOffset < 0 || lagCount < 0 || referenceFrames < w || referenceFrames > frames ||
        w + lagCount > frames || minLag <= -frames || maxLag >= frames) {
        cocos2d::log("initEchoOffsetSearch: window %i, start %i and lags %i to %i do not fit rings of %i frames",
                     window, startOffset, minLag, maxLag, int(frames));
        return -1;
    }
    iSummingWindowFrames = int(w);
    iSearchStartOffsetFrames = startOffset;
    oWaveOutSamples = WeakRef<SamplesBuffer>(waveOut);
    oWaveInSamples = WeakRef<SamplesBuffer>(waveIn);
    int64_t l = loopStart % frames;
    if (l < 0) l += frames;
    // In a ring of 65536, loopStart 131000 gives l = 65464 and start = 65720, hence frame time
    // 131256 and, once wrapped, index 184.
    int64_t start = (l + startOffset + 7) & ~int64_t(7);
    // The frame time of that place: the rings are read by frame time where their writers publish.
    iiReferenceStartFrameTime = loopStart - l + start;
    // The index is wrapped only after the frame time has been derived from it; wrapping earlier
    // would put the frame time one ring length too low.
    if (start >= frames) start -= frames;
    iReferenceStartFrame = int(start);
    iMinLagFrames = minLag;
    iLagCount = int(lagCount);
    iReferenceFrames = int(referenceFrames);
    // Replaces the previous reference, so a pointer obtained earlier from referenceRing() is no
    // longer valid. The copy of the played audio is made later, by yEnoughWaveInSignalForSearches.
    poReferenceSamples.reset(new SamplesBuffer(iReferenceFrames, false, waveOut->iSampleRate, 0));
    poReferenceSamples->clear();
    return iReferenceStartFrame;
}

void EchoOffsetSearch::setEchoOffsetSearchSummingWindowFrames(int frames) {
    int64_t w = (int64_t(frames) + 7) & ~int64_t(7);
    const SamplesBuffer* in = oWaveInSamples.get();
    // Zero and negative requests round to 0 or less and are refused, while 1 becomes 8. Before
    // set-up only this minimum can be checked; prepareJob tests the fit again.
    if (w < 8 || (poReferenceSamples && (w > iReferenceFrames || (in && w + iLagCount > in->iSampleFrames)))) {
        cocos2d::log("Echo-offset summing window of %i frames refused", frames);
        return;
    }
    iSummingWindowFrames = int(w);
}

// Meant to be polled: it returns false without side effects until both rings have advanced far
// enough, and each call that returns true copies the reference afresh.
bool EchoOffsetSearch::yEnoughWaveInSignalForSearches(int64_t scheduledStart) {
    const SamplesBuffer* out = oWaveOutSamples.get();
    const SamplesBuffer* in = oWaveInSamples.get();
    if (!poReferenceSamples || !out || !in) return false;
    // A scheduled start of 10000 with a reference of 54528 frames waits for microphone frame
    // 64528.
    const int64_t needed = scheduledStart + iReferenceFrames;
    if (in->iiFreeFrameLive.load(std::memory_order_acquire) < needed) return false;
    // The reference is taken once the wave-out ring has published all of it (played and
    // recorded), not while the mixer may still write part of it.
    const ReadableFrames played = out->readableFrames();
    if (played.live && iiReferenceStartFrameTime + iReferenceFrames > played.end) return false;
    copyPublishedLeft(*out, iiReferenceStartFrameTime, iReferenceFrames, poReferenceSamples->samplesStart());
    poReferenceSamples->copyPostGuard();
    return true;
}

// Runs on the thread that requests the search, so the device rings are read before any worker
// exists and the job is self-contained afterwards.
bool EchoOffsetSearch::prepareJob(Job& job, int windowIndex) {
    const SamplesBuffer* out = oWaveOutSamples.get();
    const SamplesBuffer* in = oWaveInSamples.get();
    if (!poReferenceSamples || !in || !out) {
        cocos2d::log("Echo-offset search without a set-up search or without the device rings");
        return false;
    }
    const int w = iSummingWindowFrames;
    // Windows lie end to end in the reference: index 2 with 15360 frames starts at frame 30720.
    // The product is 64-bit so that a large index fails the range test instead of overflowing.
    const int64_t a64 = int64_t(w) * windowIndex;
    if (windowIndex < 0 || a64 >= iReferenceFrames || w > iReferenceFrames ||
        int64_t(w) + iLagCount > in->iSampleFrames) {
        cocos2d::log("Echo-offset search window %i of %i frames lies outside the reference of %i frames", windowIndex,
                     w, iReferenceFrames);
        return false;
    }
    const int a = int(a64);
    job.window = w;
    job.lagCount = iLagCount;
    job.minLag = iMinLagFrames;
    job.method = eCorrelationMethod;
    job.reference.resize(size_t(w));
    copyLeft(*poReferenceSamples, a, w, job.reference.data());
    job.mic.resize(size_t(w) + size_t(iLagCount));
    // The microphone span at the same frame times as the reference window, shifted by the lags.
    copyPublishedLeft(*in, iiReferenceStartFrameTime + a + iMinLagFrames, int64_t(job.mic.size()), job.mic.data());
    return true;
}

// Uses the window index of the latest threaded request, or 0. Success updates the same shared
// results as a threaded search; failure leaves them untouched.
int EchoOffsetSearch::iDoEchoOffsetSearch() {
    Job job;
    if (!prepareJob(job, iSearchWindowIndex)) return kNoEchoOffset;
    return runSearch(job, *poShared);
}

void EchoOffsetSearch::searchForEchoOffsetInNewThread(int windowIndex) {
    // Incrementing first and testing the returned value makes the claim atomic: of two
    // simultaneous requests, only one can see 1. Each path that does not start a thread must give
    // its increment back.
    const int count = gSearchesRunning.fetch_add(1, std::memory_order_acq_rel) + 1;
    iSearchWindowIndex = windowIndex;
    // A refused request leaves the flags and results alone, so they still describe the earlier
    // search, but the window index has already changed.
    if (count > 1) {
        CcGlobal::postMessage(eIllegalConcurrentEoSearches, count);
        gSearchesRunning.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    std::shared_ptr<Shared> shared = poShared;
    // Cleared before the work starts, or a poll could take the previous search's flag for this
    // one's.
    shared->finished.store(false, std::memory_order_release);
    auto job = std::make_shared<Job>();
    if (!prepareJob(*job, windowIndex)) {
        // Nothing to search: the script's poll still ends, with the failure value.
        shared->computedEchoOffset.store(kNoEchoOffset, std::memory_order_relaxed);
        shared->finished.store(true, std::memory_order_release);
        gSearchesRunning.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    // Set before the thread exists; set afterwards, it could overwrite the false stored by a
    // search that had already ended.
    shared->running.store(true, std::memory_order_release);
    try {
        // The lambda captures the two shared pointers and not this, which is what lets a detached
        // thread outlive the object.
        std::thread([shared, job]() {
            pthread_setname_np(pthread_self(), "nuv-eo-search");
            runSearch(*job, *shared);
            // runSearch has already set finished, so a reader can briefly see finished and running
            // both true. The process-wide slot is freed last.
            shared->running.store(false, std::memory_order_release);
            gSearchesRunning.fetch_sub(1, std::memory_order_acq_rel);
        }).detach();
    } catch (...) {
        // The std::thread constructor throws when no thread can be created. Everything claimed
        // above is undone here, otherwise the slot would stay taken and pollers would wait
        // forever.
        cocos2d::log("Echo-offset search thread could not be started");
        shared->running.store(false, std::memory_order_release);
        shared->computedEchoOffset.store(kNoEchoOffset, std::memory_order_relaxed);
        shared->finished.store(true, std::memory_order_release);
        gSearchesRunning.fetch_sub(1, std::memory_order_acq_rel);
    }
}

bool EchoOffsetSearch::echoOffsetSearchFinished() const { return poShared->finished.load(std::memory_order_acquire); }

int EchoOffsetSearch::getComputedEchoOffset() const {
    // A reader that saw the finished flag (acquire) sees the result written before it.
    poShared->finished.load(std::memory_order_acquire);
    return poShared->computedEchoOffset.load(std::memory_order_relaxed);
}

bool EchoOffsetSearch::searchRunning() const { return poShared->running.load(std::memory_order_acquire); }

int EchoOffsetSearch::getEchoOffsetSearchCount() const { return poShared->searchCount.load(std::memory_order_relaxed); }

EchoOffsetSearch::ResultsSnapshot EchoOffsetSearch::resultsSnapshot() const {
    ResultsSnapshot snap;
    // Read before the results, while runSearch stores the results before raising the count; the
    // arrays are therefore at least as new as the count.
    snap.searchCount = poShared->searchCount.load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lock(poShared->resultsMutex);
        snap.hold = poShared->results;
    }
    if (!snap.hold) return snap;
    const size_t n = std::min(snap.hold->diffSquareds.size(), snap.hold->sumSquareds.size());
    if (n > 0) {
        snap.diffSquareds = snap.hold->diffSquareds.data();
        snap.sumSquareds = snap.hold->sumSquareds.data();
    }
    snap.lagCount = static_cast<int>(n);
    snap.diffIndex = snap.hold->diffIndex;
    snap.sumIndex = snap.hold->sumIndex;
    snap.diffValue = snap.hold->diffValue;
    snap.sumValue = snap.hold->sumValue;
    return snap;
}

// Keeps a reference to the results last handed out, which keeps the raw pointers of the getters
// alive. Every getter that calls this may move on to a newer search and release the old arrays;
// use resultsSnapshot for values that must belong together.
void EchoOffsetSearch::refreshShown() {
    std::lock_guard<std::mutex> lock(poShared->resultsMutex);
    poShownResults = poShared->results;
}

const float* EchoOffsetSearch::getEchoOffsetSearchResultsDiffSquaredsPtr() {
    refreshShown();
    return poShownResults && !poShownResults->diffSquareds.empty() ? poShownResults->diffSquareds.data() : nullptr;
}

const float* EchoOffsetSearch::getEchoOffsetSearchResultsSumSquaredsPtr() {
    refreshShown();
    return poShownResults && !poShownResults->sumSquareds.empty() ? poShownResults->sumSquareds.data() : nullptr;
}

int EchoOffsetSearch::getResultsLagCount() {
    refreshShown();
    return poShownResults ? int(poShownResults->diffSquareds.size()) : 0;
}

int EchoOffsetSearch::iDiffSquaredsLagIndex() {
    refreshShown();
    return poShownResults ? poShownResults->diffIndex : -1;
}

int EchoOffsetSearch::iSumSquaredsLagIndex() {
    refreshShown();
    return poShownResults ? poShownResults->sumIndex : -1;
}

double EchoOffsetSearch::getConfidence() {
    refreshShown();
    return poShownResults ? poShownResults->confidence : 0.0;
}

int deriveOutputLatencyFromEchoOffset(int echoOffsetFrames, int inAheadOfOut, int inLatency) {
    // Offset 6000 with an input lead of 1500 and an input latency of 1000 gives 3500. The 64-bit
    // difference is clamped, so kNoEchoOffset stays far below zero instead of wrapping to a
    // positive latency that would be saved.
    const int64_t latency64 = int64_t(echoOffsetFrames) - inAheadOfOut - inLatency;
    const int latency = int(latency64 > INT_MAX ? INT_MAX : (latency64 < INT_MIN ? INT_MIN : latency64));
    if (latency <= 0) {
        cocos2d::log("Deduced iOutputLatencyFramesFromEchoOffset is negative!: %i - So did not save.", latency);
        return latency;
    }
    const std::string text = std::to_string(latency);
    cocos2d::UserDefault::getInstance()->setStringForKey("iOutputLatencyFramesFromEchoOffset", text);
    cocos2d::log("Saved iOutputLatencyFramesFromEchoOffset = %s", text.c_str());
    return latency;
}

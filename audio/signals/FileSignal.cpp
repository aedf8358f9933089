#include "audio/signals/FileSignal.h"

#include <algorithm>
#include <cstring>

#include "audio/analysis/Onset.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/media/PlayableMediaFile.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCDirector.h"
#include "engine/CCScheduler.h"
#include "shell/base/Logging.h"

namespace {
const char* const kRefillKey = "FileSignal::replenishCircularSamplesBuffer";
}

FileSignal::FileSignal(SignalMixer* mixer) : CircularSamplesBufferSignal(mixer) { fAmplitude = 1.0f; }

FileSignal::~FileSignal() {
    endLifetime();
    // No pass reads the ring or the converter once they go.
    withdrawFromPlay();
    withdrawRefill();
    poMedia = nullptr;
    spMedia.reset();
}

FileSignal* FileSignal::createFromFile(SignalMixer* mixer, const std::string& path) {
    if (!mixer) {
        logMessage(2, "FileSignal::createFromFile: no mixer for %s", path.c_str());
        return nullptr;
    }
    std::shared_ptr<PlayableMediaFile> media(PlayableMediaFile::createAtUnitScale(path, true));
    if (!media) return nullptr;
    return createFromFileObject(mixer, std::move(media));
}

FileSignal* FileSignal::createFromFileObject(SignalMixer* mixer, std::shared_ptr<PlayableMediaFile> media) {
    if (!mixer || !media) {
        logMessage(2, "FileSignal::createFromFileObject: no mixer or no media file");
        return nullptr;
    }
    if (media->iSampleRate <= 0) {
        logMessage(2, "FileSignal::createFromFileObject: %s has no sound", media->sPath.c_str());
        return nullptr;
    }
    auto* s = new FileSignal(mixer);
    s->spMedia = std::move(media);
    s->poMedia = s->spMedia.get();
    // Device frames count at the rate of the ring this signal plays through.
    s->poMedia->iDeviceFrameRate = s->iDeviceSampleRate;
    if (!s->init(s->poMedia->iStreamingBufferFrames())) {
        delete s;
        return nullptr;
    }
    s->sName = "FileSignal: " + s->poMedia->sPath;
    return s;
}

bool FileSignal::init(int bufferFrames) {
    if (!CircularSamplesBufferSignal::init(bufferFrames)) return false;
    if (!poMedia) return false;
    oSampleRateConverter.init(poMedia->yIsStereo(), poMedia->iSampleRate, iDeviceSampleRate);
    return true;
}

bool FileSignal::schedule(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    if (!poMedia || !poRing) {
        withdrawRefill();
        logMessage(2, "schedule: %s has no media file", sName.c_str());
        return false;
    }
    // In 64 bits: a source start at either end of the int range leaves no frame count to wrap.
    if (framesToPlay == 0) framesToPlay = clampToInt32(int64_t(getFrameTimeDurationOfFile()) - sourceStart);
    const bool r = SignalBase::schedule(start, loops, sourceStart, framesToPlay, gap, maxFrames);
    // A schedule refused for its values leaves the schedule, and so the play and its refill, as
    // they were: without the refill the ring would replay its last frames.
    if (!r && !oSchedule.ySetAccepted) return r;
    // A late start is still a start (at the earliest safe time): it is prepared like any other,
    // so the ring never replays what it held before.
    withdrawRefill();
    initForNewPlay(oSchedule.iSourceStartFrame);
    replenishCircularSamplesBuffer();
    registerRefill();
    return r;
}

bool FileSignal::initForNewPlay(int frame) {
    if (!poMedia) return false;
    poMedia->yResetPackets();
    restart();
    // The media object is not the mixer's: it is sought without holding the mix lock.
    if (!ySeekToAudioFrame(frame)) logMessage(2, "Failed to seek to audio frame no: %i", frame);
    synchronise();
    return true;
}

bool FileSignal::ySeekToAudioFrame(int frame) {
    if (!poMedia) return false;
    if (!poMedia->ySeekToFrame(frame, oSchedule.iLoopFramesToPlay, true)) {
        oSampleRateConverter.setSource(nullptr, 0, 0);
        return false;
    }
    oSampleRateConverter.setSource(poMedia->pAudioFrameData(), poMedia->iAudioFrameSamples(), poMedia->iSkipSamples);
    return true;
}

uint32_t FileSignal::dGetNextAudioFrameFromMedia() {
    uint32_t v = 0;
    if (oSampleRateConverter.yGetNextDestFrame(&v)) return v;
    if (!poMedia) return 0;
    // A decoded block can be too short to reach the next destination frame; a few more are
    // taken before giving up.
    for (int tries = 0; tries < 8; ++tries) {
        if (!poMedia->yNextAudioFrame()) return 0;
        oSampleRateConverter.appendPacket(poMedia->pAudioFrameData(), poMedia->iAudioFrameSamples());
        if (oSampleRateConverter.yGetNextDestFrame(&v)) return v;
    }
    logMessage(2, "Unexpectedly failed to get dest sample");
    return 0;
}

bool FileSignal::replenishCircularSamplesBuffer() {
    SamplesBuffer* r = poRing.get();
    if (!r || !r->pbStart) return true;
    // This side moves iiFreeFrame alone; the mix pass moves iiToProcessFrame. The ring is full
    // when the writer is a whole ring ahead of the reader, so an emptied ring is refilled in full.
    const int64_t capacity = r->iSampleFrames;
    int64_t free = r->iiFreeFrame.load(std::memory_order_relaxed);
    auto room = [r, &free, capacity]() {
        return capacity - (free - r->iiToProcessFrame.load(std::memory_order_acquire));
    };
    const Schedule& s = oSchedule;
    int n = 0;
    while (n < capacity) {
        if (room() <= 0) break;
        const int64_t t = iiFrameTime;
        if (t < s.iiWaveOutLoopStartFrameTime || t >= s.iiWaveOutLoopEndFrameTime) {
            // Before the play, or at a loop's end: the schedule decides this frame.
            const uint32_t v = SignalBase::dGetNext(t);
            // One word per frame: the mix pass reads the ring without waiting (see the ring reader).
            __atomic_store_n(reinterpret_cast<uint32_t*>(r->at(free)), v, __ATOMIC_RELAXED);
            r->iiFreeFrame.store(++free, std::memory_order_release);
            iiFrameTime += 1;
            ++n;
            continue;
        }
        // Inside the loop: a run of frames straight from the media, up to the loop's end, the
        // ring's end or the frames asked for, with the schedule's count moved once per run.
        const int64_t toLoopEnd = s.iiWaveOutLoopEndFrameTime - t;
        const int64_t toRingEnd = capacity - r->wrap(free);
        int64_t run = capacity - n;
        if (toLoopEnd < run) run = toLoopEnd;
        if (toRingEnd < run) run = toRingEnd;
        int done = 0;
        while (done < run) {
            // Up to the read position a ring ahead (the ring is full there).
            const int64_t limit = std::min<int64_t>(run - done, room());
            if (limit <= 0) break;
            uint32_t* w = reinterpret_cast<uint32_t*>(r->at(free));
            const int16_t* frames = nullptr;
            int m = oSampleRateConverter.takeUnconvertedFrames(&frames, int(limit));
            if (m > 0) {
                for (int k = 0; k < m; ++k) {
                    uint32_t v;
                    std::memcpy(&v, frames + 2 * k, 4);
                    __atomic_store_n(w + k, v, __ATOMIC_RELAXED);
                }
            } else {
                __atomic_store_n(w, FileSignal::dGetNextAudioFrameFromMedia(), __ATOMIC_RELAXED);
                m = 1;
            }
            free += m;
            r->iiFreeFrame.store(free, std::memory_order_release);
            done += m;
        }
        oSchedule.iFramesPlayed += done;
        iiFrameTime += done;
        n += done;
        if (done < run) break;
    }
    if (poMedia && !poMedia->yAudioOnly) poMedia->yQueueVideoPacketsUpToAudio();
    return true;
}

void FileSignal::update(float) { replenishCircularSamplesBuffer(); }

void FileSignal::registerRefill() {
    if (poRefillScheduler) return;
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    if (!scheduler) return;
    scheduler->schedule([this](float) { replenishCircularSamplesBuffer(); }, this, 0.0f, false, kRefillKey);
    poRefillScheduler = scheduler;
}

void FileSignal::withdrawRefill() {
    if (!poRefillScheduler) return;
    // The director of a run that has ended took its schedules with it.
    if (cocos2d::Director::hasInstance() && cocos2d::Director::getInstance()->getScheduler() == poRefillScheduler)
        poRefillScheduler->unschedule(kRefillKey, this);
    poRefillScheduler = nullptr;
}

int FileSignal::findStartOfSound(float threshold, double seconds) {
    if (!poMedia) return 0;
    SamplesBufferSignal* whole = SamplesBufferSignal::createFromFile(poSignalMixer, poMedia->sPath);
    if (!whole) return 0;
    int r = 0;
    if (SamplesBuffer* b = whole->getSamplesBuffer()) {
        const int n = int(b->ffComputeFramesFromSeconds(seconds));
        r = findOnsetFrame(b->span(), float(threshold / float(ffNormalisationFactor)), 0, n);
    }
    // The temporary never joined the mix: it goes at once, through the mixer that owns it.
    if (!poSignalMixer || !poSignalMixer->deleteSignalNow(whole)) delete whole;
    return r < 0 ? 0 : r;
}

int FileSignal::getFrameTimeDurationOfFile() {
    if (!poMedia) return 0;
    SampleRateConverter c;
    c.init(poMedia->yIsStereo(), poMedia->iSampleRate, iDeviceSampleRate);
    return c.setMaxDestFrames(poMedia->iGetTotalFrames());
}

double FileSignal::getSecondsDurationOfFile() { return poMedia ? poMedia->ffGetDurationSeconds() : 0.0; }

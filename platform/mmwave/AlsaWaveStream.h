#pragma once

// One ALSA handle (see AlsaWaveBackend.h): the WinMM queue kept over ALSA's ring.
// Output: queued blocks are written into the ring as far as it takes them; a block is done when
// the frames written after it are all that is still to be played. Input: the ring is read into the
// oldest queued block; a full block is done; with no block queued the frames are lost.
// The PCM is configured at the first block (period = block size), so the hardware period follows
// the geometry the caller chose.

#include <alsa/asoundlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/mmwave/WaveStream.h"

namespace mm {

namespace detail {
struct OwnMutex {
    std::mutex ownMutex_;
};
}  // namespace detail

class AlsaWaveStream : private detail::OwnMutex, public WaveStream {
public:
    static MMRESULT create(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                           void* handle, const std::string& device, std::shared_ptr<WaveStream>* out);
    ~AlsaWaveStream() override;

protected:
    void threadMain() override;
    void wakeLocked() override;
    MMRESULT onStartLocked() override;
    void onStopLocked() override;
    void onResetLocked() override;
    void onClosedUnlocked() override;

private:
    AlsaWaveStream(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance, void* handle,
                   snd_pcm_t* pcm, int eventFd);
    bool configureLocked(int blockFrames);
    bool recoverLocked(int err);
    int64_t serviceOutLocked();
    int64_t serviceInLocked();
    int64_t elapsedFrames() const;
    int64_t framesToUs(int64_t frames) const;
    void waitForWake(int64_t us);

    snd_pcm_t* pcm_;
    const int eventFd_;
    bool configured_ = false;
    bool configureFailed_ = false;
    bool paced_ = false;          // the device does not pace itself ("null"): the clock does
    bool needStart_ = true;       // input: prepare and start before reading
    int64_t totalFrames_ = 0;     // frames written (output) or read (input)
    BlockQueue<int64_t> endPos_;  // output: totalFrames_ after each fully written block
    size_t writtenBlocks_ = 0;    // output: queued blocks fully written into the ring
    DWORD writeOffset_ = 0;       // output: bytes of the next block already written
    std::chrono::steady_clock::time_point pacedBase_;
    int64_t pacedFrames_ = 0;  // frames counted from pacedBase_
    std::vector<char> scratch_;
    int64_t lostFrames_ = 0;
    int64_t xruns_ = 0;
};

}  // namespace mm

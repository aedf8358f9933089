#pragma once

// Shared pieces of the wave tests: a back end to run against, and block sets whose callbacks
// record what they saw.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mmwave/AlsaWaveBackend.h"
#include "platform/mmwave/VirtualWaveDevice.h"
#include "platform/mmwave/mmwave.h"

namespace wavetest {

enum class Kind { Manual, Threaded, AlsaNull };
std::string kindName(Kind k);

mm::WAVEFORMATEX pcm(int rate, int channels);

// Installs the back end for one test; ready() is false when it cannot run here (no ALSA null).
struct Backend {
    Kind kind;
    std::shared_ptr<mm::VirtualWaveDevice> dev;  // virtual kinds
    explicit Backend(Kind k, const mm::VirtualWaveDevice::Config& cfg = mm::VirtualWaveDevice::Config());
    ~Backend();
    bool ready() const { return ready_; }
    // Lets time pass until done() (manual: virtual time; others: wall time, bounded).
    bool waitFor(const std::function<bool()>& done, int64_t limitUs = 5000000);
    // Lets a little time pass.
    void idle(int64_t us);

private:
    bool ready_ = true;
};

struct Event {
    mm::UINT msg;
    int block;  // -1 for messages without a block
    mm::DWORD flags;
    mm::DWORD bytes;
};

// A set of blocks on one handle. Callbacks record events and, while requeue is on, hand DONE/DATA
// blocks straight back (the result of that call is kept).
struct Blocks {
    Blocks(int count, int frames, int channels);
    ~Blocks();

    bool openOut(const mm::WAVEFORMATEX& fmt);
    bool openIn(const mm::WAVEFORMATEX& fmt);
    bool prepareAndQueue();  // out: write all; in: add all
    bool resetUnprepareClose();

    std::vector<Event> events() const;
    // The blocks in the order they were handed to the device (initial writes and re-queues).
    std::vector<int> queueOrder() const;
    int count(mm::UINT msg) const;

    std::vector<mm::WAVEHDR> hdrs;
    std::vector<std::vector<int16_t>> data;
    mm::HWAVEOUT out = nullptr;
    mm::HWAVEIN in = nullptr;
    std::atomic<bool> requeue{true};
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    std::atomic<int> depth{0};
    std::atomic<int> nestedSeen{0};
    std::atomic<mm::MMRESULT> lastRequeue{0};
    // Called for every DONE/DATA block before it is re-queued (fills output, reads input).
    std::function<void(mm::WAVEHDR*)> onBlock;
    std::function<void(mm::UINT, mm::WAVEHDR*)> onAny;

    static void outProc(mm::HWAVEOUT, mm::UINT, mm::DWORD_PTR, mm::DWORD_PTR, mm::DWORD_PTR);
    static void inProc(mm::HWAVEIN, mm::UINT, mm::DWORD_PTR, mm::DWORD_PTR, mm::DWORD_PTR);

private:
    void handle(mm::UINT msg, mm::WAVEHDR* hdr);
    // Queues a block and records it, as one step, so the record is the device's queue order.
    mm::MMRESULT queue(mm::WAVEHDR* hdr);
    mutable std::mutex m_;
    std::vector<Event> events_;
    mutable std::mutex queueMutex_;
    std::vector<int> queued_;
};

}  // namespace wavetest

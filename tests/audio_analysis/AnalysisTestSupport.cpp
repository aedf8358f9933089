#include "AnalysisTestSupport.h"

#include <cstring>

#include "platform/mmwave/WaveBackend.h"

namespace analysis_test {

void appendCaptured(SamplesBuffer& ring, const int16_t* samples, int frames) {
    ring.writeFramesAt(ring.iiFreeFrameLive.load(), samples, frames);
    ring.iiFreeFrameLive.fetch_add(frames);
    ring.iiFreeFrame.store(ring.iiFreeFrameLive.load());
}

namespace {
mm::WAVEFORMATEX pcmFormat(int rate, int channels) {
    mm::WAVEFORMATEX f{};
    f.wFormatTag = mm::WAVE_FORMAT_PCM;
    f.nChannels = mm::WORD(channels);
    f.nSamplesPerSec = mm::DWORD(rate);
    f.wBitsPerSample = 16;
    // Bytes per frame over all channels: stereo gives 4, so 44100 Hz needs 176400 bytes a second.
    f.nBlockAlign = mm::WORD(2 * channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}
}  // namespace

LoopbackRig::LoopbackRig(const mm::VirtualWaveConfig& config, std::vector<int16_t> source, int ringFrames,
                         int blockFrames, int blocks)
    : oSource(std::move(source)), iBlockFrames(blockFrames) {
    dev = mm::VirtualWaveDevice::create(mm::VirtualWaveDevice::Mode::Manual, config);
    mm::installWaveBackend(dev);
    outRing.reset(new SamplesBuffer(ringFrames, true, config.rate, 0));
    inRing.reset(new SamplesBuffer(ringFrames, false, config.rate, 0));
    outRing->clear();
    inRing->clear();
    // Sized once here: the queued headers point into these vectors, so resizing them while the
    // streams are open would leave the device with dangling pointers.
    oOutData.assign(size_t(blocks), std::vector<int16_t>(size_t(blockFrames) * 2));
    oInData.assign(size_t(blocks), std::vector<int16_t>(size_t(blockFrames)));
    oOutHdrs.assign(size_t(blocks), mm::WAVEHDR{});
    oInHdrs.assign(size_t(blocks), mm::WAVEHDR{});
    mm::WAVEFORMATEX fo = pcmFormat(config.rate, 2), fi = pcmFormat(config.rate, 1);
    if (mm::waveOutOpen(&hOut, mm::WAVE_MAPPER, &fo, reinterpret_cast<mm::DWORD_PTR>(&outProc),
                        reinterpret_cast<mm::DWORD_PTR>(this), mm::CALLBACK_FUNCTION) != mm::MMSYSERR_NOERROR)
        return;
    if (mm::waveInOpen(&hIn, mm::WAVE_MAPPER, &fi, reinterpret_cast<mm::DWORD_PTR>(&inProc),
                       reinterpret_cast<mm::DWORD_PTR>(this), mm::CALLBACK_FUNCTION) != mm::MMSYSERR_NOERROR)
        return;
    for (int b = 0; b < blocks; ++b) {
        mm::WAVEHDR& hi = oInHdrs[size_t(b)];
        hi.lpData = reinterpret_cast<char*>(oInData[size_t(b)].data());
        hi.dwBufferLength = mm::DWORD(blockFrames * 2);
        // Any non-zero result is an error. Returning leaves yOk false, and the destructor closes
        // whichever handles were opened.
        if (mm::waveInPrepareHeader(hIn, &hi, sizeof hi) || mm::waveInAddBuffer(hIn, &hi, sizeof hi)) return;
    }
    // Capture starts before the first output block is written, so the input is already running
    // when playback begins.
    if (mm::waveInStart(hIn) != mm::MMSYSERR_NOERROR) return;
    for (int b = 0; b < blocks; ++b) {
        mm::WAVEHDR& ho = oOutHdrs[size_t(b)];
        ho.lpData = reinterpret_cast<char*>(oOutData[size_t(b)].data());
        ho.dwBufferLength = mm::DWORD(blockFrames * 4);
        if (mm::waveOutPrepareHeader(hOut, &ho, sizeof ho)) return;
        fillOut(&ho);
        if (mm::waveOutWrite(hOut, &ho, sizeof ho)) return;
    }
    yOk = true;
}

LoopbackRig::~LoopbackRig() {
    // Set before the resets, which hand queued buffers back through the callbacks; without it
    // those would queue them again. Each stream is reset before its headers are unprepared and its
    // handle closed.
    yStopping = true;
    if (hOut) {
        mm::waveOutReset(hOut);
        for (auto& h : oOutHdrs) mm::waveOutUnprepareHeader(hOut, &h, sizeof h);
        mm::waveOutClose(hOut);
    }
    if (hIn) {
        mm::waveInReset(hIn);
        for (auto& h : oInHdrs) mm::waveInUnprepareHeader(hIn, &h, sizeof h);
        mm::waveInClose(hIn);
    }
    // Removed last, as the closing calls above still need the backend.
    mm::installWaveBackend(nullptr);
}

void LoopbackRig::fillOut(mm::WAVEHDR* h) {
    int16_t* d = reinterpret_cast<int16_t*>(h->lpData);
    for (int i = 0; i < iBlockFrames; ++i) {
        int64_t t = outFrames + i;
        int16_t s = t < int64_t(oSource.size()) ? oSource[size_t(t)] : 0;
        d[2 * i] = d[2 * i + 1] = s;
    }
    outRing->writeFramesAt(outFrames, d, iBlockFrames);
    outFrames += iBlockFrames;
    outRing->iiFreeFrame.store(outFrames);
    outRing->iiToProcessFrame.store(outFrames);
}

void LoopbackRig::outProc(mm::HWAVEOUT h, mm::UINT msg, mm::DWORD_PTR inst, mm::DWORD_PTR p1, mm::DWORD_PTR) {
    auto* rig = reinterpret_cast<LoopbackRig*>(inst);
    // Messages other than a finished block carry no header to refill.
    if (msg != mm::WOM_DONE || rig->yStopping) return;
    auto* hdr = reinterpret_cast<mm::WAVEHDR*>(p1);
    rig->fillOut(hdr);
    mm::waveOutWrite(h, hdr, sizeof *hdr);
}

void LoopbackRig::inProc(mm::HWAVEIN h, mm::UINT msg, mm::DWORD_PTR inst, mm::DWORD_PTR p1, mm::DWORD_PTR) {
    auto* rig = reinterpret_cast<LoopbackRig*>(inst);
    if (msg != mm::WIM_DATA || rig->yStopping) return;
    auto* hdr = reinterpret_cast<mm::WAVEHDR*>(p1);
    int frames = int(hdr->dwBytesRecorded / 2);
    // A buffer returned without data is not appended but still goes back to the queue below.
    if (frames > 0) appendCaptured(*rig->inRing, reinterpret_cast<const int16_t*>(hdr->lpData), frames);
    mm::waveInAddBuffer(h, hdr, sizeof *hdr);
}

bool LoopbackRig::runUntilCaptured(int64_t frames) {
    // frames is a running total, not an amount to add: after waiting for 1000, ask for 2000 to get
    // 1000 more.
    return dev->runUntil([&] { return inRing->iiFreeFrameLive.load() >= frames; }, 60000000);
}

}  // namespace analysis_test

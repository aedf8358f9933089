/*
 * Builds whole-frame operations from the packet and decode steps a subclass supplies, and creates
 * the concrete FfmpegFile. Each combined operation gets its packet first and decodes if that
 * worked, so the && carries the order as well as the result. The caller owns the object create
 * returns.
 */
#include "audio/media/PlayableMediaFile.h"

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/media/FfmpegFile.h"
#include "audio/signals/SignalHost.h"
#include "engine/CCLog.h"
#include "shell/base/NUV_FileUtils.h"

PlayableMediaFile::~PlayableMediaFile() = default;

bool PlayableMediaFile::yNextVideoFrame() { return yNextVideoPacket() && yDecodeVideoFrame(false); }

bool PlayableMediaFile::yNextAudioFrame() { return yNextAudioPacket() && yDecodeAudioPacket(); }

bool PlayableMediaFile::yNextVideoFrameAfterSeek() {
    return yDropVideoPacketsBeforeSeekMarker() && yDecodeVideoFrame(false);
}

bool PlayableMediaFile::yCatchUpVideoToLastSeek() { return yNextVideoFrameAfterSeek(); }

bool PlayableMediaFile::yNextQueuedVideoFrame() { return yNextQueuedVideoPacket() && yDecodeVideoFrame(true); }

int PlayableMediaFile::iDeviceSampleRate() {
    SignalHost* host = getSignalHost();
    WaveIo* io = host ? host->getWaveIo() : nullptr;
    SamplesBuffer* ring = io && io->poWaveOutDevice ? io->poWaveOutDevice->poRing.get() : nullptr;
    // Any missing link on the way to the ring, or a rate that is not positive, ends in the 44100
    // default.
    return ring && ring->iSampleRate > 0 ? ring->iSampleRate : 44100;
}

// 0.6 seconds of sound: 26460 frames at 44100.
int PlayableMediaFile::iStreamingBufferFrames() { return int(0.6 * double(iDeviceFrameRate)); }

double PlayableMediaFile::ffGetDurationSeconds() const {
    // iTotalFrames is -1 until measured, so an unmeasured file reports 0.0, while 441000 frames at
    // 44100 give 10.0.
    return iSampleRate > 0 && iTotalFrames > 0 ? double(iTotalFrames) / double(iSampleRate) : 0.0;
}

PlayableMediaFile* PlayableMediaFile::create(const std::string& path, double scaleX, double scaleY, bool audioOnly) {
    cocos2d::log("PlayableMediaFile::create %s", path.c_str());
    auto* f = new FfmpegFile();
    f->sPath = path;
    f->ffScaleX = scaleX;
    f->ffScaleY = scaleY;
    f->yAudioOnly = audioOnly;
    f->iDeviceFrameRate = iDeviceSampleRate();
    NUV_FileUtils* fu = NUV_FileUtils::getInstance();
    // The helper's result serves as a prefix, with path appended to it; sPath keeps the path as
    // passed in.
    const std::string full = fu ? fu->computeDataPathAllowingAbsolute(path.c_str()) + path : path;
    // Measuring needs an opened file, so the order matters. Either failure deletes the half-built
    // object here, and the caller has nothing to release.
    if (!f->yOpenFile(full.c_str()) || !f->yComputeTotalFrames()) {
        delete f;
        return nullptr;
    }
    return f;
}

PlayableMediaFile* PlayableMediaFile::createAtUnitScale(const std::string& path, bool audioOnly) {
    return create(path, 1.0, 1.0, audioOnly);
}

/*
 * Plays a movie as a sprite whose pictures follow the sound system's clock instead of a timer of
 * their own. Creation opens the media file, gives the mixer a signal for its sound and makes one
 * texture; scheduling passes the times to that signal and copies back the schedule it settled on.
 * While playing, draw compares the clock with that copy, has the media object prepare the picture
 * for the audio frame reached, and uploads it into the same texture. Border strips extend the
 * picture's edges from the same pixel buffer, which is either owned by the sprite or borrowed from
 * the decoder.
 */
#include "cc/sprites/MovieSprite.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/SoundObject.h"
#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/files/WavFile.h"
#include "audio/media/FfmpegFile.h"
#include "audio/media/PlayableMediaFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCLog.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "engine/ccGLStateCache.h"
#include "shell/base/Logging.h"
#include "shell/base/NUV_FileUtils.h"
#include "shell/base/NuvAssert.h"

using namespace cocos2d;

// Copied into each sprite by the constructor, so a change affects only sprites made afterwards.
// Mode 0 gives the sound a decode of its own, mode 1 streams it from the media object that also
// makes the pictures; init fails for other values.
int MovieSprite::eDefaultMemoryMode = 0;

namespace {

// A start time that is never reached. With the clock at 1000, clock minus this value is still
// negative and fits in 64 bits, so draw stays in its "not started yet" branch and keeps showing
// the texture as it is.
constexpr int64_t kShowFrozen = INT64_MAX;

SoundObject* sound() { return SoundObject::getInstance(); }

// GL runs only with a real view (headless runs make textures without GL names).
bool glReady() { return Director::_openGLView && Director::_openGLView->hasGL(); }

// Replaces the whole image of an existing texture, and does nothing for name 0, which is what
// headless textures and failed strips have. Rows must be tightly packed: at four bytes a pixel
// they also meet GL's default four-byte row alignment at any width.
void uploadRgba(unsigned int texture, int width, int height, const unsigned char* pixels) {
    if (!texture || !pixels || width <= 0 || height <= 0 || !glReady()) return;
    GL::bindTexture2D(texture);  // through the state cache, so later sprites bind their own
    // Reading the error clears it, so an error left by earlier GL calls does not linger; the
    // second read does the same for the upload, whose failure is not reported.
    glGetError();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glGetError();
}

}  // namespace

MovieSprite::MovieSprite() : eMemoryMode(eDefaultMemoryMode) {}

void MovieSprite::setMemoryMode(int mode) { eDefaultMemoryMode = mode; }

MovieSprite* MovieSprite::createBare() {
    auto* s = new MovieSprite();
    s->autorelease();
    return s;
}

// Opens the media object first, because init takes the picture size and, in mode 1, the sound from
// it. A null path is treated as an empty one. Returns null after a log line if either stage fails.
MovieSprite* MovieSprite::create(const char* path, int startFrame, int framesToPlay, double scaleX, double scaleY) {
    const std::string p = path ? path : "";
    PlayableMediaFile* media = PlayableMediaFile::create(p, scaleX, scaleY, false);
    if (!media) {
        cocos2d::log("Failed to create MovieSprite. Path = %s", p.c_str());
        return nullptr;
    }
    auto* s = new MovieSprite();
    // Autoreleased at once: a failure below (or a script error raised by an assertion) releases
    // the sprite, its media object and its signal with the pool.
    s->autorelease();
    s->sPath = p;
    s->poMedia.reset(media);
    if (!s->init(startFrame, framesToPlay)) {
        cocos2d::log("Failed to create MovieSprite. Path = %s", p.c_str());
        return nullptr;
    }
    SignalBase* signal = s->oSignal.get();
    signal->setAmplitude(signal->fAmplitude);
    return s;
}

// Runs once per sprite: it needs the media object and refuses when a signal is already attached.
// What has been stored in members when a later step fails is left for the destructor to release.
bool MovieSprite::init(int startFrame, int framesToPlay) {
    if (!poMedia || oSignal.get()) return false;
    oSchedule.iSourceStartFrame = startFrame;
    oSchedule.iLoopFramesToPlay = framesToPlay;
    SignalMixer* mixer = sound() ? sound()->getSignalMixer() : nullptr;
    if (!mixer) {
        cocos2d::log("MovieSprite: the sound system is not started");
        return false;
    }
    const SamplesBuffer* ring = mixer->getWaveOutRing();
    // The rate is handed to the media object before any signal is made from it, since schedule
    // times and picture queries are counted in frames at this device rate. 44100 stands in when
    // the mixer has no usable ring.
    iWaveOutRate = ring && ring->iSampleRate > 0 ? ring->iSampleRate : 44100;
    poMedia->iDeviceFrameRate = iWaveOutRate;
    SignalBase* signal = nullptr;
    if (eMemoryMode == 0) {
        signal = SamplesBufferSignal::createFromFile(mixer, sPath);
        // The sound comes from its own decode: the pictures' object keeps no sound packets.
        if (auto* f = dynamic_cast<FfmpegFile*>(poMedia.get())) f->yKeepAudioPackets = false;
    } else if (eMemoryMode == 1) {
        // The signal shares ownership of the media object, so sound and pictures move through one
        // file together. That is why other methods seek the object themselves only in mode 0.
        FileSignal* f = FileSignal::createFromFileObject(mixer, poMedia);
        if (f) {
            // The whole file is decoded here only to learn its loudness factor; the temporary
            // signal is deleted again at once, directly if the facade declines to do it. Without
            // it the stream still plays.
            if (SamplesBufferSignal* whole = SamplesBufferSignal::createFromFile(mixer, sPath)) {
                f->ffNormalisationFactor = whole->ffNormalisationFactor;
                if (!sound()->actuallyDeleteSignal(whole)) delete whole;
            } else {
                cocos2d::log("MovieSprite: no loudness for %s; its sound plays unnormalised", sPath.c_str());
            }
        }
        signal = f;
    } else {
        nuvAssertFailed("Unknown eMemoryMode");
    }
    if (!signal) return false;
    oSignal = SignalHandle(signal);
    iWidth = poMedia->iVideoWidth;
    iHeight = poMedia->iVideoHeight;
    yHasVideo = !poMedia->yAudioOnly && iWidth > 0 && iHeight > 0;
    if (yHasVideo) {
        pbDecoderFrame = poMedia->pRgbFrameData();
        iDecoderLineSize = poMedia->iRgbLineSize();
        // The decoder may pad its rows. A 638-pixel picture needs 2552 bytes a row; if the
        // decoder's rows take 2560, the pictures must be copied into a packed buffer before
        // upload. With equal sizes the decoder's memory is used directly.
        yCopyFrames = iWidth * 4 != iDecoderLineSize;
        setContentSize(Size(float(iWidth), float(iHeight)));
        setAnchorPoint(Vec2(0.49f, 0.5f));
        setAnchorPoint(Vec2(0.5f, 0.5f));
        iFrameBytes = iWidth * iHeight * 4;
        // Owned by the sprite only when yCopyFrames is set; otherwise it points into the media
        // object and must not be deleted. The owned buffer starts zeroed, so it is transparent
        // until the first picture arrives.
        pbPixels = yCopyFrames ? new unsigned char[size_t(iFrameBytes)]() : const_cast<unsigned char*>(pbDecoderFrame);
        auto* image = new Image();
        if (!image->initWithRawData(pbPixels, iFrameBytes, iWidth, iHeight, 8, false)) {
            image->release();
            logMessage(2, "initWithImageData failed!!");
            return false;
        }
        auto* texture = new Texture2D();
        texture->initWithImage(image);
        texture->autorelease();
        image->release();
        Sprite::initWithTexture(texture);
        // Kept so that later pictures go straight into this texture by name, without making a new
        // one for each frame.
        iTextureName = texture->getName();
    }
    // Done last, so the mixer never gets the signal of a sprite whose setup failed.
    mixer->addSignal(signal);
    iFillUpdates = 0;
    return true;
}

// Schedules the sound first and then lines the pictures up with what the signal accepted, which
// may differ from the arguments. The result is the signal's own answer, so it can be false for a
// late start even though the pictures begin to play.
bool MovieSprite::schedule(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    SignalBase* signal = oSignal.get();
    if (!signal || !poMedia) return false;
    const bool ok = signal->schedule(start, loops, sourceStart, framesToPlay, gap, maxFrames);
    Schedule settled;
    {
        auto lock = signal->lockMixer();  // the pass that plays the signal moves its schedule
        settled = signal->oSchedule;
    }
    // A late start plays (from the earliest safe time): the pictures follow it as well.
    if ((ok || settled.ySetAccepted) && yHasVideo) {
        // From here on the sprite counts loops in its own copy, so draw can read and change it
        // without the mixer's lock.
        oSchedule = settled;
        poMedia->yCatchUpVideoAfterSeek(oSchedule.iSourceStartFrame, 0, true);
        yPlaying = true;
    }
    // Zero makes the next draw refresh the border strips once.
    iFillUpdates = 0;
    return ok;
}

// Stops playback but keeps the sprite usable: the signal is given a start time that never comes,
// and the texture keeps its last picture until schedule is called again.
void MovieSprite::closeMovie() {
    SignalBase* signal = oSignal.get();
    if (!signal || !poMedia) return;
    // A streamed sound seeks the shared object itself when it is scheduled again.
    if (eMemoryMode == 0) poMedia->ySeekToFrame(oSchedule.iSourceStartFrame, 0, true);
    signal->schedule(Schedule::kNeverFrameTime, 1, 0, 0, 0, 0);
    yPlaying = false;
    // No pass follows: the pictures go on from where the sound was sought, so that every later
    // picture query reaches its time.
    if (yHasVideo) poMedia->yCatchUpVideoToLastSeek();
}

int MovieSprite::getSamplesInFile() { return poMedia ? poMedia->iGetTotalFrames() : 0; }

double MovieSprite::getSecondsDurationOfFile() { return poMedia ? poMedia->ffGetDurationSeconds() : 0.0; }

void MovieSprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!yPlaying) {
        NUV_Sprite::draw(renderer, transform, flags);
    } else {
        const int64_t clock = sound() ? sound()->iiGetFrameTime() : 0;
        // Audio frames since the current loop began. With a start of 44100, 88200 frames to play
        // and the clock at 66150, diff is 22050 and the picture for source start + 22050 is shown;
        // at clock 132300 diff reaches 88200 and the loop is over.
        const int64_t diff = clock - oSchedule.iiStartFrameTime;
        const int64_t frames = oSchedule.iLoopFramesToPlay;
        if (diff >= frames) {
            oSchedule.iLoopsLeft -= 1;
            // The last loop has ended. yPlaying stays set, so later draws come back here and keep
            // showing the final picture.
            if (oSchedule.iLoopsLeft <= 0) {
                Sprite::draw(renderer, transform, flags);
            } else {
                // A streamed sound's loop seek has already put the marker on the shared object:
                // the pictures catch up to it without moving the sound's read position.
                if (eMemoryMode == 0) poMedia->ySeekToFrame(oSchedule.iSourceStartFrame, 0, true);
                // On success the start moves on by exactly one loop and its gap, not to the
                // current clock, so late draws add no drift. A start of 44100 with 88200 frames
                // and a gap of 4410 becomes 136710; until then diff is negative and the last
                // picture stays.
                if (poMedia->yCatchUpVideoAfterSeek(oSchedule.iSourceStartFrame, 0, true))
                    oSchedule.iiStartFrameTime += frames + int64_t(oSchedule.iGapFrames);
                else
                    cocos2d::log("Needed to wait for audio seek!");
                NUV_Sprite::draw(renderer, transform, flags);
            }
        } else if (diff >= 0) {
            positionAndShow(int(oSchedule.iSourceStartFrame + diff), false);
            NUV_Sprite::draw(renderer, transform, flags);
        } else {
            NUV_Sprite::draw(renderer, transform, flags);
        }
    }
    if (iFillUpdates == 0) handleFills();
}

// Prepares the picture for an audio frame and uploads it; on failure the texture keeps the earlier
// one. With stop set, the sprite holds this picture until it is scheduled again or closed.
bool MovieSprite::positionAndShow(int iFramesIntoMovie, bool stop) {
    if (!getFrameAtAudioFrameIntoTextureImageMemory(iFramesIntoMovie)) {
        cocos2d::log("Failed to prepare video frame at iFramesIntoMovie = %i", iFramesIntoMovie);
        return false;
    }
    uploadRgba(iTextureName, iWidth, iHeight, pbPixels);
    if (stop) {
        oSchedule.iiStartFrameTime = kShowFrozen;
        yPlaying = true;
    }
    return true;
}

// Brings pbPixels up to date but leaves the sprite's texture alone; positionAndShow does the
// upload. False means there is no video or the media object could not prepare the picture, and
// pbPixels is then unchanged.
bool MovieSprite::getFrameAtAudioFrameIntoTextureImageMemory(int iFramesIntoMovie) {
    if (!poMedia || !yHasVideo) return false;
    if (!poMedia->yPrepareVideoFrameAtAudioFrameTime(iFramesIntoMovie)) return false;
    if (!yCopyFrames) {
        // The pointer is fetched again for each picture, so pbPixels follows the decoder if it
        // hands out a different buffer. The strips are then refreshed from this same picture.
        pbPixels = const_cast<unsigned char*>(poMedia->pRgbFrameData());
        if (iFillUpdates < 10000000) handleFills();
    } else {
        fillDestFromSourceData(pbPixels, pbDecoderFrame, iWidth, iHeight, iDecoderLineSize);
    }
    return true;
}

void MovieSprite::fillDestFromSourceData(unsigned char* dest, const unsigned char* source, int width, int rows,
                                         int srcLineSize) {
    if (!dest || !source || width <= 0 || rows <= 0) return;
    const size_t line = size_t(width) * 4;
    // Without padding the picture is one block. Otherwise only the visible part of each row is
    // copied: for 638 pixels in 2560-byte rows, 2552 bytes are taken and the last 8 skipped.
    if (srcLineSize == width * 4) {
        std::memcpy(dest, source, line * size_t(rows));
        return;
    }
    for (int y = 0; y < rows; ++y) std::memcpy(dest + line * size_t(y), source + size_t(srcLineSize) * size_t(y), line);
}

// Puts a strip along each side given a positive thickness; a side of zero or less keeps whatever
// strip it already has. Pictures under two pixels either way get none, since updateFills reads
// two-pixel edges.
bool MovieSprite::setBorderFills(int top, int right, int bottom, int left) {
    if (!yHasVideo || iWidth < 2 || iHeight < 2) return true;
    const float w = float(iWidth), h = float(iHeight);
    // Each texture is only two pixels thick, while its rect has the full thickness wanted. The
    // anchors make the strips grow outwards: the bottom one hangs from y = 0 by its top edge, and
    // the left one ends at x = 0 with its right edge.
    const struct {
        int width;
        Size texture;
        Rect rect;
        Vec2 anchor;
    } sides[4] = {
        {top, Size(w, 2), Rect(0, h, w, float(top)), Vec2(0, 0)},
        {right, Size(2, h), Rect(w, 0, float(right), h), Vec2(0, 0)},
        {bottom, Size(w, 2), Rect(0, 0, w, float(bottom)), Vec2(0, 1)},
        {left, Size(2, h), Rect(0, 0, float(left), h), Vec2(1, 0)},
    };
    for (int i = 0; i < 4; ++i) {
        if (sides[i].width <= 0) continue;
        // A side made again replaces the earlier strip.
        if (apoFillSprites[i]) {
            apoFillSprites[i]->removeFromParent();
            apoFillSprites[i] = nullptr;
        }
        delete[] apbFillBuffers[i];
        apbFillBuffers[i] = nullptr;
        // Cleared first so that, if the strip cannot be made, the slot below receives null and not
        // the sprite of the previous side.
        poLastFillSprite = nullptr;
        aiFillTextures[i] =
            createAndAddFillSprite(&apbFillBuffers[i], sides[i].texture, sides[i].rect, sides[i].anchor);
        apoFillSprites[i] = poLastFillSprite;
    }
    return true;
}

// Makes one strip as a child node and returns its texture name, or 0 on failure. The pixel buffer
// goes into the caller's slot before anything can fail and stays there for releaseFills to delete;
// uploads to name 0 are skipped.
unsigned int MovieSprite::createAndAddFillSprite(unsigned char** buffer, const Size& textureSize, const Rect& rect,
                                                 const Vec2& anchor) {
    const int w = int(textureSize.width), h = int(textureSize.height);
    if (!buffer || w <= 0 || h <= 0) return 0;
    const int bytes = w * h * 4;
    *buffer = new unsigned char[size_t(bytes)]();
    auto* image = new Image();
    if (!image->initWithRawData(*buffer, bytes, w, h, 8, false)) {
        image->release();
        logMessage(2, "initWithRawData failed in setSkyFill!!");
        return 0;
    }
    auto* texture = new Texture2D();
    texture->initWithImage(image);
    texture->autorelease();
    image->release();
    // The frame is larger than the texture across the strip: a top strip 50 high shows a rect of
    // 50 rows on a texture of 2, so what appears beyond them depends on the texture's wrap mode.
    Sprite* strip = Sprite::createWithSpriteFrame(
        SpriteFrame::createWithTexture(texture, Rect(0, 0, rect.size.width, rect.size.height)));
    if (!strip) return 0;
    strip->setPosition(rect.origin);
    strip->setAnchorPoint(anchor);
    addChild(strip);
    poLastFillSprite = strip;
    return texture->getName();
}

// Copies the picture's edges into the strips that have a buffer and uploads them. Top and bottom
// repeat a single row in both texture rows; right and left take the two outermost pixels of every
// row, 8 bytes each.
void MovieSprite::updateFills() {
    if (!pbPixels || iWidth < 2 || iHeight < 2) return;
    const size_t line = size_t(iWidth) * 4;
    if (unsigned char* b = apbFillBuffers[0]) {
        std::memcpy(b, pbPixels, line);
        std::memcpy(b + line, pbPixels, line);
        uploadRgba(aiFillTextures[0], iWidth, 2, b);
    }
    if (unsigned char* b = apbFillBuffers[1]) {
        // For a 640-pixel picture the copy starts at byte 638 * 4 = 2552 of each row.
        for (int y = 0; y < iHeight; ++y) std::memcpy(b + size_t(y) * 8, pbPixels + line * y + (iWidth - 2) * 4, 8);
        uploadRgba(aiFillTextures[1], 2, iHeight, b);
    }
    if (unsigned char* b = apbFillBuffers[2]) {
        // The row used is the one before the last: row 358 of a picture 360 high.
        const unsigned char* row = pbPixels + line * size_t(iHeight - 2);
        std::memcpy(b, row, line);
        std::memcpy(b + line, row, line);
        uploadRgba(aiFillTextures[2], iWidth, 2, b);
    }
    if (unsigned char* b = apbFillBuffers[3]) {
        for (int y = 0; y < iHeight; ++y) std::memcpy(b + size_t(y) * 8, pbPixels + line * y, 8);
        uploadRgba(aiFillTextures[3], 2, iHeight, b);
    }
}

// The count rises even when there was nothing to refresh, so draw calls this once after each reset
// to zero and not on every frame.
void MovieSprite::handleFills() {
    updateFills();
    ++iFillUpdates;
}

// Copies a picture into a sprite with its own texture, so later frames do not change it. A
// negative frame number takes the pixels as they are now; otherwise that picture is prepared
// first, which replaces the contents of pbPixels but not the texture on show.
NUV_Sprite* MovieSprite::makeSnapshotSprite(int iFramesIntoMovie, bool cropToRect) {
    if (!yHasVideo || !pbPixels) return nullptr;
    if (iFramesIntoMovie >= 0 && !getFrameAtAudioFrameIntoTextureImageMemory(iFramesIntoMovie)) {
        cocos2d::log("getFrameAtAudioFrameIntoTextureImageMemory failed with iFramesIntoMovie = %d", iFramesIntoMovie);
        return nullptr;
    }
    int x = 0, y = 0, w = iWidth, h = iHeight;
    if (cropToRect) {
        const Rect& r = getTextureRect();
        x = int(r.origin.x);
        y = int(r.origin.y);
        w = int(r.size.width);
        h = int(r.size.height);
    }
    // Only what lies on the picture is copied.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Added in 64 bits so that a large rect cannot overflow. A rect from x = -10 with width 100 is
    // cut to columns 0 to 90, and w becomes 90; a rect wholly off the picture returns null.
    const int x1 = std::min<int64_t>(int64_t(x) + w, iWidth), y1 = std::min<int64_t>(int64_t(y) + h, iHeight);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    w = x1 - x0;
    h = y1 - y0;
    std::vector<unsigned char> copy(size_t(w) * size_t(h) * 4);
    const size_t line = size_t(iWidth) * 4;
    for (int row = 0; row < h; ++row)
        std::memcpy(copy.data() + size_t(row) * w * 4, pbPixels + line * size_t(y0 + row) + size_t(x0) * 4,
                    size_t(w) * 4);
    auto* texture = new Texture2D();
    if (!texture->initWithData(copy.data(), ssize_t(copy.size()), Texture2D::PixelFormat::RGBA8888, w, h,
                               Size(float(w), float(h)))) {
        texture->release();
        cocos2d::log("initWithRawData failed!!");
        return nullptr;
    }
    NUV_Sprite* snap = NUV_Sprite::createWithTexture(texture);
    texture->release();
    // Only a cropped snapshot takes over the placement, so it can stand in for the movie where it
    // is; a full one keeps a new sprite's defaults.
    if (snap && cropToRect) {
        snap->setFlippedX(isFlippedX());
        snap->setFlippedY(isFlippedY());
        snap->setPosition(getPosition());
        snap->setScaleX(getScaleX());
        snap->setScaleY(getScaleY());
        snap->setAnchorPoint(getAnchorPoint());
        snap->setIgnoreAnchorPointForPosition(isIgnoreAnchorPointForPosition());
        snap->setRotation(getRotation());
    }
    return snap;
}

// Works only when the sound is held decoded in memory, as in mode 0. The gain is written into the
// very samples the mixer plays, so saving also changes the live buffer.
bool MovieSprite::saveSamplesBufferToWavFile() {
    auto* decoded = dynamic_cast<SamplesBufferSignal*>(oSignal.get());
    SamplesBuffer* b = decoded ? decoded->getSamplesBuffer() : nullptr;
    if (!b) {
        cocos2d::log("saveSamplesBufferToWavFile: %s has no decoded sound to save", sPath.c_str());
        return false;
    }
    // The loudness pass only reads the samples, beside the mixer that reads them too; the gain is
    // written in runs, each under the mixer's lock, so that a pass never waits long for it.
    const float factor = loudnessNormalisationFactor(b->span(), 20.0);
    if (!std::isfinite(factor)) {
        logMessage(2, "Sample gain %f ignored", double(factor));
    } else if (b->yInitialised) {
        constexpr int kRunSamples = 8192;
        for (int16_t* p = b->samplesStart(); p < b->samplesEnd(); p += kRunSamples) {
            auto lock = decoded->lockMixer();
            applyGainToRun(p, std::min(p + kRunSamples, b->samplesEnd()), factor);
        }
    }
    {
        auto lock = decoded->lockMixer();
        if (b->yInitialised) {
            b->copyPreGuard();
            b->copyPostGuard();
        }
        // The gain is now part of the samples, so the playback factor returns to 1; otherwise it
        // would be applied a second time.
        decoded->ffNormalisationFactor = 1.0;
    }
    NUV_FileUtils* fu = NUV_FileUtils::getInstance();
    // The suffix follows the complete name, extension included: "a.mp4" is saved as "a.mp4_R0.wav"
    // behind the computed data path.
    const std::string full =
        (fu ? fu->computeDataPathAllowingAbsolute(sPath.c_str()) : std::string()) + sPath + "_R0.wav";
    return writeWavFile(full.c_str(), b->span());
}

// Converts device frames to units of 1/timeScale second: 22050 frames at 44100 with a scale of 600
// give 300. Results outside the int range are clamped, because converting such a double to int is
// undefined.
int MovieSprite::iConvertFrameDurationToPresentationTimeDuration(int frames, int timeScale) {
    SoundObject* so = sound();
    SignalMixer* mixer = so ? so->getSignalMixer() : nullptr;
    SamplesBuffer* ring = mixer ? mixer->getWaveOutRing() : nullptr;
    const int rate = ring && ring->iSampleRate > 0 ? ring->iSampleRate : 44100;
    const double v = double(frames) / rate * timeScale;
    return v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : int(v);
}

// The division is between integers and drops the remainder, so the result is a whole number of
// seconds in frames: 1500 at a scale of 600 gives 2, or 88200 frames at a rate of 44100. A zero
// scale gives 0.
double MovieSprite::iConvertPresentationTimeToFrameTime(int time, int timeScale) {
    if (timeScale == 0) return 0.0;
    // The quotient in 64 bits: -2147483648 / -1 is 2147483648, which an int does not hold.
    return double(int64_t(time) / int64_t(timeScale)) * iWaveOutRate;
}

// Frees the pixel buffers only; the strip sprites are children and go with the node. Nulling the
// slots makes updateFills skip them and a second call harmless.
void MovieSprite::releaseFills() {
    for (int i = 0; i < 4; ++i) {
        delete[] apbFillBuffers[i];
        apbFillBuffers[i] = nullptr;
    }
}

// The order matters: the signal leaves the mix before it is deleted, and both happen before the
// media object is released, because a streamed sound reads from that object.
MovieSprite::~MovieSprite() {
    yPlaying = false;
    // The handle reads null once the signal has gone (a script deleted it first); a signal
    // still there belongs to the facade's registry, which deletes it once it is out of the mix.
    SoundObject* so = sound();
    if (SignalBase* signal = so ? oSignal.get() : nullptr) {
        if (SignalMixer* mixer = so->getSignalMixer()) {
            mixer->removeSignalSynchronously(signal);
            mixer->deleteSignal(signal);
        } else {
            so->actuallyDeleteSignal(signal);
        }
    }
    oSignal.reset();
    // A borrowed pointer belongs to the media object and is merely dropped.
    if (yCopyFrames) delete[] pbPixels;
    pbPixels = nullptr;
    releaseFills();
    poMedia.reset();  // deleted now unless a file signal still shares it
}

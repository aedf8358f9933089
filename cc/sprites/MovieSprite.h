#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/signals/Schedule.h"
#include "audio/signals/SignalBase.h"
#include "cc/sprites/NUV_Sprite.h"

class PlayableMediaFile;

// Shows a media file's video as its texture, in step with the file's sound, which plays through
// the mixer as an ordinary signal. The sound leads: each time the sprite is drawn it asks the
// sound clock how far the sound has got and shows the picture of that sound frame. It loops and
// rewinds with the sound's schedule, can be frozen on one picture, stretches the picture's outer
// rows and columns into border strips, makes still sprites of one picture and saves its decoded
// sound as a WAV file.
//
// Memory modes: 0, the whole sound decoded into a sample-buffer signal (its own media object);
// 1, a file signal streaming from the media object that also supplies the pictures (shared:
// the object lives until both have released it).
//
// Main (GL) thread only; the sound clock is read atomically.
class MovieSprite : public cocos2d::NUV_Sprite {
public:
    static MovieSprite* create(const char* path, int startFrame, int framesToPlay, double scaleX, double scaleY);
    static MovieSprite* create(const char* path) { return create(path, 0, 0, 1.0, 1.0); }
    static MovieSprite* create(const char* path, int startFrame, int framesToPlay) {
        return create(path, startFrame, framesToPlay, 1.0, 1.0);
    }
    // A bare sprite (no media, no sound, no texture): every operation refuses it cleanly.
    static MovieSprite* createBare();
    ~MovieSprite() override;

    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override;
    virtual void update() {}
    virtual bool init(int startFrame = 0, int framesToPlay = 0);
    virtual bool schedule(int64_t startFrameTime = 0, int loops = 1, int sourceStart = 0, int framesToPlay = 0,
                          int gap = 0, int maxFrames = 0);
    virtual void closeMovie();
    virtual int getSamplesInFile();
    virtual double getSecondsDurationOfFile();

    bool positionAndShow(int iFramesIntoMovie, bool stop = true);
    bool getFrameAtAudioFrameIntoTextureImageMemory(int iFramesIntoMovie);
    static void fillDestFromSourceData(unsigned char* dest, const unsigned char* source, int width, int rows,
                                       int srcLineSize);
    bool setBorderFills(int top, int right, int bottom, int left);
    unsigned int createAndAddFillSprite(unsigned char** buffer, const cocos2d::Size& textureSize,
                                        const cocos2d::Rect& rect, const cocos2d::Vec2& anchor);
    void updateFills();
    void handleFills();
    cocos2d::NUV_Sprite* makeSnapshotSprite(int iFramesIntoMovie, bool cropToRect = true);
    bool saveSamplesBufferToWavFile();
    // The movie's sound signal; null once it has been deleted (a script can delete it through
    // the sound facade, or clear every signal).
    SignalBase* getAudioSignal() { return oSignal.get(); }
    static int iConvertFrameDurationToPresentationTimeDuration(int frames, int timeScale);
    double iConvertPresentationTimeToFrameTime(int time, int timeScale);
    static void setMemoryMode(int mode);

    // For tests and bindings: what the sprite shows and how.
    bool isPlaying() const { return yPlaying; }
    bool hasVideo() const { return yHasVideo; }
    bool copiesFrames() const { return yCopyFrames; }
    int memoryMode() const { return eMemoryMode; }
    const unsigned char* shownPixels() const { return pbPixels; }
    int frameWidth() const { return iWidth; }
    int frameHeight() const { return iHeight; }
    int fillUpdates() const { return iFillUpdates; }
    const Schedule& movieSchedule() const { return oSchedule; }
    PlayableMediaFile* mediaFile() const { return poMedia.get(); }

    MovieSprite();

private:
    void uploadFrame();
    void releaseFills();

    unsigned int iTextureName = 0;
    Schedule oSchedule;
    bool yPlaying = false;
    std::string sPath;
    bool yHasVideo = false;
    int iWidth = 0;
    int iHeight = 0;
    int eMemoryMode = 0;
    // The wave-out ring's rate when the movie was made: its device frames count at this rate.
    int iWaveOutRate = 44100;
    SignalHandle oSignal;
    std::shared_ptr<PlayableMediaFile> poMedia;
    unsigned char* pbPixels = nullptr;
    int iFrameBytes = 0;
    bool yCopyFrames = true;
    const unsigned char* pbDecoderFrame = nullptr;
    int iDecoderLineSize = 0;
    int iFillUpdates = 0;
    unsigned char* apbFillBuffers[4] = {};
    unsigned int aiFillTextures[4] = {};
    cocos2d::Sprite* apoFillSprites[4] = {};
    cocos2d::Sprite* poLastFillSprite = nullptr;

    static int eDefaultMemoryMode;
};

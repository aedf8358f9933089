#pragma once

namespace cocos2d {

// Engine caches that the program resets between runs. This engine keeps no 3D sprite,
// material or program-state data between runs, so these only mark the reset points.
class RenderState {
public:
    static void initialize();
    static int initializeCount();
};

class Sprite3DCache {
public:
    static void destroyInstance();
};

class Sprite3DMaterial {
public:
    static void releaseBuiltInMaterial();
    static void releaseCachedMaterial();
};

class GLProgramStateCache {
public:
    static void destroyInstance();
};

// Background music of the engine: the program only pauses and resumes it.
class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    static void end();
    void pauseBackgroundMusic() { _paused = true; }
    void resumeBackgroundMusic() { _paused = false; }
    bool isBackgroundMusicPaused() const { return _paused; }

private:
    bool _paused = false;
};

}  // namespace cocos2d

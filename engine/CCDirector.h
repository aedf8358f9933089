#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

enum class MATRIX_STACK_TYPE { MATRIX_STACK_MODELVIEW, MATRIX_STACK_PROJECTION, MATRIX_STACK_TEXTURE };

class ActionManager;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

// The director of one run: the running scene, the frame, the GL view. Created lazily and
// deleted at the end of the run.
class Director {
public:
    static Director* getInstance();
    // True while a director exists (calls that arrive after the run ended are dropped).
    static bool hasInstance();

    // The GL view (shared by every director of the process until the run ends).
    static GLView* _openGLView;

    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return _openGLView; }
    // Whether a GL view is set, readable from any thread (other threads must not touch the
    // view itself: it belongs to the main thread and is destroyed between runs).
    static bool hasOpenGLViewAnyThread() { return _viewPublished.load(std::memory_order_acquire); }

    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return _runningScene; }

    // Ends the director after the current frame; several calls are one.
    void end() { _endRequested = true; }
    bool isEndRequested() const { return _endRequested; }
    void stopAnimation() { _invalid = true; }
    void startAnimation() { _invalid = false; }
    bool isAnimationStopped() const { return _invalid; }
    void setAnimationInterval(double seconds);
    double getAnimationInterval() const { return _animationInterval; }

    Size getWinSize() const;
    Size getVisibleSize() const;
    Scheduler* getScheduler() const { return _scheduler; }
    ActionManager* getActionManager() const { return _actionManager; }
    Renderer* getRenderer() const { return _renderer; }
    // Created on first use; its textures are released before the view goes at the run end.
    TextureCache* getTextureCache();
    unsigned int getTotalFrames() const { return _totalFrames; }
    // Seconds of frame time since the director was made (the shaders' CC_Time).
    float getTotalTime() const { return _totalTime; }

    // Projection: _3D is a 60 degree perspective whose z = 0 plane maps to window pixels 1:1
    // (eye at (W/2, H/2, getZEye()) looking at (W/2, H/2, 0)); _2D an orthographic 0..W, 0..H.
    enum class Projection { _2D, _3D };
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    float getZEye() const;

    // Matrix stacks read by the programs' built-in uniforms (each starts with the identity).
    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    void resetMatrixStack();

    // One frame: scheduled callbacks and actions, the clear, the scene's visit (nodes that draw
    // directly draw here), the queued commands, the buffer swap, the autorelease pool.
    void drawScene(float dt);
    // Called in every frame after the commands ran, before the buffers swap (the frame's
    // pixels are in the back buffer): frame captures.
    void setBeforeSwapHook(std::function<void()> hook) { _beforeSwap = std::move(hook); }

    // Open HTTP requests of the engine's HTTP client (updated from the main thread).
    void incrementOpenHttpRequests() { ++_openHttpRequests; }
    void decrementOpenHttpRequests() {
        if (_openHttpRequests > 0) --_openHttpRequests;
    }
    int getOpenHttpRequests() const { return _openHttpRequests; }

    // End of a run, first half: stops the animation, releases the scenes (node destructors run
    // while the scripts still live), unschedules everything and drains the autorelease pool.
    void releaseSceneAndSchedules();
    // End of a run, last step: destroys the GL view when asked and deletes the director.
    void finish(bool destroyView);

private:
    Director();
    ~Director();

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    Renderer* _renderer = nullptr;
    TextureCache* _textureCache = nullptr;
    static std::atomic<bool> _viewPublished;
    double _animationInterval = 1.0 / 60;
    unsigned int _totalFrames = 0;
    float _totalTime = 0;
    std::function<void()> _beforeSwap;
    Projection _projection = Projection::_3D;
    std::vector<Mat4> _stacks[3];
    std::atomic<int> _openHttpRequests{0};
    bool _endRequested = false;
    bool _invalid = false;
};

}  // namespace cocos2d

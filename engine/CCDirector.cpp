/*
 * Drives one run: it holds the scheduler, action manager, renderer, texture cache and the current
 * and pending scenes, and advances them by one frame per drawScene(). A scene change is only noted
 * by replaceScene() and takes effect inside drawScene(), after callbacks and actions. The GL view
 * is static, so it can outlive one director and be taken over by the next. A run is torn down with
 * releaseSceneAndSchedules() and then finish(), which deletes the object.
 */
#include "engine/CCDirector.h"

#include <GL/glew.h>

#include "engine/CCActionManager.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/CCRenderer.h"
#include "engine/CCScheduler.h"
#include "engine/CCTexture2D.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {
namespace {
Director* instance = nullptr;
}

GLView* Director::_openGLView = nullptr;
std::atomic<bool> Director::_viewPublished{false};

Director* Director::getInstance() {
    if (!instance) instance = new Director();
    return instance;
}

bool Director::hasInstance() { return instance != nullptr; }

Director::Director() : _scheduler(new Scheduler()), _actionManager(new ActionManager()), _renderer(new Renderer()) {
    // A view kept from an earlier run is already set, and setOpenGLView() returns early for the
    // same view, so the new renderer has to learn of it here.
    if (_openGLView) _renderer->setGLAvailable(_openGLView->hasGL());
    resetMatrixStack();
}

Director::~Director() {
    if (_runningScene) _runningScene->release();
    if (_nextScene) _nextScene->release();
    _scheduler->release();
    // Nodes the actions kept go now; they find no action manager to leave.
    _actionManager->removeAllActions();
    ActionManager* actions = _actionManager;
    _actionManager = nullptr;
    actions->release();
    if (_textureCache) _textureCache->release();
    delete _renderer;
    if (instance == this) instance = nullptr;
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    if (view) view->retain();
    if (_openGLView) {
        // The programs and the renderer's buffers live in the old view's context.
        if (_openGLView->hasGL()) {
            _openGLView->makeContextCurrent();
            GLProgramState::purgeCache();
            GLProgramCache::destroyInstance();
            _renderer->releaseGLObjects();
        }
        _openGLView->end();
        _openGLView->release();
    }
    _openGLView = view;
    // Pairs with the acquire load in hasOpenGLViewAnyThread().
    _viewPublished.store(view != nullptr, std::memory_order_release);
    _renderer->setGLAvailable(view && view->hasGL());
}

TextureCache* Director::getTextureCache() {
    if (!_textureCache) _textureCache = new TextureCache();
    return _textureCache;
}

void Director::runWithScene(Scene* scene) {
    // Ignored once a scene runs. Before the first frame a second call still replaces the pending
    // scene.
    if (!scene || _runningScene) return;
    replaceScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    // Retaining before the release keeps the scene alive when it is already the pending one.
    scene->retain();
    if (_nextScene) _nextScene->release();
    _nextScene = scene;
}

void Director::setAnimationInterval(double seconds) {
    // Values outside the open range 0 to 10 leave the former interval in place.
    if (seconds > 0 && seconds < 10) _animationInterval = seconds;
}

Size Director::getWinSize() const {
    if (!_openGLView) return Size();
    Size s = _openGLView->getDesignResolutionSize();
    return s.width > 0 ? s : _openGLView->getFrameSize();
}

Size Director::getVisibleSize() const { return getWinSize(); }

void Director::resetMatrixStack() {
    // Each stack keeps at least one entry, which popMatrix() also respects; the other matrix
    // methods call back() without a check and rely on it.
    for (auto& s : _stacks) s.assign(1, Mat4());
}

void Director::pushMatrix(MATRIX_STACK_TYPE type) {
    auto& s = _stacks[static_cast<int>(type)];
    s.push_back(s.back());
}

void Director::popMatrix(MATRIX_STACK_TYPE type) {
    auto& s = _stacks[static_cast<int>(type)];
    if (s.size() > 1) s.pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type) { _stacks[static_cast<int>(type)].back() = Mat4(); }

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) { _stacks[static_cast<int>(type)].back() = mat; }

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) {
    Mat4& top = _stacks[static_cast<int>(type)].back();
    top = top * mat;
}

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const { return _stacks[static_cast<int>(type)].back(); }

// 1.1566 is close to 2 * tan(30°) = 1.1547, so from this distance a 60 degree view spans about the
// window height. A height of 640 gives an eye distance of about 553.
float Director::getZEye() const { return getWinSize().height / 1.1566f; }

void Director::setProjection(Projection projection) {
    _projection = projection;
    Size size = getWinSize();
    // Without a view the size is zero, and the aspect ratio below would divide by it.
    if (size.width <= 0 || size.height <= 0) size = Size(960, 640);
    Mat4 p;
    if (projection == Projection::_2D) {
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &p);
    } else {
        const float zeye = size.height / 1.1566f;
        Mat4 perspective, look;
        // The far plane lies half a window height behind z = 0: for height 640 that is about 553 +
        // 320 = 873 from the eye.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        Mat4::createLookAt(Vec3(size.width / 2, size.height / 2, zeye), Vec3(size.width / 2, size.height / 2, 0),
                           Vec3(0, 1, 0), &look);
        p = perspective * look;
    }
    loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, p);
    loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Director::drawScene(float dt) {
    _scheduler->update(dt);
    _actionManager->update(dt);
    _totalTime += dt;
    // The swap comes after the scheduler and actions, so a replaceScene() made by one of their
    // callbacks shows in this same frame.
    if (_nextScene) {
        if (_runningScene) {
            _runningScene->onExit();
            _runningScene->release();
        }
        // The pending reference moves over without another retain. _nextScene is cleared before
        // onEnter(), so a replaceScene() made from there waits for the next frame instead of being
        // lost.
        _runningScene = _nextScene;
        _nextScene = nullptr;
        _runningScene->onEnter();
    }
    if (_openGLView && _openGLView->hasGL()) _openGLView->makeContextCurrent();
    resetMatrixStack();
    // Has to follow resetMatrixStack(), which wiped the projection; redoing it each frame also
    // picks up a changed window size.
    setProjection(_projection);
    _renderer->resetDrawStats();
    if (_renderer->isGLAvailable()) {
        // The frame's starting state: 2D drawing, premultiplied blending, shader point sizes.
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_PROGRAM_POINT_SIZE);
        GL::blendFunc(BlendFunc::ALPHA_PREMULTIPLIED.src, BlendFunc::ALPHA_PREMULTIPLIED.dst);
    }
    _renderer->clear();
    if (_runningScene) _runningScene->visit(_renderer, Mat4(), 0);
    _renderer->render();
    if (_beforeSwap && _renderer->isGLAvailable()) _beforeSwap();
    if (_openGLView) _openGLView->swapBuffers();
    ++_totalFrames;
    // Drained last, so objects autoreleased during the frame live until the queued commands have
    // run.
    PoolManager::getInstance()->clear();
}

void Director::releaseSceneAndSchedules() {
    stopAnimation();
    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->release();
        _runningScene = nullptr;
    }
    if (_nextScene) {
        _nextScene->release();
        _nextScene = nullptr;
    }
    // Comes after the scenes are gone, so it also removes whatever their onExit() or destructors
    // scheduled.
    _scheduler->unscheduleAll();
    _actionManager->removeAllActions();
    PoolManager::getInstance()->clear();
}

void Director::finish(bool destroyView) {
    // Programs, buffers and textures belong to the view's context: let them go while it is
    // still current. The next run builds them anew.
    const bool gl = _openGLView && _openGLView->hasGL();
    if (gl) _openGLView->makeContextCurrent();
    _actionManager->removeAllActions();
    GLProgramState::purgeCache();
    GLProgramCache::destroyInstance();
    if (gl) _renderer->releaseGLObjects();
    GL::invalidateStateCache();
    if (_textureCache) {
        _textureCache->removeAllTextures();
        _textureCache->release();
        // Nulled so that the destructor does not release the cache a second time.
        _textureCache = nullptr;
    }
    if (destroyView && _openGLView) {
        // Withdrawn before the view is ended, so other threads stop seeing a view before it goes.
        _viewPublished.store(false, std::memory_order_release);
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }
    // The destructor also clears the instance pointer, so the next getInstance() builds a new
    // director. No member may be touched after this.
    delete this;
}

}  // namespace cocos2d

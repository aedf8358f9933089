#include "engine/CCDirector.h"

#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/CCRenderer.h"
#include "engine/CCScheduler.h"
#include "engine/CCTexture2D.h"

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

Director::Director() : _scheduler(new Scheduler()), _renderer(new Renderer()) {
    if (_openGLView) _renderer->setGLAvailable(_openGLView->hasGL());
}

Director::~Director() {
    if (_runningScene) _runningScene->release();
    if (_nextScene) _nextScene->release();
    _scheduler->release();
    if (_textureCache) _textureCache->release();
    delete _renderer;
    if (instance == this) instance = nullptr;
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    if (view) view->retain();
    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
    }
    _openGLView = view;
    _viewPublished.store(view != nullptr, std::memory_order_release);
    _renderer->setGLAvailable(view && view->hasGL());
}

TextureCache* Director::getTextureCache() {
    if (!_textureCache) _textureCache = new TextureCache();
    return _textureCache;
}

void Director::runWithScene(Scene* scene) {
    if (!scene || _runningScene) return;
    replaceScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    scene->retain();
    if (_nextScene) _nextScene->release();
    _nextScene = scene;
}

void Director::setAnimationInterval(double seconds) {
    if (seconds > 0 && seconds < 10) _animationInterval = seconds;
}

Size Director::getWinSize() const {
    if (!_openGLView) return Size();
    Size s = _openGLView->getDesignResolutionSize();
    return s.width > 0 ? s : _openGLView->getFrameSize();
}

Size Director::getVisibleSize() const { return getWinSize(); }

void Director::drawScene(float dt) {
    _scheduler->update(dt);
    if (_nextScene) {
        if (_runningScene) {
            _runningScene->onExit();
            _runningScene->release();
        }
        _runningScene = _nextScene;
        _nextScene = nullptr;
        _runningScene->onEnter();
    }
    if (_openGLView && _openGLView->hasGL()) _openGLView->makeContextCurrent();
    _renderer->clear();
    if (_runningScene) _runningScene->visit(_renderer, Mat4(), 0);
    _renderer->render();
    if (_openGLView) _openGLView->swapBuffers();
    ++_totalFrames;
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
    _scheduler->unscheduleAll();
    PoolManager::getInstance()->clear();
}

void Director::finish(bool destroyView) {
    // Textures belong to the view's context: let them go while it is still current.
    if (_textureCache) {
        if (_openGLView && _openGLView->hasGL()) _openGLView->makeContextCurrent();
        _textureCache->removeAllTextures();
        _textureCache->release();
        _textureCache = nullptr;
    }
    if (destroyView && _openGLView) {
        _viewPublished.store(false, std::memory_order_release);
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }
    delete this;
}

}  // namespace cocos2d

#pragma once

// A real window and GL context (Xvfb in the test runs) with a director and a scene; frames are
// drawn by the director and read back with glReadPixels before the buffers swap.
#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/CCRef.h"
#include "engine/MainThread.h"
#include "support/TestSupport.h"

namespace nuvtest {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

class GlFrame {
public:
    GlFrame(int width, int height) : _w(width), _h(height) {
        const char* d = getenv("DISPLAY");
        if (!d || !d[0]) return;
        cocos2d::MainThread::init();
        auto* view = cocos2d::GLViewImpl::createWithRect("gl frame", cocos2d::Rect(0, 0, width, height));
        if (!view || !view->getWindow()) return;
        cocos2d::Director* director = cocos2d::Director::getInstance();
        director->setOpenGLView(view);
        cocos2d::PoolManager::getInstance()->clear();
        _scene = cocos2d::Scene::create();
        director->runWithScene(_scene);
        director->setBeforeSwapHook([this] { read(); });
        _ok = true;
    }
    ~GlFrame() {
        if (!_ok) return;
        cocos2d::Director* director = cocos2d::Director::getInstance();
        director->setBeforeSwapHook(nullptr);
        director->releaseSceneAndSchedules();
        director->finish(true);
    }
    bool ok() const { return _ok; }
    cocos2d::Scene* scene() const { return _scene; }
    cocos2d::Director* director() const { return cocos2d::Director::getInstance(); }

    // One frame through the director (actions step by dt); its pixels are kept.
    void frame(float dt = 1.0f / 60) {
        director()->drawScene(dt);
        cocos2d::PoolManager::getInstance()->clear();
    }
    Rgba at(int x, int y) const {
        Rgba c;
        if (x < 0 || y < 0 || x >= _w || y >= _h || _pixels.empty()) return c;
        const uint8_t* p = &_pixels[(static_cast<size_t>(y) * _w + x) * 4];
        c.r = p[0];
        c.g = p[1];
        c.b = p[2];
        c.a = p[3];
        return c;
    }
    const std::vector<uint8_t>& pixels() const { return _pixels; }
    int width() const { return _w; }
    int height() const { return _h; }

private:
    void read() {
        glFinish();
        _pixels.assign(static_cast<size_t>(_w) * _h * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, _w, _h, GL_RGBA, GL_UNSIGNED_BYTE, _pixels.data());
    }

    int _w, _h;
    bool _ok = false;
    cocos2d::Scene* _scene = nullptr;
    std::vector<uint8_t> _pixels;
};

}  // namespace nuvtest

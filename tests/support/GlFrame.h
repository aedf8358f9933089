#pragma once

// A real window and GL context (Xvfb in the test runs) with a director and a scene; frames are
// drawn by the director and read back with glReadPixels before the buffers swap.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/CCRef.h"
#include "engine/CCTexture2D.h"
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
    // Whether the pixel at (x, y) is lit: a channel above the threshold.
    bool lit(int x, int y, int threshold = 100) const {
        Rgba c = at(x, y);
        return c.r > threshold || c.g > threshold || c.b > threshold;
    }
    // Any pixel lit within one pixel of (x, y).
    bool litNear(int x, int y) const {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (lit(x + dx, y + dy)) return true;
        return false;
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

// The fixture of a suite that draws: a W x H window per test, gone with the test's
// autoreleased objects at its end. Without a window the test is skipped (failed under CI).
template <int W, int H>
class GlFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<GlFrame>(W, H);
        if (!frame->ok()) NUV_SKIP_WITHOUT_DISPLAY("no GL window on this display");
    }
    void TearDown() override {
        frame.reset();
        cocos2d::PoolManager::getInstance()->clear();
    }
    // Whether SetUp gave a window (a derived SetUp goes on only then).
    bool haveFrame() const { return frame && frame->ok(); }
    std::unique_ptr<GlFrame> frame;
};

// A w x h RGBA texture (autoreleased); colour(x, y) gives the pixel of column x, row y, row 0
// at the top.
inline cocos2d::Texture2D* makeTexture(int w, int h, const std::function<cocos2d::Color4B(int, int)>& colour) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cocos2d::Color4B c = colour(x, y);
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    auto* t = new cocos2d::Texture2D();
    t->initWithData(px.data(), static_cast<ssize_t>(px.size()), cocos2d::Texture2D::PixelFormat::RGBA8888, w, h,
                    cocos2d::Size(static_cast<float>(w), static_cast<float>(h)));
    t->autorelease();
    return t;
}

// 16 x 16 quadrants (image rows top first): top-left red, top-right green, bottom-left blue,
// bottom-right white.
inline cocos2d::Texture2D* quadrantTexture() {
    return makeTexture(16, 16, [](int x, int y) {
        if (y < 8) return x < 8 ? cocos2d::Color4B(255, 0, 0, 255) : cocos2d::Color4B(0, 255, 0, 255);
        return x < 8 ? cocos2d::Color4B(0, 0, 255, 255) : cocos2d::Color4B(255, 255, 255, 255);
    });
}

inline void expectRgbAt(int line, const Rgba& c, int r, int g, int b, int tolerance = 2) {
    SCOPED_TRACE("checked at line " + std::to_string(line));
    EXPECT_NEAR(c.r, r, tolerance);
    EXPECT_NEAR(c.g, g, tolerance);
    EXPECT_NEAR(c.b, b, tolerance);
}

}  // namespace nuvtest

// EXPECT that a pixel has the colour (r, g, b), within a tolerance (default 2); failures name
// the line of the check.
#define NUV_EXPECT_RGB(...) nuvtest::expectRgbAt(__LINE__, __VA_ARGS__)

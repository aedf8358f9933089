#include "engine/CCGLView.h"

#include <GL/glew.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/CCApplication.h"
#include "engine/CCLog.h"
#include "engine/MainThread.h"

namespace {
// The largest window side the X server takes.
constexpr int kMaxWindowSide = 32767;
}  // namespace

namespace cocos2d {
namespace {
GLContextAttrs contextAttrs;
bool glfwReady = false;

std::mutex nullWakeMutex;
std::condition_variable nullWake;
// Remembers a wake that comes while nobody is waiting. It is guarded by nullWakeMutex and shared
// by all null views.
bool nullWoken = false;

// glfwPostEmptyEvent may be called from any thread, which is what a wake from a worker needs.
void wakeGlfw() { glfwPostEmptyEvent(); }
void wakeNull() {
    std::lock_guard<std::mutex> lock(nullWakeMutex);
    nullWoken = true;
    nullWake.notify_all();
}

// Success is remembered, so glfwInit runs once; a failure is not, and the next view creation tries
// again. The error callback goes in first because GLFW allows that before glfwInit, and so the
// reason for a failed start is logged.
bool ensureGlfw() {
    if (glfwReady) return true;
    glfwSetErrorCallback([](int code, const char* text) { log("GLFW error %d: %s", code, text ? text : ""); });
    if (!glfwInit()) return false;
    glfwReady = true;
    return true;
}

// Looks at the first character only: "1" and "10" select the null view, while "0", an empty value
// or an unset variable do not.
bool wantNullView() {
    const char* v = getenv("NUV_NULL_GLVIEW");
    return v && v[0] == '1';
}
}  // namespace

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) { contextAttrs = attrs; }
GLContextAttrs GLView::getGLContextAttrs() { return contextAttrs; }

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    // Written as a negated test so that NaN, which fails every comparison, is refused too. A
    // refused call leaves the earlier size and policy in place.
    if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
    _designResolutionSize = Size(width, height);
    _policy = policy;
}

// The frame size stands in until a design size has been accepted. The policy plays no part here.
Size GLView::getVisibleSize() const {
    if (_designResolutionSize.width > 0) return _designResolutionSize;
    return _frameSize;
}

GLView* GLViewImpl::create(const std::string& viewName) { return createWithRect(viewName, Rect(0, 0, 960, 640)); }

// The null view takes just the size from the rectangle; position and zoom are dropped. When
// initialisation fails the object is deleted directly, since it has not yet been handed to the
// autorelease pool.
GLView* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
    if (wantNullView()) return GLViewNull::create(viewName, rect.size);
    auto* v = new GLViewImpl();
    if (!v->initWithRect(viewName, rect, frameZoomFactor)) {
        delete v;
        return nullptr;
    }
    v->autorelease();
    return v;
}

bool GLViewImpl::initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
    if (!ensureGlfw()) {
        log("GLViewImpl: no display, the window cannot be created");
        return false;
    }
    _viewName = viewName;
    float zoom = frameZoomFactor > 0 && std::isfinite(frameZoomFactor) ? frameZoomFactor : 1.0f;
    // Sides the X server takes (1..32767), else the default window.
    const auto side = [](float v, int fallback) {
        // Each side is judged by itself after zooming: 800 at zoom 1.5 gives 1200, while a width
        // of 0 falls back to 960 and leaves a valid height alone. The range test comes before the
        // cast, as converting NaN or a huge float to int is undefined.
        return std::isfinite(v) && v >= 1 && v <= kMaxWindowSide ? static_cast<int>(v) : fallback;
    };
    const int w = side(rect.size.width * zoom, 960), h = side(rect.size.height * zoom, 640);
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
    glfwWindowHint(GLFW_RED_BITS, contextAttrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, contextAttrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, contextAttrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, contextAttrs.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, contextAttrs.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, contextAttrs.stencilBits);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    _window = glfwCreateWindow(w, h, viewName.c_str(), nullptr, nullptr);
    if (!_window) {
        log("GLViewImpl: glfwCreateWindow failed");
        return false;
    }
    const auto coordinate = [](float v) {
        // Clamps to the signed 16-bit range of X11 window coordinates, which also keeps the cast
        // defined.
        return std::isfinite(v) ? static_cast<int>(std::max(-32768.0f, std::min(v, 32767.0f))) : 0;
    };
    // An origin of 0,0 counts as no wish, and the placement is left to the window system.
    if (rect.origin.x != 0 || rect.origin.y != 0)
        glfwSetWindowPos(_window, coordinate(rect.origin.x), coordinate(rect.origin.y));
    // Must be set before the callbacks are registered, since they reach the view through it.
    glfwSetWindowUserPointer(_window, this);
    // glewInit and the GL calls below need a current context.
    glfwMakeContextCurrent(_window);
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    // GLEW on a GLX context may report "no GLX display" under some set-ups; GL itself works.
    if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) {
        log("GLViewImpl: glewInit failed: %s", reinterpret_cast<const char*>(glewGetErrorString(err)));
    }
    // Discards an error flag that glewInit may have left, so that it is not blamed on later GL
    // code.
    glGetError();
    // The variable only has to exist: even NUV_NO_VSYNC=0 turns the swap interval off.
    glfwSwapInterval(getenv("NUV_NO_VSYNC") ? 0 : 1);
    glfwSetWindowIconifyCallback(_window, &GLViewImpl::onIconify);
    glfwSetWindowCloseCallback(_window, &GLViewImpl::onClose);
    glfwSetFramebufferSizeCallback(_window, &GLViewImpl::onFramebufferSize);
    int fw = 0, fh = 0;
    // The size is read back because the window may not have got what was asked for, and because
    // the viewport is measured in framebuffer pixels.
    glfwGetFramebufferSize(_window, &fw, &fh);
    _frameSize = Size(static_cast<float>(fw), static_cast<float>(fh));
    glViewport(0, 0, fw, fh);
    MainThread::setWakeHook(&wakeGlfw);
    return true;
}

GLViewImpl::~GLViewImpl() { end(); }

// Can be called repeatedly, and the destructor relies on that: once the window is gone the call
// does nothing. GLFW itself stays initialised, so another view can be created afterwards.
void GLViewImpl::end() {
    if (_window) {
        glfwDestroyWindow(_window);
        _window = nullptr;
        MainThread::setWakeHook(nullptr);
    }
}

void GLViewImpl::swapBuffers() {
    if (_window) glfwSwapBuffers(_window);
}

void GLViewImpl::pollEvents() { glfwPollEvents(); }

void GLViewImpl::waitEvents(double seconds) {
    if (seconds > 0) glfwWaitEventsTimeout(seconds);
}

// Counts a missing window as closed, so a loop testing this stops after end().
bool GLViewImpl::windowShouldClose() { return !_window || glfwWindowShouldClose(_window); }

void GLViewImpl::makeContextCurrent() {
    if (_window) glfwMakeContextCurrent(_window);
}

// Unlike creation, a bad side here refuses the whole call and keeps the old size. The stored size
// is the requested one until the framebuffer callback reports the real one. Fractions are cut for
// the window: 800.7 asks for 800.
void GLViewImpl::setFrameSize(float width, float height) {
    // The X server refuses a window side outside 1..32767 (the refusal would end the process).
    const auto side = [](float v) { return std::isfinite(v) && v >= 1 && v <= kMaxWindowSide; };
    if (_window && !(side(width) && side(height))) {
        log("setFrameSize: %g x %g refused (window sides 1-%d)", width, height, kMaxWindowSide);
        return;
    }
    GLView::setFrameSize(width, height);
    if (_window) glfwSetWindowSize(_window, static_cast<int>(width), static_cast<int>(height));
}

unsigned long GLViewImpl::getX11Window() const {
    return _window ? static_cast<unsigned long>(glfwGetX11Window(_window)) : 0;
}

void GLViewImpl::onIconify(GLFWwindow* window, int iconified) {
    auto* self = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    // The flag is updated before the application is told, so its handlers already see the new
    // state through isIconified.
    if (self) self->_iconified = iconified != 0;
    if (Application* app = Application::getInstance()) {
        if (iconified)
            app->applicationDidEnterBackground();
        else
            app->applicationWillEnterForeground();
    }
}

// Only raises the close flag. The window and context stay usable until end(), which leaves time
// for an orderly shutdown.
void GLViewImpl::onClose(GLFWwindow* window) { glfwSetWindowShouldClose(window, GLFW_TRUE); }

void GLViewImpl::onFramebufferSize(GLFWwindow* window, int w, int h) {
    auto* self = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    // Writes the field directly, because setFrameSize would ask for another window resize from
    // within the resize event.
    if (self) self->_frameSize = Size(static_cast<float>(w), static_cast<float>(h));
}

GLViewNull* GLViewNull::create(const std::string& viewName, const Size& size) {
    auto* v = new GLViewNull();
    v->_viewName = viewName;
    v->_frameSize = size.width > 0 ? size : Size(960, 640);
    v->autorelease();
    MainThread::setWakeHook(&wakeNull);
    return v;
}

// The predicate is tested before sleeping, so a wake that came earlier returns at once, and
// spurious wake-ups do not end the wait. Clearing the flag folds several wakes into one. With zero
// seconds it does not sleep but still uses up a pending wake.
void GLViewNull::waitEvents(double seconds) {
    std::unique_lock<std::mutex> lock(nullWakeMutex);
    nullWake.wait_for(lock, std::chrono::duration<double>(seconds), [] { return nullWoken; });
    nullWoken = false;
}

}  // namespace cocos2d

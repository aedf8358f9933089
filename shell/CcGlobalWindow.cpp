// Window services of CcGlobal: the application's own window through GLFW, other windows by
// their X window id through the platform layer.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/MainThread.h"
#include "platform/os/X11Windows.h"
#include "shell/CcGlobal.h"

namespace {

// A resolved window handle: either our own GLFW window (with its X id) or a foreign X window.
struct Target {
    // Null for a foreign window; the operations test it to choose between GLFW and X11Windows.
    GLFWwindow* own = nullptr;
    // May be 0 for the own window, so it is tested before a raise of that window.
    unsigned long xid = 0;
};

// Handle 0 and the own window's X id both mean the own window; other values are X ids.
bool resolve(int window, Target& t) {
    cocos2d::GLView* view = cocos2d::Director::_openGLView;
    GLFWwindow* ownWindow = view ? view->getWindow() : nullptr;
    unsigned long ownXid = view ? view->getX11Window() : 0;
    if (window == 0) {
        // Handle 0 stands for the own window alone, so without one there is nothing to act on.
        if (!ownWindow) return false;
        t.own = ownWindow;
        t.xid = ownXid;
        return true;
    }
    if (window < 0) return false;
    const unsigned long xid = static_cast<unsigned long>(static_cast<uint32_t>(window));
    // The own window's X id, as getForegroundWindow may return it, is steered to the GLFW path
    // just like handle 0.
    if (ownWindow && xid == ownXid) {
        t.own = ownWindow;
        t.xid = ownXid;
        return true;
    }
    t.own = nullptr;
    t.xid = xid;
    return true;
}

void frameSize(GLFWwindow* w, int& left, int& top, int& right, int& bottom) {
    // Zeroed first, so that callers compute with a frame of 0 when no extents are reported.
    left = top = right = bottom = 0;
    glfwGetWindowFrameSize(w, &left, &top, &right, &bottom);
}

// Outer rectangle to client area, as the window manager reports the frame.
void placeOwn(GLFWwindow* w, int x, int y, int width, int height) {
    int l, t, r, b;
    frameSize(w, l, t, r, b);
    // In 64 bits, then into what the X server takes (a refused size would end the process).
    const auto clampTo = [](int64_t v, int64_t lo, int64_t hi) { return int(std::max(lo, std::min(v, hi))); };
    // With a frame of 1 left, 30 top, 1 right and 1 bottom, an outer 800 by 600 at (100, 100)
    // becomes a client area of 798 by 569 at (101, 130). A rectangle smaller than its frame ends
    // at size 1, not at a negative one.
    const int cw = clampTo(int64_t(width) - l - r, 1, 32767), ch = clampTo(int64_t(height) - t - b, 1, 32767);
    glfwSetWindowPos(w, clampTo(int64_t(x) + l, -32768, 32767), clampTo(int64_t(y) + t, -32768, 32767));
    glfwSetWindowSize(w, cw, ch);
}

bool keyDown(int left, int right) {
    cocos2d::GLView* view = cocos2d::Director::_openGLView;
    GLFWwindow* w = view ? view->getWindow() : nullptr;
    if (!w) return false;
    // GLFW answers with the last state reported to this window, so keys pressed while another
    // window has the focus do not show up.
    return glfwGetKey(w, left) == GLFW_PRESS || glfwGetKey(w, right) == GLFW_PRESS;
}

}  // namespace

bool CcGlobal::closeWindow(int window) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        // Only raises GLFW's close flag; the window is not destroyed here.
        glfwSetWindowShouldClose(t.own, GLFW_TRUE);
        return true;
    }
    return nuvos::X11Windows::close(t.xid);
}

bool CcGlobal::minimizeWindow(int window) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        glfwIconifyWindow(t.own);
        return true;
    }
    return nuvos::X11Windows::minimize(t.xid);
}

bool CcGlobal::restoreWindow(int window) {
    if (!cocos2d::MainThread::isMainThread()) {
        // The view belongs to the main thread and may be gone by the time this runs: hand the
        // restore over and answer from the published view state.
        if (!cocos2d::Director::hasOpenGLViewAnyThread()) return false;
        // The handle is captured by value and resolved again on the main thread, so the true below
        // means handed over, not restored.
        cocos2d::MainThread::post([window] { CcGlobal::restoreWindow(window); });
        return true;
    }
    // This holds for foreign windows too: without a view even a live X id is not restored, whereas
    // the other operations need the view only for the own window.
    if (!cocos2d::Director::_openGLView) return false;
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        glfwRestoreWindow(t.own);
        return true;
    }
    return nuvos::X11Windows::restore(t.xid);
}

bool CcGlobal::moveWindow(int window, int x, int y, int width, int height) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        // An iconified or maximized window returns to its normal state before it is placed;
        // setWindowPos does not do this.
        glfwRestoreWindow(t.own);
        placeOwn(t.own, x, y, width, height);
        return true;
    }
    if (!nuvos::X11Windows::restore(t.xid)) return false;
    return nuvos::X11Windows::moveResize(t.xid, x, y, width, height);
}

bool CcGlobal::setWindowPos(int window, int x, int y, int cx, int cy) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        placeOwn(t.own, x, y, cx, cy);
        // Placing through GLFW does not change the stacking order, hence the separate raise. Its
        // result is ignored, and true is returned either way.
        if (t.xid) nuvos::X11Windows::raise(t.xid);
        return true;
    }
    // A failed raise skips the move, so a window that is gone is not addressed twice.
    return nuvos::X11Windows::raise(t.xid) && nuvos::X11Windows::moveResize(t.xid, x, y, cx, cy);
}

bool CcGlobal::setWindowToForeground(int window) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) {
        // GLFW expects a window to be visible and not iconified when it is given the focus, so the
        // restore comes first.
        if (glfwGetWindowAttrib(t.own, GLFW_ICONIFIED)) glfwRestoreWindow(t.own);
        glfwFocusWindow(t.own);
        if (t.xid) nuvos::X11Windows::raise(t.xid);
        return true;
    }
    return nuvos::X11Windows::activate(t.xid);
}

bool CcGlobal::hasFocus(int window) {
    Target t;
    if (!resolve(window, t)) return false;
    if (t.own) return glfwGetWindowAttrib(t.own, GLFW_FOCUSED) != 0;
    return nuvos::X11Windows::hasFocus(t.xid);
}

cocos2d::Rect CcGlobal::getWindowRect(int window) {
    Target t;
    if (!resolve(window, t)) return cocos2d::Rect();
    int x = 0, y = 0, w = 0, h = 0;
    if (t.own) {
        int l, tp, r, b;
        glfwGetWindowPos(t.own, &x, &y);
        glfwGetWindowSize(t.own, &w, &h);
        frameSize(t.own, l, tp, r, b);
        // The reverse of placeOwn: a client area of 798 by 569 at (101, 130) with the frame 1, 30,
        // 1, 1 gives back 800 by 600 at (100, 100).
        return cocos2d::Rect(static_cast<float>(x - l), static_cast<float>(y - tp), static_cast<float>(w + l + r),
                             static_cast<float>(h + tp + b));
    }
    if (!nuvos::X11Windows::getRect(t.xid, x, y, w, h)) return cocos2d::Rect();
    return cocos2d::Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
}

void CcGlobal::setWindowTitle(cocos2d::GLView* glView, const std::string& title) {
    if (!glView) return;
    if (GLFWwindow* w = glView->getWindow()) glfwSetWindowTitle(w, title.c_str());
}

int CcGlobal::getForegroundWindow() {
    unsigned long xid = nuvos::X11Windows::activeWindow();
    // A larger id would turn negative as an int and be refused by resolve, so it is reported as 0.
    // That 0 means "none" here, but passed to the other operations it means the own window.
    return xid <= 0x7fffffffUL ? static_cast<int>(xid) : 0;
}

cocos2d::Size CcGlobal::getScreenResolution() {
    cocos2d::GLView* view = cocos2d::Director::_openGLView;
    // GLFW is asked for the primary monitor's mode only while the own window exists; a missing
    // window, monitor or mode falls through to the X server's default screen.
    if (view && view->getWindow()) {
        if (GLFWmonitor* m = glfwGetPrimaryMonitor()) {
            if (const GLFWvidmode* mode = glfwGetVideoMode(m))
                return cocos2d::Size(static_cast<float>(mode->width), static_cast<float>(mode->height));
        }
    }
    int w = 0, h = 0;
    if (!nuvos::X11Windows::screenSize(w, h)) return cocos2d::Size();
    return cocos2d::Size(static_cast<float>(w), static_cast<float>(h));
}

bool CcGlobal::yControlPressed() { return keyDown(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL); }

bool CcGlobal::yShiftPressed() { return keyDown(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT); }

#pragma once

#include <atomic>
#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

struct GLFWwindow;

namespace cocos2d {

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

enum class ResolutionPolicy { EXACT_FIT, NO_BORDER, SHOW_ALL, FIXED_HEIGHT, FIXED_WIDTH, UNKNOWN };

// The window and GL context of a run.
class GLView : public Ref {
public:
    static void setGLContextAttrs(const GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    virtual bool isOpenGLReady() = 0;
    virtual bool hasGL() const = 0;
    virtual void swapBuffers() = 0;
    virtual void pollEvents() = 0;
    // Waits for events at most the given seconds (woken by MainThread posts).
    virtual void waitEvents(double seconds) = 0;
    virtual bool windowShouldClose() = 0;
    // Destroys the window and the context.
    virtual void end() = 0;
    virtual void makeContextCurrent() = 0;

    virtual Size getFrameSize() const { return _frameSize; }
    virtual void setFrameSize(float width, float height) { _frameSize = Size(width, height); }
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return _designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return _policy; }
    Size getVisibleSize() const;
    const std::string& getViewName() const { return _viewName; }

    // The native handles: the X window id (0 when there is none) and the GLFW window.
    virtual unsigned long getX11Window() const { return 0; }
    virtual GLFWwindow* getWindow() const { return nullptr; }
    // A number of its own for every view of the process, never reused: records bound to a
    // view's GL context compare it to know whether that context is still the one in use.
    unsigned int getViewSerial() const { return _viewSerial; }

protected:
    static unsigned int nextViewSerial() {
        static std::atomic<unsigned int> last{0};
        return ++last;
    }
    const unsigned int _viewSerial = nextViewSerial();
    std::string _viewName;
    Size _frameSize;
    Size _designResolutionSize;
    ResolutionPolicy _policy = ResolutionPolicy::UNKNOWN;
};

// The GLFW window on X11, compatibility profile, with the stored context attributes.
class GLViewImpl : public GLView {
public:
    // With NUV_NULL_GLVIEW=1 in the environment these make a GLViewNull (headless runs).
    static GLView* create(const std::string& viewName);
    static GLView* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f);
    ~GLViewImpl() override;

    bool isOpenGLReady() override { return _window != nullptr; }
    bool hasGL() const override { return _window != nullptr; }
    void swapBuffers() override;
    void pollEvents() override;
    void waitEvents(double seconds) override;
    bool windowShouldClose() override;
    void end() override;
    void makeContextCurrent() override;
    void setFrameSize(float width, float height) override;
    unsigned long getX11Window() const override;
    GLFWwindow* getWindow() const override { return _window; }

    bool isIconified() const { return _iconified; }

private:
    GLViewImpl() = default;
    bool initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor);
    static void onIconify(GLFWwindow* window, int iconified);
    static void onClose(GLFWwindow* window);
    static void onFramebufferSize(GLFWwindow* window, int w, int h);

    GLFWwindow* _window = nullptr;
    bool _iconified = false;
};

// A view with no window and no GL context, for loop and script tests without a display.
class GLViewNull : public GLView {
public:
    static GLViewNull* create(const std::string& viewName, const Size& size = Size(960, 640));
    bool isOpenGLReady() override { return true; }
    bool hasGL() const override { return false; }
    void swapBuffers() override {}
    void pollEvents() override {}
    void waitEvents(double seconds) override;
    bool windowShouldClose() override { return _closeRequested; }
    void end() override { _closeRequested = true; }
    void makeContextCurrent() override {}
    // Tests ask the view to close as a user would.
    void requestClose() { _closeRequested = true; }

private:
    bool _closeRequested = false;
};

}  // namespace cocos2d

#pragma once

#include <functional>
#include <string>

namespace cocos2d {

// The engine application of one run. A subclass (the program's delegate) supplies the hooks;
// run() opens the run, loops frames until the director ends and purges the run.
class Application {
public:
    Application();
    virtual ~Application();

    static Application* getInstance();

    // Set before a relaunch: whether the GL view is destroyed when the director ends.
    static bool yDestroyGlViewOnRelaunch;

    virtual void initGLContextAttrs() {}
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}

    // Returns 0 when the run ended normally, 1 when finish-launching failed.
    int run();

    // Opens a URL in the user's browser (http and https only, never through a shell).
    bool openURL(const std::string& url);
    bool openURL(const char* url);

    // Work done at the end of every run while the GL context is still current (texture and
    // program caches, context-bound records). Registered once per process.
    static void addRunEndHook(std::function<void()> hook);
    // Called after the script engine is gone, before the view is destroyed.
    static void runRunEndHooks();

private:
    void purgeRun();
};

}  // namespace cocos2d

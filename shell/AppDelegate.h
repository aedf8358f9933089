#pragma once

#include "engine/CCApplication.h"

// The engine application of one run: its callbacks start the run and follow the window into
// the background and back.
class AppDelegate : public cocos2d::Application {
public:
    AppDelegate() = default;
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;
};

#pragma once

#include <string>

#include "engine/CCLayer.h"

class LoadingLabel;
class LoadingSprite;

// The scripts' way to show web content. This platform has no embedded web view: loadUrl hands
// the URL to the user's web browser, and the operations that would steer an embedded view do
// nothing. The process-wide instance is never set.
class WebViewLayer : public cocos2d::Layer {
public:
    static WebViewLayer* getInstance();  // null
    static void destroyInstance();       // nothing to release
    static WebViewLayer* create();       // null
    // Opens the URL in the user's web browser (http and https only); returns null.
    static WebViewLayer* loadUrl(const char* url);
    static void hide() {}
    static void setViewVisible(bool) {}

    WebViewLayer();
    ~WebViewLayer() override;

    void evaluateJS(std::string) {}
    // Builds (and keeps, unattached) the "Loading Menu ...." label on its sprite, sized from the
    // window; a second call replaces the first pair.
    void createLoadingLabel();

    LoadingLabel* getLoadingLabel() const { return loadingLabel; }
    LoadingSprite* getLoadingSprite() const { return loadingSprite; }

private:
    LoadingLabel* loadingLabel = nullptr;
    LoadingSprite* loadingSprite = nullptr;
};

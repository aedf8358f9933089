/*
 * Hands web addresses to the application object's openURL and builds a loading label on a sprite.
 * The static calls need no layer: create and loadUrl return null, and destroyInstance returns at
 * its first test while instance is null. A constructed layer holds one reference to the label and
 * one to the sprite, taken in createLoadingLabel and given back in the destructor.
 */
#include "browser/WebViewLayer.h"

#include "browser/LoadingLabel.h"
#include "engine/CCApplication.h"
#include "engine/CCDirector.h"
#include "engine/CCLog.h"

namespace {
WebViewLayer* instance = nullptr;  // never set on this platform
}

WebViewLayer* WebViewLayer::getInstance() { return instance; }

void WebViewLayer::destroyInstance() {
    if (!instance) return;
    WebViewLayer* p = instance;
    // Cleared before the release, so code that runs during the layer's destruction gets null from
    // getInstance.
    instance = nullptr;
    p->release();
}

WebViewLayer* WebViewLayer::create() { return nullptr; }

WebViewLayer* WebViewLayer::loadUrl(const char* url) {
    if (cocos2d::Application* app = cocos2d::Application::getInstance())
        app->openURL(url);
    else
        cocos2d::log("loadUrl: there is no application to open %s", url ? url : "");
    return nullptr;
}

WebViewLayer::WebViewLayer() = default;

WebViewLayer::~WebViewLayer() {
    cocos2d::safeRelease(loadingLabel);
    cocos2d::safeRelease(loadingSprite);
}

void WebViewLayer::createLoadingLabel() {
    const cocos2d::Size win = cocos2d::Director::getInstance()->getWinSize();
    // The cast drops the fraction: a window 610 high gives 30, and the 17 characters get a box 510
    // wide and 45 high.
    const int fontSize = static_cast<int>(win.height / 20);
    const std::string text = "Loading Menu ....";
    const float size = static_cast<float>(fontSize);
    LoadingLabel* label = LoadingLabel::createWithSystemFont(
        text, "System", size, cocos2d::Size(static_cast<float>(text.size()) * size, size * 1.5f),
        LoadingLabel::Alignment::Center, LoadingLabel::Alignment::Center);
    label->setColor(cocos2d::Color3B{0, 0, 255});
    label->setIgnoreAnchorPointForPosition(true);

    cocos2d::Texture2D* texture = LoadingSprite::create2x2Texture(cocos2d::Color4B(0, 0, 0, 255));
    LoadingSprite* sprite = LoadingSprite::createWithTexture(texture, label->getBoundingBox());
    sprite->addChild(label);
    sprite->setPosition(win.width / 2, win.height / 2);
    sprite->setColor(cocos2d::Color3B{111, 0, 0});

    // These references keep the pair alive for the two members; the earlier pair is released just
    // below.
    label->retain();
    sprite->retain();
    cocos2d::safeRelease(loadingLabel);
    cocos2d::safeRelease(loadingSprite);
    loadingLabel = label;
    loadingSprite = sprite;
}

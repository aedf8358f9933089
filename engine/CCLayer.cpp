/*
 * Creates layers the size of the window, with a centred anchor that is flagged to be ignored for
 * positioning.
 */
#include "engine/CCLayer.h"

#include "engine/CCDirector.h"

namespace cocos2d {

Layer* Layer::create() {
    auto* layer = new Layer();
    if (!layer->init()) {
        layer->release();
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

Layer::Layer() {
    _anchorPoint = Vec2(0.5f, 0.5f);
    _ignoreAnchorPointForPosition = true;
}

Layer::~Layer() = default;

bool Layer::init() {
    // With no director yet the content size is left as it was, and init still succeeds.
    if (Director::hasInstance()) setContentSize(Director::getInstance()->getWinSize());
    return true;
}

}  // namespace cocos2d

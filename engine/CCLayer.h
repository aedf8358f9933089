#pragma once

#include "engine/CCNode.h"

namespace cocos2d {

// A node that fills the window; layers hold a scene's content.
class Layer : public Node {
public:
    static Layer* create();
    Layer();
    ~Layer() override;

    bool init() override;
};

}  // namespace cocos2d

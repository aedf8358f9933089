#pragma once

#include <functional>
#include <vector>

#include "engine/CCGeometry.h"

namespace cocos2d {

// Collects the commands that nodes queue while the scene is visited and runs them in order.
class Renderer {
public:
    void setClearColor(const Color4F& c) { _clearColor = c; }
    const Color4F& getClearColor() const { return _clearColor; }
    // Clears colour, depth and stencil with the clear colour (needs a current GL context).
    void clear();
    void addCommand(std::function<void()> command) { _commands.push_back(std::move(command)); }
    void render();
    void clean() { _commands.clear(); }
    size_t pendingCommands() const { return _commands.size(); }
    // False for the null view: GL calls are skipped.
    void setGLAvailable(bool available) { _glAvailable = available; }
    bool isGLAvailable() const { return _glAvailable; }

private:
    Color4F _clearColor{0, 0, 0, 1};
    std::vector<std::function<void()>> _commands;
    bool _glAvailable = false;
};

}  // namespace cocos2d

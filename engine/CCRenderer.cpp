#include "engine/CCRenderer.h"

#include <GL/glew.h>

namespace cocos2d {

void Renderer::clear() {
    if (!_glAvailable) return;
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Renderer::render() {
    std::vector<std::function<void()>> commands;
    commands.swap(_commands);
    if (!_glAvailable) return;
    for (auto& c : commands) c();
}

}  // namespace cocos2d

#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "engine/CCGeometry.h"

namespace cocos2d {

class RenderCommand;
class CustomCommand;
class TrianglesCommand;

// Collects the commands that nodes queue while the scene is visited and runs them sorted by
// global Z. Triangle commands that share a material are batched into one draw call; any other
// command first flushes the pending batch. After render() no buffer object is left bound.
class Renderer {
public:
    Renderer();
    ~Renderer();

    void setClearColor(const Color4F& c) { _clearColor = c; }
    const Color4F& getClearColor() const { return _clearColor; }
    // Clears colour, depth and stencil with the clear colour (needs a current GL context).
    void clear();

    // Queues into the current render queue (the innermost pushed group, else the main queue).
    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueueID);
    // A one-off function, run in queue order at global Z 0 (the renderer owns its command).
    void addCommand(std::function<void()> command);
    // Render queues of group commands (valid until the frame is rendered).
    int createRenderQueue();
    void pushGroup(int renderQueueID);
    void popGroup();

    // Runs every queued command and empties the queues (nothing runs without GL).
    void render();
    void clean();
    size_t pendingCommands() const;

    // Draw calls and vertices since the last resetDrawStats (the director resets them at the
    // start of each frame, so after a frame they hold that frame's numbers).
    void addDrawnBatches(ssize_t n) { _drawnBatches += n; }
    void addDrawnVertices(ssize_t n) { _drawnVertices += n; }
    ssize_t getDrawnBatches() const { return _drawnBatches; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }
    void resetDrawStats() {
        _drawnBatches = 0;
        _drawnVertices = 0;
    }

    // False for the null view: GL calls are skipped.
    void setGLAvailable(bool available) { _glAvailable = available; }
    bool isGLAvailable() const { return _glAvailable; }
    // Deletes the renderer's buffer objects (the context is about to go; call with it current).
    void releaseGLObjects();

private:
    void processQueue(int id, int depth);
    void queueTriangles(TrianglesCommand* cmd);
    void flushTriangles();

    Color4F _clearColor{0, 0, 0, 1};
    std::vector<std::vector<RenderCommand*>> _queues;
    std::vector<int> _groupStack;
    std::deque<CustomCommand> _ownedCommands;
    std::vector<TrianglesCommand*> _batch;
    std::vector<V3F_C4B_T2F> _verts;
    std::vector<uint16_t> _indices;
    unsigned int _vbo = 0, _ibo = 0;
    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    bool _glAvailable = false;
    bool _rendering = false;
};

}  // namespace cocos2d

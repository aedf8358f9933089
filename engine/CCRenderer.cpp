/*
 * Gathers command pointers into numbered queues, then runs them in one pass. render() starts at
 * queue 0, and processQueue recurses into the queue that a group command names. Triangle commands
 * are copied into the shared _verts, _indices and _batch arrays, which flushTriangles uploads and
 * draws before a custom or group command, when the next command would not fit, and at the end. The
 * queues hold raw pointers, so a command queued by pointer must stay alive until render() or
 * clean() has emptied them.
 */
#include "engine/CCRenderer.h"

#include <GL/glew.h>

#include <algorithm>

#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCLog.h"
#include "engine/CCRenderCommand.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {
namespace {
// Indices are uint16_t and reach vertices 0 to 65535, so one batch can't address more than this.
constexpr size_t kMaxBatchVertices = 65536;
// Sized for quads: 65536 / 4 = 16384 quads need 16384 * 6 = 98304 indices, so both limits are
// reached together.
constexpr size_t kMaxBatchIndices = kMaxBatchVertices * 3 / 2;
constexpr int kMaxGroupDepth = 64;
}  // namespace

Renderer::Renderer() : _queues(1) {
    _verts.reserve(kMaxBatchVertices);
    _indices.reserve(kMaxBatchIndices);
}

Renderer::~Renderer() = default;

void Renderer::releaseGLObjects() {
    if (_vbo) glDeleteBuffers(1, &_vbo);
    if (_ibo) glDeleteBuffers(1, &_ibo);
    // Zero marks the buffers as missing, and a later flushTriangles then generates new ones.
    _vbo = _ibo = 0;
}

void Renderer::clear() {
    if (!_glAvailable) return;
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    // glClear leaves the depth buffer untouched while depth writes are masked off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Renderer::addCommand(RenderCommand* command) { addCommand(command, _groupStack.empty() ? 0 : _groupStack.back()); }

void Renderer::addCommand(RenderCommand* command, int renderQueueID) {
    if (!command) return;
    // An unknown queue id falls back to the main queue, so the command still runs.
    if (renderQueueID < 0 || static_cast<size_t>(renderQueueID) >= _queues.size()) renderQueueID = 0;
    _queues[static_cast<size_t>(renderQueueID)].push_back(command);
}

void Renderer::addCommand(std::function<void()> command) {
    // A deque leaves its elements in place when it grows at the end, so pointers already queued to
    // earlier owned commands stay valid. A vector could move them.
    _ownedCommands.emplace_back();
    CustomCommand& c = _ownedCommands.back();
    c.init(0);
    c.func = std::move(command);
    addCommand(&c);
}

int Renderer::createRenderQueue() {
    _queues.emplace_back();
    // The id is the index in _queues. clean() cuts the list back to the main queue, so an id must
    // not be kept for the next frame.
    return static_cast<int>(_queues.size() - 1);
}

void Renderer::pushGroup(int renderQueueID) {
    if (renderQueueID >= 0 && static_cast<size_t>(renderQueueID) < _queues.size()) _groupStack.push_back(renderQueueID);
}

void Renderer::popGroup() {
    if (!_groupStack.empty()) _groupStack.pop_back();
}

size_t Renderer::pendingCommands() const {
    size_t n = 0;
    for (const auto& q : _queues) n += q.size();
    return n;
}

void Renderer::clean() {
    _queues.assign(1, {});
    _groupStack.clear();
    _ownedCommands.clear();
    _batch.clear();
    _verts.clear();
    _indices.clear();
}

void Renderer::render() {
    if (_rendering) return;  // a command that asks for an immediate render
    _rendering = true;
    if (_glAvailable) {
        processQueue(0, 0);
        // Triangles queued after the last custom or group command are still waiting here.
        flushTriangles();
    }
    _rendering = false;
    // Also reached without GL, so the queues don't grow from frame to frame.
    clean();
}

void Renderer::processQueue(int id, int depth) {
    if (depth > kMaxGroupDepth) return;
    // Sorted in place: a command queued while rendering lands in a queue rendered later.
    std::vector<RenderCommand*> queue = _queues[static_cast<size_t>(id)];
    // Stable, so commands of equal global Z keep their queue order: Z 0, -1, 0 runs as second,
    // first, third. Working on a copy keeps the loop valid when a running command adds to _queues.
    std::stable_sort(queue.begin(), queue.end(), [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    });
    for (RenderCommand* cmd : queue) {
        switch (cmd->getType()) {
            case RenderCommand::Type::TRIANGLES_COMMAND:
                queueTriangles(static_cast<TrianglesCommand*>(cmd));
                break;
            case RenderCommand::Type::CUSTOM_COMMAND:
                flushTriangles();
                static_cast<CustomCommand*>(cmd)->execute();
                break;
            case RenderCommand::Type::GROUP_COMMAND: {
                // What was queued before the group must be drawn beneath it. The group command's
                // global Z places its whole queue; Z values inside are compared only with each
                // other.
                flushTriangles();
                const int q = static_cast<GroupCommand*>(cmd)->getRenderQueueID();
                // A group can't name the main queue or its own. A longer cycle, such as 1 to 2 to
                // 1, ends at kMaxGroupDepth.
                if (q > 0 && static_cast<size_t>(q) < _queues.size() && q != id) processQueue(q, depth + 1);
                break;
            }
            default:
                break;
        }
    }
}

void Renderer::queueTriangles(TrianglesCommand* cmd) {
    const auto& t = cmd->getTriangles();
    if (t.vertCount <= 0 || t.indexCount <= 0) return;
    if (static_cast<size_t>(t.vertCount) > kMaxBatchVertices || static_cast<size_t>(t.indexCount) > kMaxBatchIndices)
        return;
    // A command is not split over two batches: if either array would overflow, the pending batch
    // is drawn first and this command starts an empty one.
    if (_verts.size() + static_cast<size_t>(t.vertCount) > kMaxBatchVertices ||
        _indices.size() + static_cast<size_t>(t.indexCount) > kMaxBatchIndices)
        flushTriangles();
    // Indices count from the command's own first vertex and are shifted to its place in the batch:
    // with 4 vertices already stored, 0, 1, 2 become 4, 5, 6.
    const auto base = static_cast<uint16_t>(_verts.size());
    const size_t first = _verts.size();
    _verts.insert(_verts.end(), t.verts, t.verts + t.vertCount);
    const Mat4& mv = cmd->getModelView();
    // Transforming here rather than in the shader lets commands with different model views share
    // one draw call.
    if (!(mv == Mat4::IDENTITY)) {
        for (size_t i = first; i < _verts.size(); ++i) mv.transformPoint(&_verts[i].vertices);
    }
    const auto vc = static_cast<uint16_t>(t.vertCount);
    for (ssize_t i = 0; i < t.indexCount; ++i) {
        // An index past the command's own vertices would reach another command's: drop it.
        const uint16_t ix = t.indices[i] < vc ? t.indices[i] : 0;
        _indices.push_back(static_cast<uint16_t>(base + ix));
    }
    // flushTriangles reads the counts from the command again, so they must not change before the
    // flush.
    _batch.push_back(cmd);
}

void Renderer::flushTriangles() {
    if (_batch.empty()) return;
    if (!_vbo) glGenBuffers(1, &_vbo);
    if (!_ibo) glGenBuffers(1, &_ibo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_verts.size() * sizeof(V3F_C4B_T2F)), _verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indices.size() * sizeof(uint16_t)), _indices.data(),
                 GL_STREAM_DRAW);
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    // With a buffer bound to GL_ARRAY_BUFFER, the last argument is a byte offset into it, not an
    // address.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
    // Walks the batch in runs of equal material. For three commands of 6 indices where the first
    // two match, it draws 12 indices from byte 0, then 6 from byte 24.
    size_t indexStart = 0;
    size_t i = 0;
    while (i < _batch.size()) {
        TrianglesCommand* head = _batch[i];
        size_t count = static_cast<size_t>(head->getTriangles().indexCount);
        size_t verts = static_cast<size_t>(head->getTriangles().vertCount);
        size_t j = i + 1;
        // Only neighbours are merged, which keeps the draw order: materials A, B, A take three
        // draw calls.
        while (j < _batch.size() && _batch[j]->sameMaterial(*head)) {
            count += static_cast<size_t>(_batch[j]->getTriangles().indexCount);
            verts += static_cast<size_t>(_batch[j]->getTriangles().vertCount);
            ++j;
        }
        if (GLProgramState* state = head->getGLProgramState()) {
            GL::bindTexture2D(head->getTextureID());
            GL::blendFunc(head->getBlendType().src, head->getBlendType().dst);
            state->apply(Mat4::IDENTITY);  // the vertices are already in world space
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(indexStart * sizeof(uint16_t)));
            addDrawnBatches(1);
            addDrawnVertices(static_cast<ssize_t>(verts));
        }
        // Advances even when a run without a program state was not drawn, or later runs would read
        // the wrong indices.
        indexStart += count;
        i = j;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _batch.clear();
    _verts.clear();
    _indices.clear();
}

}  // namespace cocos2d

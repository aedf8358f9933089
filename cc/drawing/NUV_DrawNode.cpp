/*
 * Rewrites vertices already held in the base node's three buffers and raises the matching dirty
 * flags, so that the base class uploads the changed data on its next draw. The triangle count can
 * be moved below a high-water mark that clear() resets, so a drawing can be cut short and then
 * restored without being rebuilt.
 */
#include "cc/drawing/NUV_DrawNode.h"

#include <algorithm>

NUV_DrawNode::NUV_DrawNode(float lineWidth) : DrawNode(lineWidth) {}

NUV_DrawNode::~NUV_DrawNode() = default;

NUV_DrawNode* NUV_DrawNode::create(float lineWidth) {
    auto* node = new NUV_DrawNode(lineWidth);
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

namespace {

template <class F>
void forEachVertex(std::vector<cocos2d::V2F_C4B_T2F>& buffer, int count, F f) {
    // A negative count becomes 0 and a large one stops at the buffer's end. Vertices beyond the
    // count, such as those cut off by adjustBufferCount(), keep their old colour.
    const size_t n = std::min(buffer.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < n; ++i) f(buffer[i]);
}

}  // namespace

void NUV_DrawNode::setColor(const cocos2d::Color4B& color) {
    auto set = [&](cocos2d::V2F_C4B_T2F& v) { v.colors = color; };
    forEachVertex(_bufferTriangle, _bufferCount, set);
    forEachVertex(_bufferGLPoint, _bufferCountGLPoint, set);
    forEachVertex(_bufferGLLine, _bufferCountGLLine, set);
    _dirty = _dirtyGLPoint = _dirtyGLLine = true;
}

void NUV_DrawNode::setOpacity(uint8_t opacity) {
    auto set = [&](cocos2d::V2F_C4B_T2F& v) { v.colors.a = opacity; };
    forEachVertex(_bufferTriangle, _bufferCount, set);
    forEachVertex(_bufferGLPoint, _bufferCountGLPoint, set);
    forEachVertex(_bufferGLLine, _bufferCountGLLine, set);
    _dirty = _dirtyGLPoint = _dirtyGLLine = true;
}

void NUV_DrawNode::clear() {
    DrawNode::clear();
    iWrittenTriangleVertices = 0;
}

int NUV_DrawNode::adjustBufferCount(int delta) {
    // Vertices written since the last clear: what the count may be raised back to.
    iWrittenTriangleVertices = std::max(iWrittenTriangleVertices, _bufferCount);
    // Summed in 64 bits so that a large delta cannot overflow. With 6 of 12 written vertices
    // drawn, a delta of 6 gives 12 and a delta of 7 gives -1.
    const int64_t n = static_cast<int64_t>(_bufferCount) + delta;
    const int64_t limit = std::min<int64_t>(iWrittenTriangleVertices, static_cast<int64_t>(_bufferTriangle.size()));
    if (n < 0 || n > limit) return -1;
    _bufferCount = static_cast<int>(n);
    return _bufferCount;
}

/*
 * Collects 2D shapes as coloured vertices in three lists in memory (triangles, lines and points)
 * and draws each list with one GL call. The shape methods only append vertices and mark their list
 * dirty; circles, curves, rectangles and polygons are first broken down into triangles or line
 * segments. draw() queues one command per non-empty list, and when the renderer runs it, the list
 * is uploaded if needed and drawn. Shapes stay until clear(), so adding the same shape each frame
 * without clearing piles up copies.
 */
#include "engine/CCDrawNode.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCRenderer.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {
namespace {
constexpr float kPi = 3.14159265358979f;

V2F_C4B_T2F vertex(const Vec2& p, const Color4B& c, float u = 0, float v = 0) {
    V2F_C4B_T2F r;
    r.vertices = p;
    r.colors = c;
    r.texCoords = {u, v};
    return r;
}

// Makes room for more vertices after the used ones. It resizes rather than reserves, because
// callers write by index, and it at least doubles the size so that many small additions stay
// cheap. With 510 of 512 in use, 3 more need 513, and the size becomes 1024.
void grow(std::vector<V2F_C4B_T2F>& buffer, int used, int more) {
    if (more <= 0) return;
    const size_t need = static_cast<size_t>(used) + static_cast<size_t>(more);
    if (need <= buffer.size()) return;
    size_t cap = buffer.size() + std::max(buffer.size(), static_cast<size_t>(more));
    if (cap < need) cap = need;
    buffer.resize(cap);
}

// Uploads the whole buffer (all of its capacity) into vbo and sets the attribute pointers.
void bindBuffer(unsigned int& vbo, size_t& uploaded, const std::vector<V2F_C4B_T2F>& buffer, bool& dirty) {
    // The buffer is made at the first draw, when the context is current. It starts without
    // storage, so an upload is forced.
    if (!vbo) {
        glGenBuffers(1, &vbo);
        dirty = true;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t bytes = buffer.size() * sizeof(V2F_C4B_T2F);
    // An unchanged list is drawn again without an upload. The size check catches a vector that has
    // grown since the last one.
    if (dirty || uploaded != bytes) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), buffer.data(), GL_STREAM_DRAW);
        uploaded = bytes;
        dirty = false;
    }
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    const GLsizei stride = sizeof(V2F_C4B_T2F);
    // With a buffer bound, the last argument is a byte offset into it, not an address, so
    // glBindBuffer has to come first.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V2F_C4B_T2F, vertices)));
    // GL_TRUE scales the colour bytes from 0..255 to 0..1 for the shader.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V2F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V2F_C4B_T2F, texCoords)));
}

// Makes the named program current and then sets its uniforms for this transform. On false nothing
// was bound, and the caller skips its draw.
bool useProgram(const char* name, const Mat4& transform) {
    GLProgram* p = GLProgramCache::getInstance()->getGLProgram(name);
    if (!p) return false;
    p->use();
    p->setUniformsForBuiltins(transform);
    return true;
}
}  // namespace

DrawNode::DrawNode(float lineWidth) : _lineWidth(lineWidth), _defaultLineWidth(lineWidth) {}

DrawNode::~DrawNode() {
    // The buffers belong to the view's context, current while scenes are released.
    if (Director::_openGLView && Director::_openGLView->hasGL()) {
        // A zero name means that this list was never drawn and has no buffer.
        if (_vbo) glDeleteBuffers(1, &_vbo);
        if (_vboGLLine) glDeleteBuffers(1, &_vboGLLine);
        if (_vboGLPoint) glDeleteBuffers(1, &_vboGLPoint);
    }
}

DrawNode* DrawNode::create(float defaultLineWidth) {
    auto* d = new DrawNode(defaultLineWidth);
    if (!d->init()) {
        d->release();
        return nullptr;
    }
    // The caller gets no reference of its own: unless something retains the node, it goes when the
    // autorelease pool is cleared.
    d->autorelease();
    return d;
}

bool DrawNode::init() {
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Starting sizes in vertices, not shapes: 512 hold 170 triangles and 256 hold 128 lines before
    // the first growth.
    ensureCapacity(512);
    ensureCapacityGLPoint(64);
    ensureCapacityGLLine(256);
    _dirty = _dirtyGLLine = _dirtyGLPoint = true;
    return true;
}

void DrawNode::ensureCapacity(int count) { grow(_bufferTriangle, _bufferCount, count); }
void DrawNode::ensureCapacityGLPoint(int count) { grow(_bufferGLPoint, _bufferCountGLPoint, count); }
void DrawNode::ensureCapacityGLLine(int count) { grow(_bufferGLLine, _bufferCountGLLine, count); }

void DrawNode::pushTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color) {
    // Must come before the writes, since it may move the vector's storage.
    ensureCapacity(3);
    _bufferTriangle[static_cast<size_t>(_bufferCount++)] = vertex(a, color);
    _bufferTriangle[static_cast<size_t>(_bufferCount++)] = vertex(b, color);
    _bufferTriangle[static_cast<size_t>(_bufferCount++)] = vertex(c, color);
    _dirty = true;
}

void DrawNode::pushLine(const Vec2& a, const Vec2& b, const Color4B& color) {
    ensureCapacityGLLine(2);
    _bufferGLLine[static_cast<size_t>(_bufferCountGLLine++)] = vertex(a, color);
    _bufferGLLine[static_cast<size_t>(_bufferCountGLLine++)] = vertex(b, color);
    _dirtyGLLine = true;
}

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
    drawPoints(&point, 1, pointSize, color);
}

void DrawNode::drawPoints(const Vec2* points, unsigned int n, float pointSize, const Color4F& color) {
    if (!points || n == 0) return;
    // Too long a list is refused as a whole, not cut short. The limit also bounds the count before
    // it is cast to int.
    if (n > kMaxPoints) {
        log("DrawNode::drawPoints: %u points are too many", n);
        return;
    }
    ensureCapacityGLPoint(static_cast<int>(n));
    const Color4B c(color);
    // The point size travels in the first texture coordinate, so points of different sizes can
    // share one list and one draw call.
    for (unsigned int i = 0; i < n; ++i)
        _bufferGLPoint[static_cast<size_t>(_bufferCountGLPoint++)] = vertex(points[i], c, pointSize, 0);
    _dirtyGLPoint = true;
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    pushLine(origin, destination, Color4B(color));
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    // The corners run around the outline, so that joining neighbours gives the four sides and no
    // diagonal.
    const Vec2 pts[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawPoly(pts, 4, true, color);
}

void DrawNode::drawPoly(const Vec2* poli, unsigned int n, bool closePolygon, const Color4F& color) {
    if (!poli || n < 2) return;
    if (n > kMaxPoints) {
        log("DrawNode::drawPoly: %u points are too many", n);
        return;
    }
    const Color4B c(color);
    // Each segment stores both of its ends, as GL_LINES reads vertices in pairs. Four points give
    // 4 segments and 8 vertices when closed, 3 segments and 6 vertices when open.
    const unsigned int segments = closePolygon ? n : n - 1;
    ensureCapacityGLLine(static_cast<int>(segments * 2));
    for (unsigned int i = 0; i < segments; ++i) {
        _bufferGLLine[static_cast<size_t>(_bufferCountGLLine++)] = vertex(poli[i], c);
        // The modulo only matters for the closing segment, where it leads from the last point back
        // to the first.
        _bufferGLLine[static_cast<size_t>(_bufferCountGLLine++)] = vertex(poli[(i + 1) % n], c);
    }
    _dirtyGLLine = true;
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool lineToCenter,
                          const Color4F& color) {
    if (segments == 0 || segments > kMaxPoints) {
        log("DrawNode::drawCircle: %u segments refused", segments);
        return;
    }
    // Room for segments + 1 rim points and, if asked for, the centre. With 4 segments the points
    // lie at 0, 90, 180, 270 and 360 degrees from the start angle; the last falls on the first, so
    // the circle closes although drawPoly() is told to leave the line open.
    std::vector<Vec2> pts(segments + 2);
    const float step = 2 * kPi / segments;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float a = step * i + angle;
        pts[i] = Vec2(center.x + radius * std::cos(a), center.y + radius * std::sin(a));
    }
    unsigned int n = segments + 1;
    if (lineToCenter) pts[n++] = center;
    drawPoly(pts.data(), n, false, color);
}

void DrawNode::drawQuadBezier(const Vec2& o, const Vec2& c, const Vec2& d, unsigned int segments,
                              const Color4F& color) {
    if (segments == 0 || segments > kMaxPoints) return;
    std::vector<Vec2> pts(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / segments, u = 1 - t;
        // The weights add up to 1, and at t = 0.5 they are 0.25, 0.5 and 0.25. The curve starts at
        // o and ends at d; c only pulls it.
        pts[i] = o * (u * u) + c * (2 * u * t) + d * (t * t);
    }
    drawPoly(pts.data(), segments + 1, false, color);
}

void DrawNode::drawCubicBezier(const Vec2& o, const Vec2& c1, const Vec2& c2, const Vec2& d, unsigned int segments,
                               const Color4F& color) {
    if (segments == 0 || segments > kMaxPoints) return;
    std::vector<Vec2> pts(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / segments, u = 1 - t;
        // At t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125. As above, only the two end
        // points are sure to lie on the curve.
        pts[i] = o * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + d * (t * t * t);
    }
    drawPoly(pts.data(), segments + 1, false, color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color) {
    // Fewer than three slices would enclose no area.
    if (segments < 3 || segments > kMaxPoints) {
        log("DrawNode::drawSolidCircle: %u segments refused", segments);
        return;
    }
    const Color4B c(color);
    const float step = 2 * kPi / segments;
    // Builds a fan of slices around the centre. Each slice takes three vertices of its own, so 24
    // segments add 72.
    for (unsigned int i = 0; i < segments; ++i) {
        const float a0 = step * i + angle, a1 = step * (i + 1) + angle;
        pushTriangle(center, Vec2(center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)),
                     Vec2(center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)), c);
    }
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color) {
    drawSolidCircle(pos, radius, 0, 24, color);
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
    const Vec2 d = to - from;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // A segment without length has no direction, and the division below would be by zero; it
    // becomes a single dot.
    if (len <= 0) {
        drawDot(from, radius, color);
        return;
    }
    // n is perpendicular to the segment and radius long, so the body is twice radius thick. From
    // (0,0) to (10,0) with radius 2, n is (0,2) and the body covers y from -2 to 2.
    const Vec2 n(-d.y / len * radius, d.x / len * radius);
    const Color4B c(color);
    pushTriangle(from + n, from - n, to + n, c);
    pushTriangle(to + n, from - n, to - n, c);
    // The dots round off both ends. With them one segment costs 2 + 24 + 24 = 50 triangles, which
    // counts for long borders.
    drawDot(from, radius, color);
    drawDot(to, radius, color);
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fill, float borderWidth,
                           const Color4F& border) {
    if (!verts || count < 3) return;
    if (static_cast<unsigned int>(count) > kMaxPoints) {
        log("DrawNode::drawPolygon: %d points are too many", count);
        return;
    }
    const Color4B c(fill);
    // Fans out from the first point: 5 points give (0,1,2), (0,2,3) and (0,3,4). This fills the
    // outline exactly if the polygon is convex; a concave one may be painted beyond its edges.
    for (int i = 1; i + 1 < count; ++i) pushTriangle(verts[0], verts[i], verts[i + 1], c);
    // The border follows the fill in the same list and is therefore painted over it. borderWidth
    // is used as the segments' radius, so it reaches that far to each side of an edge.
    if (borderWidth > 0)
        for (int i = 0; i < count; ++i) drawSegment(verts[i], verts[(i + 1) % count], borderWidth, border);
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Vec2 pts[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    // With a border width of 0 the last colour is not used.
    drawPolygon(pts, 4, color, 0, color);
}

void DrawNode::drawSolidPoly(const Vec2* poli, unsigned int n, const Color4F& color) {
    // Tested while n is still unsigned, before the cast to int. Null and fewer than three points
    // are left to drawPolygon().
    if (n > kMaxPoints) return;
    drawPolygon(poli, static_cast<int>(n), color, 0, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
    pushTriangle(p1, p2, p3, Color4B(color));
}

void DrawNode::clear() {
    // Only the counts drop to zero; the vectors keep their size, so refilling them needs no new
    // allocation.
    _bufferCount = 0;
    _bufferCountGLLine = 0;
    _bufferCountGLPoint = 0;
    _dirty = _dirtyGLLine = _dirtyGLPoint = true;
    _lineWidth = _defaultLineWidth;
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    if (_bufferCount > 0) {
        _customCommand.init(_globalZOrder, transform, flags);
        // The lambda keeps its own copy of transform and flags but only a pointer to the node, so
        // the node has to live until the renderer has run the command.
        _customCommand.func = [this, transform, flags] { onDraw(transform, flags); };
        renderer->addCommand(&_customCommand);
    }
    if (_bufferCountGLPoint > 0) {
        _customCommandGLPoint.init(_globalZOrder, transform, flags);
        _customCommandGLPoint.func = [this, transform, flags] { onDrawGLPoint(transform, flags); };
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_bufferCountGLLine > 0) {
        _customCommandGLLine.init(_globalZOrder, transform, flags);
        _customCommandGLLine.func = [this, transform, flags] { onDrawGLLine(transform, flags); };
        renderer->addCommand(&_customCommandGLLine);
    }
}

void DrawNode::onDraw(const Mat4& transform, uint32_t) {
    // The count never exceeds the vector's size, and bindBuffer() uploads the whole vector, so the
    // draw call stays inside the buffer.
    const int count = std::min<int>(_bufferCount, static_cast<int>(_bufferTriangle.size()));
    if (count <= 0 || !useProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, transform)) return;
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    bindBuffer(_vbo, _uploaded, _bufferTriangle, _dirty);
    glDrawArrays(GL_TRIANGLES, 0, count);
    // Leaves no array buffer bound for the GL code that runs next.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    Renderer* r = Director::getInstance()->getRenderer();
    // Feeds the frame's statistics, which drawScene() resets before the scene is visited.
    r->addDrawnBatches(1);
    r->addDrawnVertices(count);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t) {
    const int count = std::min<int>(_bufferCountGLLine, static_cast<int>(_bufferGLLine.size()));
    if (count <= 0 || !useProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, transform)) return;
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    // The width is read when the list is drawn, so one value holds for all lines of the node,
    // whenever they were added. GL limits it to the range that the driver supports.
    glLineWidth(_lineWidth);
    bindBuffer(_vboGLLine, _uploadedGLLine, _bufferGLLine, _dirtyGLLine);
    glDrawArrays(GL_LINES, 0, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    Renderer* r = Director::getInstance()->getRenderer();
    r->addDrawnBatches(1);
    r->addDrawnVertices(count);
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t) {
    const int count = std::min<int>(_bufferCountGLPoint, static_cast<int>(_bufferGLPoint.size()));
    // Points need a program of their own that takes the size from the texture coordinate. The size
    // it writes counts only while GL_PROGRAM_POINT_SIZE is on, which drawScene() enables in each
    // frame with GL.
    if (count <= 0 || !useProgram(GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE, transform)) return;
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    bindBuffer(_vboGLPoint, _uploadedGLPoint, _bufferGLPoint, _dirtyGLPoint);
    glDrawArrays(GL_POINTS, 0, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    Renderer* r = Director::getInstance()->getRenderer();
    r->addDrawnBatches(1);
    r->addDrawnVertices(count);
}

}  // namespace cocos2d

#pragma once

#include <vector>

#include "engine/CCNode.h"
#include "engine/CCRenderCommand.h"

namespace cocos2d {

// Shapes collected into three vertex buffers in node space: triangles (filled shapes, dots,
// thick segments), lines (drawn as GL_LINES with the node's line width) and points (each with
// its own size). Each buffer has a count, a capacity and a dirty flag; subclasses may change
// the vertices and counts and set the flag. draw queues one custom command per non-empty
// buffer; a dirty buffer is uploaded whole (up to its capacity) when drawn. GL objects are
// made at the first draw, so a draw node can be filled without a GL context.
class DrawNode : public Node {
public:
    static DrawNode* create(float defaultLineWidth = 2.0f);
    ~DrawNode() override;
    bool init() override;

    void drawPoint(const Vec2& point, float pointSize, const Color4F& color);
    void drawPoints(const Vec2* points, unsigned int numberOfPoints, float pointSize, const Color4F& color);
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    // An open or closed polyline: 2*(n-1) or 2*n line vertices; nothing for n < 2.
    void drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                        const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // A convex polygon filled with fillColor and outlined with borderWidth (0: no outline).
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    // Empties the three buffers (their capacity stays).
    void clear();
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    void setLineWidth(float lineWidth) { _lineWidth = lineWidth; }
    float getLineWidth() const { return _lineWidth; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Shapes with more points or segments than this are refused (a log line, nothing drawn).
    static constexpr unsigned int kMaxPoints = 100000;

protected:
    explicit DrawNode(float lineWidth = 2.0f);
    void ensureCapacity(int count);
    void ensureCapacityGLPoint(int count);
    void ensureCapacityGLLine(int count);
    void onDraw(const Mat4& transform, uint32_t flags);
    void onDrawGLLine(const Mat4& transform, uint32_t flags);
    void onDrawGLPoint(const Mat4& transform, uint32_t flags);
    void pushTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color);
    void pushLine(const Vec2& a, const Vec2& b, const Color4B& color);

    // Vertices of each buffer: the first _bufferCount... are drawn; the vectors' sizes are the
    // capacities.
    std::vector<V2F_C4B_T2F> _bufferTriangle;
    int _bufferCount = 0;
    bool _dirty = true;
    std::vector<V2F_C4B_T2F> _bufferGLLine;
    int _bufferCountGLLine = 0;
    bool _dirtyGLLine = true;
    std::vector<V2F_C4B_T2F> _bufferGLPoint;
    int _bufferCountGLPoint = 0;
    bool _dirtyGLPoint = true;

    unsigned int _vbo = 0, _vboGLLine = 0, _vboGLPoint = 0;
    size_t _uploaded = 0, _uploadedGLLine = 0, _uploadedGLPoint = 0;  // bytes in each GL buffer
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand, _customCommandGLLine, _customCommandGLPoint;
    float _lineWidth = 2.0f;
    float _defaultLineWidth = 2.0f;
};

}  // namespace cocos2d

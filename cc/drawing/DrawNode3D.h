#pragma once

// A list of coloured 3D line segments drawn, with the depth test on, by one custom command of
// the engine's renderer: one GL_LINES draw of every segment. Vertices are 16-byte records
// (x, y, z floats, then r, g, b, a bytes) in a client buffer that at least doubles when it
// grows; the whole buffer is uploaded to the node's array buffer after a change. The GL
// objects are made by init when a GL view exists, otherwise at the first draw. After its
// command the depth test is off, whatever it was before.

#include <cstdint>
#include <vector>

#include "engine/CCNode.h"
#include "engine/CCRenderCommand.h"

namespace cocos2d {

class DrawNode3D : public Node {
public:
    struct Vertex {
        Vec3 position;
        Color4B color;
    };
    static_assert(sizeof(Vertex) == 16, "the GL buffer layout");

    DrawNode3D();
    ~DrawNode3D() override;

    static DrawNode3D* create();
    bool init() override;

    void drawLine(const Vec3& from, const Vec3& to, const Color4F& color);
    // The twelve edges of the box of corners[0..7] (0-1-2-3 front, 4-5-6-7 back, corner i
    // joined to 7 - i); count is the corners the array holds: below 8 nothing is drawn.
    void drawCube(const Vec3* corners, int count, const Color4F& color);
    void clear();
    const BlendFunc& getBlendFunc() const { return oBlendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { oBlendFunc = blendFunc; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onDraw(const Mat4& transform, uint32_t flags);
    // Room for count more vertices.
    void ensureCapacity(int count);

    int getBufferCapacity() const { return iBufferCapacity; }
    int getBufferCount() const { return iBufferCount; }
    const Vertex* getBuffer() const { return poBuffer.data(); }
    unsigned int getVbo() const { return iVbo; }

    // Segments a node holds at most (a script cannot make it allocate without bound).
    static constexpr int kMaxVertices = 1 << 22;

private:
    bool makeGlObjects();
    void logGlError(const char* function, int line);

    unsigned int iVao = 0;
    unsigned int iVbo = 0;
    int iBufferCapacity = 0;
    int iBufferCount = 0;
    std::vector<Vertex> poBuffer;
    BlendFunc oBlendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand oCustomCommand;
    bool yDirty = false;
    unsigned int iGlViewSerial = 0;  // the view whose context holds iVbo and iVao
};

}  // namespace cocos2d

#pragma once

// The engine's 2D draw node with bulk changes of what it has buffered: recolour every vertex,
// set the alpha of every vertex (its opacity setter), and shorten or lengthen the count of
// triangle vertices drawn, within the vertices written since the last clear.

#include "engine/CCDrawNode.h"

class NUV_DrawNode : public cocos2d::DrawNode {
public:
    explicit NUV_DrawNode(float lineWidth = 2.0f);
    ~NUV_DrawNode() override;

    static NUV_DrawNode* create(float lineWidth = 2.0f);

    // Every vertex of the triangle, point and line buffers takes the four bytes.
    void setColor(const cocos2d::Color4B& color);
    // The alpha byte of every vertex becomes opacity; the node's own opacity stays.
    void setOpacity(uint8_t opacity) override;
    // The triangle vertex count plus delta; -1 (no change) below 0 or above the vertices
    // written since the last clear.
    int adjustBufferCount(int delta);
    // Empties the buffers and forgets the vertices written.
    void clear();

    int triangleVertexCount() const { return _bufferCount; }
    const cocos2d::V2F_C4B_T2F* triangleVertices() const { return _bufferTriangle.data(); }
    const cocos2d::V2F_C4B_T2F* lineVertices() const { return _bufferGLLine.data(); }
    int lineVertexCount() const { return _bufferCountGLLine; }
    const cocos2d::V2F_C4B_T2F* pointVertices() const { return _bufferGLPoint.data(); }
    int pointVertexCount() const { return _bufferCountGLPoint; }

private:
    int iWrittenTriangleVertices = 0;  // high-water mark since the last clear
};

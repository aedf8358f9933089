#pragma once

#include <cstdint>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

// A grid over a node's rendered picture: the node's children are drawn into an off-screen
// frame buffer of the window's size (beforeDraw), and the captured texture is then drawn on a
// mesh of (columns + 1) x (rows + 1) vertices (afterDraw). The vertices live on the CPU; the
// texture and frame buffer are made at the first capture.
class GridBase : public Ref {
public:
    ~GridBase() override;

    bool isActive() const { return _active; }
    void setActive(bool active) { _active = active; }
    // Columns (width) and rows (height) of cells.
    const Size& getGridSize() const { return _gridSize; }
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& rect);
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }

    // Binds the capture frame buffer, clears it and sets a 2D projection over the window.
    void beforeDraw();
    // Restores frame buffer and projection and draws the mesh with the node's model-view.
    void afterDraw(const Mat4& modelView);
    virtual void blit(const Mat4& modelView) = 0;
    virtual void reuse() {}
    virtual void calculateVertexPoints() = 0;
    // Releases the GL objects (the context is current).
    void releaseGLObjects();

protected:
    bool initWithSize(const Size& gridSize, const Rect& rect);

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Rect _gridRect;
    Vec2 _step;
    unsigned int _texture = 0, _fbo = 0, _depth = 0;
    int _texWidth = 0, _texHeight = 0;
    int _oldFbo = 0;
    int _oldViewport[4] = {0, 0, 0, 0};
    bool _capturing = false;
};

// The 3D grid: every vertex can be moved in x, y and z. Vertex (i, j) is column i, row j; its
// rest position is gridRect.origin + (i * stepX, j * stepY, 0). Accessors check the bounds.
class Grid3D : public GridBase {
public:
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, const Rect& rect);

    Vec3 getVertex(const Vec2& pos) const;
    Vec3 getOriginalVertex(const Vec2& pos) const;
    void setVertex(const Vec2& pos, const Vec3& vertex);
    void setNeedDepthTestForBlit(bool need) { _needDepthTestForBlit = need; }
    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }

    void blit(const Mat4& modelView) override;
    void reuse() override;
    void calculateVertexPoints() override;

private:
    bool index(const Vec2& pos, size_t* out) const;

    std::vector<Vec3> _vertices, _originalVertices;
    std::vector<Vec2> _texCoords;
    std::vector<uint16_t> _indices;
    bool _needDepthTestForBlit = false;
};

}  // namespace cocos2d

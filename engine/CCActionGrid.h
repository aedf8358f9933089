#pragma once

#include "engine/CCActionInterval.h"
#include "engine/CCGeometry.h"

namespace cocos2d {

class GridBase;
class NodeGrid;

// An action that moves the vertices of its grid host's grid. startWithTarget makes the grid
// (through the getGrid factory) on the target, which must be a NodeGrid; on any other node (or
// without a target) the action has no grid and its steps change nothing.
class GridAction : public ActionInterval {
public:
    bool initWithDuration(float duration, const Size& gridSize);
    void startWithTarget(Node* target) override;
    // A new grid for this action (each call makes one).
    virtual GridBase* getGrid() = 0;
    const Size& getGridSize() const { return _gridSize; }
    // The grid host's grid rectangle (empty without a grid host).
    Rect getGridRect() const;
    GridAction* clone() const override = 0;

protected:
    GridBase* targetGrid() const;

    Size _gridSize;
    NodeGrid* _gridNodeTarget = nullptr;
};

// Grid actions on a 3D grid: vertex access by (column, row), checked against the grid.
class Grid3DAction : public GridAction {
public:
    GridBase* getGrid() override;
    Vec3 getVertex(const Vec2& position) const;
    Vec3 getOriginalVertex(const Vec2& position) const;
    void setVertex(const Vec2& position, const Vec3& vertex);
    Grid3DAction* clone() const override = 0;
};

// A page curled from the bottom-right corner towards the top-left, drawn with the depth test.
class PageTurn3D : public Grid3DAction {
public:
    static PageTurn3D* create(float duration, const Size& gridSize);
    PageTurn3D* clone() const override;
    GridBase* getGrid() override;
    void update(float time) override;
};

// Whether the GL offers vertex array objects that the engine's nodes may keep bound.
class Configuration {
public:
    static Configuration* getInstance();
    // False: nodes set their attribute pointers for every draw.
    bool supportsShareableVAO() const { return false; }
};

}  // namespace cocos2d

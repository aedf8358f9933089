#pragma once

#include "engine/CCNode.h"
#include "engine/CCRenderCommand.h"

namespace cocos2d {

class GridBase;

// A grid host: while its grid is active, its children are drawn into the grid's capture and
// shown through the grid's mesh (a group of the children's commands between a begin and an end
// command). Grid actions run on a grid host make its grid.
class NodeGrid : public Node {
public:
    static NodeGrid* create();
    static NodeGrid* create(const Rect& rect);
    ~NodeGrid() override;

    GridBase* getGrid() const { return _nodeGrid; }
    void setGrid(GridBase* grid);
    // The rectangle the grid covers (empty: the whole window).
    void setGridRect(const Rect& rect);
    const Rect& getGridRect() const { return _gridRect; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    NodeGrid() = default;

    GridBase* _nodeGrid = nullptr;
    Rect _gridRect;
    GroupCommand _groupCommand;
    CustomCommand _gridBeginCommand, _gridEndCommand;
};

}  // namespace cocos2d

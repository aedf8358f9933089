/*
 * Wraps a node's subtree in a render group so that an active grid can capture and redraw it.
 * Visiting only queues commands: begin, the subtree, then end, with the grid's own work done when
 * the renderer runs them. Without an active grid or a renderer it visits like a plain node.
 */
#include "engine/CCNodeGrid.h"

#include "engine/CCDirector.h"
#include "engine/CCGrid.h"
#include "engine/CCRenderer.h"

namespace cocos2d {

NodeGrid* NodeGrid::create() {
    auto* n = new NodeGrid();
    n->autorelease();
    return n;
}

NodeGrid* NodeGrid::create(const Rect& rect) {
    NodeGrid* n = create();
    n->setGridRect(rect);
    return n;
}

NodeGrid::~NodeGrid() {
    if (_nodeGrid) _nodeGrid->release();
}

void NodeGrid::setGrid(GridBase* grid) {
    if (grid == _nodeGrid) return;
    if (grid) grid->retain();
    if (_nodeGrid) _nodeGrid->release();
    _nodeGrid = grid;
}

void NodeGrid::setGridRect(const Rect& rect) {
    _gridRect = rect;
    // The rectangle is kept here too, but only a grid already set receives it; setGrid does not
    // pass it on.
    if (_nodeGrid) _nodeGrid->setGridRect(rect);
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    if (!_nodeGrid || !_nodeGrid->isActive() || !renderer) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());
    GridBase* grid = _nodeGrid;
    grid->retain();  // released after the end command ran (the grid may be replaced meanwhile)
    _gridBeginCommand.init(_globalZOrder);
    _gridBeginCommand.func = [grid] { grid->beforeDraw(); };
    renderer->addCommand(&_gridBeginCommand);
    Node::visit(renderer, parentTransform, parentFlags);
    // Read after the visit, which computes it, and captured by value so later changes to the node
    // do not reach the queued command.
    const Mat4 mv = _modelViewTransform;
    _gridEndCommand.init(_globalZOrder);
    _gridEndCommand.func = [grid, mv] {
        grid->afterDraw(mv);
        grid->release();
    };
    renderer->addCommand(&_gridEndCommand);
    renderer->popGroup();
}

}  // namespace cocos2d

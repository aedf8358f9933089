/*
 * Bends the picture of a grid host over time by rewriting the vertices of its grid. Starting an
 * action builds a new grid through the virtual getGrid, hands it to the host and activates it.
 * Each step then ends in PageTurn3D::update, which reads the original vertices and writes the
 * moved ones. Vertex access goes through targetGrid, so an action without a matching host reads
 * default vectors and writes nothing.
 */
#include "engine/CCActionGrid.h"

#include <cmath>

#include "engine/CCGrid.h"
#include "engine/CCLog.h"
#include "engine/CCNodeGrid.h"

namespace cocos2d {

bool GridAction::initWithDuration(float duration, const Size& gridSize) {
    if (!ActionInterval::initWithDuration(duration)) return false;
    _gridSize = gridSize;
    return true;
}

void GridAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!_gridNodeTarget) {
        if (target) log("GridAction: the target is not a grid host");
        return;
    }
    // _gridNodeTarget must be set before this call, as Grid3DAction::getGrid reads the host's
    // rectangle.
    GridBase* grid = getGrid();
    if (!grid) return;
    _gridNodeTarget->setGrid(grid);
    // An empty host rectangle leaves the grid with the one it was created with.
    if (_gridNodeTarget->getGridRect().size.width > 0 && _gridNodeTarget->getGridRect().size.height > 0)
        grid->setGridRect(_gridNodeTarget->getGridRect());
    grid->setActive(true);
}

GridBase* GridAction::targetGrid() const {
    // After stop the target is null, and after setTarget it may be another node; in both cases the
    // stored host is not used.
    if (!_target || !_gridNodeTarget || _target != _gridNodeTarget) return nullptr;
    return _gridNodeTarget->getGrid();
}

Rect GridAction::getGridRect() const {
    GridBase* g = targetGrid();
    return g ? g->getGridRect() : Rect();
}

GridBase* Grid3DAction::getGrid() {
    Rect rect = _gridNodeTarget ? _gridNodeTarget->getGridRect() : Rect();
    return Grid3D::create(_gridSize, rect);
}

Vec3 Grid3DAction::getVertex(const Vec2& position) const {
    auto* g = dynamic_cast<Grid3D*>(targetGrid());
    return g ? g->getVertex(position) : Vec3();
}

Vec3 Grid3DAction::getOriginalVertex(const Vec2& position) const {
    auto* g = dynamic_cast<Grid3D*>(targetGrid());
    return g ? g->getOriginalVertex(position) : Vec3();
}

void Grid3DAction::setVertex(const Vec2& position, const Vec3& vertex) {
    if (auto* g = dynamic_cast<Grid3D*>(targetGrid())) g->setVertex(position, vertex);
}

PageTurn3D* PageTurn3D::create(float duration, const Size& gridSize) {
    auto* a = new PageTurn3D();
    if (!a->initWithDuration(duration, gridSize)) {
        a->release();
        return nullptr;
    }
    a->autorelease();
    return a;
}

PageTurn3D* PageTurn3D::clone() const { return create(_duration, _gridSize); }

GridBase* PageTurn3D::getGrid() {
    auto* g = static_cast<Grid3D*>(Grid3DAction::getGrid());
    if (g) g->setNeedDepthTestForBlit(true);
    return g;
}

void PageTurn3D::update(float time) {
    if (!targetGrid()) return;
    // The apex height ay of the cone stays at -100 for the first quarter and then falls: at time 1
    // it is -100 - 0.75 * 0.75 * 500 = -381.25.
    const float tt = std::max(0.0f, time - 0.25f);
    const float deltaAy = tt * tt * 500;
    const float ay = -100 - deltaAy;
    const float deltaTheta = std::sqrt(time);
    // theta falls from 90 degrees at time 0 to 45 at time 0.25 and is back at 90 at time 1. At 90
    // degrees the cone is flat, so the page starts and ends without a curl.
    const float theta = deltaTheta > 0.5f ? 1.5707964f * deltaTheta : 1.5707964f * (1 - deltaTheta);
    // Goes from a full turn at time 0 to half a turn at time 1, which mirrors x and leaves the
    // page on the other side.
    const float rotateByYAxis = (2 - time) * 3.14159265f;
    const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    // Both bounds are inclusive: a grid of n columns has n + 1 columns of vertices.
    for (int i = 0; i <= static_cast<int>(_gridSize.width); ++i) {
        for (int j = 0; j <= static_cast<int>(_gridSize.height); ++j) {
            // Starting from the original vertex makes the result depend on time alone, so rounding
            // errors do not build up from step to step.
            Vec3 p = getOriginalVertex(Vec2(static_cast<float>(i), static_cast<float>(j)));
            const float R = std::sqrt(p.x * p.x + (p.y - ay) * (p.y - ay));
            const float r = R * sinTheta;
            float x = 0, y = R + ay, z = 0.5f;
            if (R > 0 && sinTheta > 1e-6f) {
                // Rounding could push the quotient just past 1, where asin gives NaN.
                const float alpha = std::asin(std::max(-1.0f, std::min(1.0f, p.x / R)));
                const float beta = alpha / sinTheta;
                const float cosBeta = std::cos(beta);
                x = beta <= 3.14159265f ? r * std::sin(beta) : 0;
                y = R + ay - r * (1 - cosBeta) * sinTheta;
                z = r * (1 - cosBeta) * cosTheta;
            }
            const float xr = x * std::cos(rotateByYAxis) + std::sin(rotateByYAxis) * z;
            z = z * std::cos(rotateByYAxis) - xr * std::sin(rotateByYAxis);
            z /= 7;
            if (z < 0.5f) z = 0.5f;
            setVertex(Vec2(static_cast<float>(i), static_cast<float>(j)), Vec3(xr, y, z));
        }
    }
}

Configuration* Configuration::getInstance() {
    static Configuration instance;
    return &instance;
}

}  // namespace cocos2d

/*
 * Bends the grid in update, while create and clone just store the motion parameters through
 * initWithDuration. The first step that finds a usable grid rectangle caches its size and the
 * middle cell, and later steps rely on both. A step places the moving point, then walks from the
 * middle cell towards cell (0, 0), carrying depth and shift from one vertex to the next and
 * writing each vertex together with its mirror images.
 */
#include "cc/grid/ApproachingBall.h"

#include <algorithm>
#include <cmath>

#include "engine/CCDirector.h"
#include "engine/CCLog.h"
#include "engine/CCNode.h"

using cocos2d::Vec2;
using cocos2d::Vec3;

ApproachingBall::~ApproachingBall() = default;

ApproachingBall* ApproachingBall::create(float duration, const cocos2d::Size& gridSize, Vec2 start, Vec3 velocity,
                                         int depthLimit) {
    auto* a = new ApproachingBall();
    if (!a->initWithDuration(duration, gridSize, start, velocity, depthLimit)) {
        delete a;
        return nullptr;
    }
    a->autorelease();
    a->yMidCellFound = false;
    return a;
}

bool ApproachingBall::initWithDuration(float duration, const cocos2d::Size& gridSize, Vec2 start, Vec3 velocity,
                                       int depthLimit) {
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    oStart = start;
    oVelocity = velocity;
    iDepthLimit = depthLimit;
    return true;
}

// Goes through create, so the copy measures the grid and finds its own middle cell at its first
// step.
ApproachingBall* ApproachingBall::clone() const { return create(_duration, _gridSize, oStart, oVelocity, iDepthLimit); }

void ApproachingBall::update(float time) {
    if (!targetGrid() || !_target) return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    if (columns < 1 || rows < 1) return;
    if (!yMidCellFound) {
        const cocos2d::Rect rect = getGridRect();
        iGridRectWidth = static_cast<int>(rect.size.width);
        iGridRectHeight = static_cast<int>(rect.size.height);
        // Returns before yMidCellFound is set, so the next step measures again.
        if (iGridRectWidth < 1 || iGridRectHeight < 1) return;
        const float cw = static_cast<float>(iGridRectWidth) / columns;
        const float ch = static_cast<float>(iGridRectHeight) / rows;
        const cocos2d::Size win = cocos2d::Director::getInstance()->getWinSize();
        // Half the window counted in cells and rounded, plus one if the grid rectangle is wider
        // than the window. With 40-unit cells, a 480-unit window and a rectangle no wider than
        // that, 480 / 40 * 0.5 + 0.5 = 6.5 gives column 6.
        const double i = std::floor(win.width / cw * 0.5 + 0.5) + (iGridRectWidth > win.width ? 1 : 0);
        const double j = std::floor(win.height / ch * 0.5 + 0.5) + (iGridRectHeight > win.height ? 1 : 0);
        // The middle cell stays on the grid (a rectangle narrower than the window would put it
        // past the last column).
        iMidVisibleGridI = static_cast<int>(std::max(0.0, std::min<double>(i, columns)));
        iMidVisibleGridJ = static_cast<int>(std::max(0.0, std::min<double>(j, rows)));
        cocos2d::log("iMidVisibleGridI = %d, iMidVisibleGridJ = %d", iMidVisibleGridI, iMidVisibleGridJ);
        yMidCellFound = true;
    }
    if (iGridRectWidth < 1 || iGridRectHeight < 1) return;
    const float cw = static_cast<float>(iGridRectWidth) / columns;
    const float ch = static_cast<float>(iGridRectHeight) / rows;
    const int I = iMidVisibleGridI, J = iMidVisibleGridJ;
    const float mx0 = I * cw, my0 = J * ch;
    const float elapsed = _duration * time;
    const Vec3 P(oStart.x + oVelocity.x * elapsed, oStart.y + oVelocity.y * elapsed, oVelocity.z * elapsed);
    if (P.z >= static_cast<float>(15 * iDepthLimit)) {
        _target->setVisible(false);
        return;
    }
    // A point at negative depth does not shift the grid sideways.
    const float dx = P.z >= 0 ? P.x - oStart.x : 0;
    const float dy = P.z >= 0 ? P.y - oStart.y : 0;
    auto at = [](int i, int j) { return Vec2(static_cast<float>(i), static_cast<float>(j)); };
    float xAcc = 0, zCol = P.z;
    for (int i = I; i >= 0; --i) {
        const int i2 = 2 * I - i;
        float yAcc = 0, zRow = zCol;
        for (int j = J; j >= 0; --j) {
            const int j2 = 2 * J - j;
            const Vec3 v = getOriginalVertex(at(i, j));
            const Vec3 moved(v.x + dx + xAcc, v.y + dy + yAcc, zRow);
            // Mirrors about the shifted middle: with mx0 240, dx 10 and moved.x 200 the result is
            // 300, so both lie 50 from 250.
            const float mx = 2 * mx0 - moved.x + 2 * dx;
            const float my = 2 * my0 - moved.y + 2 * dy;
            setVertex(at(i, j), moved);
            // The middle row and column are their own mirrors, and a mirror past the last row or
            // column has no vertex to set.
            if (j2 <= rows && j2 != j) {
                setVertex(at(i, j2), Vec3(moved.x, my, zRow));
                if (i2 <= columns) setVertex(at(i2, j2), Vec3(mx, my, zRow));
            }
            if (i2 <= columns && i2 != i) setVertex(at(i2, j), Vec3(mx, moved.y, zRow));
            if (j > 0) {  // the bend after the last row is never used
                // The next row lies one cell length further along the slope. With ch 40, j 2 and
                // zRow 40 the angle is 45 degrees: the row moves about 11.7 towards the middle and
                // its depth falls by about 28.3.
                const float a = std::atan(zRow / (j * ch * 0.5f));
                yAcc += ch - ch * std::cos(a);
                zRow -= ch * std::sin(a);
            }
        }
        if (i > 0) {
            // The same bend between columns; zCol becomes the depth at which the next column's
            // rows start. At i 0 the divisor would be zero.
            const float b = std::atan(zCol / (i * cw * 0.5f));
            xAcc += cw - cw * std::cos(b);
            zCol -= cw * std::sin(b);
        }
    }
}

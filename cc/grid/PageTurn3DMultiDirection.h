#pragma once

// A page turn from any corner or edge of the node, forwards or (with a negative duration)
// backwards, in one of two curl styles shared by every page turn: the classic curl over the
// whole duration, or the rotating style (the curl at half speed while the page turns about the
// cross axis). The last create sets the style for all running turns.
//
// The turn works in its own coordinates: a window point (x, y) maps to (sx * x + ox,
// sy * y + oy), with the signs and offsets chosen by create, and back by the same formula.
// Without a target (never run, or stopped) update, reset and stop change nothing.

#include "engine/CCActionGrid.h"

namespace cocos2d {

class PageTurn3DMultiDirection : public PageTurn3D {
public:
    ~PageTurn3DMultiDirection() override;

    static PageTurn3DMultiDirection* create(float duration, const Size& gridSize, Vec2 from = Vec2(1, 0),
                                            Vec2 to = Vec2(0, 0), bool halfTurn = true);
    // Hides the target, puts every vertex back at rest and clears the target.
    void stop() override;
    void update(float time) override;
    void reset();
    PageTurn3DMultiDirection* clone() const override;

    bool isReverse() const { return yReverse; }
    int getSignX() const { return iSignX; }
    int getSignY() const { return iSignY; }
    int getOffsetX() const { return iOffsetX; }
    int getOffsetY() const { return iOffsetY; }
    const Vec2& getFrom() const { return oFrom; }
    const Vec2& getTo() const { return oTo; }
    static bool isClassicCurl() { return yClassicCurl; }

private:
    PageTurn3DMultiDirection() = default;

    Vec2 oFrom;
    Vec2 oTo;
    bool yReverse = false;
    int iSignX = 1, iSignY = 1;
    int iOffsetX = 0, iOffsetY = 0;

    static bool yClassicCurl;
};

}  // namespace cocos2d

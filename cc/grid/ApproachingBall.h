#pragma once

// A grid action that bends the node's grid into a cushion approaching the viewer: a point
// moves from start with a constant 3D velocity; the grid from the middle cell of its visible
// part back to cell (0, 0) is lifted to the point's depth and bent towards the edges, and the
// other three quarters mirror it about the middle cell. The target is hidden once the depth
// reaches 15 times the depth limit. The middle cell is found (and logged) at the first step.
// Without a target grid, or over an empty grid rectangle, a step changes nothing.

#include "engine/CCActionGrid.h"

class ApproachingBall : public cocos2d::Grid3DAction {
public:
    ApproachingBall() = default;
    ~ApproachingBall() override;

    static ApproachingBall* create(float duration, const cocos2d::Size& gridSize, cocos2d::Vec2 start,
                                   cocos2d::Vec3 velocity, int depthLimit);
    bool initWithDuration(float duration, const cocos2d::Size& gridSize, cocos2d::Vec2 start, cocos2d::Vec3 velocity,
                          int depthLimit);

    float getAmplitude() const { return fAmplitude; }
    void setAmplitude(float amplitude) { fAmplitude = amplitude; }
    float getAmplitudeRate() const { return fAmplitudeRate; }
    void setAmplitudeRate(float rate) { fAmplitudeRate = rate; }

    void update(float time) override;
    ApproachingBall* clone() const override;

    bool midCellFound() const { return yMidCellFound; }
    int getMidVisibleGridI() const { return iMidVisibleGridI; }
    int getMidVisibleGridJ() const { return iMidVisibleGridJ; }

private:
    float fAmplitude = 0;
    float fAmplitudeRate = 0;
    bool yMidCellFound = false;
    cocos2d::Vec2 oStart;
    cocos2d::Vec3 oVelocity;
    int iDepthLimit = 0;
    int iMidVisibleGridI = 0, iMidVisibleGridJ = 0;
    int iGridRectWidth = 0, iGridRectHeight = 0;
};

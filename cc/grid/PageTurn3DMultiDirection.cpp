/*
 * Curls the grid by wrapping its vertices round a cone whose tip lies at a negative cross
 * coordinate. create turns the from and to points into signs and offsets, so that update can
 * compute one kind of turn and map the result back for the direction asked for. update starts from
 * the rest vertices, so a step does not depend on the one before it. The curl style is static and
 * read at each step, while the direction and the mapping belong to the action.
 */
#include "cc/grid/PageTurn3DMultiDirection.h"

#include <algorithm>
#include <cmath>

#include "engine/CCDirector.h"
#include "engine/CCNode.h"

namespace cocos2d {

bool PageTurn3DMultiDirection::yClassicCurl = false;

PageTurn3DMultiDirection::~PageTurn3DMultiDirection() = default;

PageTurn3DMultiDirection* PageTurn3DMultiDirection::create(float duration, const Size& gridSize, Vec2 from, Vec2 to,
                                                           bool halfTurn) {
    auto* a = new PageTurn3DMultiDirection();
    yClassicCurl = !halfTurn;
    a->yReverse = false;
    // The sign is used up here: the base class, and later clone, see a positive duration.
    if (duration < 0) {
        duration = -duration;
        a->yReverse = true;
    }
    a->oFrom = from;
    a->oTo = to;
    const Size win = Director::getInstance()->getWinSize();
    const int w = static_cast<int>(win.width);
    const int h = static_cast<int>(win.height);
    if (from.y == to.y) {
        a->iSignY = from.y == 0 ? 1 : -1;
        a->iOffsetY = from.y == 0 ? 0 : h;
        // In a window 480 wide, a turn to the right gets sign -1 and offset 480, so x 480 maps to
        // 0 and x 0 to 480. A second pass gives x back, since a sign of -1 comes with the full
        // extent as its offset.
        a->iSignX = to.x > from.x ? -1 : 1;
        a->iOffsetX = to.x > from.x ? w : 0;
    } else {
        a->iSignX = from.x == 0 ? 1 : -1;
        a->iOffsetX = from.x == 0 ? 0 : w;
        a->iSignY = to.y > from.y ? -1 : 1;
        a->iOffsetY = to.y > from.y ? h : 0;
    }
    if (!a->GridAction::initWithDuration(duration, gridSize)) {
        a->release();
        return nullptr;
    }
    a->autorelease();
    return a;
}

// Copies the fields directly: create would lose yReverse, as the stored duration has no sign, and
// would overwrite the shared style.
PageTurn3DMultiDirection* PageTurn3DMultiDirection::clone() const {
    auto* a = new PageTurn3DMultiDirection();
    a->oFrom = oFrom;
    a->oTo = oTo;
    a->yReverse = yReverse;
    a->iSignX = iSignX;
    a->iSignY = iSignY;
    a->iOffsetX = iOffsetX;
    a->iOffsetY = iOffsetY;
    if (!a->GridAction::initWithDuration(_duration, _gridSize)) {
        a->release();
        return nullptr;
    }
    a->autorelease();
    return a;
}

void PageTurn3DMultiDirection::reset() {
    if (!targetGrid()) return;
    // The bounds are inclusive because a side of n cells has n + 1 vertices.
    for (int i = 0; i <= static_cast<int>(_gridSize.width); ++i)
        for (int j = 0; j <= static_cast<int>(_gridSize.height); ++j) {
            const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
            setVertex(pos, getOriginalVertex(pos));
        }
}

void PageTurn3DMultiDirection::stop() {
    if (_target) _target->setVisible(false);
    // Needs the target's grid, so it has to run before the target is cleared.
    reset();
    _target = nullptr;
}

void PageTurn3DMultiDirection::update(float time) {
    if (!targetGrid()) return;
    const bool classic = yClassicCurl;
    const float d = classic ? 1.0f : 2.0f;
    // Runs from 0 to 1 in the classic style and from 0 to 0.5 in the rotating one, or back down
    // again in reverse.
    const float tt = yReverse ? static_cast<float>((1.0 - time) / d) : time / d;
    const float late = std::max(tt - 0.25f, 0.0f);
    // The cone's tip stays at -100 until tt passes 0.25, then moves away, as far as -381.25 at tt
    // 1.
    const float ay = -100 - 500 * late * late;
    const bool horizontal = oFrom.y == oTo.y;
    const float ayX = horizontal ? 0 : ay;
    const float ayY = horizontal ? ay : 0;
    // The cone's half angle. At 90 degrees the curl leaves a vertex at its rest position; the
    // classic style goes from there down to 0. The rotating style falls to 45 degrees at tt 0.25,
    // where its two branches meet, and rises to about 63.6 at tt 0.5.
    float theta;
    const float s = std::sqrt(std::max(tt, 0.0f));
    if (classic)
        theta = (1 - s) * 1.5707964f;
    else
        theta = s > 0.5f ? s * 1.5707964f : (1 - s) * 1.5707964f;
    const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    // A full circle at tt 0, which turns nothing, and three quarters of one at tt 0.5.
    const float rot = static_cast<float>((2 - tt) * 3.141592653589793);
    const float cosRot = std::cos(rot), sinRot = std::sin(rot);
    const Rect rect = getGridRect();
    // Measures the turn axis from the grid rectangle's edge in the rotating style; the same amount
    // is added back before the vertex is stored.
    const float shift = classic ? 0.0f : (horizontal ? rect.origin.x : rect.origin.y);

    auto toTurn = [](int sign, int offset, float v) { return sign * v + offset; };
    for (int i = 0; i <= static_cast<int>(_gridSize.width); ++i) {
        for (int j = 0; j <= static_cast<int>(_gridSize.height); ++j) {
            const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
            Vec3 p = getOriginalVertex(pos);
            if (horizontal)
                p.x -= shift;
            else
                p.y -= shift;
            const float qx = toTurn(iSignX, iOffsetX, p.x);
            const float qy = toTurn(iSignY, iOffsetY, p.y);
            const double ex = qx - ayX, ey = qy - ayY;
            const float R = static_cast<float>(std::sqrt(ex * ex + ey * ey));
            const float r = R * sinTheta;
            const float c = horizontal ? qx : qy;
            float newC = 0, newCross = R + ay, z = 0;
            // At sinTheta 0 (the classic curl's end) the curl reaches its limit: flat at the
            // cross coordinate R + ay.
            if (R > 0 && std::fabs(sinTheta) > 1e-6f) {
                // The clamp keeps asin within its domain when rounding takes c / R just past 1.
                const float alpha = std::asin(std::max(-1.0f, std::min(1.0f, c / R)));
                // The arc R * alpha keeps its length on the smaller circle of radius r, hence the
                // division: alpha 0.5 with sinTheta 0.5 gives beta 1.
                const float beta = alpha / sinTheta;
                const float cosBeta = std::cos(beta);
                newC = static_cast<double>(beta) <= 3.141592653589793 ? r * std::sin(beta) : 0;
                newCross = R + ay - r * (1 - cosBeta) * sinTheta;
                z = r * (1 - cosBeta) * cosTheta;
            }
            if (!classic) {
                const float turned = newC * cosRot + sinRot * z;
                z = z * cosRot - turned * sinRot;
                newC = turned;
            }
            const float tx = horizontal ? newC : newCross;
            const float ty = horizontal ? newCross : newC;
            p.x = toTurn(iSignX, iOffsetX, tx);
            p.y = toTurn(iSignY, iOffsetY, ty);
            z /= 7;
            // Written as a negation so that a NaN depth becomes 0.5 as well.
            if (!(z >= 0.5f)) z = 0.5f;
            if (horizontal)
                p.x += shift;
            else
                p.y += shift;
            setVertex(pos, Vec3(p.x, p.y, z));
        }
    }
}

}  // namespace cocos2d

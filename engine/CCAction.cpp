/*
 * Turns frame times into progress: a start resets the clock or the done flag, a step passes a
 * value from 0 to 1 to the virtual update, and isDone reads the state the step left.
 */
#include "engine/CCAction.h"

#include <algorithm>
#include <cfloat>

namespace cocos2d {

void Action::startWithTarget(Node* target) {
    _originalTarget = target;
    _target = target;
}

void Action::stop() { _target = nullptr; }
void Action::step(float) {}
void Action::update(float) {}

bool ActionInterval::initWithDuration(float duration) {
    _duration = duration == 0 ? FLT_EPSILON : duration;
    _elapsed = 0;
    _firstTick = true;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
}

void ActionInterval::step(float dt) {
    // The dt of the first step may cover time before the start, so it is dropped: with duration 2
    // and steps of 0.5 the progress runs 0, 0.25, 0.5.
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0;
    } else {
        _elapsed += dt;
    }
    // A negative duration passes initWithDuration unchanged, so the divisor is bounded here as
    // well.
    const float d = _duration > FLT_EPSILON ? _duration : FLT_EPSILON;
    update(std::max(0.0f, std::min(1.0f, _elapsed / d)));
}

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float) {
    _done = true;
    update(1);
}

}  // namespace cocos2d

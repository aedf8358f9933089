/*
 * Implements the timed actions: startWithTarget records the node's current value, and update sets
 * the node to that value plus the share t of the change. Because update works from the recorded
 * start and not from the last frame, uneven frame times do not add up to errors. Sequence and
 * RepeatForever hold references to inner actions and drive them: the sequence maps its own
 * progress to that of its children, the repeat passes on frame times. A clone is a fresh,
 * unstarted action built from the creation values.
 */
#include "engine/CCActionInterval.h"

#include <algorithm>

#include "engine/CCNode.h"

namespace cocos2d {
namespace {
template <class T>
T* autoreleased(T* a) {
    a->autorelease();
    return a;
}
float clamp01(float v) { return std::max(0.0f, std::min(1.0f, v)); }
}  // namespace

// ---- Sequence ----

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* s = new Sequence();
    float total = 0;
    for (FiniteTimeAction* a : actions) {
        if (!a) continue;
        a->retain();
        s->_actions.push_back(a);
        // A negative duration counts as 0, so the ends computed below never decrease.
        total += std::max(0.0f, a->getDuration());
    }
    float sum = 0;
    for (FiniteTimeAction* a : s->_actions) {
        sum += std::max(0.0f, a->getDuration());
        // Durations 1 and 3 give the ends 0.25 and 1. With a total of 0 there is nothing to divide
        // by, and every end is 1.
        s->_ends.push_back(total > 0 ? sum / total : 1.0f);
    }
    s->initWithDuration(total);
    return autoreleased(s);
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) { return create({one, two}); }

Sequence::~Sequence() {
    for (FiniteTimeAction* a : _actions) a->release();
}

Sequence* Sequence::clone() const {
    std::vector<FiniteTimeAction*> copies;
    for (FiniteTimeAction* a : _actions) copies.push_back(a->clone());
    return create(copies);
}

// The children are started later, by update, when the progress reaches them, so that each one
// records the node as its predecessor left it.
void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _current = -1;
}

void Sequence::stop() {
    // Only the child at _current is started and not yet stopped; update has stopped the earlier
    // ones.
    if (_current >= 0 && static_cast<size_t>(_current) < _actions.size()) _actions[_current]->stop();
    _current = -1;
    ActionInterval::stop();
}

void Sequence::update(float t) {
    if (_actions.empty() || !_target) return;
    const int n = static_cast<int>(_actions.size());
    // Finds the child for t: with the ends 0.25 and 1, t = 0.5 gives index 1. The bound n - 1 lets
    // the last child take t = 1 too.
    int idx = 0;
    while (idx < n - 1 && t >= _ends[idx]) ++idx;
    // A long frame can pass over whole children, and zero-length ones are passed over by the
    // search. Each still gets its start, a final update(1) and its stop, in order, so that its
    // effect is not lost.
    while (_current < idx) {
        if (_current >= 0) {
            _actions[_current]->update(1);
            _actions[_current]->stop();
        }
        ++_current;
        _actions[_current]->startWithTarget(_target);
    }
    const float from = idx == 0 ? 0.0f : _ends[idx - 1];
    const float span = _ends[idx] - from;
    // With the ends 0.25 and 1, t = 0.5 is (0.5 - 0.25) / 0.75 = 1/3 of the second child. A
    // zero-length last child has span 0 and gets 1. Children are driven by update alone, so an
    // action that works in step, such as RepeatForever, does nothing inside a sequence.
    _actions[idx]->update(span > 0 ? clamp01((t - from) / span) : 1.0f);
}

// ---- RepeatForever ----

RepeatForever* RepeatForever::create(ActionInterval* action) {
    if (!action) return nullptr;
    auto* r = new RepeatForever();
    action->retain();
    r->_inner = action;
    r->initWithDuration(action->getDuration());
    return autoreleased(r);
}

RepeatForever::~RepeatForever() {
    if (_inner) _inner->release();
}

RepeatForever* RepeatForever::clone() const { return create(_inner->clone()); }

void RepeatForever::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void RepeatForever::step(float dt) {
    if (!_target) return;
    _inner->step(dt);
    if (_inner->isDone()) {
        // Time past the end of a round carries over to the next: duration 1 and elapsed 1.02 leave
        // 0.02.
        const float over = _inner->getElapsed() - _inner->getDuration();
        _inner->startWithTarget(_target);
        // The first step after a start ignores its dt; this empty step uses that up, so that the
        // next one counts.
        _inner->step(0);
        // An overshoot of a whole round or more is dropped instead of being played back in one
        // frame.
        if (over > 0 && over < _inner->getDuration()) _inner->step(over);
    }
}

// ---- DelayTime ----

DelayTime* DelayTime::create(float duration) {
    auto* d = new DelayTime();
    d->initWithDuration(duration);
    return autoreleased(d);
}

DelayTime* DelayTime::clone() const { return create(_duration); }

// ---- MoveBy / MoveTo ----

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    auto* m = new MoveBy();
    m->initWithDuration(duration);
    m->_delta = delta;
    return autoreleased(m);
}

MoveBy* MoveBy::clone() const { return create(_duration, _delta); }

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _start = _previous = target->getPosition();
}

void MoveBy::update(float t) {
    if (_target) _target->setPosition(_start + _delta * t);
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    auto* m = new MoveTo();
    m->initWithDuration(duration);
    m->_end = position;
    return autoreleased(m);
}

MoveTo* MoveTo::clone() const { return create(_duration, _end); }

// The distance is known only now, from where the node stands: from (10, 0) to the end (30, 0) the
// delta is (20, 0), and the inherited update does the rest.
void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    if (target) _delta = _end - target->getPosition();
}

// ---- RotateBy ----

RotateBy* RotateBy::create(float duration, float deltaAngle) {
    auto* r = new RotateBy();
    r->initWithDuration(duration);
    r->_delta = deltaAngle;
    return autoreleased(r);
}

RotateBy* RotateBy::clone() const { return create(_duration, _delta); }

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _start = target->getRotation();
}

void RotateBy::update(float t) {
    // The angle is not wrapped: start 350 and delta 20 end at 370, so the sign of the delta sets
    // the direction and large deltas make several turns.
    if (_target) _target->setRotation(_start + _delta * t);
}

// ---- ScaleTo ----

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float sx, float sy) {
    auto* s = new ScaleTo();
    s->initWithDuration(duration);
    s->_endX = sx;
    s->_endY = sy;
    return autoreleased(s);
}

ScaleTo* ScaleTo::clone() const { return create(_duration, _endX, _endY); }

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    _startX = target->getScaleX();
    _startY = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!_target) return;
    // Each axis runs on its own: from 1 to 3, t = 0.25 gives 1.5.
    _target->setScaleX(_startX + (_endX - _startX) * t);
    _target->setScaleY(_startY + (_endY - _startY) * t);
}

// ---- FadeTo ----

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    auto* f = new FadeTo();
    f->initWithDuration(duration);
    f->_to = opacity;
    return autoreleased(f);
}

FadeTo* FadeTo::clone() const { return create(_duration, _to); }

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) _from = target->getOpacity();
}

void FadeTo::update(float t) {
    // The cast drops the fraction: from 255 to 0, t = 0.5 gives 127.
    if (_target) _target->setOpacity(static_cast<uint8_t>(_from + (static_cast<float>(_to) - _from) * t));
}

// ---- CallFunc ----

CallFunc* CallFunc::create(const std::function<void()>& func) {
    auto* c = new CallFunc();
    c->_func = func;
    return autoreleased(c);
}

CallFunc* CallFunc::clone() const { return create(_func); }

// The progress is ignored, so every update calls the function; ActionInstant::step makes one such
// call and is then done.
void CallFunc::update(float) {
    if (_func) _func();
}

}  // namespace cocos2d

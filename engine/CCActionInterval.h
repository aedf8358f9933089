/*
 * Declares the actions that change a node over time and the ones that combine or time other
 * actions. The simple ones keep the values given to create and the node's value at the start, and
 * compute the rest in update. An object carries the state of a single run, so the same action must
 * not run on two nodes at once; clone gives a second one.
 */
#pragma once

#include <functional>
#include <vector>

#include "engine/CCAction.h"
#include "engine/CCGeometry.h"

namespace cocos2d {

// The actions one after another (each runs for its own share of the total duration).
class Sequence : public ActionInterval {
public:
    // Null entries are skipped; the sequence retains the others until it is destroyed.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Sequence() override;
    Sequence* clone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    std::vector<FiniteTimeAction*> _actions;
    std::vector<float> _ends;  // cumulative end of each action as a fraction of the duration
    // Index of the child started last; -1 before the first one and after stop.
    int _current = -1;
};

// Runs the inner action again and again; never done.
class RepeatForever : public ActionInterval {
public:
    // Returns null for a null action.
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;
    RepeatForever* clone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    // Without an end of its own, the action runs until it is removed.
    bool isDone() const override { return false; }

private:
    // Retained from create to the destructor.
    ActionInterval* _inner = nullptr;
};

// Changes nothing on the node; its duration holds back the actions after it in a Sequence.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    DelayTime* clone() const override;
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& delta);
    MoveBy* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Vec2 _delta, _start, _previous;
};

// Shares the update of MoveBy; the delta is worked out anew at each start, so the action ends at
// the same point wherever the node begins.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    MoveTo* clone() const override;
    void startWithTarget(Node* target) override;

private:
    Vec2 _end;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    RotateBy* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float _delta = 0, _start = 0;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    ScaleTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    // All are absolute scales: the end values come from create, the start values from the node.
    float _endX = 1, _endY = 1, _startX = 1, _startY = 1;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    FadeTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    uint8_t _to = 255, _from = 255;
};

// Calls a function once.
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);
    CallFunc* clone() const override;
    void update(float t) override;

private:
    std::function<void()> _func;
};

}  // namespace cocos2d

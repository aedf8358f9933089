#pragma once

#include "engine/CCRef.h"

namespace cocos2d {

class Node;

// Something that changes a node over time, run by the action manager: startWithTarget once,
// then step(dt) every frame until isDone, then stop. update(t) takes the progress 0 to 1.
class Action : public Ref {
public:
    enum { INVALID_TAG = -1 };
    ~Action() override = default;

    virtual Action* clone() const = 0;
    virtual bool isDone() const { return true; }
    virtual void startWithTarget(Node* target);
    // Clears the target; the action manager removes the action afterwards.
    virtual void stop();
    virtual void step(float dt);
    virtual void update(float time);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action() = default;

    Node* _originalTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    FiniteTimeAction* clone() const override = 0;

protected:
    float _duration = 0;
};

// An action over a duration: the first step passes progress 0, later ones elapsed / duration
// clamped to 0..1. A duration of 0 becomes the smallest float step so the progress is defined.
class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float duration);
    float getElapsed() const { return _elapsed; }
    bool isDone() const override { return _elapsed >= _duration; }
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    ActionInterval* clone() const override = 0;

protected:
    float _elapsed = 0;
    bool _firstTick = true;
};

// An action done in its first step.
class ActionInstant : public FiniteTimeAction {
public:
    bool isDone() const override { return _done; }
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    ActionInstant* clone() const override = 0;

protected:
    bool _done = false;
};

}  // namespace cocos2d

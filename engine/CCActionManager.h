#pragma once

#include <cstddef>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {

class Action;
class Node;

// Steps the running actions once per frame (the director calls update before drawing). While a
// node has actions, the manager keeps a reference to it and to each action; a finished action
// is stopped and removed. Actions may add or remove actions from inside their step.
class ActionManager : public Ref {
public:
    ActionManager() = default;
    ~ActionManager() override;

    // Starts the action on the target (startWithTarget) and runs it from the next update.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

private:
    struct Element {
        Node* target = nullptr;
        std::vector<Action*> actions;
        bool paused = false;
    };
    Element* find(const Node* target);
    const Element* find(const Node* target) const;
    void dropEmptyElements();

    std::vector<Element> _elements;
    bool _updating = false;
};

}  // namespace cocos2d

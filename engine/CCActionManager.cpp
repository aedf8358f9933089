/*
 * Keeps one element per target with the actions running on it, and steps those that are not paused
 * at each update. A removal during an update only empties the slot, so the indices of the running
 * loops stay valid; dropEmptyElements compacts the lists afterwards and gives up the targets
 * without actions. A finished action is stopped before its release, while one removed from outside
 * is released without a stop.
 */
#include "engine/CCActionManager.h"

#include <algorithm>

#include "engine/CCAction.h"
#include "engine/CCNode.h"

namespace cocos2d {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(const Node* target) {
    for (Element& e : _elements)
        if (e.target == target) return &e;
    return nullptr;
}

const ActionManager::Element* ActionManager::find(const Node* target) const {
    for (const Element& e : _elements)
        if (e.target == target) return &e;
    return nullptr;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    Element* e = find(target);
    if (!e) {
        target->retain();
        // The paused argument counts only here; an element that already exists keeps its state.
        _elements.push_back(Element{target, {}, paused});
        e = &_elements.back();
    }
    // An action already running on this target is neither added twice nor restarted.
    if (std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end()) return;
    action->retain();
    e->actions.push_back(action);
    // This comes last because startWithTarget is virtual and may add actions itself, which can
    // move the vectors and leave e dangling.
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    for (Element& e : _elements) {
        for (Action*& a : e.actions) {
            if (a != action) continue;
            // The slot is emptied before the release, so that code run by a destructor does not
            // find the old pointer.
            a = nullptr;
            action->release();
            if (!_updating) dropEmptyElements();
            return;
        }
    }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (Action* a = getActionByTag(tag, target)) removeAction(a);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    for (Action*& a : e->actions) {
        if (!a) continue;
        Action* old = a;
        a = nullptr;
        old->release();
    }
    if (!_updating) dropEmptyElements();
}

void ActionManager::removeAllActions() {
    for (Element& e : _elements) {
        for (Action*& a : e.actions) {
            if (!a) continue;
            Action* old = a;
            a = nullptr;
            old->release();
        }
    }
    if (!_updating) dropEmptyElements();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    if (const Element* e = find(target))
        for (Action* a : e->actions)
            if (a && a->getTag() == tag) return a;
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    const Element* e = find(target);
    if (!e) return 0;
    // Slots emptied during an update are still in the vector and must not be counted.
    return static_cast<size_t>(
        std::count_if(e->actions.begin(), e->actions.end(), [](Action* a) { return a != nullptr; }));
}

void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

void ActionManager::dropEmptyElements() {
    std::vector<Node*> released;
    for (Element& e : _elements)
        e.actions.erase(std::remove(e.actions.begin(), e.actions.end(), nullptr), e.actions.end());
    // The partition is stable, so the remaining targets keep their order and are stepped in the
    // order they were added.
    auto keep =
        std::stable_partition(_elements.begin(), _elements.end(), [](const Element& e) { return !e.actions.empty(); });
    for (auto it = keep; it != _elements.end(); ++it) released.push_back(it->target);
    _elements.erase(keep, _elements.end());
    // Last: a target's destructor may come back here.
    for (Node* n : released) n->release();
}

void ActionManager::update(float dt) {
    // A nested pass would compact the lists while the outer loop is still using its indices.
    if (_updating) return;
    _updating = true;
    // Elements added during the pass wait for the next one.
    const size_t elements = _elements.size();
    for (size_t i = 0; i < elements && i < _elements.size(); ++i) {
        // Read once per element: when an action pauses its own target, the target's remaining
        // actions still run in this pass.
        if (_elements[i].paused) continue;
        // Fixed on reaching the element, so actions that its own steps add to it wait for the next
        // update.
        const size_t count = _elements[i].actions.size();
        for (size_t k = 0; k < count; ++k) {
            Action* a = _elements[i].actions[k];  // re-read: the vector may have grown
            if (!a) continue;
            // The step may remove the action from the manager; this extra reference keeps it alive
            // until the loop is done with it.
            a->retain();
            a->step(dt);
            if (a->isDone()) {
                a->stop();
                // Still ours (the step may have removed it)?
                Element& e = _elements[i];
                if (k < e.actions.size() && e.actions[k] == a) {
                    e.actions[k] = nullptr;
                    a->release();
                }
            }
            a->release();
        }
    }
    // Cleared first, so that removals made by destructors during the clean-up compact the lists
    // themselves.
    _updating = false;
    dropEmptyElements();
}

}  // namespace cocos2d

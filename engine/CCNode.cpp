/*
 * Keeps a tree of reference-counted nodes and turns it into draw calls. A parent holds one
 * reference on each child, while the child's pointer back is plain, so linking and unlinking must
 * change both sides together. Entering, leaving and cleanup run down the tree from parent to
 * child, and so do displayed opacity and colour where cascading is on. A visit composes the
 * transform, sorts the children if their order changed, then draws the node between its negative-Z
 * children and the rest. Actions are held by the director's manager, not by the node.
 */
#include "engine/CCNode.h"

#include <algorithm>
#include <cmath>

#include "engine/CCAction.h"
#include "engine/CCActionManager.h"
#include "engine/CCDirector.h"
#include "engine/CCGLProgramState.h"

namespace cocos2d {
namespace {
// Shared by all nodes and only ever counted up, so a larger number means a later arrival under
// whichever parent.
unsigned int nextOrderOfArrival = 0;

ActionManager* actionManager() { return Director::getInstance()->getActionManager(); }
}  // namespace

Node::Node() = default;

Node::~Node() {
    // A node may be destroyed when there is no director, so its existence is checked before the
    // manager is asked for.
    if (Director::hasInstance())
        if (ActionManager* am = actionManager()) am->removeAllActionsFromTarget(this);
    for (Node* c : _children) {
        // A child that someone else retained outlives this node; clearing its parent first keeps
        // it from pointing at freed memory.
        c->_parent = nullptr;
        c->release();
    }
    _children.clear();
    if (_glProgramState) _glProgramState->release();
}

Node* Node::create() {
    Node* n = new Node();
    n->autorelease();
    return n;
}

// Does nothing for a null child, the node itself, or a child that still has a parent: remove it
// there first. Refusing ancestors keeps the tree free of cycles, on which the recursive walks
// would never end.
void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child || child == this || child->_parent) return;
    // A node may not become a child of its own descendant.
    for (Node* p = _parent; p; p = p->_parent)
        if (p == child) return;
    child->retain();
    child->_parent = this;
    child->_localZOrder = localZOrder;
    child->_orderOfArrival = ++nextOrderOfArrival;
    // -1 means "no tag given" and leaves the tag the child already has.
    if (tag != -1) child->_tag = tag;
    _children.push_back(child);
    _reorderChildDirty = true;
    if (_cascadeOpacity) child->updateDisplayedOpacity(_displayedOpacity);
    if (_cascadeColor) child->updateDisplayedColor(_displayedColor);
    // Comes last, so that onEnter finds the child linked, ordered and with its inherited opacity
    // and colour.
    if (_running) child->onEnter();
}

void Node::removeChild(Node* child, bool cleanup) {
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    // The child leaves the list before its callbacks run, and the parent's reference is dropped
    // last because that may delete the child.
    _children.erase(it);
    if (child->_running) child->onExit();
    // Without cleanup the child's actions stay registered, which suits a node that will be added
    // again.
    if (cleanup) child->cleanup();
    child->_parent = nullptr;
    child->release();
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
    // The parent's reference may be the last one, so this node may be gone when the call returns.
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<Node*> children;
    // Emptying the list first means callbacks see a node without children, and a child they add
    // goes into the new list and survives this call.
    children.swap(_children);
    for (Node* c : children) {
        if (c->_running) c->onExit();
        if (cleanup) c->cleanup();
        c->_parent = nullptr;
        c->release();
    }
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->_parent != this) return;
    child->_localZOrder = localZOrder;
    // A fresh number puts the child last among equals even if Z is unchanged: with A, B, C at 0,
    // reordering A to 0 draws B, C, A.
    child->_orderOfArrival = ++nextOrderOfArrival;
    _reorderChildDirty = true;
}

void Node::setLocalZOrder(int z) {
    if (_parent)
        _parent->reorderChild(this, z);
    else
        _localZOrder = z;
}

void Node::cleanup() {
    stopAllActions();
    auto children = _children;
    for (Node* c : children) c->cleanup();
}

// Looks at direct children only and returns the first match in the current list order, which a
// later sort may change when tags repeat.
Node* Node::getChildByTag(int tag) const {
    for (Node* c : _children)
        if (c->_tag == tag) return c;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* c : _children)
        if (c->_name == name) return c;
    return nullptr;
}

void Node::onEnter() {
    // Set before the walk: a child added by a callback is then entered by addChild, and since the
    // loop runs over a copy, it is not entered a second time.
    _running = true;
    auto children = _children;
    for (Node* c : children) c->onEnter();
}

void Node::onExit() {
    // Cleared first, so that a child added during the walk is not entered under a node that is
    // leaving.
    _running = false;
    auto children = _children;
    for (Node* c : children) c->onExit();
}

void Node::sortChildren() {
    if (!_reorderChildDirty) return;
    // std::sort is not stable; the arrival number is what keeps siblings of equal Z in a fixed
    // order.
    std::sort(_children.begin(), _children.end(), [](const Node* a, const Node* b) {
        return a->_localZOrder < b->_localZOrder ||
               (a->_localZOrder == b->_localZOrder && a->_orderOfArrival < b->_orderOfArrival);
    });
    _reorderChildDirty = false;
}

Mat4 Node::getNodeToParentTransform() const {
    const Vec2 anchor = getAnchorPointInPoints();
    float x = _position.x, y = _position.y;
    // Only the placement changes: the origin then lands on the position when unscaled and
    // unrotated, but rotation and scale still turn about the anchor.
    if (_ignoreAnchorPointForPosition) {
        x += anchor.x;
        y += anchor.y;
    }
    // T(position) * R * S * T(-anchor), written out.
    const float radians = -_rotation * 3.14159265358979f / 180.0f;
    // The angle was negated to make positive degrees clockwise with Y up: at 90, c is about 0 and
    // s about -1, so local (1, 0) maps to (0, -1).
    const float c = _rotation == 0 ? 1.0f : std::cos(radians);
    const float s = _rotation == 0 ? 0.0f : std::sin(radians);
    Mat4 t;
    t.m[0] = c * _scaleX;
    t.m[1] = s * _scaleX;
    t.m[4] = -s * _scaleY;
    t.m[5] = c * _scaleY;
    // Chosen so that the anchor lands on (x, y). Size 100x50, anchor (0.5, 0.5), scale 2 and
    // position (200, 100) give 200 - 2 * 50 = 100 and 100 - 2 * 25 = 50 as the origin's place.
    t.m[12] = x - (t.m[0] * anchor.x + t.m[4] * anchor.y);
    t.m[13] = y - (t.m[1] * anchor.x + t.m[5] * anchor.y);
    t.m[14] = _positionZ;
    return t;
}

Mat4 Node::getNodeToWorldTransform() const {
    Mat4 t = getNodeToParentTransform();
    // Each ancestor multiplies from the left, so it applies after the transforms below it. Nothing
    // is taken from the last visit, so the result is current even before the node is drawn.
    for (const Node* p = _parent; p; p = p->_parent) t = p->getNodeToParentTransform() * t;
    return t;
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    Vec3 v(nodePoint.x, nodePoint.y, 0);
    getNodeToWorldTransform().transformPoint(&v);
    return Vec2(v.x, v.y);
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    Vec3 v(worldPoint.x, worldPoint.y, 0);
    // An inverse exists only if no scale on the way up to the root is zero.
    getNodeToWorldTransform().getInversed().transformPoint(&v);
    return Vec2(v.x, v.y);
}

Rect Node::getBoundingBox() const {
    const Mat4 t = getNodeToParentTransform();
    const Vec2 corners[4] = {Vec2(0, 0), Vec2(_contentSize.width, 0), Vec2(0, _contentSize.height),
                             Vec2(_contentSize.width, _contentSize.height)};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        Vec3 v(corners[i].x, corners[i].y, 0);
        t.transformPoint(&v);
        // The first corner seeds the limits; starting from the zeros would stretch the box to the
        // parent's origin.
        if (i == 0 || v.x < minX) minX = v.x;
        if (i == 0 || v.y < minY) minY = v.y;
        if (i == 0 || v.x > maxX) maxX = v.x;
        if (i == 0 || v.y > maxY) maxY = v.y;
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

void Node::setOpacity(uint8_t opacity) {
    _realOpacity = opacity;
    uint8_t parentOpacity = 255;
    if (_parent && _parent->_cascadeOpacity) parentOpacity = _parent->_displayedOpacity;
    updateDisplayedOpacity(parentOpacity);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    // The product is computed as int, so 255 * 255 does not overflow, and the division truncates:
    // 128 under a parent at 128 shows 16384 / 255 = 64.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255);
    if (_cascadeOpacity)
        for (Node* c : _children) c->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setColor(const Color3B& color) {
    _realColor = color;
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->_cascadeColor) parentColor = _parent->_displayedColor;
    updateDisplayedColor(parentColor);
}

void Node::updateDisplayedColor(const Color3B& p) {
    _displayedColor =
        Color3B(static_cast<uint8_t>(_realColor.r * p.r / 255), static_cast<uint8_t>(_realColor.g * p.g / 255),
                static_cast<uint8_t>(_realColor.b * p.b / 255));
    if (_cascadeColor)
        for (Node* c : _children) c->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeOpacityEnabled(bool on) {
    _cascadeOpacity = on;
    // Switching off passes 255, the neutral factor, so the children return to their own opacity.
    for (Node* c : _children) c->updateDisplayedOpacity(on ? _displayedOpacity : 255);
}

void Node::setCascadeColorEnabled(bool on) {
    _cascadeColor = on;
    for (Node* c : _children) c->updateDisplayedColor(on ? _displayedColor : Color3B::WHITE);
}

void Node::setGLProgram(GLProgram* program) {
    // Setting the same program again keeps the present state, and with it the uniforms already
    // set.
    if (_glProgramState && _glProgramState->getGLProgram() == program) return;
    setGLProgramState(program ? GLProgramState::create(program) : nullptr);
}

GLProgram* Node::getGLProgram() const { return _glProgramState ? _glProgramState->getGLProgram() : nullptr; }

void Node::setGLProgramState(GLProgramState* state) {
    if (state == _glProgramState) return;
    if (state) state->retain();
    if (_glProgramState) _glProgramState->release();
    _glProgramState = state;
}

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    actionManager()->addAction(action, this, false);
    return action;
}

void Node::stopAction(Action* action) { actionManager()->removeAction(action); }
void Node::stopAllActions() {
    if (!Director::hasInstance()) return;
    if (ActionManager* am = actionManager()) am->removeAllActionsFromTarget(this);
}
void Node::stopActionByTag(int tag) { actionManager()->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) { return actionManager()->getActionByTag(tag, this); }
size_t Node::getNumberOfRunningActions() const { return actionManager()->getNumberOfRunningActionsInTarget(this); }

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    // Hiding a node skips its whole subtree and leaves its stored model-view as it was.
    if (!_visible) return;
    _modelViewTransform = parentTransform * getNodeToParentTransform();
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    // Must come before the list is copied: the split below stops at the first child whose Z is not
    // negative. With Z of -2, -1, 0, 3, two children go before draw and two after.
    sortChildren();
    // Children may be removed while visited: keep them alive for the walk.
    size_t i = 0;
    const size_t n = _children.size();
    std::vector<Node*> children;
    if (n > 0) {
        children = _children;
        for (Node* c : children) c->retain();
    }
    for (; i < n && children[i]->_localZOrder < 0; ++i) children[i]->visit(renderer, _modelViewTransform, parentFlags);
    draw(renderer, _modelViewTransform, parentFlags);
    for (; i < n; ++i) children[i]->visit(renderer, _modelViewTransform, parentFlags);
    // This may delete a child that was removed during the walk, so it waits until both loops are
    // done.
    for (Node* c : children) c->release();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

Scene* Scene::create() {
    Scene* s = new Scene();
    s->autorelease();
    return s;
}

}  // namespace cocos2d

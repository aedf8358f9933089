#include "engine/CCNode.h"

#include <algorithm>

namespace cocos2d {

Node::Node() = default;

Node::~Node() {
    for (Node* c : _children) {
        c->_parent = nullptr;
        c->release();
    }
    _children.clear();
}

Node* Node::create() {
    Node* n = new Node();
    n->autorelease();
    return n;
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child || child == this || child->_parent) return;
    child->retain();
    child->_parent = this;
    child->_localZOrder = localZOrder;
    if (tag != -1) child->_tag = tag;
    _children.push_back(child);
    if (_running) child->onEnter();
}

void Node::removeChild(Node* child, bool cleanup) {
    (void)cleanup;
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    _children.erase(it);
    if (child->_running) child->onExit();
    child->_parent = nullptr;
    child->release();
}

void Node::removeFromParent() {
    if (_parent) _parent->removeChild(this, true);
}

void Node::removeAllChildren() {
    std::vector<Node*> children;
    children.swap(_children);
    for (Node* c : children) {
        if (c->_running) c->onExit();
        c->_parent = nullptr;
        c->release();
    }
}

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
    _running = true;
    auto children = _children;
    for (Node* c : children) c->onEnter();
}

void Node::onExit() {
    _running = false;
    auto children = _children;
    for (Node* c : children) c->onExit();
}

void Node::sortChildren() {
    std::stable_sort(_children.begin(), _children.end(),
                     [](const Node* a, const Node* b) { return a->_localZOrder < b->_localZOrder; });
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    sortChildren();
    Mat4 transform = parentTransform;
    transform.m[12] += _position.x;
    transform.m[13] += _position.y;
    transform.m[14] += _positionZ;
    size_t i = 0;
    for (; i < _children.size() && _children[i]->_localZOrder < 0; ++i)
        _children[i]->visit(renderer, transform, parentFlags);
    draw(renderer, transform, parentFlags);
    for (; i < _children.size(); ++i) _children[i]->visit(renderer, transform, parentFlags);
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

Scene* Scene::create() {
    Scene* s = new Scene();
    s->autorelease();
    return s;
}

}  // namespace cocos2d

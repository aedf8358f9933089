#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class Renderer;

// A scene-graph node: children, position, visibility, draw order.
class Node : public Ref {
public:
    static Node* create();
    ~Node() override;

    virtual bool init() { return true; }

    virtual void addChild(Node* child, int localZOrder = 0, int tag = -1);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeFromParent();
    void removeAllChildren();
    const std::vector<Node*>& getChildren() const { return _children; }
    size_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;

    void setPosition(float x, float y) { _position = Vec2(x, y); }
    void setPosition(const Vec2& p) { _position = p; }
    const Vec2& getPosition() const { return _position; }
    void setPositionZ(float z) { _positionZ = z; }
    float getPositionZ() const { return _positionZ; }
    void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    void setLocalZOrder(int z) { _localZOrder = z; }
    int getLocalZOrder() const { return _localZOrder; }
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    void setName(const std::string& n) { _name = n; }
    const std::string& getName() const { return _name; }
    void setContentSize(const Size& s) { _contentSize = s; }
    const Size& getContentSize() const { return _contentSize; }
    void setAnchorPoint(const Vec2& p) { _anchorPoint = p; }
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    void setScale(float s) { _scaleX = _scaleY = s; }
    void setScaleX(float s) { _scaleX = s; }
    void setScaleY(float s) { _scaleY = s; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    void setRotation(float r) { _rotation = r; }
    float getRotation() const { return _rotation; }
    bool isRunning() const { return _running; }

    virtual void onEnter();
    virtual void onExit();

    // Visits the children in draw order and queues their drawing.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);

protected:
    Node();
    void sortChildren();

    std::vector<Node*> _children;
    Node* _parent = nullptr;
    Vec2 _position;
    float _positionZ = 0;
    Vec2 _anchorPoint;
    Size _contentSize;
    float _scaleX = 1, _scaleY = 1, _rotation = 0;
    int _localZOrder = 0;
    int _tag = -1;
    std::string _name;
    bool _visible = true;
    bool _running = false;
};

class Scene : public Node {
public:
    static Scene* create();
};

}  // namespace cocos2d

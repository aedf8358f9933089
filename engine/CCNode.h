#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class Action;
class GLProgram;
class GLProgramState;
class Renderer;

// A scene-graph node: children in draw order, a transform, colour and opacity, a program state
// for subclasses that draw, and the actions run on it.
//
// Transform: a local point L lands in the parent at
//   position + (ignoreAnchorPointForPosition ? anchorInPoints : 0) + R * S * (L - anchorInPoints)
// with z from positionZ, R the rotation in degrees (clockwise positive) and S the scale.
// Visit pushes parent * nodeToParent on the director's model-view stack, visits the children of
// negative local Z, draws the node, visits the other children, and pops. Children are ordered by
// local Z, then by arrival.
class Node : public Ref {
public:
    static Node* create();
    ~Node() override;

    virtual bool init() { return true; }

    virtual void addChild(Node* child, int localZOrder = 0, int tag = -1);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeFromParent();
    void removeFromParentAndCleanup(bool cleanup);
    void removeAllChildren();
    void removeAllChildrenWithCleanup(bool cleanup);
    void reorderChild(Node* child, int localZOrder);
    const std::vector<Node*>& getChildren() const { return _children; }
    size_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    // Stops the actions of this node and of its children.
    virtual void cleanup();

    virtual void setPosition(float x, float y) { _position = Vec2(x, y); }
    virtual void setPosition(const Vec2& p) { _position = p; }
    const Vec2& getPosition() const { return _position; }
    void setPositionX(float x) { _position.x = x; }
    void setPositionY(float y) { _position.y = y; }
    float getPositionX() const { return _position.x; }
    float getPositionY() const { return _position.y; }
    void setPositionZ(float z) { _positionZ = z; }
    float getPositionZ() const { return _positionZ; }
    void setPosition3D(const Vec3& p) {
        _position = Vec2(p.x, p.y);
        _positionZ = p.z;
    }
    Vec3 getPosition3D() const { return Vec3(_position.x, _position.y, _positionZ); }
    virtual void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    void setLocalZOrder(int z);
    int getLocalZOrder() const { return _localZOrder; }
    // The order of this node's commands in the renderer (0: scene order).
    void setGlobalZOrder(float z) { _globalZOrder = z; }
    float getGlobalZOrder() const { return _globalZOrder; }
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    void setName(const std::string& n) { _name = n; }
    const std::string& getName() const { return _name; }
    virtual void setContentSize(const Size& s) { _contentSize = s; }
    const Size& getContentSize() const { return _contentSize; }
    // Equal values leave the node untouched.
    virtual void setAnchorPoint(const Vec2& p) {
        if (p != _anchorPoint) _anchorPoint = p;
    }
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    Vec2 getAnchorPointInPoints() const {
        return Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
    }
    void setIgnoreAnchorPointForPosition(bool ignore) { _ignoreAnchorPointForPosition = ignore; }
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    void setScale(float s) { _scaleX = _scaleY = s; }
    void setScale(float sx, float sy) {
        _scaleX = sx;
        _scaleY = sy;
    }
    void setScaleX(float s) { _scaleX = s; }
    void setScaleY(float s) { _scaleY = s; }
    float getScale() const { return _scaleX; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    virtual void setRotation(float degrees) { _rotation = degrees; }
    float getRotation() const { return _rotation; }
    bool isRunning() const { return _running; }

    // Transforms: this node to its parent, to the world (the scene), and points between them.
    Mat4 getNodeToParentTransform() const;
    Mat4 getNodeToWorldTransform() const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    // The content rectangle in the parent's space.
    Rect getBoundingBox() const;

    // Colour and opacity. With cascading on, children show their own values times this node's.
    virtual void setOpacity(uint8_t opacity);
    uint8_t getOpacity() const { return _realOpacity; }
    uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return _realColor; }
    const Color3B& getDisplayedColor() const { return _displayedColor; }
    void setCascadeOpacityEnabled(bool on);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacity; }
    void setCascadeColorEnabled(bool on);
    bool isCascadeColorEnabled() const { return _cascadeColor; }
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual void updateDisplayedColor(const Color3B& parentColor);

    // The program a drawing subclass uses. setGLProgram gives the node a program state of its
    // own (so uniforms set on it belong to this node); setGLProgramState shares the given one.
    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const;
    void setShaderProgram(GLProgram* program) { setGLProgram(program); }
    GLProgram* getShaderProgram() const { return getGLProgram(); }
    virtual void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return _glProgramState; }

    // Actions, through the director's action manager (which keeps the node while they run).
    Action* runAction(Action* action);
    void stopAction(Action* action);
    void stopAllActions();
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag);
    size_t getNumberOfRunningActions() const;

    virtual void onEnter();
    virtual void onExit();

    // Visits the children in draw order and queues their drawing.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    // The model-view of the last visit (parent's times this node's).
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }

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
    unsigned int _orderOfArrival = 0;
    float _globalZOrder = 0;
    int _tag = -1;
    std::string _name;
    bool _visible = true;
    bool _running = false;
    bool _reorderChildDirty = false;
    bool _ignoreAnchorPointForPosition = false;
    uint8_t _realOpacity = 255, _displayedOpacity = 255;
    Color3B _realColor = Color3B::WHITE, _displayedColor = Color3B::WHITE;
    bool _cascadeOpacity = false, _cascadeColor = false;
    GLProgramState* _glProgramState = nullptr;
    Mat4 _modelViewTransform;
};

class Scene : public Node {
public:
    static Scene* create();
};

}  // namespace cocos2d

/*
 * Exposes the engine's classes to Lua under the global table cc. Small adapter functions turn the
 * values a script passes into the types the engine's methods take, and tables of name and function
 * pairs list what each class offers. register_all_cocos2dx gathers those tables into class records
 * and registers them in a fixed order, a base before the classes built on it. Calls with a
 * variable argument list, two results or their own bookkeeping are written by hand against the Lua
 * stack. Script retains and releases share one counter kept in each object.
 */
#include "engine/lua/LuaEngineTypes.h"

#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/CCActionGrid.h"
#include "engine/CCActionInterval.h"
#include "engine/CCData.h"
#include "engine/CCDirector.h"
#include "engine/CCDrawNode.h"
#include "engine/CCFileUtils.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCNode.h"
#include "engine/CCNodeGrid.h"
#include "engine/CCRenderer.h"
#include "engine/CCScheduler.h"
#include "engine/CCScriptSupport.h"
#include "engine/CCSprite.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "engine/CCUserDefault.h"

using namespace cocos2d;

namespace {

// ---- cc.Ref -------------------------------------------------------------------------------

void refRetain(Ref* self) {
    // Both counts rise together, so _scriptRetainCount says how many of the object's references
    // belong to scripts. With one engine reference, a script retain gives 2 references and a
    // script count of 1. One release brings that back to 1 and 0, and a second release is refused.
    self->retain();
    ++self->_scriptRetainCount;
}

// A script releases only the references its own retains took: one more would free the object
// under its other owners (the autorelease pool, a parent node). The object is handed back.
int refRelease(lua_State* L) {
    // Slot 1 holds the object, so the arguments are everything above it. A call written with a dot
    // and no object gives -1, which fails the same test as too many arguments.
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Instance, false);
    auto* self = static_cast<Ref*>(nuvb::selfPointer(L));
    if (!self) return nuvb::raiseSelfError(L);
    // Tested before anything changes, so a refused release leaves both counts as they were.
    if (self->_scriptRetainCount == 0) {
        lua_pushstring(L,
                       "release refused in function 'lua_cocos2dx_Ref_release': the script holds no reference "
                       "of its own (each release must follow a retain)");
        // lua_error jumps out to the nearest protected call and does not come back, so the lines
        // below run only when a reference was there to give up.
        return lua_error(L);
    }
    // The counter lives inside the object, and the release below may destroy it, so the count has
    // to drop first. Swapping the two could write to freed memory.
    --self->_scriptRetainCount;
    // Cuts the stack back to the object itself, which makes it the single result returned below.
    lua_settop(L, 1);
    self->release();
    return 1;
}

// ---- cc.Node ------------------------------------------------------------------------------

struct AddChildDefaults {
    // Values for the parameters after the child, in order: z 0 and tag -1. The required count of 1
    // in kNodeMethods plus these two add up to the three script parameters of nodeAddChild, so a
    // new parameter means changing all three places.
    static auto values() { return std::make_tuple(0, -1); }
};
// NotNull marks an argument the engine call cannot do without, and child.object is the plain
// pointer inside it. Plain pointer parameters elsewhere can arrive as null.
void nodeAddChild(Node* self, nuvb::NotNull<Node> child, int z, int tag) { self->addChild(child.object, z, tag); }

struct RemoveChildDefaults {
    // Cleanup is on unless the script says otherwise, so node:removeChild(child) acts like
    // node:removeChild(child, true).
    static auto values() { return std::make_tuple(true); }
};
// A null child makes the call do nothing instead of reaching the engine.
void nodeRemoveChild(Node* self, Node* child, bool cleanup) {
    if (child) self->removeChild(child, cleanup);
}

// The two setPosition forms have names of their own because the binding templates take a
// function's address, and the address of an overloaded name would be ambiguous there. The setScale
// pair below is split for the same reason.
void nodeSetPositionVec(Node* self, Vec2 p) { self->setPosition(p); }
// Lua numbers are doubles and the engine stores floats, so precision is lost here: 16777217
// arrives as 16777216. The same narrowing happens in the other adapters that cast to float.
void nodeSetPositionXY(Node* self, double x, double y) {
    self->setPosition(static_cast<float>(x), static_cast<float>(y));
}

// getPosition gives two numbers, x and y, as scripts of the engine expect.
int nodeGetPosition(lua_State* L) {
    // Written by hand because an adapter function has one return value and this needs two.
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Instance, false);
    auto* self = static_cast<Node*>(nuvb::selfPointer(L));
    if (!self) return nuvb::raiseSelfError(L);
    // Results reach the script in the order they are pushed, so x must go first for local x, y =
    // node:getPosition() to read correctly.
    lua_pushnumber(L, self->getPosition().x);
    lua_pushnumber(L, self->getPosition().y);
    return 2;
}

// Passed on as a double, Lua's usual number type, which is exact for whole numbers up to 2^53.
double nodeGetChildrenCount(Node* self) { return static_cast<double>(self->getChildrenCount()); }
void nodeSetName(Node* self, const std::string& name) { self->setName(name); }
std::string nodeGetName(Node* self) { return self->getName(); }
void nodeSetContentSize(Node* self, Size s) { self->setContentSize(s); }
// Returned by value, so the script works on a copy and has to call setContentSize for a change to
// reach the node.
Size nodeGetContentSize(Node* self) { return self->getContentSize(); }

// One number goes to the engine's single-value setScale; the form below sets the two axes apart.
void nodeSetScale(Node* self, double s) { self->setScale(static_cast<float>(s)); }
void nodeSetScaleXY(Node* self, double sx, double sy) {
    self->setScale(static_cast<float>(sx), static_cast<float>(sy));
}
void nodeSetAnchorPoint(Node* self, Vec2 p) { self->setAnchorPoint(p); }
Vec2 nodeGetAnchorPoint(Node* self) { return self->getAnchorPoint(); }
// Opacity and colour channels are bytes: the low 8 bits of the number.
void nodeSetOpacity(Node* self, unsigned int opacity) { self->setOpacity(static_cast<uint8_t>(opacity)); }
double nodeGetOpacity(Node* self) { return self->getOpacity(); }
void nodeSetColor(Node* self, Color3B c) { self->setColor(c); }
Color3B nodeGetColor(Node* self) { return self->getColor(); }
void nodeSetGlobalZOrder(Node* self, double z) { self->setGlobalZOrder(static_cast<float>(z)); }
// The engine's return value is handed on, so a script can create and start an action in one line
// and still keep it for a later stopAction.
Action* nodeRunAction(Node* self, nuvb::NotNull<Action> action) { return self->runAction(action.object); }
// A null action is ignored, so a script may pass a variable that was never filled.
void nodeStopAction(Node* self, Action* action) {
    if (action) self->stopAction(action);
}
double nodeGetNumberOfRunningActions(Node* self) { return static_cast<double>(self->getNumberOfRunningActions()); }

// ---- cc.Sprite ----------------------------------------------------------------------------

Sprite* spriteCreate() { return Sprite::create(); }
Sprite* spriteCreateFromFile(const std::string& file) { return Sprite::create(file); }
// A nil texture gives a sprite without one (it draws nothing); a nil frame gives nil.
Sprite* spriteCreateWithTexture(Texture2D* texture) { return Sprite::createWithTexture(texture); }
// The last argument, which says whether the rect is stored rotated, is fixed at false and not
// offered to scripts.
Sprite* spriteCreateWithTextureRect(Texture2D* texture, Rect rect) {
    return Sprite::createWithTexture(texture, rect, false);
}
Sprite* spriteCreateWithSpriteFrame(SpriteFrame* frame) { return Sprite::createWithSpriteFrame(frame); }
void spriteSetTextureRect(Sprite* self, Rect rect) { self->setTextureRect(rect); }
Rect spriteGetTextureRect(Sprite* self) { return self->getTextureRect(); }

// ---- cc.DrawNode --------------------------------------------------------------------------

struct DrawNodeDefaults {
    // Line width when the script gives none: cc.DrawNode:create() passes 2.0. No argument is
    // required, so the tuple covers the adapter's whole parameter list.
    static auto values() { return std::make_tuple(2.0); }
};
DrawNode* drawNodeCreate(double lineWidth) { return DrawNode::create(static_cast<float>(lineWidth)); }
void drawNodeDrawLine(DrawNode* self, Vec2 a, Vec2 b, Color4F c) { self->drawLine(a, b, c); }
void drawNodeDrawRect(DrawNode* self, Vec2 a, Vec2 b, Color4F c) { self->drawRect(a, b, c); }
void drawNodeDrawSolidRect(DrawNode* self, Vec2 a, Vec2 b, Color4F c) { self->drawSolidRect(a, b, c); }
void drawNodeDrawDot(DrawNode* self, Vec2 p, double r, Color4F c) { self->drawDot(p, static_cast<float>(r), c); }
void drawNodeDrawPoint(DrawNode* self, Vec2 p, double size, Color4F c) {
    self->drawPoint(p, static_cast<float>(size), c);
}
void drawNodeDrawSegment(DrawNode* self, Vec2 a, Vec2 b, double r, Color4F c) {
    self->drawSegment(a, b, static_cast<float>(r), c);
}
void drawNodeDrawTriangle(DrawNode* self, Vec2 a, Vec2 b, Vec2 p3, Color4F c) { self->drawTriangle(a, b, p3, c); }
// Segments are refused above the draw node's point limit (nothing drawn).
void drawNodeDrawCircle(DrawNode* self, Vec2 center, double radius, double angle, unsigned int segments,
                        bool lineToCenter, Color4F c) {
    self->drawCircle(center, static_cast<float>(radius), static_cast<float>(angle), segments, lineToCenter, c);
}
void drawNodeDrawSolidCircle(DrawNode* self, Vec2 center, double radius, double angle, unsigned int segments,
                             Color4F c) {
    // Unlike drawCircle this takes no lineToCenter flag, so the colour is the fifth script
    // argument here and the sixth there.
    self->drawSolidCircle(center, static_cast<float>(radius), static_cast<float>(angle), segments, c);
}
void drawNodeSetLineWidth(DrawNode* self, double w) { self->setLineWidth(static_cast<float>(w)); }
double drawNodeGetLineWidth(DrawNode* self) { return self->getLineWidth(); }
void drawNodeSetBlendFunc(DrawNode* self, BlendFunc b) { self->setBlendFunc(b); }

// ---- cc.Texture2D, cc.SpriteFrame, cc.GLProgram -------------------------------------------

Size textureGetContentSize(Texture2D* self) { return self->getContentSize(); }
SpriteFrame* spriteFrameCreate(const std::string& file, Rect rect) { return SpriteFrame::create(file, rect); }
SpriteFrame* spriteFrameCreateWithTexture(Texture2D* texture, Rect rect) {
    return SpriteFrame::createWithTexture(texture, rect);
}
Rect spriteFrameGetRect(SpriteFrame* self) { return self->getRect(); }
// The sources go on as C strings, so a text with a zero byte in it would end at that byte. The
// pointers belong to the two string parameters and hold only for the length of the call.
GLProgram* programCreate(const std::string& vertex, const std::string& fragment) {
    return GLProgram::createWithByteArrays(vertex.c_str(), fragment.c_str());
}
int programGetUniformLocation(GLProgram* self, const std::string& name) {
    return self->getUniformLocation(name.c_str());
}

// ---- Actions ------------------------------------------------------------------------------

MoveBy* moveByCreate(double d, Vec2 delta) { return MoveBy::create(static_cast<float>(d), delta); }
MoveTo* moveToCreate(double d, Vec2 p) { return MoveTo::create(static_cast<float>(d), p); }
RotateBy* rotateByCreate(double d, double angle) {
    return RotateBy::create(static_cast<float>(d), static_cast<float>(angle));
}
ScaleTo* scaleToCreate(double d, double s) { return ScaleTo::create(static_cast<float>(d), static_cast<float>(s)); }
// Only the low 8 bits of the opacity are kept: 255 stays 255, 256 becomes 0 and 300 becomes 44.
FadeTo* fadeToCreate(double d, unsigned int opacity) {
    return FadeTo::create(static_cast<float>(d), static_cast<uint8_t>(opacity));
}
DelayTime* delayTimeCreate(double d) { return DelayTime::create(static_cast<float>(d)); }
// Needs an ActionInterval, and cc.CallFunc is registered directly under cc.FiniteTimeAction. To
// repeat a script function, wrap it in a cc.Sequence, which is an ActionInterval.
RepeatForever* repeatForeverCreate(nuvb::NotNull<ActionInterval> action) {
    return RepeatForever::create(action.object);
}
PageTurn3D* pageTurnCreate(double d, Size gridSize) { return PageTurn3D::create(static_cast<float>(d), gridSize); }

// The script function of a CallFunc, released with the action.
struct ScriptFunction {
    int id;
    ~ScriptFunction() {
        if (auto* engine = ScriptEngineManager::getInstance()->getScriptEngine()) engine->removeScriptHandler(id);
    }
};
CallFunc* callFuncCreate(nuvb::ScriptHandler handler) {
    auto fn = std::make_shared<ScriptFunction>(ScriptFunction{handler.id});
    return CallFunc::create([fn] {
        // The engine is looked up each time the action runs, not captured, so with no engine the
        // action simply does nothing. The function goes through the same entry point as scheduled
        // functions, with an elapsed time of 0.
        if (auto* engine = ScriptEngineManager::getInstance()->getScriptEngine()) engine->executeSchedule(fn->id, 0);
    });
}

// cc.Sequence:create(a1, a2, ...): one or more actions of a fixed duration.
int sequenceCreate(lua_State* L) {
    // The colon call puts the class table in slot 1, so the actions start at slot 2. With
    // cc.Sequence:create(a, b) the top is 3, argc is 2 and the loop reads slots 2 and 3.
    const int argc = lua_gettop(L) - 1;
    // An empty list stops here, so Sequence::create gets at least one action.
    if (argc < 1) return nuvb::raiseCountError(L, argc, 1, CountErrorStyle::Static, false);
    std::vector<FiniteTimeAction*> actions;
    for (int i = 2; i <= argc + 1; ++i) {
        FiniteTimeAction* a = nullptr;
        // Two things are refused: a value that does not convert, and one that converts to a null
        // pointer. The list therefore never holds a null entry.
        if (!luaval_to_object<FiniteTimeAction>(L, i, "cc.FiniteTimeAction", &a) || !a)
            return nuvb::raiseConversionError(L, false);
        // The stack order is kept, so the actions reach the sequence in the order the script wrote
        // them.
        actions.push_back(a);
    }
    Sequence* s = Sequence::create(actions);
    // The adapters leave pushing their result to the templates; here it is done by hand. _ID
    // identifies the object, the address of _luaID lets the push store the script side's id in the
    // object, and the type name decides which methods the script finds on it.
    toluafix_pushusertype_ccobject(L, static_cast<int>(s->_ID), &s->_luaID, s, "cc.Sequence");
    return 1;
}

NodeGrid* nodeGridCreate() { return NodeGrid::create(); }
NodeGrid* nodeGridCreateWithRect(Rect rect) { return NodeGrid::create(rect); }
void nodeGridSetGridRect(NodeGrid* self, Rect rect) { self->setGridRect(rect); }
Rect nodeGridGetGridRect(NodeGrid* self) { return self->getGridRect(); }

// ---- cc.Director --------------------------------------------------------------------------

void directorSetOpenGLView(Director* self, GLView* view) { self->setOpenGLView(view); }
void directorRunWithScene(Director* self, nuvb::NotNull<Scene> scene) { self->runWithScene(scene.object); }
void directorReplaceScene(Director* self, nuvb::NotNull<Scene> scene) { self->replaceScene(scene.object); }
void directorEnd(Director* self) { self->end(); }

// ---- cc.Scheduler -------------------------------------------------------------------------

unsigned int schedulerScheduleScriptFunc(Scheduler* self, nuvb::ScriptHandler handler, double interval, bool paused) {
    return self->scheduleScriptFunc(handler.id, static_cast<float>(interval), paused);
}

// ---- cc.GLView / cc.GLViewImpl ------------------------------------------------------------

GLView* viewCreate(const std::string& name) { return GLViewImpl::create(name); }
struct CreateWithRectDefaults {
    // Zoom factor when the script leaves it out; the name and the rect are still required.
    static auto values() { return std::make_tuple(1.0); }
};
GLView* viewCreateWithRect(const std::string& name, Rect rect, double zoom) {
    return GLViewImpl::createWithRect(name, rect, static_cast<float>(zoom));
}

// A policy outside the enumeration is UNKNOWN.
void viewSetDesignResolutionSize(GLView* self, double w, double h, int policy) {
    // Done while the policy is still a plain int, so the cast below sees only values inside the
    // range: -1 fails the first test, and a number above UNKNOWN fails the second. This relies on
    // the enumeration starting at 0 and UNKNOWN being its last value, so a new policy belongs
    // before UNKNOWN.
    if (policy < 0 || policy > static_cast<int>(ResolutionPolicy::UNKNOWN))
        policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
    self->setDesignResolutionSize(static_cast<float>(w), static_cast<float>(h), static_cast<ResolutionPolicy>(policy));
}
void viewSetFrameSize(GLView* self, double w, double h) {
    self->setFrameSize(static_cast<float>(w), static_cast<float>(h));
}
Size viewGetFrameSize(GLView* self) { return self->getFrameSize(); }

// ---- cc.UserDefault -----------------------------------------------------------------------

struct StringForKeyDefaults {
    // Held as a std::string, not a C string, to match the type of the def parameter.
    static auto values() { return std::make_tuple(std::string()); }
};
std::string udGetStringForKey(UserDefault* self, const char* key, const std::string& def) {
    return self->getStringForKey(key, def);
}

// ---- cc.FileUtils -------------------------------------------------------------------------

nuvb::Declared<FileUtils> fileUtilsGetInstance() { return {FileUtils::getInstance()}; }
struct AddSearchPathDefaults {
    // Without the flag the new path is searched after the ones already there; true puts it in
    // front.
    static auto values() { return std::make_tuple(false); }
};
void fileUtilsAddSearchPath(FileUtils* self, const std::string& path, bool front) { self->addSearchPath(path, front); }
std::vector<std::string> fileUtilsGetSearchPaths(FileUtils* self) { return self->getSearchPaths(); }
bool fileUtilsWriteStringToFile(FileUtils* self, const std::string& text, const std::string& path) {
    Data d;
    // Uses data and size instead of a C string, so zero bytes inside the text are written too.
    d.copy(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The path is tested first, so an empty one gives false without calling the writer.
    return !path.empty() && self->writeDataToFile(d, path);
}

// ---- Registration -------------------------------------------------------------------------

const nuvb::MethodSpec kRefMethods[] = {
    {"retain", nuvb::Method<&refRetain>},
    {"release", &refRelease},
    {"getReferenceCount", nuvb::Method<&Ref::getReferenceCount>},
};

// Engine methods appear directly where their types already suit a script, and through the adapters
// above where they are overloaded, need a cast or have defaults. In the entries with several
// forms, here and in the later tables, the forms differ in their number of arguments. Classes
// registered below cc.Node, such as cc.Sprite, inherit these entries.
const nuvb::MethodSpec kNodeMethods[] = {
    {"create", nuvb::Static<&Node::create>},
    {"addChild", nuvb::MethodWithDefaults<&nodeAddChild, 1, AddChildDefaults>},
    {"removeChild", nuvb::MethodWithDefaults<&nodeRemoveChild, 1, RemoveChildDefaults>},
    {"removeFromParent", nuvb::Method<&Node::removeFromParent>},
    {"removeAllChildren", nuvb::Method<&Node::removeAllChildren>},
    {"setPosition", nuvb::MethodForms<2, &nodeSetPositionVec, &nodeSetPositionXY>},
    {"getPosition", &nodeGetPosition},
    {"setVisible", nuvb::Method<&Node::setVisible>},
    {"isVisible", nuvb::Method<&Node::isVisible>},
    {"getChildrenCount", nuvb::Method<&nodeGetChildrenCount>},
    {"setTag", nuvb::Method<&Node::setTag>},
    {"getTag", nuvb::Method<&Node::getTag>},
    {"setName", nuvb::Method<&nodeSetName>},
    {"getName", nuvb::Method<&nodeGetName>},
    {"setLocalZOrder", nuvb::Method<&Node::setLocalZOrder>},
    {"setContentSize", nuvb::Method<&nodeSetContentSize>},
    {"getContentSize", nuvb::Method<&nodeGetContentSize>},
    {"getParent", nuvb::Method<&Node::getParent>},
    {"setScale", nuvb::MethodForms<1, &nodeSetScale, &nodeSetScaleXY>},
    {"setScaleX", nuvb::Method<&Node::setScaleX>},
    {"setScaleY", nuvb::Method<&Node::setScaleY>},
    {"getScaleX", nuvb::Method<&Node::getScaleX>},
    {"getScaleY", nuvb::Method<&Node::getScaleY>},
    {"setRotation", nuvb::Method<&Node::setRotation>},
    {"getRotation", nuvb::Method<&Node::getRotation>},
    {"setAnchorPoint", nuvb::Method<&nodeSetAnchorPoint>},
    {"getAnchorPoint", nuvb::Method<&nodeGetAnchorPoint>},
    {"setIgnoreAnchorPointForPosition", nuvb::Method<&Node::setIgnoreAnchorPointForPosition>},
    {"setOpacity", nuvb::Method<&nodeSetOpacity>},
    {"getOpacity", nuvb::Method<&nodeGetOpacity>},
    {"setColor", nuvb::Method<&nodeSetColor>},
    {"getColor", nuvb::Method<&nodeGetColor>},
    {"setGlobalZOrder", nuvb::Method<&nodeSetGlobalZOrder>},
    {"getLocalZOrder", nuvb::Method<&Node::getLocalZOrder>},
    {"runAction", nuvb::Method<&nodeRunAction>},
    {"stopAction", nuvb::Method<&nodeStopAction>},
    {"stopAllActions", nuvb::Method<&Node::stopAllActions>},
    {"getNumberOfRunningActions", nuvb::Method<&nodeGetNumberOfRunningActions>},
};

const nuvb::MethodSpec kSpriteMethods[] = {
    {"create", nuvb::StaticOverloads<1, &spriteCreate, &spriteCreateFromFile>},
    {"createWithTexture", nuvb::StaticOverloads<1, &spriteCreateWithTexture, &spriteCreateWithTextureRect>},
    {"createWithSpriteFrame", nuvb::Static<&spriteCreateWithSpriteFrame>},
    {"setTexture", nuvb::Method<&Sprite::setTexture>},
    {"getTexture", nuvb::Method<&Sprite::getTexture>},
    {"setTextureRect", nuvb::Method<&spriteSetTextureRect>},
    {"getTextureRect", nuvb::Method<&spriteGetTextureRect>},
    {"setFlippedX", nuvb::Method<&Sprite::setFlippedX>},
    {"setFlippedY", nuvb::Method<&Sprite::setFlippedY>},
    {"isFlippedX", nuvb::Method<&Sprite::isFlippedX>},
    {"isFlippedY", nuvb::Method<&Sprite::isFlippedY>},
};

const nuvb::MethodSpec kDrawNodeMethods[] = {
    {"create", nuvb::StaticWithDefaults<&drawNodeCreate, 0, DrawNodeDefaults>},
    {"drawLine", nuvb::Method<&drawNodeDrawLine>},
    {"drawRect", nuvb::Method<&drawNodeDrawRect>},
    {"drawSolidRect", nuvb::Method<&drawNodeDrawSolidRect>},
    {"drawDot", nuvb::Method<&drawNodeDrawDot>},
    {"drawPoint", nuvb::Method<&drawNodeDrawPoint>},
    {"drawSegment", nuvb::Method<&drawNodeDrawSegment>},
    {"drawTriangle", nuvb::Method<&drawNodeDrawTriangle>},
    {"drawCircle", nuvb::Method<&drawNodeDrawCircle>},
    {"drawSolidCircle", nuvb::Method<&drawNodeDrawSolidCircle>},
    {"clear", nuvb::Method<&DrawNode::clear>},
    {"setLineWidth", nuvb::Method<&drawNodeSetLineWidth>},
    {"getLineWidth", nuvb::Method<&drawNodeGetLineWidth>},
    {"setBlendFunc", nuvb::Method<&drawNodeSetBlendFunc>},
};

// There is no create here: a script gets a texture from something that already has one, for
// example through getTexture of a sprite or a sprite frame.
const nuvb::MethodSpec kTextureMethods[] = {
    {"getPixelsWide", nuvb::Method<&Texture2D::getPixelsWide>},
    {"getPixelsHigh", nuvb::Method<&Texture2D::getPixelsHigh>},
    {"getContentSize", nuvb::Method<&textureGetContentSize>},
};

const nuvb::MethodSpec kSpriteFrameMethods[] = {
    {"create", nuvb::Static<&spriteFrameCreate>},
    {"createWithTexture", nuvb::Static<&spriteFrameCreateWithTexture>},
    {"getRect", nuvb::Method<&spriteFrameGetRect>},
    {"getTexture", nuvb::Method<&SpriteFrame::getTexture>},
};

const nuvb::MethodSpec kGLProgramMethods[] = {
    {"createWithByteArrays", nuvb::Static<&programCreate>},
    {"getUniformLocation", nuvb::Method<&programGetUniformLocation>},
};

// Shared by the actions through their base chain, so setTag works on a cc.MoveBy without being
// listed there.
const nuvb::MethodSpec kActionMethods[] = {
    {"stop", nuvb::Method<&Action::stop>},
    {"isDone", nuvb::Method<&Action::isDone>},
    {"setTag", nuvb::Method<&Action::setTag>},
    {"getTag", nuvb::Method<&Action::getTag>},
};
// Reaches the types below cc.FiniteTimeAction, among them cc.Sequence and cc.CallFunc.
// cc.PageTurn3D descends from cc.Grid3DAction instead and so does not get getDuration from here.
const nuvb::MethodSpec kFiniteTimeActionMethods[] = {
    {"getDuration", nuvb::Method<&FiniteTimeAction::getDuration>},
};
// Bound as a raw Lua function because the number of actions varies from call to call.
const nuvb::MethodSpec kSequenceMethods[] = {{"create", &sequenceCreate}};
const nuvb::MethodSpec kRepeatForeverMethods[] = {{"create", nuvb::Static<&repeatForeverCreate>}};
const nuvb::MethodSpec kDelayTimeMethods[] = {{"create", nuvb::Static<&delayTimeCreate>}};
const nuvb::MethodSpec kMoveByMethods[] = {{"create", nuvb::Static<&moveByCreate>}};
// cc.MoveTo has cc.MoveBy as its base, so this entry must exist to hide the inherited create,
// which would build a MoveBy.
const nuvb::MethodSpec kMoveToMethods[] = {{"create", nuvb::Static<&moveToCreate>}};
const nuvb::MethodSpec kRotateByMethods[] = {{"create", nuvb::Static<&rotateByCreate>}};
const nuvb::MethodSpec kScaleToMethods[] = {{"create", nuvb::Static<&scaleToCreate>}};
const nuvb::MethodSpec kFadeToMethods[] = {{"create", nuvb::Static<&fadeToCreate>}};
const nuvb::MethodSpec kCallFuncMethods[] = {{"create", nuvb::Static<&callFuncCreate>}};
const nuvb::MethodSpec kPageTurnMethods[] = {{"create", nuvb::Static<&pageTurnCreate>}};
const nuvb::MethodSpec kNodeGridMethods[] = {
    {"create", nuvb::StaticOverloads<0, &nodeGridCreate, &nodeGridCreateWithRect>},
    {"setGridRect", nuvb::Method<&nodeGridSetGridRect>},
    {"getGridRect", nuvb::Method<&nodeGridGetGridRect>},
};

// Hides the create inherited from cc.Node, which would give a plain node that runWithScene could
// not use as a scene.
const nuvb::MethodSpec kSceneMethods[] = {
    {"create", nuvb::Static<&Scene::create>},
};

const nuvb::MethodSpec kFileUtilsMethods[] = {
    {"getInstance", nuvb::Static<&fileUtilsGetInstance>},
    {"getWritablePath", nuvb::Method<&FileUtils::getWritablePath>},
    {"isFileExist", nuvb::Method<&FileUtils::isFileExist>},
    {"fullPathForFilename", nuvb::Method<&FileUtils::fullPathForFilename>},
    {"getStringFromFile", nuvb::Method<&FileUtils::getStringFromFile>},
    {"isDirectoryExist", nuvb::Method<&FileUtils::isDirectoryExist>},
    {"createDirectory", nuvb::Method<&FileUtils::createDirectory>},
    {"addSearchPath", nuvb::MethodWithDefaults<&fileUtilsAddSearchPath, 1, AddSearchPathDefaults>},
    {"getSearchPaths", nuvb::Method<&fileUtilsGetSearchPaths>},
    {"writeStringToFile", nuvb::Method<&fileUtilsWriteStringToFile>},
};

const nuvb::MethodSpec kViewMethods[] = {
    {"setDesignResolutionSize", nuvb::Method<&viewSetDesignResolutionSize>},
    {"setFrameSize", nuvb::Method<&viewSetFrameSize>},
    {"getFrameSize", nuvb::Method<&viewGetFrameSize>},
    {"getDesignResolutionSize", nuvb::Method<&GLView::getDesignResolutionSize>},
};

// Only creation is listed here. The sizing methods come from cc.GLView, the base this type is
// registered with.
const nuvb::MethodSpec kViewImplMethods[] = {
    {"create", nuvb::Static<&viewCreate>},
    {"createWithRect", nuvb::StaticWithDefaults<&viewCreateWithRect, 2, CreateWithRectDefaults>},
};

// Names on the left are the ones scripts use and need not match the engine's: endToLua runs
// Director::end.
const nuvb::MethodSpec kDirectorMethods[] = {
    {"getInstance", nuvb::Static<&Director::getInstance>},
    {"setOpenGLView", nuvb::Method<&directorSetOpenGLView>},
    {"getOpenGLView", nuvb::Method<&Director::getOpenGLView>},
    {"runWithScene", nuvb::Method<&directorRunWithScene>},
    {"replaceScene", nuvb::Method<&directorReplaceScene>},
    {"getRunningScene", nuvb::Method<&Director::getRunningScene>},
    {"getWinSize", nuvb::Method<&Director::getWinSize>},
    {"getVisibleSize", nuvb::Method<&Director::getVisibleSize>},
    {"getScheduler", nuvb::Method<&Director::getScheduler>},
    {"getRenderer", nuvb::Method<&Director::getRenderer>},
    {"setAnimationInterval", nuvb::Method<&Director::setAnimationInterval>},
    {"endToLua", nuvb::Method<&directorEnd>},
    {"getTotalFrames", nuvb::Method<&Director::getTotalFrames>},
    {"stopAnimation", nuvb::Method<&Director::stopAnimation>},
    {"startAnimation", nuvb::Method<&Director::startAnimation>},
};

const nuvb::MethodSpec kSchedulerMethods[] = {
    {"scheduleScriptFunc", nuvb::Method<&schedulerScheduleScriptFunc>},
    {"unscheduleScriptEntry", nuvb::Method<&Scheduler::unscheduleScriptEntry>},
};

const nuvb::MethodSpec kUserDefaultMethods[] = {
    {"getInstance", nuvb::Static<&UserDefault::getInstance>},
    {"getStringForKey", nuvb::MethodWithDefaults<&udGetStringForKey, 1, StringForKeyDefaults>},
    {"setStringForKey", nuvb::Method<&UserDefault::setStringForKey>},
    {"deleteValueForKey", nuvb::Method<&UserDefault::deleteValueForKey>},
    {"flush", nuvb::Method<&UserDefault::flush>},
};

// The class name is turned into text twice: Sprite gives the short name "Sprite" and, joined to
// the prefix, the Lua type "cc.Sprite". METHODS must be the array itself, because countOf needs
// its length and a pointer would have lost it.
#define NUV_CC_TYPE(CLASS, BASE, NATIVE, METHODS) \
    nuvb::ClassSpec { #CLASS, "cc." #CLASS, BASE, NATIVE, METHODS, nuvb::countOf(METHODS), "cc" }
// For types that add nothing to their base. It is a separate macro because there is no array to
// count, so the table is null and the count 0.
#define NUV_CC_TYPE_NO_METHODS(CLASS, BASE, NATIVE) \
    nuvb::ClassSpec { #CLASS, "cc." #CLASS, BASE, NATIVE, nullptr, 0, "cc" }

}  // namespace

// Returns 1 when the types are registered, or 0 with nothing registered when there is no global
// table to put them in.
int register_all_cocos2dx(lua_State* L) {
    // Stays on the stack during the whole registration: tolua_module creates cc inside the table
    // on top, and this makes that table the global one.
    lua_getglobal(L, "_G");
    if (!lua_istable(L, -1)) {
        // Takes the unusable value off again, so the stack is as it was on entry.
        lua_pop(L, 1);
        return 0;
    }
    // The engine's types in registration order: a type comes after its base.
    static const nuvb::ClassSpec types[] = {
        NUV_CC_TYPE(Ref, "", typeid(Ref).name(), kRefMethods),
        NUV_CC_TYPE(Node, "cc.Ref", typeid(Node).name(), kNodeMethods),
        NUV_CC_TYPE(Scene, "cc.Node", typeid(Scene).name(), kSceneMethods),
        NUV_CC_TYPE_NO_METHODS(Layer, "cc.Node", nullptr),
        NUV_CC_TYPE(Sprite, "cc.Node", typeid(Sprite).name(), kSpriteMethods),
        NUV_CC_TYPE(DrawNode, "cc.Node", typeid(DrawNode).name(), kDrawNodeMethods),
        NUV_CC_TYPE(Texture2D, "cc.Ref", typeid(Texture2D).name(), kTextureMethods),
        NUV_CC_TYPE_NO_METHODS(Image, "cc.Ref", typeid(Image).name()),
        NUV_CC_TYPE(SpriteFrame, "cc.Ref", typeid(SpriteFrame).name(), kSpriteFrameMethods),
        NUV_CC_TYPE(GLProgram, "cc.Ref", typeid(GLProgram).name(), kGLProgramMethods),
        NUV_CC_TYPE(Action, "cc.Ref", nullptr, kActionMethods),
        NUV_CC_TYPE_NO_METHODS(Grid3DAction, "cc.Action", nullptr),
        NUV_CC_TYPE(PageTurn3D, "cc.Grid3DAction", typeid(PageTurn3D).name(), kPageTurnMethods),
        NUV_CC_TYPE(FiniteTimeAction, "cc.Action", nullptr, kFiniteTimeActionMethods),
        NUV_CC_TYPE_NO_METHODS(ActionInterval, "cc.FiniteTimeAction", nullptr),
        NUV_CC_TYPE(Sequence, "cc.ActionInterval", typeid(Sequence).name(), kSequenceMethods),
        NUV_CC_TYPE(RepeatForever, "cc.ActionInterval", typeid(RepeatForever).name(), kRepeatForeverMethods),
        NUV_CC_TYPE(DelayTime, "cc.ActionInterval", typeid(DelayTime).name(), kDelayTimeMethods),
        NUV_CC_TYPE(MoveBy, "cc.ActionInterval", typeid(MoveBy).name(), kMoveByMethods),
        NUV_CC_TYPE(MoveTo, "cc.MoveBy", typeid(MoveTo).name(), kMoveToMethods),
        NUV_CC_TYPE(RotateBy, "cc.ActionInterval", typeid(RotateBy).name(), kRotateByMethods),
        NUV_CC_TYPE(ScaleTo, "cc.ActionInterval", typeid(ScaleTo).name(), kScaleToMethods),
        NUV_CC_TYPE(FadeTo, "cc.ActionInterval", typeid(FadeTo).name(), kFadeToMethods),
        NUV_CC_TYPE(CallFunc, "cc.FiniteTimeAction", typeid(CallFunc).name(), kCallFuncMethods),
        NUV_CC_TYPE(NodeGrid, "cc.Node", typeid(NodeGrid).name(), kNodeGridMethods),
        NUV_CC_TYPE_NO_METHODS(Renderer, "", nullptr),
        NUV_CC_TYPE(FileUtils, "", nullptr, kFileUtilsMethods),
        NUV_CC_TYPE(GLView, "cc.Ref", nullptr, kViewMethods),
        NUV_CC_TYPE(GLViewImpl, "cc.GLView", typeid(GLViewImpl).name(), kViewImplMethods),
        NUV_CC_TYPE(Director, "", nullptr, kDirectorMethods),
        NUV_CC_TYPE(Scheduler, "cc.Ref", typeid(Scheduler).name(), kSchedulerMethods),
        NUV_CC_TYPE(UserDefault, "", nullptr, kUserDefaultMethods),
    };
    // Sets up tolua's own tables in the state, which the module and class calls below depend on,
    // so it has to come first.
    tolua_open(L);
    tolua_module(L, "cc", 0);
    // Puts the cc table on the stack top, where registerClass expects its module, until
    // tolua_endmodule takes it off.
    tolua_beginmodule(L, "cc");
    // Follows the array order, so the base named by a record is already known when its turn comes.
    // A new type must be placed after its base: cc.MoveTo, for example, after cc.MoveBy.
    for (const nuvb::ClassSpec& spec : types) nuvb::registerClass(L, spec);
    // GLViewNull has no record of its own, so its native name is mapped by hand. A view of that
    // class then appears to scripts as cc.GLViewImpl, with the methods of that type.
    luaTypeNameByNativeType()[typeid(GLViewNull).name()] = "cc.GLViewImpl";
    tolua_endmodule(L);

    // cc.ResolutionPolicy, as scripts spell it.
    lua_getglobal(L, "cc");
    // The stack now holds _G, cc and this new table, in that order.
    lua_newtable(L);
    // The position in the list is the number a script gets: EXACT_FIT is 0, SHOW_ALL is 2 and
    // UNKNOWN is 5. viewSetDesignResolutionSize casts that number straight to ResolutionPolicy, so
    // the order has to match the enumeration.
    const char* names[] = {"EXACT_FIT", "NO_BORDER", "SHOW_ALL", "FIXED_HEIGHT", "FIXED_WIDTH", "UNKNOWN"};
    // The 6 is the length of names and has to change with it.
    for (int i = 0; i < 6; ++i) {
        lua_pushnumber(L, i);
        // With the number on top, the new table is at -2; setfield pops the number, so the table
        // is on top again for the next round.
        lua_setfield(L, -2, names[i]);
    }
    // Stores the finished table in cc and pops it, which leaves cc and _G.
    lua_setfield(L, -2, "ResolutionPolicy");
    // Removes those two, so the caller's stack is back to its earlier height.
    lua_pop(L, 2);
    return 1;
}

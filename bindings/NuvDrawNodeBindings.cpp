#include <tuple>
#include <typeinfo>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "cc/drawing/DrawNode3D.h"
#include "cc/drawing/NUV_DrawNode.h"
#include "cc/grid/ApproachingBall.h"
#include "cc/grid/PageTurn3DMultiDirection.h"
#include "cc/waves/WaveSprite.h"
#include "engine/CCLog.h"
#include "engine/CCRenderer.h"

// Lua classes of draw nodes, waveforms and grid actions: DrawNode3D (with the hand-written
// drawCube), NUV_DrawNode, WaveSprite, PageTurn3DMultiDirection and ApproachingBall.

using cocos2d::DrawNode3D;
using cocos2d::PageTurn3DMultiDirection;

namespace {

// ---- NUV_DrawNode ----

struct LineWidthDefault {
    // The f suffix matters: make_tuple(2.0) would hold a double. The create row requires 0
    // arguments, so create() runs with 2.0 and create(5) with 5.
    static auto values() { return std::make_tuple(2.0f); }
};

// ---- WaveSprite ----

WaveSprite* waveSpriteFull(int type, int points, int yOffset, int height, cocos2d::Color4F color) {
    // WaveSprite::create is overloaded, and a bare &WaveSprite::create would not say which one is
    // meant. This wrapper and the next give each overload its own name.
    return WaveSprite::create(type, points, yOffset, height, color);
}
WaveSprite* waveSpriteShort(int type, cocos2d::Color4F color) { return WaveSprite::create(type, color); }
// The wrapper fixes the argument as a 64-bit integer and hands no C++ result to the script.
void displayFromFrameTime(WaveSprite* self, long long frameTime) { self->displayFromFrameTime(frameTime); }
void setSignal(WaveSprite* self, SignalBase* signal) { self->setSignal(signal); }
// Without a renderer there is nothing to draw into: the call changes nothing.
void waveSpriteDraw(WaveSprite* self, cocos2d::Renderer* renderer, cocos2d::Mat4 transform, unsigned int flags) {
    if (renderer) self->draw(renderer, transform, flags);
}
// Both forms take a pointer with no Lua form: every call is a count error naming 1.
int copyIntoVec2Buffer(lua_State* L) {
    // The top of the stack counts the object too, hence the - 1: obj:copyIntoVec2Buffer(a, b) has
    // a top of 3 and reports 2 arguments.
    return nuvb::raiseCountError(L, lua_gettop(L) - 1, 1, CountErrorStyle::Instance, false);
}

// ---- PageTurn3DMultiDirection ----

struct PageTurnDefaults {
    // These follow two required arguments, so create(a, b) takes all three values, and create(a,
    // b, c) keeps c and takes only (0, 0) and true.
    static auto values() { return std::make_tuple(cocos2d::Vec2(1, 0), cocos2d::Vec2(0, 0), true); }
};

// drawCube is absent from this table on purpose of structure: attachDrawNode3DDrawCube adds it to
// the class separately.
const nuvb::MethodSpec kDrawNode3DMethods[] = {
    {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<DrawNode3D>>},
    {"create", nuvb::Static<&DrawNode3D::create>},
    {"init", nuvb::Method<&DrawNode3D::init>},
    {"drawLine", nuvb::Method<&DrawNode3D::drawLine>},
    {"clear", nuvb::Method<&DrawNode3D::clear>},
    {"getBlendFunc", nuvb::Method<&DrawNode3D::getBlendFunc>},
    {"setBlendFunc", nuvb::Method<&DrawNode3D::setBlendFunc>},
    {"onDraw", nuvb::Method<&DrawNode3D::onDraw>},
};
// Both the registration and the drawCube closure point to this one object. Its typeid name is
// obtained by a call while the program starts, so the spec should not be read from another file's
// static initialiser, which may run earlier.
const nuvb::ClassSpec kDrawNode3DSpec{"DrawNode3D",
                                      "cc.DrawNode3D",
                                      "cc.Node",
                                      typeid(DrawNode3D).name(),
                                      kDrawNode3DMethods,
                                      nuvb::countOf(kDrawNode3DMethods),
                                      "nuv"};
// A named array gives the method's key and the closure's second upvalue the same text, and its
// storage lasts as long as any closure that points to it.
const char kDrawCubeName[] = "drawCube";

}  // namespace

int lua_register_nuv_ApproachingBall(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<ApproachingBall>>},
        {"create", nuvb::Static<&ApproachingBall::create>},
        {"initWithDuration", nuvb::Method<&ApproachingBall::initWithDuration>},
        {"getAmplitude", nuvb::Method<&ApproachingBall::getAmplitude>},
        {"setAmplitude", nuvb::Method<&ApproachingBall::setAmplitude>},
        {"getAmplitudeRate", nuvb::Method<&ApproachingBall::getAmplitudeRate>},
        {"setAmplitudeRate", nuvb::Method<&ApproachingBall::setAmplitudeRate>},
    };
    static const nuvb::ClassSpec spec{"ApproachingBall",
                                      "ApproachingBall",
                                      "cc.Grid3DAction",
                                      typeid(ApproachingBall).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_WaveSprite(lua_State* L) {
    // copyIntoVec2Buffer is entered as a plain Lua C function without an adapter, so it reads the
    // stack itself.
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<WaveSprite>>},
        {"create", nuvb::StaticOverloads<2, &waveSpriteFull, &waveSpriteShort>},
        {"initForWaveType", nuvb::Method<&WaveSprite::initForWaveType>},
        {"setSignal", nuvb::Method<&setSignal>},
        {"displayFromFrameTime", nuvb::Method<&displayFromFrameTime>},
        {"scrollRight", nuvb::Method<&WaveSprite::scrollRight>},
        {"setMicInputWaveFrameWithinBuffer", nuvb::Method<&WaveSprite::setMicInputWaveFrameWithinBuffer>},
        {"setAmplitudeMultiplier", nuvb::Method<&WaveSprite::setAmplitudeMultiplier>},
        {"setNoOfPoints", nuvb::Method<&WaveSprite::setNoOfPoints>},
        {"draw", nuvb::Method<&waveSpriteDraw>},
        {"copyIntoVec2Buffer", &copyIntoVec2Buffer},
    };
    static const nuvb::ClassSpec spec{"WaveSprite", "WaveSprite",           "cc.DrawNode", typeid(WaveSprite).name(),
                                      methods,      nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// There is no `new` row, so in this table create is the one way to make the action.
int lua_register_nuv_PageTurn3DMultiDirection(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"create", nuvb::StaticWithDefaults<&PageTurn3DMultiDirection::create, 2, PageTurnDefaults>},
        {"reset", nuvb::Method<&PageTurn3DMultiDirection::reset>},
        {"stop", nuvb::Method<&PageTurn3DMultiDirection::stop>},
        {"update", nuvb::Method<&PageTurn3DMultiDirection::update>},
    };
    static const nuvb::ClassSpec spec{"PageTurn3DMultiDirection",
                                      "cc.PageTurn3DMultiDirection",
                                      "cc.PageTurn3D",
                                      typeid(PageTurn3DMultiDirection).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_DrawNode3D(lua_State* L) { return nuvb::registerClass(L, kDrawNode3DSpec); }

// `new` lists two makers, one without arguments and one taking a float, whereas create reaches a
// single function and fills in the missing value.
int lua_register_nuv_NUV_DrawNode(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &nuvb::make<NUV_DrawNode>, &nuvb::make<NUV_DrawNode, float>>},
        {"create", nuvb::StaticWithDefaults<&NUV_DrawNode::create, 0, LineWidthDefault>},
        {"adjustBufferCount", nuvb::Method<&NUV_DrawNode::adjustBufferCount>},
        {"setColor", nuvb::Method<&NUV_DrawNode::setColor>},
        {"setOpacity", nuvb::Method<&NUV_DrawNode::setOpacity>},
    };
    static const nuvb::ClassSpec spec{
        "NUV_DrawNode", "NUV_DrawNode",         "cc.DrawNode", typeid(NUV_DrawNode).name(),
        methods,        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// drawCube(corners, count, colour): elements 1 to count of the corners are read with indexed
// reads (metamethods apply) and converted as Vec3; the first that is not a table ends the call
// quietly (nothing drawn, no result). A cube uses the first eight, so only those are kept: a
// huge count costs nothing until its elements are read. A count of 0 is a count error; counts
// 1 to 7 draw nothing (a log line, no result).
int lua_cocos2dx_nuv_DrawNode3D_drawCube(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return nuvb::raiseCountError(L, argc, 3, CountErrorStyle::Instance, false);
    long long count64 = 0;
    if (!luaval_to_long_long(L, 3, &count64)) return nuvb::raiseConversionError(L, false);
    const auto count = static_cast<unsigned int>(static_cast<unsigned long long>(count64));
    if (count == 0) return nuvb::raiseCountError(L, argc, 3, CountErrorStyle::Instance, false);
    if (!lua_istable(L, 2)) return nuvb::raiseConversionError(L, false);
    if (count < 8) {
        cocos2d::log("cc.DrawNode3D:drawCube: a cube needs 8 corners (count %u); nothing drawn", count);
        return 0;
    }
    cocos2d::Vec3 corners[8];
    cocos2d::Vec3 unused;
    for (unsigned long long i = 1; i <= count; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_gettable(L, 2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return 0;
        }
        luaval_to_vec3(L, lua_gettop(L), i <= 8 ? &corners[i - 1] : &unused);
        lua_pop(L, 1);
    }
    cocos2d::Color4F color;
    if (!luaval_to_color4f(L, 4, &color)) return nuvb::raiseConversionError(L, false);
    auto* self = static_cast<DrawNode3D*>(nuvb::selfPointer(L));
    if (!self) return nuvb::raiseSelfError(L);
    self->drawCube(corners, 8, color);
    lua_settop(L, 1);
    return 1;
}

// The class's method table must be on top of the stack on entry, and it is there again on return.
void attachDrawNode3DDrawCube(lua_State* L) {
    lua_pushstring(L, kDrawCubeName);
    lua_pushlightuserdata(L, const_cast<nuvb::ClassSpec*>(&kDrawNode3DSpec));
    lua_pushlightuserdata(L, const_cast<char*>(kDrawCubeName));
    // The closure takes both light userdata off the stack: upvalue 1 is the spec and upvalue 2 the
    // name. drawCube's body does not read them itself but passes L to the helpers, so keep this
    // order.
    lua_pushcclosure(L, lua_cocos2dx_nuv_DrawNode3D_drawCube, 2);
    // With the key and the closure above it, the table is at -3. The raw write pops both and runs
    // no __newindex metamethod.
    lua_rawset(L, -3);
}

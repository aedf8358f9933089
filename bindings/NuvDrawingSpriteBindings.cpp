/*
 * Binds the scripted-drawing sprite to Lua: its creation, the calls that push and pop values, and
 * its shader, colour and attribute calls. Most rows bind member functions directly. The wrappers
 * above the register function handle the rest, mainly by turning script strings into C strings and
 * unsigned flags into int, and by choosing one overload. The register function gathers them all in
 * a static table and spec and passes them to nuvb::registerClass.
 */
#include <string>
#include <tuple>
#include <typeinfo>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "cc/drawing/Cc3dDrawingSprite.h"
#include "engine/CCGLProgram.h"
#include "engine/CCRenderer.h"
#include "engine/CCSpriteFrame.h"

// Lua class of the scripted-drawing sprite: making it, its streams, its shader and buffers.

using cocos2d::Color4F;
using cocos2d::Vec2;
using cocos2d::Vec3;

namespace {

// Serves both `new` and the create call without arguments, so both get their sprite from the same
// factory. The `new` row wraps it in NewRef, not in the NewRefAutoreleased that goes with
// nuvb::make elsewhere.
Cc3dDrawingSprite* bare() { return Cc3dDrawingSprite::create(); }

// All four arguments belong to this form; unlike init, create has no default description, so a
// script passes four or none.
Cc3dDrawingSprite* create4(cocos2d::GLProgram* program, unsigned int shaderFlags, cocos2d::SpriteFrame* frame,
                           std::string debugDescription) {
    // The flags arrive unsigned and are passed on as int: values up to 2147483647 are unchanged,
    // and larger ones turn negative with the same bits on the usual compilers. The c_str() pointer
    // is valid only until this wrapper returns, because the string is its own parameter.
    return Cc3dDrawingSprite::create(program, static_cast<int>(shaderFlags), frame, debugDescription.c_str());
}

bool init(Cc3dDrawingSprite* self, cocos2d::GLProgram* program, unsigned int shaderFlags, cocos2d::SpriteFrame* frame,
          std::string debugDescription) {
    // The bool from the sprite's init goes back to the script, which can test it.
    return self->init(program, static_cast<int>(shaderFlags), frame, debugDescription.c_str());
}
struct InitDefaults {
    // Only the description is optional: init(program, flags, frame) runs with an empty string, not
    // with a null pointer.
    static auto values() { return std::make_tuple(std::string()); }
};

// Uses the same conversion of the flags as create4 and init, so one flag value means the same bits
// in all three.
const char* defaultShaderName(Cc3dDrawingSprite* self, unsigned int flags) {
    return self->pcComputeMyDefaultShaderNameFromShaderFlags(static_cast<int>(flags));
}

// Passing a C string ends the text at its first zero byte, although a Lua string may hold more
// after it.
void setDebugDescription(Cc3dDrawingSprite* self, std::string text) { self->setDebugDescription(text.c_str()); }

// Fixes the form with four separate integers, so a script has to give the alpha as well.
void setColor(Cc3dDrawingSprite* self, int r, int g, int b, int a) { self->setColor(r, g, b, a); }

// Without a renderer there is no frame to draw into: the call does nothing.
void draw(Cc3dDrawingSprite* self, cocos2d::Renderer* renderer, cocos2d::Mat4 transform, unsigned int flags) {
    if (renderer) self->draw(renderer, transform, flags);
}

void setAttributePointers(Cc3dDrawingSprite* self, int n) { self->setAttributePointers(n); }
void setAttributePointers_4(Cc3dDrawingSprite* self, int n) { self->setAttributePointers_4(n); }

}  // namespace

int lua_register_nuv_Cc3dDrawingSprite(lua_State* L) {
    using S = Cc3dDrawingSprite;
    // Rows written with S:: go straight to the sprite, while the bare names are the wrappers
    // above. Binding &S::draw instead of &draw would lose the test for a missing renderer. The
    // push and pop rows take their Lua argument and result types from the sprite's own signatures,
    // so a changed type there changes the script interface too.
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRef<0, &bare>},
        {"create", nuvb::StaticOverloads<0, &create4, &bare>},
        {"init", nuvb::MethodWithDefaults<&init, 3, InitDefaults>},
        {"setDebugDescription", nuvb::Method<&setDebugDescription>},
        {"pcComputeMyDefaultShaderNameFromShaderFlags", nuvb::Method<&defaultShaderName>},
        {"setShaderAndMatricesAppropriately", nuvb::Method<&S::setShaderAndMatricesAppropriately>},
        {"setUpShaderProgramWithMatrix", nuvb::Method<&S::setUpShaderProgramWithMatrix>},
        {"setTexture", nuvb::Method<&S::setTexture>},
        {"setColor", nuvb::Method<&setColor>},
        {"draw", nuvb::Method<&draw>},
        {"pushCommandToken", nuvb::Method<&S::pushCommandToken>},
        {"pushInt", nuvb::Method<&S::pushInt>},
        {"pushFloat", nuvb::Method<&S::pushFloat>},
        {"pushBool", nuvb::Method<&S::pushBool>},
        {"pushColor4F", nuvb::Method<&S::pushColor4F>},
        {"pushVertex3F", nuvb::Method<&S::pushVertex3F>},
        {"pushVertex2F", nuvb::Method<&S::pushVertex2F>},
        {"pushNormal", nuvb::Method<&S::pushNormal>},
        {"pushTexture3F", nuvb::Method<&S::pushTexture3F>},
        {"pushUint16_t", nuvb::Method<&S::pushUint16_t>},
        {"popInt", nuvb::Method<&S::popInt>},
        {"popFloat", nuvb::Method<&S::popFloat>},
        {"popUint16_t", nuvb::Method<&S::popUint16_t>},
        {"popColor4F", nuvb::Method<&S::popColor4F>},
        {"popVertex3F", nuvb::Method<&S::popVertex3F>},
        {"popVertex2F", nuvb::Method<&S::popVertex2F>},
        {"reset", nuvb::Method<&S::reset>},
        {"gSetColor", nuvb::Method<&S::gSetColor>},
        {"gSetFill", nuvb::Method<&S::gSetFill>},
        {"gDrawQuad", nuvb::Method<&S::gDrawQuad>},
        {"setAttributeVBO", nuvb::Method<&S::setAttributeVBO>},
        {"setAttributePointers", nuvb::Method<&setAttributePointers>},
        {"setAttributePointers_4", nuvb::Method<&setAttributePointers_4>},
    };
    // S is only a local alias, so typeid(S) gives the same name as typeid(Cc3dDrawingSprite).
    static const nuvb::ClassSpec spec{"Cc3dDrawingSprite",
                                      "Cc3dDrawingSprite",
                                      "cc.Sprite",
                                      typeid(S).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

// The Lua class of the scripted-drawing sprite through a real Lua state: the values its
// writers store, its overloaded create and defaulted init, and the errors scripts see.
#include <gtest/gtest.h>

#include <string>

#include "BindingsLuaState.h"

using bindingstest::NuvLuaState;

namespace {

// Every case runs in one Lua state, and the chunks keep their sprites in locals, so no case sees
// what an earlier one pushed. Pushed values come back last in, first out: 7 then 9 pops as 9, 7,
// and a third pop on the emptied store gives 0. Floats and ints are held apart, since popFloat
// finds 1.5 although -3 was pushed after it. A uint16 wraps, so 2^16 + 4 = 65540 is stored as 4.
// Table fields left out, such as z or a, read as 0.
TEST(DrawingSpriteLua, WritersStoreWhatScriptsPass) {
    NuvLuaState lua;
    // L() is null when the stack could not be created, and run() would hand that null to the Lua
    // API, so the test has to stop here.
    ASSERT_NE(lua.L(), nullptr);
    struct Case {
        const char* code;
        // Compared as text: run() passes the first result through tostring, so booleans and nil
        // appear as words and numbers as Lua prints them.
        const char* result;
    } cases[] = {
        {"local s = nuv.Cc3dDrawingSprite:new() return tolua.type(s)", "Cc3dDrawingSprite"},
        {"return tolua.type(nuv.Cc3dDrawingSprite:create())", "Cc3dDrawingSprite"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushUint16_t(2^16 + 4) return s:popUint16_t()", "4"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushUint16_t(7):pushUint16_t(9) "
         "return s:popUint16_t() .. ',' .. s:popUint16_t() .. ',' .. s:popUint16_t()",
         "9,7,0"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushVertex3F({x = 1, y = 2}) local v = s:popVertex3F() "
         "return v.x .. ',' .. v.y .. ',' .. v.z",
         "1,2,0"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushVertex2F({x = 3, y = 4}) local v = s:popVertex2F() "
         "return v.x .. ',' .. v.y",
         "3,4"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushColor4F({r = 1, g = 0.5, b = 0}) local c = s:popColor4F() "
         "return c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a",
         "1,0.5,0,0"},
        {"local s = nuv.Cc3dDrawingSprite:create() s:pushFloat(1.5) s:pushInt(-3) "
         "return s:popFloat() .. ',' .. s:popInt() .. ',' .. s:popInt()",
         "1.5,-3,0"},
        {"local s = nuv.Cc3dDrawingSprite:create() "
         "return s:pcComputeMyDefaultShaderNameFromShaderFlags(7) .. ',' .. "
         "tostring(s:pcComputeMyDefaultShaderNameFromShaderFlags(2))",
         "ShaderPositionTextureColor,nil"},
        {"local s = nuv.Cc3dDrawingSprite:create() return s:gDrawQuad(0,0,0, 0,1,0, 1,0,0, 1,1,0) == s", "true"},
        // Slots outside 0 to 10 are refused; the call still answers self.
        {"local s = nuv.Cc3dDrawingSprite:create() return s:setAttributeVBO(11, 1, 2) == s", "true"},
        // No renderer: nothing to draw into.
        {"local s = nuv.Cc3dDrawingSprite:create() s:gSetFill(true) "
         "return s:draw(nil, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 0) == s",
         "true"},
    };
    for (const Case& c : cases) {
        std::string out;
        // On failure `out` holds the Lua error instead of a result, which is why it is printed
        // beside the chunk.
        EXPECT_TRUE(lua.run(c.code, &out)) << c.code << ": " << out;
        EXPECT_EQ(out, c.result) << c.code;
    }
}

// Two kinds of refusal are covered. A wrong argument count names class and method, and nil
// arguments count too, so create(nil, {}, nil, 'x') reports 4. A right count with an unusable
// value, such as 5 for a vertex or three numbers for the matrix, names the binding function
// instead.
TEST(DrawingSpriteLua, ErrorsNameTheMethodAndCounts) {
    NuvLuaState lua;
    ASSERT_NE(lua.L(), nullptr);
    struct Case {
        const char* code;
        // Matched in full, including the trailing space and newline that the method messages carry
        // and the create messages do not.
        const char* error;
    } cases[] = {
        {"nuv.Cc3dDrawingSprite:create(1, 2)",
         "Cc3dDrawingSprite:create has wrong number of arguments: 2, was expecting 0"},
        {"nuv.Cc3dDrawingSprite:create(nil, {}, nil, 'x')",
         "Cc3dDrawingSprite:create has wrong number of arguments: 4, was expecting 0"},
        {"nuv.Cc3dDrawingSprite:create():init(nil, 0)",
         "Cc3dDrawingSprite:init has wrong number of arguments: 2, was expecting 3 \n"},
        {"nuv.Cc3dDrawingSprite:create():pushVertex3F(5)",
         "invalid arguments in function 'lua_cocos2dx_nuv_Cc3dDrawingSprite_pushVertex3F'"},
        {"nuv.Cc3dDrawingSprite:create():gDrawQuad(1,2,3,4,5,6,7,8,9,10,11)",
         "Cc3dDrawingSprite:gDrawQuad has wrong number of arguments: 11, was expecting 12 \n"},
        {"nuv.Cc3dDrawingSprite:create():setColor({r = 1, g = 0, b = 0})",
         "Cc3dDrawingSprite:setColor has wrong number of arguments: 1, was expecting 4 \n"},
        {"nuv.Cc3dDrawingSprite:create():draw(nil, {1, 2, 3}, 0)",
         "invalid arguments in function 'lua_cocos2dx_nuv_Cc3dDrawingSprite_draw'"},
    };
    for (const Case& c : cases) {
        std::string out;
        // With a failed call, run() leaves the error message where the result would be, so `out`
        // receives the message itself.
        EXPECT_FALSE(lua.run(c.code, &out)) << c.code;
        EXPECT_EQ(out, c.error) << c.code;
    }
    // init with three arguments passes the empty description.
    std::string out;
    // True here means only that the call raised no error; what init answered is in `out`.
    EXPECT_TRUE(
        lua.run("local s = nuv.Cc3dDrawingSprite:create() s:setDebugDescription('old') "
                "return tostring(s:init(nil, 3, nil))",
                &out));
    EXPECT_EQ(out, "false");  // no GL context here: no program
}

}  // namespace

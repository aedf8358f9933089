// The sprite and movie classes from real Lua: the overloads and defaults the scripts use, the
// shader opacity, the copy that stays inside its strings, and a bare movie's refusals.

#include <gtest/gtest.h>

#include <cstring>

#include "BindingsLuaState.h"
#include "cc/sprites/MovieSprite.h"
#include "cc/sprites/NUV_Sprite.h"
#include "engine/CCImage.h"
#include "engine/lua/tolua_fix.h"

using bindingstest::NuvLuaState;

TEST(SpriteBindings, MaskImageFormsAndTheirCountError) {
    NuvLuaState s;
    // The form without arguments is (0.02, 1, true): the same image, byte for byte.
    ASSERT_TRUE(s.run(R"(
local sp = nuv.NUV_Sprite:new()
sp:setContentSize({width = 200, height = 100})
imageA, imageB = sp:createEllipticalMaskImage(), sp:createEllipticalMaskImage(0.02, 1.0, true)
)"));
    lua_State* L = s.L();
    lua_getglobal(L, "imageA");
    lua_getglobal(L, "imageB");
    auto* a = static_cast<cocos2d::Image*>(tolua_tousertype(L, -2, nullptr));
    auto* b = static_cast<cocos2d::Image*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 2);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->getWidth(), 100);
    ASSERT_EQ(a->getHeight(), 50);
    ASSERT_EQ(a->getDataLen(), b->getDataLen());
    EXPECT_EQ(std::memcmp(a->getData(), b->getData(), size_t(a->getDataLen())), 0);
    EXPECT_EQ(s.eval(R"(
local ok, e = pcall(function() return nuv.NUV_Sprite:new():createEllipticalMaskImage(0.1, 2) end)
return e)"),
              "cc.NUV_Sprite:createEllipticalMaskImage has wrong number of arguments: 2, was expecting 3 \n");
}

TEST(SpriteBindings, MovieOverloadsDefaultsAndOpacity) {
    NuvLuaState s;
    EXPECT_EQ(s.eval("local ok, e = pcall(function() return nuv.MovieSprite:create('a.mp4', 1) end) return e"),
              "MovieSprite:create has wrong number of arguments: 2, was expecting 5");
    EXPECT_EQ(s.eval("local ok, e = pcall(function() return nuv.MovieSprite:create('a.mp4', 1, {}) end) return e"),
              "MovieSprite:create has wrong number of arguments: 3, was expecting 5");
    EXPECT_EQ(s.eval("local ok, e = pcall(function() return nuv.MovieSprite:new():schedule(1, 1, 0) end) return e"),
              "MovieSprite:schedule has wrong number of arguments: 3, was expecting 6 \n");
    EXPECT_EQ(s.eval("local ok, e = pcall(function() return nuv.MovieSprite:new():update(0.5) end) return e"),
              "MovieSprite:update has wrong number of arguments: 1, was expecting 0 \n");
    EXPECT_EQ(s.eval("local ok, e = pcall(function() return nuv.MovieSprite:new():positionAndShow({}) end) return e"),
              "invalid arguments in function 'lua_cocos2dx_nuv_MovieSprite_positionAndShow'");
    EXPECT_EQ(
        s.eval("local ok, e = pcall(function() return nuv.MovieSprite:new():createAndAddFillSprite(1, {}, {}, {}) "
               "end) return e"),
        "invalid arguments in function 'lua_cocos2dx_nuv_MovieSprite_createAndAddFillSprite'");
    // setOpacity on a movie is the shader opacity (a float); the node's opacity stays.
    lua_State* L = s.L();
    ASSERT_TRUE(s.run("movie = nuv.MovieSprite:new(); movie:setOpacity(128)"));
    lua_getglobal(L, "movie");
    auto* m = static_cast<MovieSprite*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getShaderOpacity(), 128.0f);
    EXPECT_EQ(m->getOpacity(), 255);
    // A bare movie refuses, and a memory mode is taken as given.
    EXPECT_EQ(s.eval("return tostring(movie:init()) .. tostring(movie:schedule()) .. tostring(movie:getAudioSignal())"),
              "falsefalsenil");
    EXPECT_EQ(
        s.eval("nuv.MovieSprite:setMemoryMode(7) local m = nuv.MovieSprite:new() nuv.MovieSprite:setMemoryMode(0) "
               "return 'ok'"),
        "ok");
    // The copy stays inside its two strings, whatever the sizes say.
    EXPECT_EQ(s.eval(R"(
local d, src = string.rep("a", 16), string.rep("b", 64)
movie:fillDestFromSourceData(d, src, 100, 100, 400)
movie:fillDestFromSourceData(d, src, 2, 2, 8)
movie:fillDestFromSourceData(d, src, -1, 2, -8)
return d)"),
              std::string(16, 'a'));
}

TEST(SpriteBindings, AMaskOfNothingLeavesNothingBehind) {
    NuvLuaState s;
    const std::string e = s.eval(R"(
local ok, e = pcall(function() return nuv.NUV_Sprite:new():createEllipticalMaskImage() end)
return tostring(ok) .. " " .. tostring(e))");
    // Inside a script's own call the assertion is a script error; outside one it is logged and the
    // empty image comes back. Either way nothing is left behind (the sanitizer run checks).
    EXPECT_TRUE(e.rfind("true userdata", 0) == 0 || e.find("initWithRawData failed!") != std::string::npos) << e;
}

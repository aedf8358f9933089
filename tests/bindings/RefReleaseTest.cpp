// A script's release() of an engine Ref: only the references the script took with retain()
// can be released; one more is refused with a Lua error and the object lives on until its
// other owners (the autorelease pool, a parent) let go. Under the address sanitizer a release
// that frees the object under the pool shows as a use after free when the pool drains.

#include <gtest/gtest.h>

#include <string>

#include "BindingsLuaState.h"
#include "engine/CCRef.h"
#include "engine/lua/LuaEngineTypes.h"

namespace {

// A Ref whose constructor may autorelease it, as some engine classes' do.
class ProbeRef : public cocos2d::Ref {
public:
    explicit ProbeRef(bool autoreleaseInConstructor = false) {
        if (autoreleaseInConstructor) autorelease();
    }
};
ProbeRef* makeSelfAutoreleasing() { return new ProbeRef(true); }

}  // namespace

NUV_LUA_TYPE(ProbeRef, "ProbeRef")

using bindingstest::NuvLuaState;

namespace {

const char* const kRefused =
    "release refused in function 'lua_cocos2dx_Ref_release': the script holds no reference of its own (each "
    "release must follow a retain)";

// Drains the autorelease pool as the end of a frame does.
void endFrame() { cocos2d::PoolManager::getInstance()->clear(); }

TEST(RefRelease, AReleaseBeyondTheScriptsRetainsIsRefused) {
    struct Case {
        const char* name;
        const char* script;      // returns the error of the refused release
        const char* references;  // what its owners hold afterwards
    } cases[] = {
        {"node from create", "o = cc.Node:create() return select(2, pcall(o.release, o))", "1"},
        {"scene from create", "o = cc.Scene:create() return select(2, pcall(o.release, o))", "1"},
        {"http object from new", "o = nuv.CcHttpObject:new() return select(2, pcall(o.release, o))", "1"},
        {"web view layer from new", "o = nuv.WebViewLayer:new() return select(2, pcall(o.release, o))", "1"},
        {"one release per retain",
         "o = cc.Node:create() o:retain() o:retain() o:release() o:release() "
         "return select(2, pcall(o.release, o))",
         "1"},
        {"a child its parent holds",
         "p = cc.Node:create() o = cc.Node:create() p:addChild(o) "
         "return select(2, pcall(o.release, o))",
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NuvLuaState state;
        EXPECT_EQ(state.eval(c.script), kRefused);
        // The object lives on with the references its owners hold.
        EXPECT_EQ(state.eval("return o:getReferenceCount()"), c.references);
        endFrame();
    }
}

TEST(RefRelease, TheScriptsOwnReferenceKeepsTheObjectPastThePool) {
    NuvLuaState state;
    ASSERT_EQ(state.eval("o = cc.Node:create() return rawequal(o:retain(), o)"), "true");
    endFrame();
    EXPECT_EQ(state.eval("return o:getReferenceCount()"), "1");
    // The last reference is the script's: its release frees the object, and the handle goes stale.
    EXPECT_EQ(state.eval("return rawequal(o:release(), o)"), "true");
    EXPECT_EQ(state.eval("return select(2, pcall(o.getReferenceCount, o))"),
              "invalid 'cobj' in function 'lua_cocos2dx_Ref_getReferenceCount'");
    EXPECT_EQ(state.eval("return select(2, pcall(o.release, o))"),
              "invalid 'cobj' in function 'lua_cocos2dx_Ref_release'");
}

// NewRefAutoreleased autoreleases the new object once; NewRef leaves it as the constructor
// made it. Either way the pool holds it once, and the end of the frame frees it.
TEST(RefNew, TheNewObjectIsAutoreleasedExactlyOnce) {
    static const nuvb::MethodSpec methods[] = {
        {"newByBinding", nuvb::NewRefAutoreleased<0, &nuvb::make<ProbeRef>>},
        {"newByConstructor", nuvb::NewRef<0, &makeSelfAutoreleasing>},
    };
    static const nuvb::ClassSpec spec{
        "ProbeRef", "ProbeRef", "cc.Ref", typeid(ProbeRef).name(), methods, nuvb::countOf(methods), "nuvtest"};
    for (const char* make : {"newByBinding", "newByConstructor"}) {
        SCOPED_TRACE(make);
        NuvLuaState state;
        lua_State* L = state.L();
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        tolua_module(L, "nuvtest", 0);
        tolua_beginmodule(L, "nuvtest");
        nuvb::registerClass(L, spec);
        tolua_endmodule(L);
        lua_pop(L, 1);
        auto* pool = cocos2d::PoolManager::getInstance();
        endFrame();
        EXPECT_EQ(state.eval(std::string("o = nuvtest.ProbeRef:") + make + "() return o:getReferenceCount()"), "1");
        EXPECT_EQ(pool->size(), 1u);
        endFrame();
        EXPECT_EQ(state.eval("return select(2, pcall(o.getReferenceCount, o))"),
                  "invalid 'cobj' in function 'lua_cocos2dx_Ref_getReferenceCount'");
    }
}

}  // namespace

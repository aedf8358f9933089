// The Lua API check: api_table.lua rows against module nuv on a real Lua state.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BindingsLuaState.h"
#include "engine/lua/tolua_fix.h"
#include "shell/base/MyBaseObject.h"

using bindingstest::NuvLuaState;

namespace {

// nuvtest_makeStale(luaType): a handle of that type whose object the program has deleted.
int makeStale(lua_State* L) {
    const char* type = luaL_checkstring(L, 1);
    auto* object = new MyBaseObject;
    toluafix_pushusertype(L, object, type);
    delete object;
    return 1;
}

class ApiCheck : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NE(state.L(), nullptr);
        lua_State* L = state.L();
        lua_register(L, "nuvtest_makeStale", makeStale);
        const std::string driver = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_check.lua";
        const std::string table = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_table.lua";
        ASSERT_EQ(luaL_loadfile(L, driver.c_str()), 0) << lua_tostring(L, -1);
        lua_pushstring(L, table.c_str());
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        lua_setglobal(L, "nuvtest_check");
    }

    // Runs one section; returns its failures.
    std::vector<std::string> runSection(const char* section, int* cases) {
        lua_State* L = state.L();
        lua_getglobal(L, "nuvtest_check");
        lua_pushstring(L, section);
        std::vector<std::string> failures;
        if (lua_pcall(L, 1, 2, 0) != 0) {
            failures.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
            return failures;
        }
        *cases = static_cast<int>(lua_tonumber(L, -1));
        const int n = static_cast<int>(lua_objlen(L, -2));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -2, i);
            failures.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return failures;
    }

    NuvLuaState state;
};

TEST_P(ApiCheck, SectionHolds) {
    int cases = 0;
    const auto failures = runSection(GetParam(), &cases);
    EXPECT_GT(cases, 0);
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Sections, ApiCheck,
                         ::testing::Values("registration", "inheritance", "counts", "conversions", "self", "results"),
                         [](const ::testing::TestParamInfo<const char*>& testInfo) {
                             return std::string(testInfo.param);
                         });

// A second registration on the same state changes nothing the check sees.
TEST_F(ApiCheck, SecondRegistrationIsHarmless) {
    registerNuvScriptModules(state.L());
    for (const char* section : {"registration", "inheritance", "counts"}) {
        int cases = 0;
        const auto failures = runSection(section, &cases);
        EXPECT_TRUE(failures.empty()) << section << ": " << (failures.empty() ? "" : failures.front());
    }
}

}  // namespace

// The Lua API check: the rows of api_table.lua against module nuv and those of
// engine_api_table.lua against the engine's module cc, on a real Lua state.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "BindingsLuaState.h"
#include "engine/lua/tolua_fix.h"

using bindingstest::NuvLuaState;

namespace {

// Each test loads the driver script into its own Lua state, calls it with a table's path and a
// module name, and keeps what it returns as the global nuvtest_check. The tests then call that
// function with a section name and read back a list of failure texts and a case count. The
// parameterised suite crosses two tables with seven sections, which gives fourteen tests. A
// further suite repeats three sections for module nuv after registering the modules again.
struct Table {
    const char* file;
    const char* module;
};
void PrintTo(const Table& t, std::ostream* os) { *os << t.module; }
const Table kTables[] = {{"api_table.lua", "nuv"}, {"engine_api_table.lua", "cc"}};

// Not derived from a gtest class, so a parameterised and a plain fixture can both inherit it
// without ending up with two Test bases.
class ApiCheckBase {
protected:
    void load(const Table& t) {
        ASSERT_NE(state.L(), nullptr);
        lua_State* L = state.L();
        lua_register(L, "nuvtest_makeStale", bindingstest::pushStaleHandle);
        const std::string driver = std::string(NUV_SOURCE_DIR) + "/tests/bindings/api_check.lua";
        const std::string table = std::string(NUV_SOURCE_DIR) + "/tests/bindings/" + t.file;
        // Loading only compiles the driver and leaves it on the stack; the lua_pcall below runs it
        // with the two strings as arguments and keeps one result.
        ASSERT_EQ(luaL_loadfile(L, driver.c_str()), 0) << lua_tostring(L, -1);
        lua_pushstring(L, table.c_str());
        lua_pushstring(L, t.module);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
        lua_setglobal(L, "nuvtest_check");
    }

    // Runs one section; returns its failures.
    std::vector<std::string> runSection(const char* section, int* cases) {
        lua_State* L = state.L();
        lua_getglobal(L, "nuvtest_check");
        lua_pushstring(L, section);
        std::vector<std::string> failures;
        // A failed call leaves just the error message, not two results, so one value is popped.
        // The caller's case count stays as it was.
        if (lua_pcall(L, 1, 2, 0) != 0) {
            failures.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
            return failures;
        }
        *cases = static_cast<int>(lua_tonumber(L, -1));
        // The list lies at -2 and the count at -1. Each pass of the loop pops the text it pushed,
        // so -2 still finds the list.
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

class ApiCheck : public ApiCheckBase, public ::testing::TestWithParam<std::tuple<Table, const char*>> {
protected:
    void SetUp() override { load(std::get<0>(GetParam())); }
};

TEST_P(ApiCheck, SectionHolds) {
    int cases = 0;
    const auto failures = runSection(std::get<1>(GetParam()), &cases);
    // A section that ran no cases would report no failures either, so the count must be positive
    // too.
    EXPECT_GT(cases, 0);
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Sections, ApiCheck,
                         ::testing::Combine(::testing::ValuesIn(kTables),
                                            ::testing::Values("registration", "inheritance", "counts", "conversions",
                                                              "self", "results", "extremes")),
                         [](const ::testing::TestParamInfo<ApiCheck::ParamType>& p) {
                             return std::string(std::get<0>(p.param).module) + "_" + std::get<1>(p.param);
                         });

class ApiCheckNuv : public ApiCheckBase, public ::testing::Test {
protected:
    void SetUp() override { load(kTables[0]); }
};

// A second registration on the same state changes nothing the check sees.
TEST_F(ApiCheckNuv, SecondRegistrationIsHarmless) {
    registerNuvScriptModules(state.L());
    for (const char* section : {"registration", "inheritance", "counts"}) {
        int cases = 0;
        const auto failures = runSection(section, &cases);
        EXPECT_TRUE(failures.empty()) << section << ": " << (failures.empty() ? "" : failures.front());
    }
}

}  // namespace

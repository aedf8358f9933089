// The scripting reference (docs/reference.md) against the bindings a real Lua state registers:
// the signatures the binding rows report, the check's findings on a reference with a fault
// put in, and the reference itself.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <typeinfo>

#include "BindingsLuaState.h"
#include "engine/CCNode.h"
#include "engine/CCSprite.h"
#include "engine/lua/LuaBinding.h"
#include "engine/lua/LuaEngineTypes.h"
#include "tools/RefDoc.h"

using bindingstest::NuvLuaState;

namespace {

// Gives the file's bytes, or an empty string when it cannot be opened; nothing is reported here,
// so the Reference fixture asserts that the text is not empty before a test uses it.
std::string readReference() {
    // Binary mode keeps line ends as they are in the file; the searches below count on a bare "\n"
    // after headings and end markers.
    std::ifstream in(std::string(NUV_SOURCE_DIR) + "/docs/reference.md", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// Compares whole lines, so a problem that merely contains the text does not count. A false result
// says only that this exact wording is absent; the other problems in the list play no part.
bool hasProblem(const refdoc::Result& r, const std::string& text) {
    for (const std::string& p : r.problems)
        if (p == text) return true;
    return false;
}

// ---- A probe class with one row of each kind ----------------------------------------------

struct RefUnbound {};  // a class with no Lua type

// The tests read these operations' types and do not call them, so the bodies return whatever
// compiles.
class RefProbe {
public:
    // One parameter for each scalar kind, so a single row shows int, int64, uint32, double, bool
    // and string side by side.
    bool take(int, long long, unsigned int, double, bool, const std::string&) { return true; }
    void tables(cocos2d::Vec2, cocos2d::Color4F, cocos2d::Size, cocos2d::Rect) {}
    // A plain pointer is reported as optional ("cc.Node?"), both as argument and as result; the
    // NotNull wrapper drops the question mark, and a ScriptHandler reads as "function".
    cocos2d::Node* objects(cocos2d::Node*, nuvb::NotNull<cocos2d::Sprite>, nuvb::ScriptHandler) { return nullptr; }
    const char* text() { return nullptr; }
    std::vector<std::string> list() { return {}; }
    int sum(int a, int b, int c) { return a + b + c; }
    static long long stamp() { return 0; }
    RefUnbound* unbound() { return nullptr; }
};
// One value for each parameter that may be left out: the row requires 1 of the 3 arguments of sum,
// so the two values belong to b (10) and c (100), and the entry reads "1 to 3 arguments".
struct SumDefaults {
    static auto values() { return std::make_tuple(10, 100); }
};
// For a free function the leading RefProbe pointer is the receiver and is not counted: this form
// is documented as pick(arg1: int), with 1 argument.
std::string pickNumber(RefProbe*, int) { return ""; }
std::string pickTable(RefProbe*, cocos2d::Vec2) { return ""; }
void noForm(RefProbe*, nuvb::NoForm) {}
// A raw Lua function carries no C++ parameter types, so its generated block can only point to the
// hand-written text below it.
int handWritten(lua_State*) { return 0; }

}  // namespace

// RefProbe gets a Lua type name here and RefUnbound gets none; that difference is what the
// "unbound" row, reported as "top?", depends on.
NUV_LUA_TYPE(RefProbe, "RefProbe")

namespace {

// EachRowReportsItsKinds looks rows up by these names and checks just the ones in its own table,
// so a new row needs a case there as well.
const nuvb::MethodSpec kProbeMethods[] = {
    {"new", nuvb::NewPlainOwnedByRun<0, &nuvb::make<RefProbe>>},
    {"take", nuvb::Method<&RefProbe::take>},
    {"tables", nuvb::Method<&RefProbe::tables>},
    {"objects", nuvb::Method<&RefProbe::objects>},
    {"text", nuvb::Method<&RefProbe::text>},
    {"list", nuvb::Method<&RefProbe::list>},
    {"sum", nuvb::MethodWithDefaults<&RefProbe::sum, 1, SumDefaults>},
    {"pick", nuvb::MethodOverloads<1, &pickNumber, &pickTable>},
    {"noForm", nuvb::Method<&noForm>},
    {"stamp", nuvb::Static<&RefProbe::stamp>},
    {"unbound", nuvb::Method<&RefProbe::unbound>},
    {"hand", &handWritten},
};
// The base "cc.Sprite" is given by name, and the base line of the class section follows from it;
// the C++ struct has no such base. The final "nuv" is the module, which makes the documented name
// nuv.RefProbe.
const nuvb::ClassSpec kProbeSpec{
    "RefProbe", "RefProbe", "cc.Sprite", typeid(RefProbe).name(), kProbeMethods, nuvb::countOf(kProbeMethods), "nuv"};

class ReferenceSignatures : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the probe is registered in a fresh Lua
    // state each time and does not reach the Reference tests, which compare the program's own
    // registration.
    void SetUp() override {
        ASSERT_NE(state.L(), nullptr);
        lua_State* L = state.L();
        // The class is registered while the module table is on top of the stack; the pop
        // afterwards leaves the stack as it was.
        lua_getglobal(L, "nuv");
        nuvb::registerClass(L, kProbeSpec);
        lua_pop(L, 1);
        // The probe's section as the refresh writes it for a reference that has none.
        const refdoc::Model model = refdoc::collect(L);
        // Starting from a bare title makes everything missing, so one call yields both things the
        // tests need: the generated text and a full list of problems.
        result = refdoc::refresh("# Reference\n", model);
    }

    NuvLuaState state;
    refdoc::Result result;
};

// Each row's block: call, counts, argument kinds and result from the C++ operation's types.
TEST_F(ReferenceSignatures, EachRowReportsItsKinds) {
    const struct {
        const char* entry;
        const char* block;
    } cases[] = {
        {"new", "- constructor, no arguments\n- `new()` → `nuv.RefProbe?`\n"},
        {"take",
         "- instance method, 6 arguments\n"
         "- `take(arg1: int, arg2: int64, arg3: uint32, arg4: double, arg5: bool, arg6: string)` → `bool`\n"},
        {"tables",
         "- instance method, 4 arguments\n"
         "- `tables(arg1: Vec2, arg2: Color4F, arg3: Size, arg4: Rect)` → `self`\n"},
        {"objects",
         "- instance method, 3 arguments\n"
         "- `objects(arg1: cc.Node?, arg2: cc.Sprite, arg3: function)` → `cc.Node?`\n"},
        {"text", "- instance method, no arguments\n- `text()` → `string?`\n"},
        {"list", "- instance method, no arguments\n- `list()` → `{string}`\n"},
        {"sum", "- instance method, 1 to 3 arguments\n- `sum(arg1: int, [arg2: int], [arg3: int])` → `int`\n"},
        {"pick",
         "- instance method, 1 argument; forms tried in order\n"
         "- `pick(arg1: int)` → `string`\n- `pick(arg1: Vec2)` → `string`\n"},
        {"noForm", "- instance method, 1 argument\n- `noForm(arg1: none)` → `self`\n"},
        {"stamp", "- static method, no arguments\n- `stamp()` → `int64`\n"},
        // nil for no object; otherwise nothing is pushed and the call gives its last value.
        {"unbound", "- instance method, no arguments\n- `unbound()` → `top?`\n"},
        {"hand", "- hand-written binding: its forms, kinds and result are given below\n"},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("nuv.RefProbe:") + c.entry;
        // The end marker is part of the expected text, so an extra line in a generated block fails
        // the case too.
        const std::string expected = "### " + key + "\n<!-- entry " + key + " -->\n" + c.block + "<!-- end -->\n";
        // Serves the failure message only: it shows what was generated under the heading. The
        // newline after the key keeps a longer name with the same beginning from matching.
        const size_t at = result.text.find("### " + key + "\n");
        EXPECT_NE(result.text.find(expected), std::string::npos)
            << c.entry << ":\n"
            << (at == std::string::npos ? "(none)" : result.text.substr(at, expected.size()));
    }
    EXPECT_NE(result.text.find("## nuv.RefProbe\n<!-- class nuv.RefProbe -->\nLua type `RefProbe`; base: "
                               "[cc.Sprite](#ccsprite) → [cc.Node](#ccnode) → [cc.Ref](#ccref).\n"),
              std::string::npos);
    // Problems describe the reference as it was passed in, so the section and entry are reported
    // missing although the refreshed text now has them. Placeholder names such as arg1 count as
    // unnamed.
    EXPECT_TRUE(hasProblem(result, "missing: class nuv.RefProbe has no reference section"));
    EXPECT_TRUE(hasProblem(result, "missing: nuv.RefProbe:take has no reference entry"));
    EXPECT_TRUE(hasProblem(result, "unnamed argument: nuv.RefProbe:take"));
}

// Argument names and descriptions written by hand survive a refresh; a kind that changed is
// rewritten and reported.
TEST_F(ReferenceSignatures, RefreshKeepsWhatIsWrittenByHand) {
    std::string text = result.text;
    const std::string generated = "- `sum(arg1: int, [arg2: int], [arg3: int])` → `int`";
    const size_t at = text.find(generated);
    ASSERT_NE(at, std::string::npos);
    // Two edits in one: the names are changed by hand, which must survive, and the first kind is
    // falsified from int to double, which must not.
    text.replace(at, generated.size(), "- `sum(first: double, [second: int], [third: int])` → `int`");
    // Searching from the signature finds the end marker of this entry rather than that of an
    // earlier one.
    const size_t end = text.find("<!-- end -->\n", at);
    // 13 is the length of the end marker with its newline, so the sentence lands just after the
    // generated block, where descriptions belong.
    text.insert(end + 13, "Adds three numbers.\n");

    const refdoc::Result again = refdoc::refresh(text, refdoc::collect(state.L()));
    EXPECT_NE(again.text.find("- `sum(first: int, [second: int], [third: int])` → `int`\n<!-- end -->\n"
                              "Adds three numbers.\n"),
              std::string::npos);
    EXPECT_TRUE(hasProblem(again, "out of date: nuv.RefProbe:sum"));
    EXPECT_FALSE(hasProblem(again, "no description: nuv.RefProbe:sum"));
    EXPECT_FALSE(hasProblem(again, "unnamed argument: nuv.RefProbe:sum"));
    // The counterpart to the two absent problems above: take was left without a description and is
    // still reported, so the silence about sum comes from the edit.
    EXPECT_TRUE(hasProblem(again, "no description: nuv.RefProbe:take"));
}

// ---- The reference of the program's own registration --------------------------------------

class Reference : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(state.L(), nullptr);
        model = refdoc::collect(state.L());
        reference = readReference();
        ASSERT_FALSE(reference.empty());
    }
    NuvLuaState state;
    refdoc::Model model;
    std::string reference;
};

// A fault put into the reference is reported, naming the entry.
TEST_F(Reference, EachFaultIsNamed) {
    using Edit = std::function<void(std::string&)>;
    // Changes the first occurrence only. The strings are captured by value because the Edit is run
    // later, when the arguments it was made from are gone. A failed assertion leaves just the
    // lambda: the test is marked failed and the loop goes on.
    auto replace = [](const std::string& from, const std::string& to) -> Edit {
        return [from, to](std::string& t) {
            const size_t at = t.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            t.replace(at, from.size(), to);
        };
    };
    // The section of one heading, up to the next heading.
    auto dropSection = [](const std::string& heading) -> Edit {
        // The newline after the heading keeps "## cc.Layer" from matching a longer class name that
        // starts the same way.
        return [heading](std::string& t) {
            const size_t at = t.find(heading + "\n");
            ASSERT_NE(at, std::string::npos) << heading;
            // Stops at the next heading of any level, so dropping a class heading leaves the
            // entries under it. With the heading at 100 and the next "\n#" at 180, 81 characters
            // go and the text resumes at the "#". If no heading follows, the count wraps round to
            // a huge number and erase cuts to the end of the text.
            t.erase(at, t.find("\n#", at + 1) + 1 - at);
        };
    };
    // Keeps the heading and the generated block and removes what stands between the end marker and
    // the next heading, so the missing description is the fault under test.
    auto dropDescription = [](const std::string& key) -> Edit {
        return [key](std::string& t) {
            const size_t at = t.find("<!-- entry " + key + " -->");
            ASSERT_NE(at, std::string::npos) << key;
            const size_t end = t.find("<!-- end -->\n", at) + 13;
            t.erase(end, t.find("\n#", end) + 1 - end);
        };
    };
    // The replaced strings are quoted from docs/reference.md. Rewording one of those places there
    // makes the edit's own assertion fail and print the string, which calls for an update here.
    const struct {
        const char* fault;
        Edit edit;
        const char* problem;
    } cases[] = {
        {"entry left out", dropSection("### nuv.SoundObject:startSound"),
         "missing: nuv.SoundObject:startSound has no reference entry"},
        {"class left out", dropSection("## cc.Layer"), "missing: class cc.Layer has no reference section"},
        {"entry not registered",
         replace("### nuv.SoundObject:startSound\n",
                 "### nuv.SoundObject:startMusic\n<!-- entry nuv.SoundObject:startMusic -->\n<!-- end -->\n"
                 "Starts the music.\n\n### nuv.SoundObject:startSound\n"),
         "not registered: nuv.SoundObject:startMusic (the reference names it)"},
        {"class not registered",
         replace("## cc.Layer\n",
                 "## nuv.Gramophone\n<!-- class nuv.Gramophone -->\n<!-- end -->\nPlays.\n\n## cc.Layer\n"),
         "not registered: class nuv.Gramophone"},
        {"kind out of date", replace("`startSound(mode: int", "`startSound(mode: double"),
         "out of date: nuv.SoundObject:startSound"},
        {"count out of date",
         replace("- instance method, 1 to 5 arguments\n- `startSound(", "- instance method\n- `startSound("),
         "out of date: nuv.SoundObject:startSound"},
        {"base out of date",
         replace("Lua type `cc.Sprite`; base: [cc.Node](#ccnode)", "Lua type `cc.Sprite`; base: none"),
         "out of date: cc.Sprite"},
        {"no description", dropDescription("nuv.SoundObject:startSound"), "no description: nuv.SoundObject:startSound"},
        {"hand-written form left out", replace("`node:getPosition()` → `x, y`. Hand-written: gives", "It gives"),
         "no call form written: cc.Node:getPosition"},
        {"constant left out", replace("| `eMicrophone` |", "| `eMicrophoneX` |"), "missing: constants nuv eMicrophone"},
        {"constant value out of date", replace("| `eSignalWave` | `1` |", "| `eSignalWave` | `2` |"),
         "out of date: table constants nuv"},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so faults do not add up from one case to the next.
        std::string text = reference;
        c.edit(text);
        const refdoc::Result r = refdoc::refresh(text, model);
        // One edit may cause further problems; only the named one is required, and the whole list
        // is printed when it is absent.
        EXPECT_TRUE(hasProblem(r, c.problem)) << c.fault << ": expected \"" << c.problem << "\" in\n"
                                              << joined(r.problems);
    }
}

// Every registered function, class, constant and message has its entry, with a description,
// named arguments and a current generated block; and the reference names nothing else. On a
// failure, refresh with: build/bin/nuv-refdoc --update docs/reference.md
TEST_F(Reference, MatchesTheRegisteredBindings) {
    // The refreshed text is ignored and the file is not written; the list of problems alone
    // decides.
    const refdoc::Result r = refdoc::refresh(reference, model);
    EXPECT_TRUE(r.problems.empty()) << r.problems.size() << " problems:\n" << joined(r.problems);
}

}  // namespace

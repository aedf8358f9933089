// The binding runtime through a probe class bound with it: argument conversions at their
// edges, results, defaults and overloads, self checks and stale handles; and the module's
// hand-written seams (note reader, drawCube).

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>

#include "BindingsLuaState.h"
#include "audio/SoundObject.h"
#include "engine/lua/LuaBinding.h"
#include "engine/lua/tolua_fix.h"
#include "shell/base/MyBaseObject.h"
#include "support/TestSupport.h"

using bindingstest::NuvLuaState;

namespace {

// A Probe records what its setters receive, so the tests run short Lua chunks against it and then
// compare its fields, the chunk's result or the exact error text. Its methods are bound through a
// method table and registered in a module named nuvtest on a fresh Lua state. The fixture exposes
// one C++-owned Probe to scripts as the global p; some tests add further objects and delete them
// to see how their handles behave. The start values differ from most values the tests pass, so a
// call that stores nothing usually shows. The last tests leave Probe aside and check parts of the
// real module.
class Probe : public MyBaseObject {
public:
    int i = -7;
    long long i64 = -7;
    double d = -7;
    float f = -7;
    bool b = true;
    std::string s = "unset";
    unsigned int u = 7;
    uint16_t w = 7;
    Probe* other = this;
    int calls = 0;
    static int alive;
    Probe() { ++alive; }
    ~Probe() override { --alive; }
    const Lifetime& lifetime() const { return oLifetime; }
    Lifetime oLifetime;

    // The comma operator stores the value and counts the call in one statement. The setters share
    // this counter, so a test can show that none of them ran by finding it at 0.
    void setInt(int v) { i = v, ++calls; }
    void setInt64(int64_t v) { i64 = v, ++calls; }
    void setDouble(double v) { d = v, ++calls; }
    void setFloat(float v) { f = v, ++calls; }
    void setBool(bool v) { b = v, ++calls; }
    void setString(const std::string& v) { s = v, ++calls; }
    // A null pointer would be recorded as a visible text, so a test can tell it from an empty
    // string.
    void setText(const char* v) { s = v ? v : "(null)", ++calls; }
    void setUnsigned(unsigned int v) { u = v, ++calls; }
    void setUint16(uint16_t v) { w = v, ++calls; }
    void setOther(Probe* p) { other = p, ++calls; }
    int getInt() const { return i; }
    const char* nullText() const { return nullptr; }
    Probe* self() { return this; }
    int sum(int a, int b2, int c) { return a + b2 + c; }

    static int staticCalls;
    static void touch() { ++staticCalls; }
};
int Probe::staticCalls = 0;
int Probe::alive = 0;

// Has no NUV_LUA_TYPE line, so the binding has no Lua form for it and pushes nothing for a pointer
// to a real object.
class Unbound {};
Unbound anUnbound;
// A free function whose first parameter is the object can be bound as a method; scripts call it as
// p:unbound().
Unbound* unboundResult(Probe*) { return &anUnbound; }

// Stand in for the last two parameters of sum, by position. With one argument, sum(1) is 1 + 10 +
// 100 = 111; with two, sum(1, 2) replaces only the 10 and gives 1 + 2 + 100 = 103.
struct SumDefaults {
    static auto values() { return std::make_tuple(10, 100); }
};
// Both overloads take one argument, so the count cannot choose between them, only whether the
// argument converts. The prefix in the result tells which one ran.
std::string pickNumber(Probe*, int v) { return "int " + std::to_string(v); }
std::string pickTable(Probe*, cocos2d::Vec2 v) { return "vec2 " + std::to_string(static_cast<int>(v.x)); }

}  // namespace

// Stands at file scope, which is why the unnamed namespace is closed before it and opened again
// after it.
NUV_LUA_TYPE(Probe, "Probe")

namespace {

// The first string is the name scripts call, and it also ends the function name in error texts, as
// in lua_cocos2dx_nuv_Probe_setInt. A row's template decides how arguments are counted: exactly,
// with defaults, by overload, or for a static call on the class.
const nuvb::MethodSpec kProbeMethods[] = {
    {"new", nuvb::NewPlainOwnedByRun<0, &nuvb::make<Probe>>},
    {"setInt", nuvb::Method<&Probe::setInt>},
    {"setInt64", nuvb::Method<&Probe::setInt64>},
    {"setDouble", nuvb::Method<&Probe::setDouble>},
    {"setFloat", nuvb::Method<&Probe::setFloat>},
    {"setBool", nuvb::Method<&Probe::setBool>},
    {"setString", nuvb::Method<&Probe::setString>},
    {"setText", nuvb::Method<&Probe::setText>},
    {"setUnsigned", nuvb::Method<&Probe::setUnsigned>},
    {"setUint16", nuvb::Method<&Probe::setUint16>},
    {"setOther", nuvb::Method<&Probe::setOther>},
    {"getInt", nuvb::Method<&Probe::getInt>},
    {"nullText", nuvb::Method<&Probe::nullText>},
    {"self", nuvb::Method<&Probe::self>},
    {"unbound", nuvb::Method<&unboundResult>},
    {"sum", nuvb::MethodWithDefaults<&Probe::sum, 1, SumDefaults>},
    {"pick", nuvb::MethodOverloads<1, &pickNumber, &pickTable>},
    {"touch", nuvb::Static<&Probe::touch>},
};
// The class goes into module nuvtest, yet the tests expect nuv in the function names of its
// errors, so that part of the text does not follow the module open at registration.
const nuvb::ClassSpec kProbeSpec{
    "Probe", "Probe", "", typeid(Probe).name(), kProbeMethods, nuvb::countOf(kProbeMethods), "nuv"};

class BindingRuntime : public ::testing::Test {
protected:
    // The tolua module calls work on the table at the top of the stack, so the globals table is
    // pushed first. Beginning the module pushes its table, ending it pops that again, and the last
    // pop removes the globals.
    void SetUp() override {
        ASSERT_NE(state.L(), nullptr);
        lua_State* L = state.L();
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        tolua_module(L, "nuvtest", 0);
        tolua_beginmodule(L, "nuvtest");
        nuvb::registerClass(L, kProbeSpec);
        tolua_endmodule(L);
        lua_pop(L, 1);
        probe = new Probe;
        setGlobal("p", probe);
    }
    // Runs before the fixture's members are destroyed, so the Lua state is still open and still
    // holds the global p when the probe goes. From here on p is a stale handle.
    void TearDown() override { delete probe; }

    void setGlobal(const char* name, Probe* object) {
        nuvb::detail::pushObject(state.L(), object);
        lua_setglobal(state.L(), name);
    }

    NuvLuaState state;
    Probe* probe = nullptr;
};

// Integer kinds truncate toward zero; numbers that are not finite or outside the integer's
// range arrive as its lowest value (INT_MIN, INT64_MIN), and unsigned kinds keep the low bits
// of the 64-bit value. The sanitizer build checks that no conversion overflows.
TEST_F(BindingRuntime, IntegerArgumentsTruncateOrArriveAsTheLowestValue) {
    // The arguments are Lua source text, so they pass through Lua's double first. The value
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and survives; INT64_MAX
    // rounds up to 2^63, is out of range and arrives as LLONG_MIN. By contrast, -2147483648.5
    // truncates to INT_MIN and is in range for an int.
    struct Case {
        const char* arg;
        int i;
        long long i64;
    } cases[] = {
        {"12", 12, 12},
        {"'12'", 12, 12},
        {"2.9", 2, 2},
        {"-2.9", -2, -2},
        {"2147483647.5", 2147483647, 2147483647LL},
        {"-2147483648.5", INT_MIN, -2147483648LL},
        {"2147483648", INT_MIN, 2147483648LL},
        {"-2147483649", INT_MIN, -2147483649LL},
        {"nuv.NEVER_FRAME_TIME", INT_MIN, 4503599627370496LL},
        {"nuv.INT64_MIN", INT_MIN, LLONG_MIN},
        {"9223372036854774784", INT_MIN, 9223372036854774784LL},
        {"nuv.INT64_MAX", INT_MIN, LLONG_MIN},
        {"-nuv.INT64_MAX * 2", INT_MIN, LLONG_MIN},
        {"1e308", INT_MIN, LLONG_MIN},
        {"-1e308", INT_MIN, LLONG_MIN},
        {"1/0", INT_MIN, LLONG_MIN},
        {"-1/0", INT_MIN, LLONG_MIN},
        {"0/0", INT_MIN, LLONG_MIN},
        {"'1e400'", INT_MIN, LLONG_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // Put back before each case, so a value left by the previous one cannot pass for a result
        // of this one.
        probe->i = -7;
        probe->i64 = -7;
        probe->u = 7;
        std::string err;
        EXPECT_TRUE(state.run(std::string("p:setInt(") + c.arg + ")", &err)) << err;
        EXPECT_EQ(probe->i, c.i);
        EXPECT_TRUE(state.run(std::string("p:setInt64(") + c.arg + ")", &err)) << err;
        EXPECT_EQ(probe->i64, c.i64);
        EXPECT_TRUE(state.run(std::string("p:setUnsigned(") + c.arg + ")", &err)) << err;
        // The unsigned result is derived from the 64-bit column: -2.9 becomes -2 and then
        // 4294967294, while -2147483649 keeps the low bits 2147483647. LLONG_MIN has 32 zero low
        // bits and gives 0.
        EXPECT_EQ(probe->u, static_cast<unsigned int>(static_cast<unsigned long long>(c.i64)));
    }
    // Values that are not numbers still fail the conversion.
    std::string err;
    // A numeric string such as '12' converts, as the table above shows; a table or a string that
    // is no number raises an error instead of arriving as the lowest value.
    EXPECT_FALSE(state.run("p:setInt({})", &err));
    EXPECT_EQ(err, "invalid arguments in function 'lua_cocos2dx_nuv_Probe_setInt'");
    EXPECT_FALSE(state.run("p:setInt64('x')", &err));
    EXPECT_EQ(err, "invalid arguments in function 'lua_cocos2dx_nuv_Probe_setInt64'");
}

// Numbers no integer argument holds reach the operations as the lowest value, which each class
// answers by its own rule.
TEST(IntegerEdges, TheLowestValueReachesTheOperation) {
    NuvLuaState state;
    nuvtest::LogCapture log;
    struct Case {
        const char* chunk;
        const char* result;
        const char* logged;  // a line the call logs (engine log or standard output), or ""
    } cases[] = {
        {"local ok = nuv.CcGlobal:postMessage(27, nuv.INT64_MAX) nuv.CcGlobal:handlePostedMessages() return ok", "true",
         "Posted: eDebugMessage: -9223372036854775808"},
        {"return nuv.MusicFont:new():createQuadsAndTextureForSizeAndGlyphs(1e12, {65})", "nil",
         "Glyph sheet size -2147483648 is outside 0 to 256"},
        {"return nuv.TtfFont:new():createQuadsAndTextureForSizeAndGlyphs(0/0, {65})", "nil",
         "Glyph sheet size -2147483648 is outside 0 to 256"},
        // The overloads still choose by count: a bare movie refuses to be scheduled.
        {"return nuv.MovieSprite:new():schedule(nuv.INT64_MAX)", "false", ""},
        {"return nuv.MovieSprite:new():schedule(1/0, 2^40)", "false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        // Two cases expect the same glyph sheet line, so the log must be emptied or the first
        // case's line would satisfy the second.
        log.clear();
        std::string out;
        // A line may go to the engine log or to standard output, so both are collected and either
        // one will do.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(state.run(c.chunk, &out)) << out;
        fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.result);
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged) || printed.find(c.logged) != std::string::npos) << printed;
        }
    }
}

TEST_F(BindingRuntime, OtherKindsConvertAsScriptsExpect) {
    // Nil is a valid false, empty string or null object here. For the unsigned kinds, -1 keeps 32
    // set bits, which is 4294967295, and 65537 is 65536 + 1, so 16 bits keep 1.
    ASSERT_TRUE(state.run("p:setBool(nil) p:setString(nil) p:setOther(nil) p:setUnsigned(-1) p:setUint16(65537)"));
    EXPECT_FALSE(probe->b);
    EXPECT_EQ(probe->s, "");
    EXPECT_EQ(probe->other, nullptr);
    EXPECT_EQ(probe->u, 4294967295u);
    EXPECT_EQ(probe->w, 1);
    ASSERT_TRUE(state.run("p:setText(nil) p:setFloat(0.1) p:setDouble('0.25')"));
    EXPECT_EQ(probe->s, "");  // a text parameter never receives null
    EXPECT_EQ(probe->f, 0.1f);
    EXPECT_EQ(probe->d, 0.25);
    // A number is accepted as a string, and a table carrying an object under '.c_instance' counts
    // as that object.
    ASSERT_TRUE(state.run("p:setString(12) p:setOther({['.c_instance'] = p})"));
    EXPECT_EQ(probe->s, "12");
    EXPECT_EQ(probe->other, probe);
}

TEST_F(BindingRuntime, FailedConversionsRaiseAndCallNothing) {
    // Nil is refused as a number although it is accepted as a bool, a string or an object. For an
    // object parameter, a number, an empty table and an object of another class are all refused.
    const char* calls[] = {"p:setInt(nil)",
                           "p:setInt({})",
                           "p:setDouble(print)",
                           "p:setBool(1)",
                           "p:setString({})",
                           "p:setOther(0)",
                           "p:setOther(nuv.base128:new())",
                           "p:setOther({})",
                           "p:sum(1, {})"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        std::string err;
        EXPECT_FALSE(state.run(call, &err));
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the text, with no chunk name or line before it.
        EXPECT_EQ(err.rfind("invalid arguments in function 'lua_cocos2dx_nuv_Probe_", 0), 0u)
            << err;  // no script position
    }
    EXPECT_EQ(probe->calls, 0);
    EXPECT_EQ(state.eval("return select(2, pcall(p.setInt, p, nil))"),
              "invalid arguments in function 'lua_cocos2dx_nuv_Probe_setInt'");
}

TEST_F(BindingRuntime, ResultsAndChaining) {
    // A method returning void yields its object, and as the very same handle, which is what lets
    // calls be chained. A static one yields the class table in the same way.
    EXPECT_EQ(state.eval("return rawequal(p:setInt(1):setInt(2):setBool(true), p)"), "true");
    EXPECT_EQ(probe->i, 2);
    EXPECT_EQ(state.eval("return rawequal(nuvtest.Probe:touch(), nuvtest.Probe)"), "true");
    // The counter is static and the fixture does not reset it, so the 1 relies on this being the
    // only touch in the process that gets through; the one in DefaultsAndOverloads is refused for
    // its count.
    EXPECT_EQ(Probe::staticCalls, 1);
    EXPECT_EQ(state.eval("return p:getInt()"), "2");
    // A null text comes back as one nil, not as no result: the count 1 is joined to the text nil.
    EXPECT_EQ(state.eval("return select('#', p:nullText()) .. tostring(p:nullText())"), "1nil");
    EXPECT_EQ(state.eval("return rawequal(p:self(), p)"), "true");
    // A class without a Lua type: nothing is pushed, the call yields its last value.
    EXPECT_EQ(state.eval("return p:unbound()"), state.eval("return tostring(p)"));
    EXPECT_EQ(state.eval("return tolua.type(nuvtest.Probe:new())"), "Probe");
}

TEST_F(BindingRuntime, DefaultsAndOverloads) {
    EXPECT_EQ(state.eval("return p:sum(1)"), "111");
    EXPECT_EQ(state.eval("return p:sum(1, 2)"), "103");
    EXPECT_EQ(state.eval("return p:sum(1, 2, 3)"), "6");
    EXPECT_EQ(state.eval("return select(2, pcall(p.sum, p))"),
              "Probe:sum has wrong number of arguments: 0, was expecting 1 \n");
    EXPECT_EQ(state.eval("return p:pick(5)"), "int 5");
    EXPECT_EQ(state.eval("return p:pick({x = 3})"), "vec2 3");
    // No overload converts: the count error, never the conversion error.
    EXPECT_EQ(state.eval("return select(2, pcall(p.pick, p, true))"),
              "Probe:pick has wrong number of arguments: 1, was expecting 1 \n");
    // Counts leave out the self value. Called with a dot and nothing at all, touch lacks even
    // that, so the count is 0 - 1 = -1.
    EXPECT_EQ(state.eval("return select(2, pcall(nuvtest.Probe.touch))"),
              "Probe:touch has wrong number of arguments: -1, was expecting 0\n ");
    EXPECT_EQ(state.eval("return select(2, pcall(nuvtest.Probe.new, nuvtest.Probe, 1))"),
              "Probe:Probe has wrong number of arguments: 1, was expecting 0 \n");
}

TEST_F(BindingRuntime, SelfIsCheckedBeforeTheCall) {
    // The values range from nil and plain types to an object of another class and a wrapper whose
    // '.c_instance' is no object. The argument 1 is valid for setInt, so only self can be the
    // reason for the refusal.
    const char* selves[] = {"nil", "0", "{}", "'p'", "nuv.base128:new()", "{['.c_instance'] = 1}"};
    for (const char* self : selves) {
        SCOPED_TRACE(self);
        EXPECT_EQ(state.eval(std::string("return select(2, pcall(p.setInt, ") + self + ", 1))"),
                  "invalid 'cobj' in function 'lua_cocos2dx_nuv_Probe_setInt'");
    }
    EXPECT_EQ(probe->calls, 0);
}

TEST_F(BindingRuntime, DeletedObjectsLeaveStaleHandles) {
    auto* doomed = new Probe;
    setGlobal("q", doomed);
    // Shows that the handle works while the object lives, so the refusal after the delete comes
    // from the deletion.
    ASSERT_TRUE(state.run("q:setInt(3)"));
    delete doomed;
    EXPECT_EQ(state.eval("return select(2, pcall(q.getInt, q))"),
              "invalid 'cobj' in function 'lua_cocos2dx_nuv_Probe_getInt'");
    // As an argument the stale handle is a null object.
    ASSERT_TRUE(state.run("p:setOther(q)"));
    // The field started as the probe's own address, so null shows that the call went through; an
    // object of the wrong class would have raised an error.
    EXPECT_EQ(probe->other, nullptr);

    // A new object, even at the old address, gets a handle of its own.
    auto* next = new Probe;
    // The global q still holds the old handle, so the two can be compared. The -7 read through r
    // is a new object's start value, not the 3 stored in the deleted one.
    setGlobal("r", next);
    EXPECT_EQ(state.eval("return rawequal(q, r)"), "false");
    EXPECT_EQ(state.eval("return r:getInt()"), "-7");
    EXPECT_FALSE(state.run("q:getInt()"));
    delete next;
}

TEST_F(BindingRuntime, DeletionOnAnotherThreadIsSeenByTheNextCall) {
    auto* doomed = new Probe;
    setGlobal("q", doomed);
    // Joining at once completes the deletion before the next Lua call, and the other thread never
    // touches the Lua state.
    std::thread([doomed] { delete doomed; }).join();
    EXPECT_EQ(state.eval("return select(2, pcall(q.setInt, q, 1))"),
              "invalid 'cobj' in function 'lua_cocos2dx_nuv_Probe_setInt'");
}

// The handle follows the object, not its address: a new object made at the address of one
// deleted on another thread gets a handle of its own that works, and the old one stays stale.
TEST_F(BindingRuntime, AnObjectAtTheAddressOfOneDeletedOnAnotherThreadKeepsItsHandle) {
    // Building both objects in one buffer forces the second to the first one's address, which new
    // and delete would leave to chance. Objects made this way are ended by calling the destructor,
    // never by delete.
    alignas(Probe) unsigned char storage[sizeof(Probe)];
    auto* doomed = new (storage) Probe;
    setGlobal("q", doomed);
    ASSERT_TRUE(state.run("q:setInt(3)"));
    std::thread([doomed] { doomed->~Probe(); }).join();
    auto* next = new (storage) Probe;
    setGlobal("r", next);
    EXPECT_EQ(state.eval("return rawequal(q, r)"), "false");
    EXPECT_EQ(state.eval("r:setInt(5) return r:getInt()"), "5");
    EXPECT_EQ(state.eval("return select(2, pcall(q.getInt, q))"),
              "invalid 'cobj' in function 'lua_cocos2dx_nuv_Probe_getInt'");
    // Asked again after the refused call through q, to show that using the stale handle does not
    // disturb the new object's handle at the same address.
    EXPECT_EQ(state.eval("return r:getInt()"), "5");
    next->~Probe();
}

TEST_F(BindingRuntime, PushesOfTypesWithoutAMetatableGiveNil) {
    lua_State* L = state.L();
    const int top = lua_gettop(L);
    // An unregistered type name and a null pointer each push one nil, while a real Unbound pushes
    // nothing, so the stack ends two higher, not three.
    toluafix_pushusertype(L, probe, "NoSuchType");
    EXPECT_TRUE(lua_isnil(L, -1));
    nuvb::detail::pushObject<Unbound>(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    nuvb::detail::pushObject(L, &anUnbound);  // no Lua form: nothing
    EXPECT_EQ(lua_gettop(L), top + 2);
    lua_settop(L, top);
}

TEST(BindingOwnership, ScriptMadePlainObjectsGoWithTheirRun) {
    // The count of living probes is shared by the whole process, so the test compares against its
    // value at the start instead of a fixed number.
    const int before = Probe::alive;
    {
        // The state lives in an inner block so that it closes before the last check. This is also
        // why the test registers the class itself instead of using the fixture, whose state
        // outlives the test body.
        NuvLuaState state;
        lua_State* L = state.L();
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        tolua_module(L, "nuvtest", 0);
        tolua_beginmodule(L, "nuvtest");
        nuvb::registerClass(L, kProbeSpec);
        tolua_endmodule(L);
        lua_pop(L, 1);
        // Nothing in the script keeps a reference to the three objects, so the full collection is
        // free to drop their handles; the C++ objects must still be there afterwards.
        ASSERT_TRUE(state.run("for i = 1, 3 do nuvtest.Probe:new() end collectgarbage()"));
        EXPECT_EQ(Probe::alive, before + 3);  // the collector never releases them
    }
    EXPECT_EQ(Probe::alive, before);
}

// ---- The module's hand-written parts ---------------------------------------------------

TEST(NuvModuleManual, NoteReaderGivesTheEmptyRecordWithoutASoundSystem) {
    NuvLuaState state;
    auto* sound = new SoundObject;  // never started: no note detector
    // The object's lifetime is passed along with the pointer; after the delete below, the call
    // through so is expected to fail.
    toluafix_pushusertype(state.L(), sound, "SoundObject", &sound->lifetime());
    lua_setglobal(state.L(), "so");
    const char* fields =
        "local t = so:getNextNoteBuffRec(1, 2) local n = 0 for _ in pairs(t) do n = n + 1 end "
        "return n .. ' ' .. t.iType .. ' ' .. tostring(t.frameTime) .. ' ' .. tostring(t.iMnote) "
        ".. ' ' .. tostring(t.ffVol) .. ' ' .. tostring(t.ffPos)";
    // The leading 1 is the number of fields: the record holds iType = 0 and nothing else, so the
    // other four names read as nil.
    EXPECT_EQ(state.eval(fields), "1 0 nil nil nil nil");
    EXPECT_EQ(state.eval("return select(2, pcall(so.getNextNoteBuffRec, nil))"),
              "invalid 'cobj' in function 'lua_cocos2dx_nuv_SoundObject_getNextNoteBuffRec'");
    delete sound;
    EXPECT_FALSE(state.run("so:getNextNoteBuffRec()"));
}

TEST(NuvModuleManual, DrawCubeIsAttachedToDrawNode3D) {
    NuvLuaState state;
    // Reading the registry entry with rawget skips inherited lookups, so the function must sit in
    // the metatable of cc.DrawNode3D itself. The next check makes sure that it did not also land
    // in the module table.
    EXPECT_EQ(state.eval("return type(rawget(debug.getregistry()['cc.DrawNode3D'], 'drawCube'))"), "function");
    EXPECT_EQ(state.eval("return tostring(rawget(nuv, 'drawCube'))"), "nil");
    // The node is passed as self and not counted, which leaves the empty table as the one
    // argument.
    EXPECT_EQ(state.eval("return select(2, pcall(nuv.DrawNode3D.drawCube, nuv.DrawNode3D:new(), {}))"),
              "cc.DrawNode3D:drawCube has wrong number of arguments: 1, was expecting 3 \n");
}

}  // namespace

// The real nuvplayer on folders of test scripts: what the scripts wrote and what the log says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

// Lua helpers every test script gets: a file in the writable path and a run counter.
const char* kPrelude = R"(
local wr = cc.FileUtils:getInstance():getWritablePath()
function writeOut(name, text) local f = assert(io.open(wr .. name, "w")); f:write(text); f:close() end
function readOut(name) local f = io.open(wr .. name, "r"); if not f then return nil end
  local t = f:read("*a"); f:close(); return t end
runNumber = (tonumber(readOut("runs") or "0") or 0) + 1
writeOut("runs", tostring(runNumber))
function openView()
  local d = cc.Director:getInstance()
  if not d:getOpenGLView() then
    d:setOpenGLView(cc.GLViewImpl:createWithRect("test", {x = 0, y = 0, width = 320, height = 240}))
  end
  d:runWithScene(cc.Scene:create())
  return d
end
function afterFrames(n, fn)
  local d = cc.Director:getInstance()
  local s = d:getScheduler()
  local id
  id = s:scheduleScriptFunc(function()
    n = n - 1
    if n <= 0 then s:unscheduleScriptEntry(id); fn() end
  end, 0, false)
end
)";

// Each test writes its scripts into res, runs the player on them and reads back from wr what they
// wrote. The prelude's "runs" file lies in wr and so outlives a relaunch: it tells a script which
// run it is in, and the test how many runs there were.
class Scenario : public ::testing::Test {
protected:
    nuvtest::TempDir res, wr;

    // The prelude comes first in the same file, so line numbers in Lua errors count its lines too.
    // A test that expects a certain line number has to write premain.lua itself.
    void premain(const std::string& body) { writeFile(res / "src/premain.lua", std::string(kPrelude) + body); }
    // Without this marker the player does not take the scripts in src/ and looks for the archive
    // instead.
    void folderMode() { writeFile(res / "_useFolderScripts", ""); }
    // With nullView the player gets by without a display; tests that pass false have to check for
    // DISPLAY first.
    nuvtest::PlayerResult run(double timeout, bool nullView = true, std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> env = {
            {"NUV_RESOURCE_ROOT", res.path()}, {"NUV_WRITABLE_PATH", wr.path()}, {"NUV_AUDIO", "virtual"}};
        if (nullView) env["NUV_NULL_GLVIEW"] = "1";
        // Assigned rather than inserted, so an extra entry replaces a default of the same name.
        for (auto& kv : extra) env[kv.first] = kv.second;
        return nuvtest::runPlayer(env, timeout);
    }
    std::string out(const std::string& name) { return readFile(wr / name); }
};

TEST_F(Scenario, RealWindowUnderXvfbDrawsFramesAndEnds) {
    if (!getenv("DISPLAY")) NUV_SKIP_WITHOUT_DISPLAY("no display");
    folderMode();
    premain(R"(
local d = openView()
afterFrames(5, function()
  local s = d:getWinSize()
  writeOut("result", string.format("%d frames %dx%d", d:getTotalFrames(), s.width, s.height))
  d:endToLua()
end)
)");
    auto r = run(30, /*nullView=*/false);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(out("result"), "4 frames 320x240") << "the fifth callback runs in the fifth frame, before it is counted";
    // One run means that the script ended the player without an error or a relaunch on the way.
    EXPECT_EQ(out("runs"), "1");
}

TEST_F(Scenario, ErrorInPremainIsStoredAndRelaunches) {
    folderMode();
    // The first run fails; the second finds the error's text in UserDefault and hands it to the
    // test through a file. The percent signs would come out changed if the text were ever used as
    // a printf format.
    premain(R"(
if runNumber == 1 then error("boom 100% %d") end
writeOut("result", cc.UserDefault:getInstance():getStringForKey("scriptError"))
openView():endToLua()
)");
    auto r = run(30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(out("runs"), "2");
    // error() without a level puts the file and line before the text. The tests that compare the
    // whole text pass level 0 to leave that out.
    EXPECT_NE(out("result").find("premain.lua:"), std::string::npos) << out("result");
    EXPECT_NE(out("result").find("boom 100% %d"), std::string::npos) << out("result");
    EXPECT_NE(r.output.find("boom 100% %d"), std::string::npos);
}

TEST_F(Scenario, TwoErrorsInOneFrameGiveOneNewRunAndKeepTheSecondText) {
    folderMode();
    // With interval 0 both callbacks are due in the same frame. The first error must neither stop
    // the second callback nor start a run of its own: two runs in all, and the later text replaces
    // the earlier one.
    premain(R"(
if runNumber == 1 then
  local d = openView()
  local s = d:getScheduler()
  s:scheduleScriptFunc(function() error("first", 0) end, 0, false)
  s:scheduleScriptFunc(function() error("second", 0) end, 0, false)
  return
end
writeOut("result", cc.UserDefault:getInstance():getStringForKey("scriptError"))
openView():endToLua()
)");
    auto r = run(30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(out("runs"), "2");
    EXPECT_EQ(out("result"), "second");
}

TEST_F(Scenario, EachRunHasAFreshLuaStateAndANewDirector) {
    folderMode();
    // The first run leaves a Lua global behind and fails in its second frame, when one frame has
    // already been counted. A kept Lua state would show "from run 1" and a kept director a count
    // above 0, so "nil 0" rules out both.
    premain(R"(
if runNumber == 1 then
  leftover = "from run 1"
  local d = openView()
  afterFrames(2, function() error("relaunch please", 0) end)
  return
end
writeOut("result", tostring(leftover) .. " " .. cc.Director:getInstance():getTotalFrames())
openView():endToLua()
)");
    auto r = run(30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(out("runs"), "2");
    EXPECT_EQ(out("result"), "nil 0");
}

TEST_F(Scenario, ArchiveModeRunsThePackedScripts) {
    // No folderMode() here: without the marker the player has to use the archive.
    premain(R"(
writeOut("result", require("lib.answer"))
openView():endToLua()
)");
    // runNumber is a global set by the prelude, so the module sees it only if it is loaded into
    // the same Lua state as premain.
    writeFile(res / "src/lib/answer.lua", "return 'packed ' .. tostring(runNumber)");
    std::string cmd =
        std::string(NUV_BIN_DIR) + "/nuv-pack '" + res.path() + "/src' '" + res.path() + "/nuv_rerarivuvo'";
    // Packing has to come after both scripts are written and before answer.lua is overwritten
    // below; only then does the result tell which copy was loaded.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    writeFile(res / "src/lib/answer.lua", "return 'from the folder'");  // not read in archive mode
    auto r = run(30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(out("result"), "packed 1");
    EXPECT_NE(r.output.find("Loading lib/answer.lua from scripts.zip"), std::string::npos);
    EXPECT_NE(r.output.find("Scripts found: the archive " + res.path() + "/nuv_rerarivuvo/scripts.zip, copied to " +
                            wr.path() + "/nuv_rerarivuvo/scripts.zip at the first load"),
              std::string::npos)
        << r.output;
}

TEST_F(Scenario, ScriptsThatOpenNoWindowEndCleanly) {
    folderMode();
    premain("writeOut('result', 'ran')\n");
    // The script returns without a view or a call to end the director, so the player has to end by
    // itself before the limit.
    auto r = run(30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(out("result"), "ran");
}

TEST_F(Scenario, FailingStartsBackOff) {
    folderMode();  // and no premain at all
    // The player never stops trying, so running into the limit is the expected end here.
    auto r = run(4.5);
    EXPECT_TRUE(r.timedOut);
    // Each failed start logs this text, so counting it counts the starts. The first three follow
    // each other at once and the fourth comes after a wait of 1 s, which gives at least four
    // within 4.5 s.
    int runs = nuvtest::countOccurrences(r.output, "module 'premain' not found");
    EXPECT_GE(runs, 4) << r.output;
    EXPECT_LE(runs, 6) << "failed starts must not spin";
    EXPECT_NE(r.output.find("(failed start 3 in a row): waiting 1.0 s"), std::string::npos) << r.output;
}

// Only failed starts in a row count: a relaunch the scripts ask for, or a script error after 2 s,
// resets the count; every relaunch says why it came and how long the next start waits.
TEST_F(Scenario, OnlyFailedStartsInARowDelayTheNextStart) {
    folderMode();
    // Runs 1 to 3 fail, so the third relaunch waits; run 4 asks for a relaunch, which resets the
    // count. Runs 5 and 6 fail as numbers 1 and 2, and run 7 fails only after 2.2 s, past the 2 s
    // limit, which resets it again. Run 8 is number 1 once more. For run 9 the plan has no entry,
    // so the script falls through to the end.
    premain(R"(
local plan = {"error", "error", "error", "relaunch", "error", "error", "late error", "error"}
local step = plan[runNumber]
if step == "error" then error("failed start " .. runNumber, 0) end
if step == "relaunch" then nuv.CcGlobal:relaunch() return end
if step == "late error" then
  local d = openView()
  d:getScheduler():scheduleScriptFunc(function() error("late error", 0) end, 2.2, false)
  return
end
writeOut("result", "ended in run " .. runNumber)
openView():endToLua()
)");
    auto r = run(40);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(out("result"), "ended in run 9") << r.output;
    // In the order of the log: entry i belongs to the relaunch that follows run i + 1.
    struct Relaunch {
        bool byError;
        const char* says;
    } expected[] = {
        {true, "(failed start 1 in a row): starting now"},  {true, "(failed start 2 in a row): starting now"},
        {true, "(failed start 3 in a row): waiting 1.0 s"}, {false, "Relaunch asked for by the scripts"},
        {true, "(failed start 1 in a row): starting now"},  {true, "(failed start 2 in a row): starting now"},
        {true, "(not a failed start): starting now"},       {true, "(failed start 1 in a row): starting now"},
    };
    std::vector<std::string> relaunches = nuvtest::linesStartingWith(r.output, "Relaunch ");
    // Has to be fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(relaunches.size(), std::size(expected)) << r.output;
    for (size_t i = 0; i < relaunches.size(); ++i) {
        SCOPED_TRACE(relaunches[i]);
        EXPECT_NE(relaunches[i].find(expected[i].says), std::string::npos);
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        EXPECT_EQ(relaunches[i].rfind("Relaunch after a script error ", 0) == 0, expected[i].byError);
        EXPECT_EQ(relaunches[i].find(": waiting") != std::string::npos, i == 2) << "only the third waits";
    }
}

// Start-ups that cannot run the scripts say why in the log: where the resource root is, whether
// it exists, which form of scripts it holds, and a premain's syntax error on a line of its own.
TEST_F(Scenario, FailedStartUpsNameTheirCause) {
    // The lines are beginnings of log lines, not whole ones, so a long message can be given by its
    // first words.
    struct Case {
        const char* name;
        std::function<void(const std::string& root)> prepare;  // given the resource root
        std::vector<std::string> lines;                        // "ROOT" stands for the root
    } cases[] = {
        {"missing resource root",
         [](const std::string&) {},
         {"Resource root: ROOT/", "Resource root exists: no",
          "Scripts found: neither folder scripts (the _useFolderScripts marker with src/) nor the archive "
          "nuv_rerarivuvo/scripts.zip"}},
        {"resource root with neither form",
         [](const std::string& root) { writeFile(root + "/premain.lua", "return"); },
         {"Resource root: ROOT/", "Resource root exists: yes", "Scripts found: neither folder scripts"}},
        {"marker without src",
         [](const std::string& root) { writeFile(root + "/_useFolderScripts", ""); },
         {"Resource root exists: yes", "Scripts found: the _useFolderScripts marker, but no folder ROOT/src/"}},
        {"premain that does not compile",
         [](const std::string& root) {
             writeFile(root + "/_useFolderScripts", "");
             writeFile(root + "/src/premain.lua", "local x = 1\nlocal y = x // 2\n");
         },
         {"Resource root exists: yes", "Scripts found: folder scripts in ROOT/src/ (the _useFolderScripts marker)",
          "\tno field package.preload['premain']", "\tpremain.lua:2: unexpected symbol near '/'"}},
    };
    // Each start fails again and again: the players run side by side until they are stopped.
    struct Started {
        // Members are destroyed in reverse order, and a future from std::async waits in its
        // destructor. The player has therefore ended before its folders are destroyed, even if the
        // test leaves early.
        std::unique_ptr<nuvtest::TempDir> parent, writable;
        std::string root;
        std::future<nuvtest::PlayerResult> result;
    };
    std::vector<Started> players;
    for (auto& c : cases) {
        Started p{std::make_unique<nuvtest::TempDir>(), std::make_unique<nuvtest::TempDir>(), "", {}};
        // The root is a child of the temporary folder, so that it can be missing while its parent
        // exists.
        p.root = *p.parent / "res";
        if (std::string(c.name) != "missing resource root") nuvtest::makeDirs(p.root);
        c.prepare(p.root);
        std::map<std::string, std::string> env = {{"NUV_RESOURCE_ROOT", p.root},
                                                  {"NUV_WRITABLE_PATH", p.writable->path()},
                                                  {"NUV_AUDIO", "virtual"},
                                                  {"NUV_NULL_GLVIEW", "1"}};
        // env is captured by value because it goes out of scope at the end of this pass, while the
        // player is still running. launch::async is needed as well: a deferred call would start
        // only in get(), one player after the other.
        p.result = std::async(std::launch::async, [env] { return nuvtest::runPlayer(env, 3); });
        players.push_back(std::move(p));
    }
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Waits for this player to end. The others run on meanwhile, so the whole test takes about
        // as long as one limit of 3, not four.
        nuvtest::PlayerResult r = players[i].result.get();
        // A copy, since the placeholder is replaced in it.
        for (std::string line : cases[i].lines) {
            // Searches from the start after each replacement until no placeholder is left:
            // "ROOT/src/" becomes the root's path followed by "/src/".
            for (size_t at = line.find("ROOT"); at != std::string::npos; at = line.find("ROOT"))
                line.replace(at, 4, players[i].root);
            // The newline in front ties the text to the start of a line; what follows it on that
            // line is left open.
            EXPECT_NE(r.output.find("\n" + line), std::string::npos) << "no line starting " << line << "\n" << r.output;
        }
    }
}

TEST_F(Scenario, BundledDemoRunsAndEndsByItself) {
    if (!getenv("DISPLAY")) NUV_SKIP_WITHOUT_DISPLAY("no display");
    // No resource root is given, so the player falls back on its own demo, and without the null
    // view it needs the display checked above.
    auto r =
        nuvtest::runPlayer({{"NUV_WRITABLE_PATH", wr.path()}, {"NUV_DEMO_SECONDS", "1"}, {"NUV_AUDIO", "virtual"}}, 30);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Demo finished after 1 s"), std::string::npos) << r.output;
}

}  // namespace

// Players given NUV_BROWSER_PORT=0 beside each other each take a free port of their own.
TEST_F(Scenario, PlayersOnBrowserPortZeroEachListen) {
    folderMode();
    // Both players read this script from the same folder, but each writes "ran" into its own
    // writable path, so one cannot pass for the other. The thirty frames give them time to run
    // beside each other.
    premain(
        "afterFrames(30, function() writeOut('ran', 'yes'); cc.Director:getInstance():endToLua() end)\nopenView()\n");
    // Declared before the future, which is therefore destroyed first and waits for its player
    // while this folder still exists.
    nuvtest::TempDir wr2;
    auto second = std::async(std::launch::async, [&] {
        return nuvtest::runPlayer({{"NUV_RESOURCE_ROOT", res.path()},
                                   {"NUV_WRITABLE_PATH", wr2.path()},
                                   {"NUV_AUDIO", "virtual"},
                                   {"NUV_NULL_GLVIEW", "1"},
                                   {"NUV_BROWSER_PORT", "0"}},
                                  60);
    });
    nuvtest::PlayerResult first = run(60, true, {{"NUV_BROWSER_PORT", "0"}});
    // Waits for the second player, so both logs are complete before either is checked.
    nuvtest::PlayerResult other = second.get();
    for (const nuvtest::PlayerResult* r : {&first, &other}) {
        ASSERT_FALSE(r->timedOut) << r->output;
        EXPECT_NE(r->output.find("the free port taken is "), std::string::npos) << r->output;
        EXPECT_EQ(r->output.find("HttpAddUrl failed"), std::string::npos) << r->output;
    }
    EXPECT_EQ(out("ran"), "yes");
    EXPECT_EQ(readFile(wr2 / "ran"), "yes");
}

// A player whose browser port is taken by another program runs its scripts without the link and
// says so plainly after the lines of its attempt.
TEST_F(Scenario, APlayerOnABusyBrowserPortSaysTheLinkIsNotRunning) {
    // Close-on-exec keeps the player from inheriting this socket, so the port is held by the test
    // alone.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port is still 0 here, so the kernel picks a free one; getsockname() below reads back
    // which.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(other, 4), 0);
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    folderMode();
    premain(
        "afterFrames(5, function() writeOut('ran', 'yes'); cc.Director:getInstance():endToLua() end)\nopenView()\n");
    nuvtest::PlayerResult r = run(60, true, {{"NUV_BROWSER_PORT", port}});
    // The socket has to stay open for the player's whole run. It is closed before the checks,
    // because a failed ASSERT would return without closing it.
    close(other);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(out("ran"), "yes");
    const size_t attempt = r.output.find("listening for requests on the following url: http://localhost:" + port);
    const size_t verdict =
        r.output.find("the browser link is not running: 127.0.0.1:" + port + " is in use by another program\n");
    ASSERT_NE(attempt, std::string::npos) << r.output;
    // npos is the largest size_t, so without this check a missing verdict would pass the
    // comparison of positions below.
    ASSERT_NE(verdict, std::string::npos) << r.output;
    EXPECT_LT(attempt, verdict) << r.output;
}

#pragma once
// The rig of the scenario tests that run sound scripts on the real nuvplayer: a prelude of Lua
// helpers every script gets, and a fixture that runs the player on the virtual loopback device
// without a window and reads the findings the script wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

namespace nuvtest {

// Helpers every sound script gets. put(key, value) collects findings, finish() writes them to
// "results.txt" and ends the director; every(seconds, fn) runs fn until it returns true (an error
// is recorded under "error" and ends the run). Frame scans work in the 16-frame windows the
// level functions use: firstLoudInput / firstLoudOutput give the first window (its first frame)
// louder than level in the capture ring / the output ring.
inline const char* const kPrelude = R"(
local wr = cc.FileUtils:getInstance():getWritablePath()
local lines = {}
function put(key, value) lines[#lines + 1] = key .. "=" .. tostring(value) end
function writeOut(name, text) local f = assert(io.open(wr .. name, "w")); f:write(text); f:close() end
local director = cc.Director:getInstance()
if not director:getOpenGLView() then
  director:setOpenGLView(cc.GLViewImpl:createWithRect("sound", {x = 0, y = 0, width = 320, height = 240}))
end
director:runWithScene(cc.Scene:create())
local finished = false
function finish()
  if finished then return end
  finished = true
  writeOut("results.txt", table.concat(lines, "\n") .. "\n")
  director:endToLua()
end
function every(seconds, fn)
  local scheduler = director:getScheduler()
  local id
  id = scheduler:scheduleScriptFunc(function()
    if finished then return end
    local ok, done = xpcall(fn, debug.traceback)
    if not ok then put("error", done) end
    if not ok or done then scheduler:unscheduleScriptEntry(id) end
    if not ok then finish() end
  end, seconds, false)
end
function startSound(mode)
  sound = nuv.SoundObject:new()
  if not sound:startSound(mode) then put("error", "startSound failed"); finish(); return nil end
  sound:setDevicesState(nuv.eDeviceActive)
  sound:startSoundProcessingThread()
  return sound
end
function align16(t) return t - t % 16 + 16 end
function firstLoudInput(from, to, level)
  for f = align16(from), to, 16 do
    if sound:computeMicInputRmsVolume(f - 16, 16) > level then return f end
  end
  return -1e12
end
function firstLoudOutput(from, to, level)
  for f = align16(from), to, 16 do
    if sound:computeSpeakerOutputRmsVolume(f, 16) > level then return f end
  end
  return -1e12
end
function median(t)
  if #t == 0 then return 0 end
  table.sort(t)
  return t[math.floor(#t / 2) + 1]
end
local function body()
)";

inline const char* const kEpilogue = R"(
end
local ok, e = xpcall(body, debug.traceback)
if not ok then put("error", e); finish() end
)";

using Results = std::map<std::string, std::string>;

class SoundScenarioRig : public ::testing::Test {
protected:
    nuvtest::TempDir res, wr;

    // Runs the player on the script with the virtual device and no window; gives the findings.
    Results run(const std::string& body, std::map<std::string, std::string> extra = {}, double timeout = 20) {
        nuvtest::writeFile(res / "_useFolderScripts", "");
        nuvtest::writeFile(res / "src/premain.lua", std::string(kPrelude) + body + kEpilogue);
        std::map<std::string, std::string> env = {{"NUV_RESOURCE_ROOT", res.path()},
                                                  {"NUV_WRITABLE_PATH", wr.path()},
                                                  {"NUV_AUDIO", "virtual"},
                                                  {"NUV_NULL_GLVIEW", "1"}};
        for (auto& kv : extra) env[kv.first] = kv.second;
        last = nuvtest::runPlayer(env, timeout, std::string(NUV_BIN_DIR) + "/nuvplayer", workingDirectory);
        Results r;
        std::istringstream in(nuvtest::readFile(wr / "results.txt"));
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return r;
    }
    // The run ended by itself, without a script error.
    void expectCleanRun(const Results& r) {
        EXPECT_FALSE(last.timedOut) << last.output;
        EXPECT_EQ(last.exitCode, 0) << last.output;
        EXPECT_EQ(r.count("error"), 0u) << r.at("error");
        EXPECT_EQ(last.output.find("scriptError"), std::string::npos) << last.output;
    }
    static double num(const Results& r, const std::string& key) {
        auto it = r.find(key);
        return it == r.end() ? std::nan("") : std::atof(it->second.c_str());
    }
    nuvtest::PlayerResult last;
    std::string workingDirectory;  // the player's, when set (else the test's own)
};

}  // namespace nuvtest

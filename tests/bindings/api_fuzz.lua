-- Hostile calls over the Lua API: every method the rows of an API table list (api_table.lua for
-- module nuv, engine_api_table.lua for the engine's module cc) is called many times with values
-- a careless or hostile script could pass, on whatever receivers the run has gathered. A call
-- must come back with a result or a Lua error (a string); anything else ends the run with the
-- call's description.
--
-- Called with the table file's path, the module's name and a seed; returns a function(opts)
-- that runs the passes and returns a summary table {calls=, errors=, failures={...}}.
-- opts: rounds (passes over every row), perRow (calls per row and pass), advance (a function
-- that moves the sound device on and ends a frame, or nil), seeds (objects to start the pool with).
--
-- Needs the globals nuvfuzz_mark(text) (the call about to run, for the hang watchdog),
-- nuvfuzz_stale(luaType) (a handle of that type whose object is gone) and nuvfuzz_tempdir (a
-- folder the run may write into).

local tablePath, moduleName, seed = ...
moduleName = moduleName or "nuv"
local rows, receivers = {}, {}
local env = setmetatable({
    C = function() end,
    K = function() end,
    E = function() end,
    M = function(row) rows[#rows + 1] = row end,
    RECV = function(class, make) receivers[#receivers + 1] = make end,
}, {__index = _G})
local chunk = assert(loadfile(tablePath))
setfenv(chunk, env)
chunk()

-- ---- Rows left out, and why ---------------------------------------------------------------
-- Calls whose job is to act outside the test process or its temporary folder, or to end it.
local SKIP = {
    -- Windows of the desktop, the application's life, dialogs, the system browser.
    ["CcGlobal.closeWindow"] = "closes a desktop window",
    ["CcGlobal.minimizeWindow"] = "minimises a desktop window",
    ["CcGlobal.restoreWindow"] = "restores a desktop window",
    ["CcGlobal.setWindowToForeground"] = "raises a desktop window",
    ["CcGlobal.switchToWindow"] = "raises a desktop window",
    ["CcGlobal.moveWindow"] = "moves a desktop window",
    ["CcGlobal.setWindowPos"] = "moves a desktop window",
    ["CcGlobal.relaunch"] = "ends the run and starts the program again",
    ["CcGlobal.chooseFileFromDisk"] = "opens a file dialog",
    ["WebViewLayer.loadUrl"] = "opens the system browser",
    ["WebViewLayer.create"] = "opens the system browser's page",
    ["WebViewLayer.getInstance"] = "opens the system browser's page",
    ["Director.endToLua"] = "ends the program",
    ["GLViewImpl.create"] = "opens a desktop window",
    ["GLViewImpl.createWithRect"] = "opens a desktop window",
    ["Director.setOpenGLView"] = "installs a window as the program's view",
    -- The network: URLs reach hosts outside the machine.
    ["CcHttpObject.get"] = "sends an HTTP request",
    ["CcHttpObject.getFile"] = "sends an HTTP request",
    ["CcHttpObject.getString"] = "sends an HTTP request",
    ["CcHttpObject.getStringUsingEasyCurl"] = "sends an HTTP request",
    ["CcHttpObject.postFile"] = "sends an HTTP request",
    ["CcHttpObject.sGetLocalIpOfThisMachine"] = "asks the network for the machine's address",
    ["CcGlobal.initMyHttpClient"] = "starts the process-wide HTTP client",
    -- A retain without its release keeps the object for the process's life, as it should.
    ["Ref.retain"] = "keeps its object alive to the end of the process",
}
-- Rows run only once the other rows have had their passes: they take down what the others
-- use (the sound system, signals, the run's objects), and the passes after them run on the
-- handles they left stale.
local LATE = {
    ["SoundObject.destroyInstance"] = true,
    ["SoundObject.cleanUpForRelaunch"] = true,
    ["CcGlobal.cleanUpForRelaunch"] = true,
    ["CcHttpObject.destroyInstance"] = true,
    ["WebViewLayer.destroyInstance"] = true,
    ["SoundObject.deleteRemainingSignals"] = true,
    ["SoundObject.clearSignals"] = true,
}
-- Rows that write files: their string arguments stay inside the run's temporary folder
-- (relative names, no "..", no absolute path), the other hostile strings still reach them.
local WRITES = {
    ["FileUtils.writeStringToFile"] = true,
    ["FileUtils.createDirectory"] = true,
    ["NUV_FileUtils.copyResourceFileToDataFile"] = true,
    ["SoundObject.prepareToRecordTrack"] = true,
    ["UserDefault.setStringForKey"] = true,
    ["base128.setFilePath"] = true,
    ["CcGlobal.getKnownFolderPath"] = true,
}

local function key(row) return row[1] .. "." .. row[3] end

-- ---- A seeded generator (the same run for the same seed) -----------------------------------
local state = (seed or 1) % 2147483647
if state <= 0 then state = state + 2147483646 end
local function rand(n)  -- 1..n
    state = (state * 48271) % 2147483647
    return state % n + 1
end
local function pick(list) return list[rand(#list)] end

-- ---- Values -------------------------------------------------------------------------------
local registry = debug.getregistry()
local super = registry["tolua_super"] or {}
local longString = string.rep("A", 70000)
local function throwingTable()
    return setmetatable({}, {__index = function() error("hostile __index") end,
                             __len = function() error("hostile __len") end})
end
local numbers = {0, -1, 1, 2, 0.5, -0.5, 1.5, 7, 255, 256, 300, 1023, 4096, 65535, 65536, 2^31 - 1, 2^31,
                 -2^31, -2^31 - 1, 2^32, 2^32 + 3, 2^40, 2^52, 2^53, 2^53 + 1, 2^63, -2^63, 2^64, 1e15,
                 1e300, -1e300, 1e308, -1e308, 1e-300, 5e-324, -5e-324, 0 / 0, 1 / 0, -1 / 0, 44100, 48000,
                 16384, 16385, 1e6, -1e6, 1e9, -4096}
local strings = {"", "x", "a\0b", "\0", "/", "..", "../..", "./", "/tmp", "12", "-1", "0x10", "1e308",
                 "-2147483649", "nan", "inf", "%s%s%s%n", "\255\254", "x.WAV", "x.wav", "missing.mp4",
                 "k1=w&k2=tab&k3=0&command=poll", "command=scriptFile&k1=..%2F..%2Fx.lua", longString,
                 string.rep("/..", 300), "main.lua", "a.js", "Downloads", "movie.mp4", "font.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}
local safeStrings = {"", "x", "a\0b", "fuzz.txt", "fuzz.wav", "sub/fuzz.txt", longString, "%s%n", "12"}
local function tables()
    return pick({
        {}, {1, 2, 3}, {x = 0 / 0, y = 1 / 0, z = -1 / 0}, {x = 1e308, y = -1e308}, {width = -1, height = 1e308},
        {width = 0 / 0, height = 0 / 0}, {x = 0, y = 0, width = -5, height = 2^40}, {r = 1e308, g = -1, b = 0 / 0, a = 2},
        {src = 2^40, dst = -1}, {"a", "b"}, {{}, {}}, {[".c_instance"] = 0}, {[".c_instance"] = {}},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
        throwingTable(),
    })
end

-- The pool of objects gathered from results and seeds, by Lua type (a few of each).
local pool, poolTypes = {}, {}
local function addToPool(v)
    if type(v) ~= "userdata" then return end
    local t = tolua.type(v)
    if type(t) ~= "string" or t == "userdata" then return end
    local list = pool[t]
    if not list then
        list = {}
        pool[t] = list
        poolTypes[#poolTypes + 1] = t
    end
    for _, o in ipairs(list) do
        if rawequal(o, v) then return end
    end
    if #list < 6 then list[#list + 1] = v else list[rand(#list)] = v end
end
local function isA(luaType, wanted)
    if luaType == wanted then return true end
    local mt = registry[luaType]
    local s = mt and super[mt]
    return s ~= nil and s[wanted] == true
end
local function objectsOf(wanted)
    local out = {}
    for _, t in ipairs(poolTypes) do
        if isA(t, wanted) then
            for _, o in ipairs(pool[t]) do out[#out + 1] = o end
        end
    end
    return out
end
local function anyObject()
    if #poolTypes == 0 then return nil end
    local list = pool[pick(poolTypes)]
    return list[rand(#list)]
end
local staleTypes = {}
local function stale(luaType)
    if not staleTypes[luaType] then staleTypes[luaType] = nuvfuzz_stale(luaType) end
    return staleTypes[luaType]
end

-- Any hostile value; about one in three is of the kind the parameter asks for, so calls also
-- get past their conversions into the operations.
local function hostile(row)
    local r = rand(16)
    if r <= 5 then return pick(numbers) end
    if r <= 8 then return pick(WRITES[key(row)] and safeStrings or strings) end
    if r == 9 then return tables() end
    if r == 10 then return false end
    if r == 11 then return nil end
    if r == 12 then return anyObject() end
    if r == 13 then return stale(row[2]) end
    if r == 14 then return print end
    if r == 15 then return coroutine.create(function() end) end
    return rand(2) == 1
end
local function ofKind(row, kind)
    local numberKinds = {i = true, I = true, d = true, f = true, u = true, w = true}
    if numberKinds[kind] then return pick(numbers) end
    if kind == "b" then return rand(2) == 1 end
    if kind == "s" then return pick(WRITES[key(row)] and safeStrings or strings) end
    if kind == "V2" or kind == "V3" or kind == "C4F" or kind == "C4B" or kind == "BF" or kind == "Sz" or kind == "R" then
        return tables()
    end
    if kind == "M4" then  -- sixteen numbers, extreme ones among them, or a list of another length
        local m = {}
        for i = 1, rand(4) == 1 and rand(20) - 1 or 16 do m[i] = rand(3) == 1 and pick(numbers) or (i % 5 == 1 and 1 or 0) end
        return m
    end
    if kind == "fn" then return function() end end
    if kind == "vi" then  -- a list of integers (glyph indices, counts), extreme ones among them
        local list = {}
        for i = 1, rand(12) - 1 do list[i] = rand(3) == 1 and pick(numbers) or rand(300) - 20 end
        return list
    end
    if kind == "T" then  -- a raw table: a list of points, of any length, some of them not points
        local list = {}
        for i = 1, rand(12) - 1 do list[i] = rand(6) > 1 and tables() or hostile(row) end
        return list
    end
    local t = kind:match("^[oO]:(.*)$")
    if t then
        local list = objectsOf(t)
        if #list > 0 and rand(4) > 1 then return list[rand(#list)] end
        if rand(2) == 1 then return stale(t) end
        return nil
    end
    return hostile(row)
end

local function formsOf(row)
    local forms = row.forms or {row.a or {}}
    if #forms == 0 then forms = {{}} end  -- no accepted count: any count is hostile
    return forms
end

-- Arguments for one call: an accepted count most of the time, otherwise one too few or many.
local function argsFor(row)
    local form = pick(formsOf(row))
    local n = #form
    local r = rand(10)
    if r == 1 and n > 0 then n = n - 1 elseif r == 2 then n = n + 1 elseif r == 3 then n = n + rand(4) end
    -- Half the calls pass values of the asked kinds only (extreme ones among them), so they get
    -- past the conversions into the operations.
    local typed = rand(2) == 1
    local args = {}
    for i = 1, n do
        if form[i] and (typed or rand(3) > 1) then args[i] = ofKind(row, form[i]) else args[i] = hostile(row) end
    end
    return args, n
end

local function moduleTable() return _G[moduleName] end
local function firstFor(row)
    if row.st or row.new then
        local r = rand(12)
        if r == 1 then return nil end
        if r == 2 then return {} end
        return moduleTable()[row[1]]
    end
    local list = objectsOf(row[2])
    local r = rand(10)
    if #list > 0 and r <= 6 then
        local o = list[rand(#list)]
        if r == 6 then return {[".c_instance"] = o} end
        return o
    end
    if r == 7 then return stale(row[2]) end
    if r == 8 then return anyObject() end
    return pick({nil, 0, "x", {}, true, throwingTable()})
end

local function describe(v)
    local t = type(v)
    if t == "string" then
        if #v > 40 then return string.format("<string of %d>", #v) end
        return string.format("%q", v)
    end
    if t == "userdata" then return "<" .. tostring(tolua.type(v)) .. ">" end
    if t == "table" then return "<table>" end
    return tostring(v)
end
local function describeCall(row, first, args, n)
    local parts = {}
    for i = 1, n do parts[i] = describe(args[i]) end
    return string.format("%s.%s:%s(%s) on %s", moduleName, row[1], row[3], table.concat(parts, ", "), describe(first))
end

-- ---- The run -------------------------------------------------------------------------------
return function(opts)
    local summary = {calls = 0, errors = 0, failures = {}, skipped = {}}
    for _, o in ipairs(opts.seeds or {}) do addToPool(o) end
    for _, make in ipairs(receivers) do
        local ok, o = pcall(make)
        if ok then addToPool(o) end
    end
    local main, late = {}, {}
    for _, row in ipairs(rows) do
        local fn = moduleTable()[row[1]] and moduleTable()[row[1]][row[3]]
        if SKIP[key(row)] then
            summary.skipped[#summary.skipped + 1] = key(row) .. ": " .. SKIP[key(row)]
        elseif type(fn) ~= "function" then
            summary.failures[#summary.failures + 1] = key(row) .. ": not bound"
        elseif LATE[key(row)] then
            late[#late + 1] = row
        else
            main[#main + 1] = row
        end
    end
    local function runRow(row)
        local fn = moduleTable()[row[1]][row[3]]
        for _ = 1, opts.perRow do
            local first = firstFor(row)
            local args, n = argsFor(row)
            local text = describeCall(row, first, args, n)
            nuvfuzz_mark(text)
            local results = {pcall(fn, first, unpack(args, 1, n))}
            summary.calls = summary.calls + 1
            if results[1] then
                for i = 2, #results do addToPool(results[i]) end
            else
                summary.errors = summary.errors + 1
                if type(results[2]) ~= "string" then
                    summary.failures[#summary.failures + 1] = text .. ": error value is a " .. type(results[2])
                end
            end
            if opts.advance and rand(8) == 1 then opts.advance() end
        end
    end
    local function shuffled(list)
        local out = {}
        for i, v in ipairs(list) do out[i] = v end
        for i = #out, 2, -1 do
            local j = rand(i)
            out[i], out[j] = out[j], out[i]
        end
        return out
    end
    for _ = 1, opts.rounds do
        for _, row in ipairs(shuffled(main)) do runRow(row) end
    end
    for _, row in ipairs(late) do runRow(row) end
    for _, row in ipairs(shuffled(main)) do runRow(row) end
    nuvfuzz_mark("")
    return summary
end

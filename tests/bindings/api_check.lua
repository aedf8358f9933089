-- Derives the cases of the Lua API check from a table of rows (api_table.lua for module nuv,
-- engine_api_table.lua for the engine's module cc) and runs one section of them.
-- Called with the table file's path and the module's name (default "nuv"); returns a
-- function(section) -> failures (a list of texts), cases run. Sections: registration,
-- inheritance, counts, conversions, self, results, extremes.
-- Needs the global nuvtest_makeStale(luaType): a handle of that type whose object is gone.

local tablePath, moduleName = ...
moduleName = moduleName or "nuv"
local classes, constants, enums, methods, receivers = {}, {}, {}, {}, {}
local env = setmetatable({
    C = function(row) classes[#classes + 1] = row end,
    K = function(row) constants[#constants + 1] = row end,
    E = function(row) enums[#enums + 1] = row end,
    M = function(row) methods[#methods + 1] = row end,
    RECV = function(class, make) receivers[class] = make end,
}, {__index = _G})
local chunk = assert(loadfile(tablePath))
setfenv(chunk, env)
chunk()

local registry = debug.getregistry()
local function module() return _G[moduleName] end
local failures, cases = {}, 0
local function fail(row, what, detail)
    failures[#failures + 1] = string.format("%s:%s %s: %s", row[1] or "?", row[3] or row[2] or "?", what, detail)
end
local function expect(row, what, ok, detail)
    cases = cases + 1
    if not ok then fail(row, what, detail or "") end
end

-- ---- Derived names and counts ------------------------------------------------------------
local function isStatic(row) return row.st or row.new end
local function bindingName(row)
    local prefix = moduleName == "cc" and "lua_cocos2dx_" or ("lua_cocos2dx_" .. moduleName .. "_")
    return prefix .. row[1] .. "_" .. (row.new and "constructor" or row[3])
end
local function countName(row) return row[2] .. ":" .. (row.new and row[1] or row[3]) end
local function countSuffix(row)
    if row.st and row.over then return "" end
    if row.st then return "\n " end
    return " \n"
end
local function formsOf(row) return row.forms or {row.a or {}} end
local function namedCount(row) return row.named or #(row.a or {}) end
local function countError(row, argc)
    return string.format("%s has wrong number of arguments: %d, was expecting %d%s", countName(row), argc,
                         namedCount(row), countSuffix(row))
end
local function conversionError(row) return "invalid arguments in function '" .. bindingName(row) .. "'" end
local function selfError(row) return "invalid 'cobj' in function '" .. bindingName(row) .. "'" end

-- ---- Values by kind ----------------------------------------------------------------------
local numberKinds = {i = true, I = true, d = true, f = true, u = true, w = true}
local tableKinds = {V2 = true, V3 = true, C4F = true, C4B = true, Sz = true, R = true, M4 = true, C3B = true, BF = true}
-- Objects of a "O:<LuaType>" argument (nil refused), by Lua type.
local makers = {
    ["cc.Node"] = function() return cc.Node:create() end,
    ["cc.Scene"] = function() return cc.Scene:create() end,
    ["cc.Action"] = function() return cc.DelayTime:create(1) end,
    ["cc.FiniteTimeAction"] = function() return cc.DelayTime:create(1) end,
    ["cc.ActionInterval"] = function() return cc.DelayTime:create(1) end,
}
local function good(kind)
    if numberKinds[kind] then return 0 end
    if kind == "b" then return false end
    if kind == "s" then return "" end
    if kind == "M4" then return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} end
    if tableKinds[kind] or kind == "vi" then return {} end
    if kind == "x" then return true end
    if kind == "fn" then return function() end end
    if kind:sub(1, 2) == "o:" then return nil end
    if kind:sub(1, 2) == "O:" then return assert(makers[kind:sub(3)], "no maker for " .. kind)() end
    error("unknown kind " .. kind)
end
local function foreignFor(luaType)
    if luaType == "base128" then return nuv.DeviceIdentity:new() end
    return nuv.base128:new()
end
-- Values that fail the conversion of a kind, as a list with its length in n (nil is among
-- them). Numbers of every size convert to the integer kinds (out of range: the lowest value).
local function bad(kind)
    local function list(...) return {n = select("#", ...), ...} end
    if numberKinds[kind] then return list(nil, {}, print, true) end
    if kind == "b" then return list(1, {}, "yes", print) end
    if kind == "s" then return list({}, true, print) end
    if kind == "M4" then return list(1, "x", true, print, {}, {1, 2, 3}) end
    if tableKinds[kind] then return list(1, "x", true, print) end
    if kind == "vi" then return list(nil, 1, "x", true, print) end
    if kind == "x" then return list({}, 1) end
    if kind == "fn" then return list(nil, 0, "x", {}) end
    if kind:sub(1, 2) == "o:" then return list(0, "x", {}, print, foreignFor(kind:sub(3))) end
    if kind:sub(1, 2) == "O:" then return list(nil, 0, "x", {}, print, foreignFor(kind:sub(3))) end
    error("unknown kind " .. kind)
end
local function goodArgs(kinds)
    local args = {}
    for i, k in ipairs(kinds) do args[i] = good(k) end
    return args
end

local function fnOf(row) return rawget(registry[row[2]] or {}, row[3]) end

-- Calls fn(first, args[1..n]) protected; returns ok, the error text or the result, and the
-- number of results.
local function pack(...) return {n = select("#", ...), ...} end
local function call(fn, first, args, n)
    local packed = pack(pcall(fn, first, unpack(args, 1, n)))
    return packed[1], packed[2], packed.n - 1, packed
end

local function expectError(row, what, fn, first, args, n, text)
    local ok, err = call(fn, first, args, n)
    expect(row, what, not ok and err == text,
           string.format("expected error %q, got %s %q", text, ok and "success" or "error", tostring(err)))
end

-- ---- Sections ----------------------------------------------------------------------------
local sections = {}

function sections.registration()
    local byClass = {}
    for _, c in ipairs(classes) do
        byClass[c[1]] = c
        expect(c, "class table", type(module()[c[1]]) == "table", moduleName .. "." .. c[1] .. " is not a table")
        expect(c, "Lua type", type(registry[c[2]]) == "table", "no metatable " .. c[2])
    end
    local tables, numbers = 0, 0
    local byEnum = {}
    for _, e in ipairs(enums) do byEnum[e[1]] = e end
    for k, v in pairs(module()) do
        if type(v) == "table" and byEnum[k] then
            local e = byEnum[k]
            local n = 0
            for name, value in pairs(v) do
                n = n + 1
                expect({k, name}, "enumeration value", e[2][name] == value, tostring(value))
            end
            for name in pairs(e[2]) do expect({k, name}, "enumeration entry", v[name] ~= nil, "missing") end
        elseif type(v) == "table" then
            tables = tables + 1
            expect({k}, "module entry", byClass[k] ~= nil, "unexpected class table")
        elseif type(v) == "number" then
            numbers = numbers + 1
        else
            expect({k}, "module entry", false, "unexpected " .. type(v))
        end
    end
    expect({moduleName}, "class tables", tables == #classes, tables .. " tables")
    expect({moduleName}, "constants", numbers == #constants, numbers .. " numbers")
    for _, k in ipairs(constants) do
        expect({k[1]}, "constant", rawget(module(), k[1]) == k[2],
               string.format("%s ~= %.17g", tostring(rawget(module(), k[1])), k[2]))
    end
    -- Each class's own methods are exactly its rows.
    local rowsByType = {}
    for _, m in ipairs(methods) do
        rowsByType[m[2]] = rowsByType[m[2]] or {}
        rowsByType[m[2]][m[3]] = true
        expect(m, "registered", type(fnOf(m)) == "function", "not a function in " .. m[2])
        expect(m, "reachable", type(module()[m[1]][m[3]]) == "function", moduleName .. "." .. m[1] .. "." .. m[3])
    end
    for _, c in ipairs(classes) do
        local mt = registry[c[2]]
        if type(mt) == "table" then
            local want = rowsByType[c[2]] or {}
            for k, v in pairs(mt) do
                if type(k) == "string" and type(v) == "function" and k:sub(1, 2) ~= "__" and k:sub(1, 1) ~= "." then
                    expect({c[1], k}, "own method", want[k], "bound but not in the table")
                end
            end
        end
    end
end

function sections.inheritance()
    local common = registry["tolua_commonclass"]
    local super = registry["tolua_super"]
    for _, c in ipairs(classes) do
        local mt = registry[c[2]]
        local parent = mt and getmetatable(mt)
        local base = c[3]
        if c.redeclared then
            expect(c, "parent", parent ~= nil and rawequal(parent, common), "expected the common class")
        elseif base == "" then
            expect(c, "parent", parent == nil or rawequal(parent, common), "unexpected parent")
        elseif type(registry[base]) ~= "table" then
            expect(c, "parent", parent == nil, "a class with an unregistered base has no parent")
        else
            expect(c, "parent", rawequal(parent, registry[base]), "parent is not " .. base)
            local s = super and mt and super[mt]
            expect(c, "super types", type(s) == "table" and s[base] == true, base .. " not among the super types")
        end
    end
    if moduleName ~= "nuv" then return end
    -- Transitive: MovieSprite reaches cc.NUV_Sprite's and the engine sprite's types.
    local s = super[registry["MovieSprite"]]
    expect({"MovieSprite"}, "super types", s and s["cc.NUV_Sprite"] and s["cc.Sprite"] and s["cc.Node"],
           "missing an ancestor")
    local fu = nuv.NUV_FileUtils:getInstance()
    expect({"NUV_FileUtils"}, "inherits cc.FileUtils", type(fu.getWritablePath) == "function", "no getWritablePath")
    expect({"NUV_FileUtils"}, "data path", fu:getDataPath() == cc.FileUtils:getInstance():getWritablePath(),
           "getDataPath differs from the writable path")
    local id = nuv.DeviceIdentity:new()
    expect({"DeviceIdentity"}, "own methods only", id.retain == nil and id.getWritablePath == nil, "inherits")
    expect({"DeviceIdentity"}, "own method", type(id.getComputerName) == "function", "no getComputerName")
    expect({"SoundObject"}, "manual method", type(nuv.SoundObject.getNextNoteBuffRec) == "function", "missing")
end

function sections.counts()
    for _, m in ipairs(methods) do
        local fn = fnOf(m)
        if fn and not m.nocount then
            local accepted, maxCount = {}, 0
            for _, form in ipairs(formsOf(m)) do
                accepted[#form] = true
                if #form > maxCount then maxCount = #form end
            end
            local first = isStatic(m) and module()[m[1]] or {}
            if isStatic(m) then
                -- A dot call: one value less.
                local ok, err = pcall(fn)
                expect(m, "dot call", not ok and err == countError(m, -1), string.format("got %q", tostring(err)))
            end
            for argc = 0, maxCount + 1 do
                if not accepted[argc] then
                    local args = {}
                    for i = 1, argc do args[i] = 0 end
                    expectError(m, "count " .. argc, fn, first, args, argc, countError(m, argc))
                end
            end
        end
    end
end

function sections.conversions()
    for _, m in ipairs(methods) do
        local fn = fnOf(m)
        if fn and not m.nocount then
            local first = isStatic(m) and module()[m[1]] or {}
            for _, form in ipairs(formsOf(m)) do
                local n = #form
                if m.never == "conv" then
                    expectError(m, "no Lua form", fn, first, goodArgs(form), n, conversionError(m))
                end
                for pos, kind in ipairs(form) do
                    local values = bad(kind)
                    for v = 1, values.n do
                        local value = values[v]
                        local args = goodArgs(form)
                        args[pos] = value
                        local text = m.over and countError(m, n) or conversionError(m)
                        expectError(m, string.format("argument %d = %s", pos, tostring(value)), fn, first, args, n, text)
                    end
                end
            end
        end
    end
end

function sections.self()
    for _, m in ipairs(methods) do
        local fn = fnOf(m)
        if fn and not isStatic(m) and m.never == nil then
            local form = formsOf(m)[1]
            local args = goodArgs(form)
            local selves = {{"nil", nil}, {"number", 0}, {"table", {}}, {"string", "x"},
                            {"foreign object", foreignFor(m[2])}, {"stale object", nuvtest_makeStale(m[2])}}
            for _, s in ipairs(selves) do
                expectError(m, "self " .. s[1], fn, s[2], args, #form, selfError(m))
            end
        end
    end
end

local function checkResult(m, result, first, args, n, count)
    local want = m.results or 1
    expect(m, "result count", count == want, count .. " results, expected " .. want)
    local r = m.r
    local ok, detail = true, nil
    if r == "b" then ok = type(result) == "boolean"
    elseif r == "n" then ok = type(result) == "number"
    elseif r == "s" then ok = type(result) == "string"
    elseif r == "s?" then ok = result == nil or type(result) == "string"
    elseif r == "self" then ok = rawequal(result, first)
    elseif r == "top" then ok = rawequal(result, args[n])
    elseif r == "Rect" or r == "Size" or r == "C4F" or r == "V2" or r == "V3" then
        local fields = ({Rect = {"x", "y", "width", "height"}, Size = {"width", "height"}, C4F = {"r", "g", "b", "a"},
                         V2 = {"x", "y"}, V3 = {"x", "y", "z"}})[r]
        ok = type(result) == "table"
        for _, f in ipairs(fields) do ok = ok and type(result[f]) == "number" end
    elseif r:sub(1, 2) == "o:" then ok = tolua.type(result) == r:sub(3)
    elseif r:sub(1, 3) == "o?:" then ok = result == nil or tolua.type(result) == r:sub(4)
    elseif r == "notetable" or r == "t" then ok = type(result) == "table"
    else ok, detail = false, "unknown result kind " .. r end
    expect(m, "result " .. r, ok, detail or ("got " .. type(result) .. " " .. tostring(result)))
    if m.value ~= nil then expect(m, "value", result == m.value, "got " .. tostring(result)) end
end

function sections.results()
    for _, m in ipairs(methods) do
        local fn = fnOf(m)
        if fn and m.live then
            local form = formsOf(m)[1]
            local args = m.args or goodArgs(form)
            local n = #form
            local firsts = {}
            if isStatic(m) then
                firsts[1] = module()[m[1]]
            else
                local make = receivers[m[1]]
                if make then
                    local obj = make()
                    firsts[1] = obj
                    firsts[2] = {[".c_instance"] = obj}  -- a script-side subclass counts as its object
                end
            end
            expect(m, "receiver", #firsts > 0, "no receiver for a live call")
            for _, first in ipairs(firsts) do
                local ok, result, count = call(fn, first, args, n)
                expect(m, "call", ok, tostring(result))
                if ok then checkResult(m, result, first, args, n, count) end
            end
        end
    end
end

-- Every live call again with the extremes a script can pass in its number arguments: the ends
-- of the int range, -1, 0, the latest frame time a double holds below 2^63, the int64 value
-- beyond any frame time, the infinities and NaN; one value in one argument and another in all
-- the others, for every pair and every argument. Each call answers (with a result, or a Lua
-- error with its text); a crash, or an undefined operation in the sanitizer build, ends the run.
-- A run on a started sound system sets the global nuvtest_live = {receivers = {class = maker},
-- objects = {luaType = maker}, skip = {["class.method"] = true}}: then every row of a class
-- with a maker is called on objects that work (a missing argument object of a type with a
-- maker is made too), not only the rows a bare receiver answers.
local extremes = {-2147483648, -1, 0, 2147483647, 9223372036854774784, (nuv and nuv.INT64_MAX) or 2^63, 1 / 0, -1 / 0,
                  0 / 0}

function sections.extremes()
    local live = nuvtest_live
    for _, m in ipairs(methods) do
        local fn = fnOf(m)
        local make = live and live.receivers[m[1]] or receivers[m[1]]
        local wanted
        if live then
            wanted = fn and live.receivers[m[1]] and not m.never and not live.skip[m[1] .. "." .. m[3]]
        else
            wanted = fn and m.live
        end
        if wanted then
            for _, form in ipairs(formsOf(m)) do
                local positions = {}
                for i, k in ipairs(form) do
                    if numberKinds[k] then positions[#positions + 1] = i end
                end
                if #positions > 0 then
                    local others = #positions > 1 and extremes or {0}
                    for _, x in ipairs(extremes) do
                        for _, y in ipairs(others) do
                            for _, p in ipairs(positions) do
                                local args = goodArgs(form)
                                for i, k in ipairs(form) do
                                    local t = k:match("^[oO]:(.*)$")
                                    if live and t and live.objects[t] then args[i] = live.objects[t]() end
                                end
                                for _, q in ipairs(positions) do args[q] = q == p and x or y end
                                local first
                                if isStatic(m) then
                                    first = module()[m[1]]
                                else
                                    first = make and make()
                                end
                                local ok, err = call(fn, first, args, #form)
                                local parts = {}
                                for i = 1, #form do parts[i] = tostring(args[i]) end
                                expect(m, "extremes (" .. table.concat(parts, ", ") .. ")", ok or type(err) == "string",
                                       "error value " .. type(err))
                            end
                        end
                    end
                end
            end
        end
    end
end

return function(section)
    failures, cases = {}, 0
    local run = sections[section]
    if not run then return {"no section " .. tostring(section)}, 0 end
    local ok, err = pcall(run)
    if not ok then failures[#failures + 1] = "section raised: " .. tostring(err) end
    return failures, cases
end

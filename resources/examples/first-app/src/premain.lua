-- The first app: a window that shows what the microphone hears (its level as a bar, the note
-- heard, its waveform) while the app plays a scale through the mixer. The engine runs this file
-- at every start; the other modules live beside it under firstapp/.
-- With NUV_DEMO_SECONDS set in the environment it closes itself after that many seconds.

local WIDTH, HEIGHT = 800, 450

-- A script error is logged and stored with what this returns: the message and where it came from.
function __G__TRACKBACK__(message)
    return debug.traceback(tostring(message), 2)
end

-- The window: a relaunch may have kept the last run's view, so a new one is made only when there is none.
local director = cc.Director:getInstance()
local view = director:getOpenGLView()
if not view then
    view = cc.GLViewImpl:createWithRect("first app", {x = 0, y = 0, width = WIDTH, height = HEIGHT})
    if not view then
        release_print("first-app: no window could be opened")
        return
    end
    director:setOpenGLView(view)
end
view:setDesignResolutionSize(WIDTH, HEIGHT, cc.ResolutionPolicy.SHOW_ALL)

-- The scene and its parts.
local scene = cc.Scene:create()
director:runWithScene(scene)

local text = require "firstapp.text"
local listen = require "firstapp.listen"
local scale = require "firstapp.scale"

local sound = listen.startSound()
local screen = listen.buildScreen(scene, sound, WIDTH)
if sound then
    listen.whenInputRuns(sound, scale.play)
    listen.follow(sound, screen)
else
    text.line(scene, "NO SOUND", 20, 200, 36, {r = 255, g = 80, b = 80})
end

-- A script error is kept under "scriptError" until a script clears it: say so once, then
-- clear it, or every later start would report it again.
local defaults = cc.UserDefault:getInstance()
local lastError = defaults:getStringForKey("scriptError")
if lastError ~= "" then
    release_print("first-app: the last run ended with a script error: " .. lastError)
    defaults:setStringForKey("scriptError", "")
end

-- Closes the app after NUV_DEMO_SECONDS (for a quick try and for the tests).
local seconds = tonumber(os.getenv("NUV_DEMO_SECONDS") or "")
if seconds and seconds > 0 then
    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        release_print("first-app: finished after " .. seconds .. " s")
        director:endToLua()
    end, seconds, false)
end

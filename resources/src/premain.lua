-- The demo's entry module: opens a window, shows a scene and reports the last script error.
-- With NUV_DEMO_SECONDS set in the environment it closes itself after that many seconds.

local director = cc.Director:getInstance()
local view = director:getOpenGLView()
if not view then
    view = cc.GLViewImpl:createWithRect("nuvplayer", {x = 0, y = 0, width = 960, height = 640})
    if not view then
        -- No display: the run ends by itself (the log says why).
        release_print("The demo could not open a window")
        return
    end
    director:setOpenGLView(view)
end
view:setDesignResolutionSize(960, 640, cc.ResolutionPolicy.SHOW_ALL)

local demo = require "demo.scene"
director:runWithScene(demo.build())
require("demo.sound").start()  -- logs what it hears; goes on without sound when no device opens
require("demo.waves").start()  -- the live waveforms and the 3D lines
require("demo.movie").start()  -- a looped clip beside the waveforms, when there is sound

local lastError = cc.UserDefault:getInstance():getStringForKey("scriptError")
if lastError ~= "" then
    release_print("The last run ended with a script error: " .. lastError)
end

local seconds = tonumber(os.getenv("NUV_DEMO_SECONDS") or "")
if seconds and seconds > 0 then
    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        release_print("Demo finished after " .. seconds .. " s")
        director:endToLua()
    end, seconds, false)
end

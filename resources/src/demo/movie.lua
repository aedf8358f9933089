-- The demo's movie: a short clip made at build time (media/demo_clip.mp4 in the resources) shown
-- in the lower right panel, its pictures following its sound through the mixer, looped. Without
-- sound or without the clip it says so and the demo goes on.
local M = {}

local function log(text) release_print("movie: " .. text) end

-- Shows the clip in the running scene; a failure is logged, never a script error of the demo.
local function showIn(scene)
    local ok, err = pcall(function()
        local sound = nuv.SoundObject:getInstance()
        if not sound then
            log("no sound; the demo goes on without its movie")
            return
        end
        local files = nuv.NUV_FileUtils:getInstance()
        local path = files:getResourcePath() .. "media/demo_clip.mp4"
        if not files:yFileExistsAtThisPrecisePath(path) then
            log("no clip at " .. path)
            return
        end
        local movie = nuv.MovieSprite:create(path)
        if not movie then
            log("the clip did not open")
            return
        end
        -- In the right part of the lower right panel, beside the turning cubes.
        local size = cc.Director:getInstance():getWinSize()
        movie:setScale(0.6)
        movie:setPosition({x = size.width - 130, y = 140})
        scene:addChild(movie)
        -- Three passes, a quarter of a second apart, from a moment the sound can still reach.
        local start = sound:getEarliestSafeFrameTimeForSoundOutput() + math.floor(sound:getFrameRate() * 0.2)
        local frames = movie:getAudioSignal():getFrameTimeDurationOfFile()
        movie:schedule(start, 3, 0, frames, math.floor(sound:getFrameRate() / 4), 0)
        log(string.format("playing %s (%.1f s) three times", path, movie:getSecondsDurationOfFile()))
    end)
    if not ok then log("stopped: " .. tostring(err)) end
end

-- Starts the clip once the scene runs (from the first frame on).
function M.start()
    local director = cc.Director:getInstance()
    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        local scene = director:getRunningScene()
        if not scene then return end
        scheduler:unscheduleScriptEntry(entry)
        showIn(scene)
    end, 0, false)
end

return M

-- The demo's scene: the drawings, and a layer that counts frames once a second.
local M = {}

function M.build()
    local scene = cc.Scene:create()
    local layer = cc.Node:create()
    layer:setName("demoLayer")
    scene:addChild(layer)
    require("demo.drawing").add(layer)
    local director = cc.Director:getInstance()
    local scheduler = director:getScheduler()
    local started = os.clock()
    scheduler:scheduleScriptFunc(function()
        local size = director:getWinSize()
        release_print(string.format("demo: %d frames, window %dx%d", director:getTotalFrames(),
            size.width, size.height))
    end, 1.0, false)
    return scene
end

return M

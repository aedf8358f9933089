-- The demo's scene: the drawings, and a layer that counts frames once a second.
local M = {}

function M.build()
    local scene = cc.Scene:create()
    local layer = cc.Node:create()
    layer:setName("demoLayer")
    scene:addChild(layer)
    -- The drawings fill the upper left at 72 %, leaving the lower left to the glyph lines.
    local drawings = cc.Node:create()
    drawings:setScale(0.72)
    drawings:setPosition({x = 240 - 0.72 * 240, y = 410 - 0.72 * 320})
    layer:addChild(drawings)
    require("demo.drawing").add(drawings)
    require("demo.glyphs").add(layer)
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

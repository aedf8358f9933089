-- The demo's drawings: a scripted drawing (a colour-shaded square and its outline, turning)
-- and a draw node (a circle, a bar and a cross-hair), in the left half of the window.
local M = {}

function M.add(parent)
    -- Position and per-vertex colour: shader flags 1 + 2.
    local square = nuv.Cc3dDrawingSprite:create(nil, 3, nil, "demo square")
    square:setPosition({x = 240, y = 320})
    local corners = {{-120, -120}, {-120, 120}, {120, -120}, {120, 120}}
    local colours = {{1, 0.2, 0.2}, {0.2, 1, 0.2}, {0.2, 0.2, 1}, {1, 1, 0.2}}
    for i = 1, 4 do
        local c = colours[i]
        square:pushColor4F({r = c[1], g = c[2], b = c[3], a = 1})
    end
    square:gDrawQuad(corners[1][1], corners[1][2], 0, corners[2][1], corners[2][2], 0,
                     corners[3][1], corners[3][2], 0, corners[4][1], corners[4][2], 0)
    -- The outline: a closed loop around the square, three pixels wide, in white.
    square:pushCommandToken(4):pushInt(3)
    square:gSetFill(false)
    square:pushCommandToken(9):pushInt(4)
    for _, p in ipairs({{-130, -130}, {-130, 130}, {130, 130}, {130, -130}}) do
        square:pushVertex3F({x = p[1], y = p[2], z = 0})
        square:pushColor4F({r = 1, g = 1, b = 1, a = 1})
    end
    square:pushBool(true)
    square:runAction(cc.RepeatForever:create(cc.RotateBy:create(8, 360)))
    parent:addChild(square)

    local node = cc.DrawNode:create()
    node:drawSolidCircle({x = 240, y = 320}, 40, 0, 48, {r = 1, g = 1, b = 1, a = 0.9})
    node:drawCircle({x = 240, y = 320}, 200, 0, 96, false, {r = 0.6, g = 0.8, b = 1, a = 1})
    node:drawLine({x = 20, y = 320}, {x = 460, y = 320}, {r = 0.6, g = 0.8, b = 1, a = 1})
    node:drawLine({x = 240, y = 100}, {x = 240, y = 540}, {r = 0.6, g = 0.8, b = 1, a = 1})
    node:drawSolidRect({x = 40, y = 40}, {x = 440, y = 60}, {r = 0.9, g = 0.5, b = 0.1, a = 1})
    parent:addChild(node)
end

return M

-- The demo's live pictures in the right half of the window: the microphone's waveform and the
-- played melody's waveform (wave sprites over the sound system's rings, redrawn every frame),
-- panels of a draw node whose colour and opacity change in bulk, and a wire cube turning in 3D
-- lines. Without sound the waveforms stay empty; without a window nothing is drawn.
local M = {}

-- Wave sprite types.
local MIC_INPUT_WAVE, WAVE_OUT_WAVE = 0, 1

local LEFT, WIDTH = 500, 440           -- the graphs' x range
local MIC_Y, OUT_Y = 540, 360  -- the graphs' centre lines
-- Full-scale heights: the virtual microphone hears the melody at about half its level.
local MIC_HEIGHT, OUT_HEIGHT = 300, 150

local function colour(r, g, b, a) return {r = r, g = g, b = b, a = a or 1} end

-- Dark panels behind the graphs and the cube, and a frame line under each graph's centre.
local function addPanels(parent)
    local panels, lines = nuv.NUV_DrawNode:create(2), nuv.NUV_DrawNode:create(1)
    if not panels.drawSolidRect then return nil end  -- the engine's draw node has no drawing calls
    for _, y in ipairs({MIC_Y, OUT_Y}) do
        panels:drawSolidRect({x = LEFT - 10, y = y - 80}, {x = LEFT + WIDTH + 10, y = y + 80}, colour(0.10, 0.12, 0.18))
        lines:drawLine({x = LEFT, y = y}, {x = LEFT + WIDTH, y = y}, colour(0.35, 0.40, 0.50))
    end
    panels:drawSolidRect({x = LEFT - 10, y = 20}, {x = LEFT + WIDTH + 10, y = 260}, colour(0.10, 0.12, 0.18))
    parent:addChild(panels)
    parent:addChild(lines)
    return panels
end

local function addWave(parent, waveType, y, height, c)
    local wave = nuv.WaveSprite:create(waveType, WIDTH, y, height, c)
    if not wave then return nil end
    wave:setPosition({x = LEFT, y = 0})
    parent:addChild(wave)
    return wave
end

-- The eight corners of a cube of half size s turned by a about the y axis and b about x.
local function cubeCorners(s, a, b)
    local base = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}}
    local ca, sa, cb, sb = math.cos(a), math.sin(a), math.cos(b), math.sin(b)
    local corners = {}
    for i, p in ipairs(base) do
        local x, y, z = p[1] * s, p[2] * s, p[3] * s
        x, z = x * ca + z * sa, -x * sa + z * ca
        y, z = y * cb - z * sb, y * sb + z * cb
        corners[i] = {x = x, y = y, z = z}
    end
    return corners
end

function M.add(scene)
    local layer = cc.Node:create()
    layer:setName("wavesLayer")
    scene:addChild(layer)
    local panels = addPanels(layer)
    -- The microphone graph comes first: it moves the position that the played graph follows.
    addWave(layer, MIC_INPUT_WAVE, MIC_Y, MIC_HEIGHT, colour(0.3, 1, 0.4))
    addWave(layer, WAVE_OUT_WAVE, OUT_Y, OUT_HEIGHT, colour(1, 0.6, 0.2))

    local cube = nuv.DrawNode3D:create()
    cube:setPosition({x = LEFT + 120, y = 150})  -- the movie takes the panel's right part
    layer:addChild(cube)

    local director = cc.Director:getInstance()
    local t = 0
    director:getScheduler():scheduleScriptFunc(function(dt)
        t = t + dt
        cube:clear()
        cube:drawCube(cubeCorners(50, t * 0.9, 0.45 + 0.25 * math.sin(t * 0.5)), 8, colour(0.4, 0.8, 1))
        cube:drawCube(cubeCorners(25, -t * 1.4, 0.3), 8, colour(1, 0.85, 0.3))
        for i = -4, 4 do  -- a floor of lines under the cubes
            cube:drawLine({x = i * 25, y = -80, z = -100}, {x = i * 25, y = -80, z = 100}, colour(0.3, 0.35, 0.45))
            cube:drawLine({x = -100, y = -80, z = i * 25}, {x = 100, y = -80, z = i * 25}, colour(0.3, 0.35, 0.45))
        end
        if panels then
            -- The panels breathe: every vertex recoloured at once.
            local v = math.floor(30 + 14 * math.sin(t * 1.5))
            panels:setColor({r = v - 8, g = v - 4, b = v + 16, a = 255})
        end
    end, 0, false)
end

-- Adds the pictures to the running scene once there is one (from the second frame on).
function M.start()
    local director = cc.Director:getInstance()
    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        local scene = director:getRunningScene()
        if not scene then return end
        scheduler:unscheduleScriptEntry(entry)
        M.add(scene)
    end, 0, false)
end

return M

-- Lines of text made of glyph sprites from DejaVu Sans: TtfFont:makeSprite renders one glyph,
-- found by its glyph name, as a black sprite on a texture of its own.
local M = {}

M.FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

-- Glyph names of the characters the app writes (DejaVu names letters by themselves).
local NAMES = {["0"] = "zero", ["1"] = "one", ["2"] = "two", ["3"] = "three", ["4"] = "four", ["5"] = "five",
               ["6"] = "six", ["7"] = "seven", ["8"] = "eight", ["9"] = "nine", ["."] = "period",
               ["#"] = "numbersign", ["-"] = "hyphen"}

local font = nil       -- made on first use; kept by retain (see below)
local textures = {}    -- "name@size" -> texture, kept by retain

local function theFont()
    if font == nil then
        font = nuv.TtfFont:create(M.FONT) or false
        -- create gives an autoreleased object: without a retain it would be freed at the
        -- end of this frame and the next call on it would raise "invalid 'cobj'".
        if font then font:retain() else release_print("first-app: no font at " .. M.FONT) end
    end
    return font
end

-- A new sprite of one glyph; the glyph is rendered once per size and its texture kept.
local function glyphSprite(name, size)
    local key = name .. "@" .. size
    local texture = textures[key]
    if not texture then
        local f = theFont()
        local first = f and f:makeSprite(name, size)
        if not first then return nil end
        texture = first:getTexture()
        texture:retain()
        textures[key] = texture
        return first
    end
    return cc.Sprite:createWithTexture(texture)
end

-- A node holding the text as glyph sprites, set from (x, y) rightwards with their bottoms on y
-- (the glyph sprites carry no baseline, so the app writes capitals and digits only).
function M.line(parent, s, x, y, size, colour)
    local node = cc.Node:create()
    local pen = 0
    for c in s:gmatch(".") do
        if c == " " then
            pen = pen + size * 0.35
        else
            local sprite = glyphSprite(NAMES[c] or c, size)
            if sprite then
                sprite:setAnchorPoint({x = 0, y = 0})
                sprite:setColor(colour or {r = 255, g = 255, b = 255})
                sprite:setPosition(pen, 0)
                node:addChild(sprite)
                pen = pen + sprite:getContentSize().width + size * 0.08
            end
        end
    end
    node:setPosition(x, y)
    parent:addChild(node)
    return node
end

return M

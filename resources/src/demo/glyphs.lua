-- The demo's glyph lines: a line of music glyphs and a line of text, rendered from the system's
-- DejaVu Sans through the glyph fonts (one sprite per glyph, found by its glyph name).
local M = {}

M.FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
-- Crotchet, quaver, beamed quavers, beamed semiquavers, flat, natural, sharp.
M.MUSIC = {"uni2669", "musicalnote", "musicalnotedbl", "uni266C", "uni266D", "uni266E", "uni266F"}
M.TEXT = "nuvplayer"

local function log(text) release_print("glyphs: " .. text) end

-- Glyph names of the letters of a text (DejaVu names its Latin letters by themselves).
local function letterNames(text)
    local names = {}
    for c in text:gmatch(".") do names[#names + 1] = c end
    return names
end

-- One line of glyph sprites from x to the right along the baseline y; returns the node holding them.
local function glyphLine(font, names, size, x, y)
    local line = cc.Node:create()
    local pen = x
    for _, name in ipairs(names) do
        local sprite = font:makeSprite(name, size)
        if sprite then
            sprite:setColor({r = 255, g = 255, b = 255})  -- glyph sprites are black
            local w = sprite:getContentSize().width
            sprite:setPosition(pen + w / 2, y)
            line:addChild(sprite)
            pen = pen + w + size / 4
        end
    end
    return line
end

-- Adds both lines to the parent; without the font the demo goes on without them.
function M.add(parent)
    local font = nuv.TtfFont:create(M.FONT)
    if not font then
        log("no font at " .. M.FONT)
        return nil
    end
    local node = cc.Node:create()
    node:setName("demoGlyphs")
    node:addChild(glyphLine(font, M.MUSIC, 48, 40, 150))
    node:addChild(glyphLine(font, letterNames(M.TEXT), 36, 40, 70))
    parent:addChild(node)
    log(string.format("%d music glyphs and %d letters", #M.MUSIC, #M.TEXT))
    return node
end

return M

-- The demo's glyph lines: a line of music glyphs and a line of text, rendered from the system's
-- DejaVu Sans through the glyph fonts (one sprite per glyph, found by its glyph name). The text
-- stands on a baseline; the music signs are centred on their line.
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

-- A glyph sprite holds the glyph's bitmap and nothing else: the font gives no bearings, so where
-- the bitmap sits against the baseline is not known from the sprite. Latin lowercase letters sit
-- on the baseline, except those with descenders, which all reach the same depth below it; that
-- depth is the height "p" has over "n" (the same bowl or arch above, a descender below).
local DESCENDERS = {g = true, j = true, p = true, q = true, y = true}

local function descenderDepth(font, size)
    local p, n = font:makeSprite("p", size), font:makeSprite("n", size)
    if not p or not n then return 0 end
    return p:getContentSize().height - n:getContentSize().height
end

-- A line of glyph sprites from x to the right, each found by name; place(name, sprite) gives the
-- y of the sprite's bottom edge. The gap between bitmaps stands in for the side bearings.
local function glyphLine(font, names, size, x, place)
    local line = cc.Node:create()
    local pen = x
    for _, name in ipairs(names) do
        local sprite = font:makeSprite(name, size)
        if sprite then
            sprite:setColor({r = 255, g = 255, b = 255})  -- glyph sprites are black
            sprite:setAnchorPoint({x = 0, y = 0})
            sprite:setPosition(pen, place(name, sprite))
            line:addChild(sprite)
            pen = pen + sprite:getContentSize().width + size / 6
        end
    end
    return line
end

-- Text set on the baseline y: letters with descenders go below it, the others stand on it.
local function textLine(font, text, size, x, y)
    local depth = descenderDepth(font, size)
    return glyphLine(font, letterNames(text), size, x, function(name)
        return DESCENDERS[name] and y - depth or y
    end)
end

-- Symbols centred on the line y, the way a row of signs is read.
local function symbolLine(font, names, size, x, y)
    return glyphLine(font, names, size, x, function(_, sprite)
        return y - sprite:getContentSize().height / 2
    end)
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
    node:addChild(symbolLine(font, M.MUSIC, 48, 40, 150))
    node:addChild(textLine(font, M.TEXT, 36, 40, 60))
    parent:addChild(node)
    log(string.format("%d music glyphs and %d letters", #M.MUSIC, #M.TEXT))
    return node
end

return M

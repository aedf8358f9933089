-- Draws N 32 x 32 textured sprites per frame (one shared texture, fixed positions), like the
-- engine's sprite benchmark, and prints the frame times: love bench/drawing/love N FRAMES.
local n, frames, warmup = 1000, 60, 10

local function median(t)
    local s = {}
    for i, v in ipairs(t) do s[i] = v end
    table.sort(s)
    local k = #s
    if k % 2 == 1 then return s[(k + 1) / 2] end
    return 0.5 * (s[k / 2] + s[k / 2 + 1])
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    n = tonumber(args[1]) or n
    frames = tonumber(args[2]) or frames
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y) return x / 31, y / 31, 0.5, 1 end)
    local image = love.graphics.newImage(data)
    local xs, ys = {}, {}
    local seed = 12345
    local function rand(m)  -- the same sequence as the engine's benchmark
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed % m
    end
    for i = 1, n do
        xs[i] = rand(800 - 32)
        ys[i] = rand(600 - 32)
    end
    local wall, cpu, calls = {}, {}, 0
    local t0, c0
    local count = 0
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 0 end
        end
        local t, c = love.timer.getTime(), os.clock()
        if t0 and count > warmup then
            wall[#wall + 1] = t - t0
            cpu[#cpu + 1] = c - c0
        end
        t0, c0 = t, c
        count = count + 1
        if count > warmup + frames then
            io.write(string.format("love frame_ms_min=%.4f frame_ms_median=%.4f cpu_ms_min=%.4f cpu_ms_median=%.4f draw_calls=%d\n",
                                   math.min(unpack(wall)) * 1000, median(wall) * 1000, math.min(unpack(cpu)) * 1000,
                                   median(cpu) * 1000, calls))
            io.flush()
            return 0
        end
        love.graphics.origin()
        love.graphics.clear(0, 0, 0, 1)
        for i = 1, n do love.graphics.draw(image, xs[i], ys[i]) end
        calls = love.graphics.getStats().drawcalls
        love.graphics.present()
    end
end

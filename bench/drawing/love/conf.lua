-- The reference drawer of the sprite benchmark: a window of the benchmark's size, no vsync.
function love.conf(t)
    t.window.title = "sprites"
    t.window.width = 800
    t.window.height = 600
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end

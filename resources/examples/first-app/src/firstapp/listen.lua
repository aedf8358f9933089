-- What the app shows of the microphone: its waveform (a wave sprite over the capture ring), its
-- level as a bar, and the note the detector hears; the level and each new note also go to the log.
local text = require "firstapp.text"

local M = {}

local NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}

-- "C4" for MIDI note 60.
function M.noteName(midi)
    return NAMES[midi % 12 + 1] .. tostring(math.floor(midi / 12) - 1)
end

-- The sound facade: the one that runs (it outlives a relaunch of the scripts), else a new one
-- started with note detection and its processing thread. Nil when no sound device opens.
function M.startSound()
    local sound = nuv.SoundObject:getInstance()
    if sound then return sound end
    sound = nuv.SoundObject:new()
    if not sound:startSound(nuv.eWithPitchOnly) then
        release_print("first-app: no sound device opened")
        return nil
    end
    sound:setDevicesState(nuv.eDeviceActive)
    sound:startSoundProcessingThread()
    return sound
end

-- The fixed parts of the screen and the parts that change; returns those as a table.
function M.buildScreen(scene, sound, width)
    local screen = {}
    local panels = cc.DrawNode:create()
    panels:drawSolidRect({x = 10, y = 190}, {x = width - 10, y = 430}, {r = 0.10, g = 0.12, b = 0.18, a = 1})
    panels:drawLine({x = 20, y = 310}, {x = width - 20, y = 310}, {r = 0.35, g = 0.40, b = 0.50, a = 1})
    panels:drawRect({x = 150, y = 110}, {x = width - 20, y = 150}, {r = 0.6, g = 0.6, b = 0.6, a = 1})
    scene:addChild(panels)
    text.line(scene, "LEVEL", 20, 115, 30)
    text.line(scene, "NOTE", 20, 30, 30)

    -- The microphone's waveform: width - 40 points around y = 310, 220 pixels at full scale.
    -- Type 0 is the microphone input (nuv has no constant for it).
    local wave = nuv.WaveSprite:create(0, width - 40, 310, 220, {r = 0.3, g = 1, b = 0.4, a = 1})
    wave:setPosition({x = 20, y = 0})
    scene:addChild(wave)

    screen.bar = cc.DrawNode:create()  -- redrawn every frame
    scene:addChild(screen.bar)
    screen.barLeft, screen.barRight = 152, width - 22
    screen.scene = scene
    return screen
end

-- The level of the last 1024 captured frames (1 is a full-scale sine), 0 before there are any.
function M.level(sound)
    local now = sound:iiGetFrameTime()
    if now < 2048 then return 0 end
    return math.max(0, sound:computeMicInputRmsVolume(now - 1056, 1024))
end

-- Runs fn(sound) once, from the first frame on which the input clock runs: schedules are
-- given in that clock.
function M.whenInputRuns(sound, fn)
    local scheduler = cc.Director:getInstance():getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        if sound:iiGetFrameTime() < sound:getFrameRate() * 0.1 then return end
        scheduler:unscheduleScriptEntry(entry)
        fn(sound)
    end, 0, false)
end

-- Every frame: the level bar, the notes waiting in the detector's queue; the level goes to the
-- log four times a second.
function M.follow(sound, screen)
    local scheduler = cc.Director:getInstance():getScheduler()
    local shown, candidate, held, sinceLog, noteLabel = nil, nil, 0, 0, nil
    local function show(note)
        if noteLabel then noteLabel:removeFromParent() end
        noteLabel = note and text.line(screen.scene, M.noteName(note), 150, 30, 60, {r = 255, g = 220, b = 90})
        shown = note
    end
    scheduler:scheduleScriptFunc(function(dt)
        local level = M.level(sound)
        screen.bar:clear()
        local right = screen.barLeft + (screen.barRight - screen.barLeft) * math.min(1, level * 2)
        if right > screen.barLeft + 1 then
            screen.bar:drawSolidRect({x = screen.barLeft, y = 112}, {x = right, y = 148},
                {r = 1, g = 0.55, b = 0.1, a = 1})
        end
        if level < 0.02 and shown then show(nil) end  -- the note stays up until the sound stops
        sinceLog = sinceLog + dt
        if sinceLog >= 0.25 then
            sinceLog = 0
            release_print(string.format("first-app: level %.3f", level))
        end

        -- Note records: a pitch start or change names a MIDI note; one that holds for two
        -- records in a row is shown and logged (a record across two notes is neither). A pitch
        -- end comes between notes too, so the note shown goes only when the level drops.
        local rec = sound:getNextNoteBuffRec()
        while rec.iType ~= 0 do
            if rec.iType == nuv.ePitchStart or rec.iType == nuv.ePitchChange then
                held = rec.iMnote == candidate and held + 1 or 1
                candidate = rec.iMnote
                if held >= 2 and rec.iMnote ~= shown then
                    show(rec.iMnote)
                    release_print(string.format("first-app: heard note %d (%s), level %.2f", rec.iMnote,
                        M.noteName(rec.iMnote), rec.ffVol))
                end
            elseif rec.iType == nuv.ePitchEnd then
                candidate, held = nil, 0
            end
            rec = sound:getNextNoteBuffRec()
        end
    end, 0, false)
end

return M

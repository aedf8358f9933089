-- The demo's sound part: starts sound on whatever back end there is, plays a short melody through
-- the mixer and logs the notes the detector hears. When no sound device opens (or its input never
-- runs) it says so and the demo goes on without sound.
local M = {}

-- MIDI notes of the melody (0 is a rest), each NOTE_SECONDS long.
M.melody = {60, 62, 64, 65, 67, 0, 72}
local NOTE_SECONDS = 0.15

local function log(text) release_print("sound: " .. text) end

-- Runs fn protected: a failure of the sound part is logged, never a script error of the demo.
local function guarded(fn, ...)
    local ok, err = pcall(fn, ...)
    if not ok then log("stopped: " .. tostring(err)) end
    return ok, err
end

local function startSound()
    -- The facade outlives a relaunch of the scripts: use the one that runs.
    local sound = nuv.SoundObject:getInstance()
    if sound then return sound end
    sound = nuv.SoundObject:new()
    if not sound:startSound(nuv.eWithPitchOnly) then
        log("no sound device opened; the demo goes on without sound")
        return nil
    end
    sound:setDevicesState(nuv.eDeviceActive)
    sound:startSoundProcessingThread()
    return sound
end

function M.start()
    guarded(function()
        local sound = startSound()
        if not sound then return end
        local rate = sound:getFrameRate()
        local sine = nuv.SineSignal:create(sound:getSignalMixer())
        if not sine then
            log("no tone generator; the demo goes on without sound")
            return
        end
        local frames = math.floor(rate * NOTE_SECONDS)
        for _, note in ipairs(M.melody) do sine:appendMidiNote(note, frames, 100) end
        sine:startUseOfMidiNotes()
        sound:addSignal(sine)

        local scheduler = cc.Director:getInstance():getScheduler()
        -- A note is logged once it held for two passes (a pass across two notes is neither).
        local entry, waited, playing, lastNote, candidate, held = nil, 0, false, nil, nil, 0
        local function stop() scheduler:unscheduleScriptEntry(entry) end
        entry = scheduler:scheduleScriptFunc(function(dt)
            local ok = guarded(function()
                if not playing then
                    -- The melody starts once the input runs: its clock is the schedule's.
                    waited = waited + dt
                    if sound:iiGetFrameTime() < rate * 0.1 then
                        if waited > 2 then
                            log("the sound input does not run; no melody")
                            stop()
                        end
                        return
                    end
                    sine:schedule(0, 0)  -- at the earliest safe time, the notes again and again
                    playing = true
                    log("playing the melody " .. table.concat(M.melody, " ") .. " on " .. rate .. " Hz")
                    return
                end
                local rec = sound:getNextNoteBuffRec()
                while rec.iType ~= 0 do
                    if rec.iType == nuv.ePitchStart or rec.iType == nuv.ePitchChange then
                        held = rec.iMnote == candidate and held + 1 or 1
                        candidate = rec.iMnote
                        if held >= 2 and rec.iMnote ~= lastNote then
                            lastNote = rec.iMnote
                            log(string.format("heard MIDI note %d (%+.2f), level %.2f", rec.iMnote, rec.ffPos,
                                rec.ffVol))
                        end
                    elseif rec.iType == nuv.ePitchEnd then
                        lastNote, candidate, held = nil, nil, 0
                    end
                    rec = sound:getNextNoteBuffRec()
                end
            end)
            if not ok then stop() end
        end, 0.05, false)
    end)
end

return M

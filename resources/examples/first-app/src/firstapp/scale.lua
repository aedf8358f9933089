-- Plays a C major scale through the mixer: one tone generator holding the eight notes, scheduled
-- to start half a second from now and to play the whole scale twice with a pause between.
local M = {}

M.NOTES = {60, 62, 64, 65, 67, 69, 71, 72}  -- MIDI notes: C4 D4 E4 F4 G4 A4 B4 C5
M.NOTE_SECONDS = 0.4
M.PAUSE_SECONDS = 0.8

function M.play(sound)
    local rate = sound:getFrameRate()
    local tone = nuv.SineSignal:create(sound:getSignalMixer())
    local noteFrames = math.floor(rate * M.NOTE_SECONDS)
    for _, note in ipairs(M.NOTES) do
        tone:appendMidiNote(note, noteFrames, 100)  -- note, frames, velocity (volume 100/127)
    end
    tone:startUseOfMidiNotes()
    sound:addSignal(tone)

    -- schedule(start, loops, sourceStartFrame, framesToPlay, gapFrames, maxFrames), in frames
    -- of the capture clock:
    --   start             half a second after the earliest time the output can still reach
    --   loops             2: the scale twice
    --   sourceStartFrame  0: from the first note
    --   framesToPlay      0: the whole note sequence in each loop
    --   gapFrames         the pause after each loop
    --   maxFrames         0: no limit beyond loops x (framesToPlay + gapFrames)
    local start = sound:getEarliestSafeFrameTimeForSoundOutput() + math.floor(rate * 0.5)
    local onTime = tone:schedule(start, 2, 0, 0, math.floor(rate * M.PAUSE_SECONDS), 0)
    release_print(string.format("first-app: scale %s scheduled at frame %d (%s)", table.concat(M.NOTES, " "),
        start, onTime and "on time" or "late"))
    return tone
end

return M

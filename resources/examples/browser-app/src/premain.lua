-- The browser app: a window that answers the sample page (resources/browser/linktest.html) and
-- any page that talks the same way. Each message from a page is answered to the window it came
-- from:
--   "note <MIDI note>"   plays the note and answers with the note it hears ("heard note 69")
--   "upload reply: ..."  the page uploaded a file: copies it to upload.wav and, when it is a WAV
--                        file, plays it and answers with the note it hears in it
--   "page got: ..."      the page's report of an answer: logged, not answered
--   anything else        answered with "echo: " and the text
-- The window shows a square for each message: blue until it is answered, then green.
-- With NUV_DEMO_SECONDS set in the environment it closes itself after that many seconds.

local WIDTH, HEIGHT = 640, 360

-- A script error is logged and stored with what this returns: the message and where it came from.
function __G__TRACKBACK__(message)
    return debug.traceback(tostring(message), 2)
end

-- The window: a relaunch may have kept the last run's view, so a new one is made only when there is none.
local director = cc.Director:getInstance()
local view = director:getOpenGLView()
if not view then
    view = cc.GLViewImpl:createWithRect("browser app", {x = 0, y = 0, width = WIDTH, height = HEIGHT})
    if not view then
        release_print("browser-app: no window could be opened")
        return
    end
    director:setOpenGLView(view)
end
view:setDesignResolutionSize(WIDTH, HEIGHT, cc.ResolutionPolicy.SHOW_ALL)
local scene = cc.Scene:create()
director:runWithScene(scene)

-- A square per message, in rows from the top left.
local squares = cc.DrawNode:create()
scene:addChild(squares)
local messages = 0
local function square(n, answered)
    local x, y = 20 + (n - 1) % 20 * 30, HEIGHT - 40 - math.floor((n - 1) / 20) * 30
    local colour = answered and {r = 0.2, g = 0.8, b = 0.3, a = 1} or {r = 0.2, g = 0.4, b = 1, a = 1}
    squares:drawSolidRect({x = x, y = y}, {x = x + 24, y = y + 24}, colour)
end

-- The sound facade with note detection: the one that runs (it outlives a relaunch of the
-- scripts), else a new one. Without a sound device the app still answers, but plays nothing.
local sound = nuv.SoundObject:getInstance()
if not sound then
    sound = nuv.SoundObject:new()
    if sound:startSound(nuv.eWithPitchOnly) then
        sound:setDevicesState(nuv.eDeviceActive)
        sound:startSoundProcessingThread()
    else
        release_print("browser-app: no sound device opened")
        sound = nil
    end
end

local browser = nuv.BrowserComms:getInstance()

-- Answers a page window and marks the message answered.
local function answer(window, n, text)
    browser:writeMessageForBrowserWindow(window, text)
    square(n, true)
    release_print("browser-app: answered " .. window .. ": " .. text)
end

-- What the app listens for: the window and message to answer, when the sound starts, the note
-- the records name and how many in a row named it. One sound at a time.
local listening = nil
local playing = {}  -- signals in the mix and the frame after which they go
local lastEnd = 0   -- the frame the last sound ends at

-- Plays `signal` from half a second from now, or a fifth of a second after the last sound has
-- ended, and listens for the note it makes.
local function playAndListen(signal, frames, window, n, what)
    local rate = sound:getFrameRate()
    local start = math.max(sound:getEarliestSafeFrameTimeForSoundOutput() + math.floor(rate * 0.5),
        lastEnd + math.floor(rate * 0.2))
    signal:schedule(start, 1, 0, 0, 0, 0)
    sound:addSignal(signal)
    lastEnd = start + frames
    table.insert(playing, {signal = signal, ends = start + frames + rate})
    listening = {window = window, n = n, what = what, start = start, giveUp = start + frames + rate,
                 note = nil, held = 0}
end

-- The note records since the last frame. The records of a sound keep coming for a while after
-- a new one was asked for (the last sound may still play, and a record comes a few hundredths
-- of a second after the sound it hears): only those from the new sound's start on count.
local function listen()
    local rec = sound:getNextNoteBuffRec()
    while rec.iType ~= 0 do
        if listening and rec.frameTime >= listening.start then
            if rec.iType == nuv.ePitchStart or rec.iType == nuv.ePitchChange then
                listening.held = rec.iMnote == listening.note and listening.held + 1 or 1
                listening.note = rec.iMnote
                if listening.held >= 2 then
                    answer(listening.window, listening.n, "heard note " .. rec.iMnote .. listening.what)
                    listening = nil
                end
            elseif rec.iType == nuv.ePitchEnd then
                listening.note, listening.held = nil, 0
            end
        end
        rec = sound:getNextNoteBuffRec()
    end
    if listening and sound:iiGetFrameTime() > listening.giveUp then
        answer(listening.window, listening.n, "heard no note" .. listening.what)
        listening = nil
    end
    for i = #playing, 1, -1 do
        if sound:iiGetFrameTime() > playing[i].ends then
            sound:deleteSignal(playing[i].signal)
            table.remove(playing, i)
        end
    end
end

-- The transfer file: each upload replaces it, a refused or empty one leaves it as it was.
local writable = cc.FileUtils:getInstance():getWritablePath()
local TRANSFER = writable .. "belvanto/temp/transferFile.tmp"

-- Copies the latest upload to `name` in the writable path (the sound factories go by the
-- ".wav" ending); the copy's path and bytes, or nil when there is no upload.
local function copyUpload(name)
    local from = io.open(TRANSFER, "rb")
    if not from then return nil end
    local bytes = from:read("*a")
    from:close()
    local path = writable .. name
    local to = assert(io.open(path, "wb"))
    to:write(bytes)
    to:close()
    return path, bytes
end

-- A message about an upload: the page sends the link's reply after it (the link does not tell
-- the scripts); its "error" is empty when the file was stored.
local function uploaded(window, n, reply)
    if not reply:find('"error":""', 1, true) then
        answer(window, n, "the upload was not stored")
        return
    end
    local path, bytes = copyUpload("upload.wav")
    if not path then
        answer(window, n, "there is no upload")
    elseif bytes:sub(1, 4) ~= "RIFF" or bytes:sub(9, 12) ~= "WAVE" or not sound then
        answer(window, n, "stored " .. #bytes .. " bytes, not a WAV file to play")
    else
        local signal = nuv.SamplesBufferSignal:createFromFile(sound:getSignalMixer(), path)
        if not signal then
            answer(window, n, "upload.wav could not be read")
            return
        end
        playAndListen(signal, signal:getLoopFramesToPlay(), window, n, " in the upload")
    end
end

-- Every frame: the sound's note records, then each message the pages sent since the last frame.
local scheduler = director:getScheduler()
scheduler:scheduleScriptFunc(function()
    if sound then listen() end
    local m = browser:readMessageFromBrowserAndDelete()
    while m ~= "" do
        local window = browser:getLastGotMessageFromBrowserWindowId()
        release_print("browser-app: message from " .. window .. ": " .. m)
        if m:sub(1, 10) ~= "page got: " then
            messages = messages + 1
            square(messages, false)
            local note = tonumber(m:match("^note (%d+)$"))
            if m:sub(1, 14) == "upload reply: " then
                uploaded(window, messages, m:sub(15))
            elseif note and sound and not listening then
                local frames = math.floor(sound:getFrameRate() * 0.8)
                local tone = nuv.SineSignal:create(sound:getSignalMixer())
                tone:appendMidiNote(note, frames, 100)  -- note, frames, velocity (volume 100/127)
                tone:startUseOfMidiNotes()
                playAndListen(tone, frames, window, messages, "")
            elseif note then
                answer(window, messages, sound and "busy: a note is playing" or "no sound device")
            else
                answer(window, messages, "echo: " .. m)
            end
        end
        m = browser:readMessageFromBrowserAndDelete()
    end
end, 0, false)
release_print("browser-app: answering pages")

-- Closes the app after NUV_DEMO_SECONDS (for a quick try and for the tests).
local seconds = tonumber(os.getenv("NUV_DEMO_SECONDS") or "")
if seconds and seconds > 0 then
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        release_print("browser-app: finished after " .. seconds .. " s")
        director:endToLua()
    end, seconds, false)
end

-- The Lua API of module nuv, written down from the API tables (not from the binding code).
-- Each issue that binds a group adds its rows here; the checks derive every case from them.

-- The bound classes in their order of registration: class table, Lua type, base Lua type.
-- A base that is not a registered Lua type ("MyBaseObject") gives the class no parent.
C{"NUV_Sprite", "cc.NUV_Sprite", "cc.Sprite"}
C{"WebViewLayer", "WebViewLayer", "cc.Layer"}
C{"MusicFont", "cc.MusicFont", "cc.Texture2D"}
C{"TtfFont", "cc.TtfFont", "cc.Texture2D"}
C{"ColoredSprite", "ColoredSprite", "cc.Sprite"}
C{"ApproachingBall", "ApproachingBall", "cc.Grid3DAction"}
C{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "cc.Sprite"}
C{"SignalBase", "SignalBase", ""}
C{"SineSignal", "SineSignal", "SignalBase"}
C{"WaveSprite", "WaveSprite", "cc.DrawNode"}
C{"PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "cc.PageTurn3D"}
C{"WaveIo", "WaveIo", "MyBaseObject"}
C{"SamplesBufferSignal", "SamplesBufferSignal", "SignalBase"}
C{"MovieSprite", "MovieSprite", "cc.NUV_Sprite"}
C{"SoundObject", "SoundObject", "MyBaseObject", redeclared=true}  -- declared again by the manual step, base ""
C{"NUV_FileUtils", "NUV_FileUtils", "cc.FileUtils"}
C{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "SignalBase"}
C{"FileSignal", "FileSignal", "CircularSamplesBufferSignal"}
C{"SignalMixer", "SignalMixer", ""}
C{"BrowserComms", "BrowserComms", ""}
C{"DrawNode3D", "cc.DrawNode3D", "cc.Node"}
C{"NUV_DrawNode", "NUV_DrawNode", "cc.DrawNode"}
C{"DeviceIdentity", "DeviceIdentity", "MyBaseObject"}
C{"RecordedEchoCanceller", "RecordedEchoCanceller", ""}
C{"CcGlobal", "CcGlobal", ""}
C{"base128", "base128", ""}
C{"CcHttpObject", "CcHttpObject", "cc.Ref"}

-- Constants of nuv, with their values.
K{"INT16_MAX", 32767}
K{"INT32_MAX", 2147483647}
K{"INT64_MIN", -2^63}
K{"INT64_MAX", 2^63}
K{"UINT64_MAX", 2^64}
K{"DOUBLE_MAX", 2^53}
K{"MAX_INT_IN_DOUBLE", 2^53}
K{"NEVER_FRAME_TIME", 2^52}
K{"eMicrophone", 0} K{"eSignalWave", 1} K{"eNoOfWaveInputTypes", 2}
K{"eMultipleOfMinVolume", 0} K{"eFunctionOfMinAndMaxVolume", 1} K{"eManual", 2}
K{"eNumSilenceThresholdDeterminationMethods", 3}
K{"eBasic", 0} K{"eWithEchoCancelOnly", 1} K{"eWithPitchOnly", 2} K{"eWithEchoCancelAndPitch", 3}
K{"eNoOfWaveInDeviceModes", 4}
K{"eDeviceInactive", 0} K{"eDeviceGatheringNativeHardwareBufferTimingData", 1} K{"eDeviceActive", 2}
K{"eInvalidRecord", 0} K{"eSilenceStart", 1} K{"eSilenceEnd", 2} K{"ePitchStart", 3} K{"ePitchChange", 4}
K{"ePitchEnd", 5} K{"eVolume", 6} K{"eNoteRecTypes", 7}
K{"eLeftChannelOnly", 1} K{"eRightChannelOnly", 2} K{"eBothChannels", 3}
K{"eEllipseOpacityMask", 0}

-- Receivers for live calls of instance methods, by class.
RECV("NUV_FileUtils", function() return nuv.NUV_FileUtils:getInstance() end)
RECV("base128", function() return nuv.base128:new() end)

-- Methods. [1] class, [2] Lua type, [3] method, then:
--   st=true        static (called on the class table); new=true: the constructor
--   a={...}        argument kinds of the one accepted count
--   forms={{..}}   argument lists of the accepted counts (default arguments, several forms)
--   over=true      the forms are overloads: a failed conversion ends in the count error
--   named=n        the count the count error names (default #a)
--   never="conv"   every accepted count raises the conversion error
--   r=kind         result: "b" "n" "s" "s?" (string or nil) "self" "top" (the last value
--                  passed) "Rect" "Size" "C4F" "o:<LuaType>" "o?:<LuaType>" (or nil)
--   live=true      the call is safe without a window, GL, sound or network; args={...}
--                  replaces the good arguments of that call; value=v the expected result
-- Kinds: i int, I int64, d double, f float, b bool, s string, u unsigned, w uint16,
--   V2 V3 C4F tables, "o:<LuaType>" object (nil passes), x no Lua form.

-- CcGlobal: window, input and application state.
M{"CcGlobal", "CcGlobal", "closeWindow", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "minimizeWindow", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "restoreWindow", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "hasFocus", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "setWindowToForeground", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "switchToWindow", st=true, a={"i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "moveWindow", st=true, a={"i", "i", "i", "i", "i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "setWindowPos", st=true, a={"i", "i", "i", "i", "i"}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "getWindowRect", st=true, a={"i"}, r="Rect", live=true}
M{"CcGlobal", "CcGlobal", "getForegroundWindow", st=true, a={}, r="n"}
M{"CcGlobal", "CcGlobal", "setWindowTitle", st=true, a={"o:cc.GLViewImpl", "s"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "getScreenResolution", st=true, a={}, r="Size"}
M{"CcGlobal", "CcGlobal", "yControlPressed", st=true, a={}, r="b"}
M{"CcGlobal", "CcGlobal", "yShiftPressed", st=true, a={}, r="b"}
M{"CcGlobal", "CcGlobal", "getInForeground", st=true, a={}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "getAndResetGroundChanged", st=true, a={}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "applicationDidEnterBackground", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "applicationWillEnterForeground", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "isAnotherInstanceRunning", st=true, a={}, r="b", live=true}
M{"CcGlobal", "CcGlobal", "relaunch", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "cleanUpForRelaunch", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "getAndResetScriptError", st=true, a={}, r="s"}
M{"CcGlobal", "CcGlobal", "chooseFileFromDisk", st=true, a={"s"}, r="s"}
M{"CcGlobal", "CcGlobal", "getKnownFolderPath", st=true, a={"s"}, r="s", live=true, args={"Downloads"}}
M{"CcGlobal", "CcGlobal", "getPlatformName", st=true, a={}, r="s", live=true}
M{"CcGlobal", "CcGlobal", "getMsTime", st=true, a={}, r="n", live=true}
M{"CcGlobal", "CcGlobal", "getFfmpegVideoSecondsDuration", st=true, a={"s"}, r="n", live=true, args={"missing.mp4"}}
M{"CcGlobal", "CcGlobal", "getFfmpegVideoSize", st=true, a={"s"}, r="Size", live=true, args={"missing.mp4"}}
M{"CcGlobal", "CcGlobal", "setId", st=true, a={"i"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "setYliOmena", st=true, a={"b"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "initMyHttpClient", st=true, a={}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "getCversionNo", st=true, a={}, r="n", live=true, value=2}
M{"CcGlobal", "CcGlobal", "isRelease", st=true, a={}, r="b", live=true, value=true}
M{"CcGlobal", "CcGlobal", "isSimulator", st=true, a={}, r="b", live=true, value=false}
-- CcGlobal: posted messages.
M{"CcGlobal", "CcGlobal", "postMessage", st=true, a={"i", "I"}, r="b", live=true, args={27, 2^40 + 1}}
M{"CcGlobal", "CcGlobal", "handlePostedMessages", st=true, a={}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "handlePostedMessage", st=true, a={"x"}, never="conv"}
-- CcGlobal: clear colour, model view, rendering and capture.
M{"CcGlobal", "CcGlobal", "init", st=true, a={}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "initModelView", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "setLightPosition", st=true, a={"d", "d", "d"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "clearColor", st=true, a={"f", "f", "f", "f"}, r="self"}
M{"CcGlobal", "CcGlobal", "getClearColor", st=true, a={}, r="C4F"}
M{"CcGlobal", "CcGlobal", "forceImmediateRender", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "swapBuffers", st=true, a={}, r="self"}
M{"CcGlobal", "CcGlobal", "getScreenAsSprite", st=true, a={}, r="o?:cc.Sprite"}
M{"CcGlobal", "CcGlobal", "pushColor4F", st=true, a={"C4F"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "pushFloat", st=true, a={"f"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "pushNormal3F", st=true, a={"V3"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "pushUint16_t", st=true, a={"w"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "pushVertex2F", st=true, a={"V2"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "pushVertex3F", st=true, a={"V3"}, r="self", live=true}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfColor4F", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfFloat", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfNormal3F", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfUint16_t", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfVertex2F", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBufferOfVertex3F", st=true, a={"u", "u"}, r="n"}
M{"CcGlobal", "CcGlobal", "initGlCoreBuffer", st=true, forms={{"u", "i", "x", "u"}, {"u", "i", "x", "u", "x"}}, named=4, never="conv"}
M{"CcGlobal", "CcGlobal", "reset", st=true, a={}, r="self"}

-- DeviceIdentity: all static, plus new.
M{"DeviceIdentity", "DeviceIdentity", "new", new=true, a={}, r="o:DeviceIdentity", live=true}
M{"DeviceIdentity", "DeviceIdentity", "getComputerName", st=true, a={}, r="s", live=true}
M{"DeviceIdentity", "DeviceIdentity", "getDeviceDescription", st=true, a={}, r="s", live=true}
M{"DeviceIdentity", "DeviceIdentity", "getMACaddress", st=true, a={}, r="s", live=true}
M{"DeviceIdentity", "DeviceIdentity", "getDeviceMACaddress", st=true, a={}, r="s", live=true}

-- NUV_FileUtils: one static, ten instance methods.
M{"NUV_FileUtils", "NUV_FileUtils", "getInstance", st=true, a={}, r="o:NUV_FileUtils", live=true}
M{"NUV_FileUtils", "NUV_FileUtils", "getDataPath", a={}, r="s", live=true}
M{"NUV_FileUtils", "NUV_FileUtils", "getResourcePath", a={}, r="s", live=true}
M{"NUV_FileUtils", "NUV_FileUtils", "computeDataPathAllowingAbsolute", a={"s"}, r="s", live=true, args={"sub/file.txt"}}
M{"NUV_FileUtils", "NUV_FileUtils", "copyResourceFileToDataFile", a={"s"}, r="b", live=true, args={"no-such-file.txt"}}
M{"NUV_FileUtils", "NUV_FileUtils", "dataFileExistsAtThisSubpath", a={"s"}, r="b", live=true, args={"no-such-file.txt"}}
M{"NUV_FileUtils", "NUV_FileUtils", "resourceFileExistsAtThisSubpath", a={"s"}, r="b", live=true, args={"no-such-file.txt"}}
M{"NUV_FileUtils", "NUV_FileUtils", "yFileExistsAtThisPrecisePath", a={"s"}, r="b", live=true, args={"/no/such/file"}}
M{"NUV_FileUtils", "NUV_FileUtils", "psGetResourcePath", a={}, r="self", live=true}
M{"NUV_FileUtils", "NUV_FileUtils", "convertSubpathToDataFolderForm", a={"x"}, never="conv"}
M{"NUV_FileUtils", "NUV_FileUtils", "sDirFromFilePath", a={"x"}, never="conv"}

-- base128: three instance methods, plus new.
M{"base128", "base128", "new", new=true, a={}, r="o:base128", live=true}
M{"base128", "base128", "setFilePath", a={"s"}, r="self", live=true, args={"key"}}
M{"base128", "base128", "encode", forms={{"s"}, {"x", "u"}}, over=true, named=2, r="s", live=true, args={"text"}}
M{"base128", "base128", "decode", a={"s"}, r="top", live=true, args={"text"}}

-- SoundObject: the hand-written note reader (the count is not checked).
M{"SoundObject", "SoundObject", "getNextNoteBuffRec", nocount=true, r="notetable"}

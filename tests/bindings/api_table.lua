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
RECV("Cc3dDrawingSprite", function() return nuv.Cc3dDrawingSprite:create() end)

-- Methods. [1] class, [2] Lua type, [3] method, then:
--   st=true        static (called on the class table); new=true: the constructor
--   a={...}        argument kinds of the one accepted count
--   forms={{..}}   argument lists of the accepted counts (default arguments, several forms)
--   over=true      the forms are overloads: a failed conversion ends in the count error
--   named=n        the count the count error names (default #a)
--   never="conv"   every accepted count raises the conversion error
--   r=kind         result: "b" "n" "s" "s?" (string or nil) "self" "top" (the last value
--                  passed) "Rect" "Size" "C4F" "V2" "V3" "o:<LuaType>" "o?:<LuaType>" (or nil)
--   live=true      the call is safe without a window, GL, sound or network; args={...}
--                  replaces the good arguments of that call; value=v the expected result
-- Kinds: i int, I int64, d double, f float, b bool, s string, u unsigned, w uint16,
--   V2 V3 C4F C4B BF (BlendFunc) Sz (Size) tables, M4 (a table of 16 numbers), vi a table of
--   integers (a list), "o:<LuaType>" object (nil passes), x no Lua form.
--   never="count"  every count raises the count error (named=n), nothing converts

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

-- BrowserComms: one static, twelve instance methods, plus new (a broker apart from the
-- process-wide one, so live calls leave that one alone).
RECV("BrowserComms", function() return nuv.BrowserComms:new() end)
M{"BrowserComms", "BrowserComms", "new", new=true, a={}, r="o:BrowserComms", live=true}
M{"BrowserComms", "BrowserComms", "getInstance", st=true, a={}, r="o:BrowserComms", live=true}
M{"BrowserComms", "BrowserComms", "readMessageFromBrowserAndDelete", a={}, r="s", live=true, value=""}
M{"BrowserComms", "BrowserComms", "getLastGotMessageFromBrowserWindowId", a={}, r="s", live=true}
M{"BrowserComms", "BrowserComms", "writeMessageForBrowserWindow", a={"s", "s"}, r="self", live=true, args={"w", "text"}}
M{"BrowserComms", "BrowserComms", "writeFileBase64IntoMessageForBrowser", a={"s", "s"}, r="b", live=true, args={"w", "no-such-file"}, value=false}
M{"BrowserComms", "BrowserComms", "readMessageForBrowserAndDelete", a={"s"}, r="s", live=true, args={"w"}}
M{"BrowserComms", "BrowserComms", "handleIncomingRequest", a={"s"}, r="s", live=true, args={"k1=w&k2=tab&k3=0&command=none"}, value='{"messageFromApp":"idle"}'}
M{"BrowserComms", "BrowserComms", "getBrowserStringAndEmptyIt", a={}, r="s", live=true}
M{"BrowserComms", "BrowserComms", "setBrowserString", a={"s"}, r="self", live=true, args={"main.lua"}}
M{"BrowserComms", "BrowserComms", "setScriptTypeFromBrowserString", a={}, r="b", live=true}
M{"BrowserComms", "BrowserComms", "getBrowserWindowHandle", a={}, r="n", live=true}
M{"BrowserComms", "BrowserComms", "setBrowserWindowHandle", a={"i"}, r="self", live=true}
M{"BrowserComms", "BrowserComms", "getLastRequestFromBrowserMsTime", a={}, r="n", live=true}

-- CcHttpObject: seven static, fourteen instance methods, plus new. Live calls never reach
-- the network; the client and response types have no Lua form other than nil.
RECV("CcHttpObject", function() return nuv.CcHttpObject:new() end)
M{"CcHttpObject", "CcHttpObject", "new", new=true, a={}, r="o:CcHttpObject", live=true}
M{"CcHttpObject", "CcHttpObject", "getInstance", st=true, a={}, r="o:CcHttpObject", live=true}
M{"CcHttpObject", "CcHttpObject", "destroyInstance", st=true, a={}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "getResourcesUrl", st=true, a={}, r="s", live=true}
M{"CcHttpObject", "CcHttpObject", "setResourcesUrl", st=true, a={"s"}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "psGetResourcesUrl", st=true, a={}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "getDownloaded", st=true, a={}, r="n", live=true}
M{"CcHttpObject", "CcHttpObject", "sGetLocalIpOfThisMachine", st=true, a={}, r="s"}
M{"CcHttpObject", "CcHttpObject", "get", forms={{"s", "b", "b"}, {"s", "b", "b", "s"}}, named=3, r="s?"}
M{"CcHttpObject", "CcHttpObject", "getFile", forms={{"s"}, {"s", "b"}, {"s", "b", "s"}}, named=1, r="self"}
M{"CcHttpObject", "CcHttpObject", "getString", forms={{"s"}, {"s", "b"}, {"s", "b", "s"}}, named=1, r="s?"}
M{"CcHttpObject", "CcHttpObject", "getDownloadedString", a={}, r="s?"}
M{"CcHttpObject", "CcHttpObject", "getStatus", a={}, r="n", live=true, value=0}
M{"CcHttpObject", "CcHttpObject", "setStatus", a={"i"}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "getBlocksReceived", a={}, r="n", live=true, value=0}
M{"CcHttpObject", "CcHttpObject", "getDownloadBlockSize", a={}, r="n", live=true, value=16384}
M{"CcHttpObject", "CcHttpObject", "setDownloadBlockSize", a={"i"}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "postFile", a={"s", "s"}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "getStringUsingEasyCurl", forms={{"s"}, {"s", "x"}}, over=true, named=1, r="s?"}
M{"CcHttpObject", "CcHttpObject", "handleResponse", a={"o:ccn.HttpClient", "o:ccn.HttpResponse"}, r="b", live=true, value=false}
M{"CcHttpObject", "CcHttpObject", "onHttpRequestCompleted", a={"o:ccn.HttpClient", "o:ccn.HttpResponse"}, r="self", live=true}
M{"CcHttpObject", "CcHttpObject", "yWriteReceivedDataToFile", a={"o:std::vector<char, std::allocator<char> >*"}, r="b", live=true, value=true}

-- WebViewLayer: six static, two instance methods, plus new (a bare layer).
RECV("WebViewLayer", function() return nuv.WebViewLayer:new() end)
M{"WebViewLayer", "WebViewLayer", "new", new=true, a={}, r="o:WebViewLayer", live=true}
M{"WebViewLayer", "WebViewLayer", "create", st=true, a={}, r="s?"}
M{"WebViewLayer", "WebViewLayer", "getInstance", st=true, a={}, r="s?"}
M{"WebViewLayer", "WebViewLayer", "destroyInstance", st=true, a={}, r="self", live=true}
M{"WebViewLayer", "WebViewLayer", "loadUrl", st=true, a={"s"}, r="s?"}
M{"WebViewLayer", "WebViewLayer", "hide", st=true, a={}, r="self", live=true}
M{"WebViewLayer", "WebViewLayer", "setViewVisible", st=true, a={"b"}, r="self", live=true}
M{"WebViewLayer", "WebViewLayer", "evaluateJS", a={"s"}, r="self", live=true}
M{"WebViewLayer", "WebViewLayer", "createLoadingLabel", a={}, r="self", live=true}

-- SoundObject (the sound facade). Live calls run on a facade made by create, which has no
-- devices: every method then answers its failure result and changes nothing.
RECV("SoundObject", function() return nuv.SoundObject:create() end)
M{"SoundObject", "SoundObject", "new", new=true, forms={{}, {"i"}}, named=0, r="o:SoundObject", live=true}
M{"SoundObject", "SoundObject", "create", st=true, a={}, r="o:SoundObject", live=true}
M{"SoundObject", "SoundObject", "getInstance", st=true, a={}, r="o?:SoundObject"}
M{"SoundObject", "SoundObject", "destroyInstance", st=true, a={}, r="self"}
M{"SoundObject", "SoundObject", "cleanUpForRelaunch", st=true, a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "startSound", forms={{"i"}, {"i", "i"}, {"i", "i", "i"}, {"i", "i", "i", "i"}, {"i", "i", "i", "i", "i"}}, named=1, r="b"}
M{"SoundObject", "SoundObject", "startSoundProcessingThread", a={}, r="self"}
M{"SoundObject", "SoundObject", "processToDate", a={}, r="n"}
M{"SoundObject", "SoundObject", "getWaveIo", a={}, r="o?:WaveIo", live=true}
M{"SoundObject", "SoundObject", "getSignalMixer", a={}, r="o?:SignalMixer", live=true}
M{"SoundObject", "SoundObject", "getRecordedEchoCanceller", a={}, r="o?:RecordedEchoCanceller", live=true}
M{"SoundObject", "SoundObject", "handlePostedMessages", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "getSoundReadyFlag", a={}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "setSoundReadyFlag", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "getWavelength", a={}, r="n", live=true, value=0}
M{"SoundObject", "SoundObject", "draw", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "addSignal", forms={{"o:SignalBase", "I"}, {"o:SignalBase"}}, over=true, named=1, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "removeSignal", a={"o:SignalBase"}, r="self", live=true}
M{"SoundObject", "SoundObject", "deleteSignal", a={"o:SignalBase"}, r="self", live=true}
M{"SoundObject", "SoundObject", "actuallyDeleteSignal", a={"o:SignalBase"}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "deleteRemainingSignals", a={}, r="self"}
M{"SoundObject", "SoundObject", "clearSignals", a={}, r="self"}
M{"SoundObject", "SoundObject", "getNumberOfSignals", a={}, r="n", live=true, value=0}
M{"SoundObject", "SoundObject", "getMixFromCallback", a={}, r="b", live=true}
M{"SoundObject", "SoundObject", "setMixFromCallback", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "setSoundInputSignal", a={"o:SignalBase", "i", "I", "i", "i"}, r="self", live=true}
M{"SoundObject", "SoundObject", "computeLoudness", a={"o:SamplesBufferSignal"}, r="n", live=true}
M{"SoundObject", "SoundObject", "getFrameTime", a={}, r="n", live=true, value=0}
M{"SoundObject", "SoundObject", "iiGetFrameTime", a={}, r="n", live=true, value=0}
M{"SoundObject", "SoundObject", "iiGetInputFrameOfSoundSungNow", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "iiGetOutputFrameOfSoundHeardNow", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getFrameRate", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "ffComputeFramesFromSeconds", a={"d"}, r="n", live=true}
M{"SoundObject", "SoundObject", "ffComputeSecondsFromFrames", a={"d"}, r="n", live=true, args={0}, value=0}
M{"SoundObject", "SoundObject", "getVideoLatencyFrames", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getEarliestSafeFrameTimeForSoundOutput", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "setDevicesState", a={"i"}, r="self", live=true}
M{"SoundObject", "SoundObject", "startNativeBufferComputation", a={}, r="b", live=true}
M{"SoundObject", "SoundObject", "callbackDataCollected", a={}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "deduceNHBFramesFromCallbackData", a={}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "getWaveInNativeHardwareBufferFrames", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getWaveOutNativeHardwareBufferFrames", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "iNativeHardwareBufferFramesAccordingToDevice", a={}, r="n", live=true, value=0}
M{"SoundObject", "SoundObject", "startHandlingDroppedBlocks", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "getWaveInAheadOfWaveOutFramesAveraged", a={}, r="b", live=true}
M{"SoundObject", "SoundObject", "resetWaveInAheadOfWaveOutFramesAtStart", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "logWaveIoBlockDiags", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "setSoundMode", a={"i"}, r="self"}
M{"SoundObject", "SoundObject", "setMinFramesInWaveInBlockToProcess", a={"i"}, r="self", live=true}
M{"SoundObject", "SoundObject", "setDcInputFilter", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "getSpeakers", a={}, r="b", live=true}
M{"SoundObject", "SoundObject", "setSpeakers", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "headsetStatusChanged", a={}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "usingOutputLatencyFromFile", a={}, r="b", live=true}
M{"SoundObject", "SoundObject", "estimateEchoOffsetFrames", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getEchoOffsetFramesToUse", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getEchoOffsetFoundFrames", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "setEchoOffsetFoundFrames", a={"i"}, r="self", live=true}
M{"SoundObject", "SoundObject", "getEchoOffsetFoundFlag", a={}, r="b"}
M{"SoundObject", "SoundObject", "setEchoOffsetFoundFlag", a={"b"}, r="self"}
M{"SoundObject", "SoundObject", "setDoRecordedEchoCancel", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "setEchoCancelFilterStraddleFrames", a={"i"}, r="self"}
M{"SoundObject", "SoundObject", "resetFirFilter", a={}, r="self"}
M{"SoundObject", "SoundObject", "setFirFilterOrder", a={"i"}, r="self"}
M{"SoundObject", "SoundObject", "setFirFilterStepSize", a={"d"}, r="self", live=true}
M{"SoundObject", "SoundObject", "iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "computeMicInputRmsVolume", a={"I", "i"}, r="n", live=true}
M{"SoundObject", "SoundObject", "computeSpeakerOutputRmsVolume", a={"I", "i"}, r="n", live=true}
M{"SoundObject", "SoundObject", "getBackgroundNoiseAmplitude", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getPeakAmplitude", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "getMinAmplitudeInFrameTimeRange", a={"I", "I"}, r="n", live=true}
M{"SoundObject", "SoundObject", "searchBackForAmplitudeBelow", forms={{"d", "I", "i"}, {"d", "I", "i", "b"}}, named=3, r="n", live=true}
M{"SoundObject", "SoundObject", "getVolumeSamplesSinceInit", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "resetAmplitudes", a={}, r="self", live=true}
M{"SoundObject", "SoundObject", "setVolumetrics", a={"d", "i"}, r="b", live=true}
M{"SoundObject", "SoundObject", "getSilenceThresholdMethod", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "setSilenceThresholdMethod", a={"i"}, r="self", live=true}
M{"SoundObject", "SoundObject", "getSilenceThresholdVolume", a={}, r="n", live=true}
M{"SoundObject", "SoundObject", "setSilenceThresholdVolume", a={"f"}, r="self", live=true}
M{"SoundObject", "SoundObject", "setLowPassMicrophoneFilter", a={"b"}, r="self", live=true}
M{"SoundObject", "SoundObject", "prepareToRecordTrack", a={"o:MovieSprite", "I", "i", "s"}, r="b", live=true, value=false}
M{"SoundObject", "SoundObject", "finishRecordTrack", a={}, r="b", live=true, value=false}
-- SoundObject: the hand-written note reader (the count is not checked).
M{"SoundObject", "SoundObject", "getNextNoteBuffRec", nocount=true, r="notetable"}

-- Signals. Every constructor and factory needs the sound facade's mixer; with nil they give nil.
-- SignalBase: 34 entries; schedule is overloaded (0, 1, 2, 4, 5 or 6 arguments, names 6).
local SCHEDULE = {forms={{}, {"I"}, {"I", "i"}, {"I", "i", "i", "i"}, {"I", "i", "i", "i", "i"},
                         {"I", "i", "i", "i", "i", "i"}}, over=true, named=6, r="b"}
local function sched(class)
    return M{class, class, "schedule", forms=SCHEDULE.forms, over=true, named=6, r="b"}
end
M{"SignalBase", "SignalBase", "new", new=true, a={"o:SignalMixer"}, r="o?:SignalBase", live=true}
M{"SignalBase", "SignalBase", "ySeekToAudioFrame", a={"i"}, r="b"}
sched("SignalBase")
M{"SignalBase", "SignalBase", "initForNewPlay", a={"i"}, r="b"}
M{"SignalBase", "SignalBase", "restart", a={}, r="self"}
M{"SignalBase", "SignalBase", "fGetNext", forms={{}, {"I"}}, named=0, r="n"}
M{"SignalBase", "SignalBase", "dGetNext", a={"I"}, r="n"}
M{"SignalBase", "SignalBase", "dGetNextAudioFrameFromMedia", a={}, r="n"}
M{"SignalBase", "SignalBase", "setWaveOutStartFrameFromWaveInFrameTime", a={"I"}, r="n"}
M{"SignalBase", "SignalBase", "setLoopFramesToPlay", a={"i"}, r="self"}
M{"SignalBase", "SignalBase", "getLoopFramesToPlay", a={}, r="n"}
M{"SignalBase", "SignalBase", "appendMidiNote", forms={{"f", "i"}, {"f", "i", "i"}}, named=2, r="self"}
M{"SignalBase", "SignalBase", "startUseOfMidiNotes", a={}, r="self"}
M{"SignalBase", "SignalBase", "initForGetNext", a={}, r="self"}
M{"SignalBase", "SignalBase", "iGetFramesPlayed", a={}, r="n"}
M{"SignalBase", "SignalBase", "iiFramesEllapsed", a={}, r="n"}
M{"SignalBase", "SignalBase", "getStartFrameTime", a={}, r="n"}
M{"SignalBase", "SignalBase", "getWaveOutLoopStartFrameTime", a={}, r="n"}
M{"SignalBase", "SignalBase", "setChannelMode", a={"i"}, r="self"}
M{"SignalBase", "SignalBase", "getAmplitude", a={}, r="n"}
M{"SignalBase", "SignalBase", "setAmplitude", a={"f"}, r="self"}
M{"SignalBase", "SignalBase", "init", a={}, r="b"}
M{"SignalBase", "SignalBase", "seekForward", a={"I", "i"}, r="self"}
M{"SignalBase", "SignalBase", "initEchoOffsetSearch", forms={{}, {"i"}, {"i", "i"}, {"i", "i", "i"}, {"i", "i", "i", "i"}},
  named=0, r="n"}
M{"SignalBase", "SignalBase", "setEchoOffsetSearchSummingWindowFrames", a={"i"}, r="n"}
M{"SignalBase", "SignalBase", "yEnoughWaveInSignalForSearches", forms={{}, {"i"}}, named=0, r="b"}
M{"SignalBase", "SignalBase", "searchForEchoOffsetInNewThread", a={"i"}, r="self"}
M{"SignalBase", "SignalBase", "iDoEchoOffsetSearch", a={}, r="n"}
M{"SignalBase", "SignalBase", "echoOffsetSearchFinished", a={}, r="b"}
M{"SignalBase", "SignalBase", "getComputedEchoOffset", a={}, r="n"}
M{"SignalBase", "SignalBase", "setAddSubtractSaturation", a={"b"}, r="self"}
M{"SignalBase", "SignalBase", "setDebugDiffSumRtns", a={"b"}, r="self"}
M{"SignalBase", "SignalBase", "getEchoOffsetSearchResultsDiffSquaredsPtr", a={}, r="self"}
M{"SignalBase", "SignalBase", "getEchoOffsetSearchResultsSumSquaredsPtr", a={}, r="self"}

-- SamplesBufferSignal: 21 entries. SamplesBuffer and PlayableMediaFile have no Lua type (nil only).
M{"SamplesBufferSignal", "SamplesBufferSignal", "new", new=true,
  forms={{"o:SignalMixer", "o:SamplesBuffer"}, {"o:SignalMixer", "o:SamplesBuffer", "f"}, {"o:SignalMixer"}}, over=true, named=1,
  r="o?:SamplesBufferSignal", live=true, args={nil}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "clone", st=true,
  forms={{"o:SignalMixer", "o:SamplesBufferSignal"}, {"o:SignalMixer", "o:SamplesBufferSignal", "f"}}, over=true,
  named=3, r="o?:SamplesBufferSignal", live=true}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromFile", st=true,
  forms={{"o:SignalMixer", "s"}, {"o:SignalMixer", "s", "f"}}, over=true, named=3, r="o?:SamplesBufferSignal",
  live=true, args={nil, "x.WAV"}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromMpegFile", st=true, a={"o:SignalMixer", "s", "f"},
  r="o?:SamplesBufferSignal", live=true, args={nil, "missing.mp4", 0}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromMpegFile_New", st=true, a={"o:SignalMixer", "s", "f"},
  r="o?:SamplesBufferSignal", live=true, args={nil, "missing.mp4", 0}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromMpegFile_Fast", st=true, a={"o:SignalMixer", "s", "f"},
  r="o?:SamplesBufferSignal", live=true, args={nil, "f.mp4", 0}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromMpegFile_Slow", st=true, a={"o:SignalMixer", "s", "f"},
  r="o?:SamplesBufferSignal", live=true, args={nil, "f.mp4", 0}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromWavFile", st=true, a={"o:SignalMixer", "s", "f"},
  r="o?:SamplesBufferSignal", live=true, args={nil, "missing.wav", 0}}
M{"SamplesBufferSignal", "SamplesBufferSignal", "createFromMpegFileObject", st=true,
  forms={{"o:SignalMixer", "o:PlayableMediaFile"}, {"o:SignalMixer", "o:PlayableMediaFile", "f"}}, named=2, r="o?:SamplesBufferSignal"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "initWithSamplesBuffer", a={"o:SamplesBuffer", "f"}, r="self"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "getSamplesBuffer", a={}, r="self"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "computeLoudness", a={}, r="n"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "computeSamplesBufferLoudnessNormalisatioFactor", a={}, r="n"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "findStartOfSound", a={"f", "d"}, r="n"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "getFrameTimeDurationOfFile", a={}, r="n"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "getSignedCharSamplesAsBase64Mono", a={}, r="s"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "ySeekToAudioFrame", a={"i"}, r="b"}
sched("SamplesBufferSignal")
M{"SamplesBufferSignal", "SamplesBufferSignal", "restart", a={}, r="self"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "setLoopFramesToPlay", a={"i"}, r="self"}
M{"SamplesBufferSignal", "SamplesBufferSignal", "dGetNextAudioFrameFromMedia", a={}, r="n"}

-- CircularSamplesBufferSignal: 6 entries; schedule takes exactly six (conversion errors).
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "new", new=true, a={"o:SignalMixer"},
  r="o?:CircularSamplesBufferSignal", live=true}
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "create", st=true, a={"o:SignalMixer", "i"},
  r="o?:CircularSamplesBufferSignal", live=true, args={nil, 1024}}
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "init", a={"i"}, r="b"}
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "synchronise", a={}, r="self"}
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "dGetNext", a={"I"}, r="n"}
M{"CircularSamplesBufferSignal", "CircularSamplesBufferSignal", "schedule", a={"I", "i", "i", "i", "i", "i"}, r="b"}

-- FileSignal: 13 entries; schedule takes exactly six (conversion errors). PlayableMediaFile has
-- no Lua type (nil only).
M{"FileSignal", "FileSignal", "new", new=true, a={"o:SignalMixer"}, r="o?:FileSignal", live=true}
M{"FileSignal", "FileSignal", "createFromFile", st=true, a={"o:SignalMixer", "s"}, r="o?:FileSignal", live=true,
  args={nil, "missing.mp4"}}
M{"FileSignal", "FileSignal", "createFromFileObject", st=true, a={"o:SignalMixer", "o:PlayableMediaFile"},
  r="o?:FileSignal", live=true, args={nil, nil}}
M{"FileSignal", "FileSignal", "init", a={"i"}, r="b"}
M{"FileSignal", "FileSignal", "initForNewPlay", a={"i"}, r="b"}
M{"FileSignal", "FileSignal", "ySeekToAudioFrame", a={"i"}, r="b"}
M{"FileSignal", "FileSignal", "schedule", a={"I", "i", "i", "i", "i", "i"}, r="b"}
M{"FileSignal", "FileSignal", "dGetNextAudioFrameFromMedia", a={}, r="n"}
M{"FileSignal", "FileSignal", "replenishCircularSamplesBuffer", a={}, r="b"}
M{"FileSignal", "FileSignal", "update", a={"f"}, r="self"}
M{"FileSignal", "FileSignal", "findStartOfSound", a={"f", "d"}, r="n"}
M{"FileSignal", "FileSignal", "getFrameTimeDurationOfFile", a={}, r="n"}
M{"FileSignal", "FileSignal", "getSecondsDurationOfFile", a={}, r="n"}

-- SineSignal: 15 entries.
M{"SineSignal", "SineSignal", "new", new=true, a={"o:SignalMixer"}, r="o?:SineSignal", live=true}
M{"SineSignal", "SineSignal", "create", st=true, a={"o:SignalMixer"}, r="o?:SineSignal", live=true}
M{"SineSignal", "SineSignal", "computeSinAngleIncForMidiNote", a={"f"}, r="n"}
M{"SineSignal", "SineSignal", "setForMidiNote", a={"f"}, r="self"}
M{"SineSignal", "SineSignal", "setForPitchFromMidiNote", a={"f"}, r="self"}
M{"SineSignal", "SineSignal", "setSinAngleIncForMidiNote", a={"f"}, r="self"}
M{"SineSignal", "SineSignal", "setForVaryingMidiNote", a={"f", "d", "d"}, r="self"}
M{"SineSignal", "SineSignal", "setSinAngleIncsForVaryingMidiNote", a={"f", "d", "d"}, r="self"}
M{"SineSignal", "SineSignal", "setAngleIncInc", a={"d"}, r="self"}
M{"SineSignal", "SineSignal", "dGetNextSin", a={}, r="n"}
M{"SineSignal", "SineSignal", "yPrepareNextMidiNote", a={}, r="b"}
M{"SineSignal", "SineSignal", "ySeekToAudioFrame", a={"i"}, r="b"}
sched("SineSignal")
M{"SineSignal", "SineSignal", "restart", a={}, r="self"}
M{"SineSignal", "SineSignal", "dGetNextAudioFrameFromMedia", a={}, r="n"}

-- SignalMixer: 15 entries. new can only receive nil for its device and gives nil.
M{"SignalMixer", "SignalMixer", "new", new=true, a={"o:WaveOutDevice", "i"}, r="o?:SignalMixer", live=true}
M{"SignalMixer", "SignalMixer", "addSignal",
  forms={{"o:SignalBase", "I"}, {"o:SignalBase"}, {"o:SignalBase", "I", "i", "i", "i", "i", "i"}}, over=true,
  named=7, r="b"}
M{"SignalMixer", "SignalMixer", "getNextMixFramesFrameTime", a={}, r="n"}
M{"SignalMixer", "SignalMixer", "getNumberOfSignals", a={}, r="n"}
M{"SignalMixer", "SignalMixer", "mixAhead", a={}, r="n"}
M{"SignalMixer", "SignalMixer", "mixFrames", a={"I", "i", "x"}, never="conv"}
M{"SignalMixer", "SignalMixer", "processDeletes", a={}, r="self"}
M{"SignalMixer", "SignalMixer", "processRemoves", a={}, r="self"}
M{"SignalMixer", "SignalMixer", "removeSignal", a={"o:SignalBase"}, r="self"}
M{"SignalMixer", "SignalMixer", "removeSignalFromArray", a={"o:SignalBase"}, r="b"}
M{"SignalMixer", "SignalMixer", "removeSignalSynchronously", a={"o:SignalBase"}, r="self"}
M{"SignalMixer", "SignalMixer", "scheduleForDeletion", a={"o:SignalBase"}, r="self"}
M{"SignalMixer", "SignalMixer", "scheduleForRemoval", a={"o:SignalBase"}, r="self"}
M{"SignalMixer", "SignalMixer", "setAmplitude", a={"f"}, r="self"}
M{"SignalMixer", "SignalMixer", "reset", a={}, r="self"}

-- WaveIo: 5 entries (base MyBaseObject is not a Lua type: no parent).
M{"WaveIo", "WaveIo", "new", new=true, forms={{}, {"i"}, {"i", "i"}, {"i", "i", "i"}, {"i", "i", "i", "i"}}, named=0,
  r="o:WaveIo"}
M{"WaveIo", "WaveIo", "start", forms={{}, {"i"}, {"i", "f"}, {"i", "f", "b"}, {"i", "f", "b", "b"},
  {"i", "f", "b", "b", "i"}}, named=0, r="b"}
M{"WaveIo", "WaveIo", "startSoundIo", a={}, r="self"}
M{"WaveIo", "WaveIo", "stopSoundIo", a={}, r="self"}
M{"WaveIo", "WaveIo", "processToDate", a={}, r="b"}

-- RecordedEchoCanceller. One made by `new` has no rings: every operation refuses.
RECV("RecordedEchoCanceller", function() return nuv.RecordedEchoCanceller:new(nil, nil, nil) end)
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "new", new=true, a={"o:WaveInDevice", "o:SamplesBuffer", "o:SamplesBuffer"},
  r="o:RecordedEchoCanceller", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "clearRecordings", a={}, r="self", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "createEchoRecordingFromMicInput", a={"I", "i", "i"}, r="top"}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "computeSamplesBufferDiff", a={"o:SamplesBuffer", "o:SamplesBuffer"},
  r="n", live=true, value=-1}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "selectBestRecording", a={}, r="b", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "schedule", a={"I"}, r="self", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "processToDate", a={}, r="n", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "subtractToDate", a={}, r="n", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement",
  a={"d", "d", "i"}, r="n", live=true}
M{"RecordedEchoCanceller", "RecordedEchoCanceller", "doEchoCancellationBlockWithTracking", a={"i"}, r="self", live=true}

-- Draw nodes, waveforms and grid actions. drawCube is hand-written (attached by the manual
-- step); its own cases (counts, conversions, quiet exits, self) are in tests/cc_nodes.
RECV("DrawNode3D", function() return nuv.DrawNode3D:new() end)
RECV("NUV_DrawNode", function() return nuv.NUV_DrawNode:new() end)
RECV("WaveSprite", function() return nuv.WaveSprite:new() end)
RECV("ApproachingBall", function() return nuv.ApproachingBall:new() end)
RECV("PageTurn3DMultiDirection", function() return nuv.PageTurn3DMultiDirection:create(1, {width = 4, height = 4}) end)
M{"DrawNode3D", "cc.DrawNode3D", "new", new=true, a={}, r="o:cc.DrawNode3D", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "create", st=true, a={}, r="o:cc.DrawNode3D", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "init", a={}, r="b", live=true, value=true}
M{"DrawNode3D", "cc.DrawNode3D", "drawLine", a={"V3", "V3", "C4F"}, r="self", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "clear", a={}, r="self", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "getBlendFunc", a={}, r="t", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "setBlendFunc", a={"BF"}, r="self", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "onDraw", a={"M4", "u"}, r="self", live=true}
M{"DrawNode3D", "cc.DrawNode3D", "drawCube", a={"T", "u", "C4F"}, nocount=true, never="hand"}

M{"NUV_DrawNode", "NUV_DrawNode", "new", new=true, forms={{}, {"f"}}, named=0, r="o:NUV_DrawNode", live=true}
M{"NUV_DrawNode", "NUV_DrawNode", "create", st=true, forms={{}, {"f"}}, named=0, r="o:NUV_DrawNode", live=true}
M{"NUV_DrawNode", "NUV_DrawNode", "adjustBufferCount", a={"i"}, r="n", live=true, value=0}
M{"NUV_DrawNode", "NUV_DrawNode", "setColor", a={"C4B"}, r="self", live=true}
M{"NUV_DrawNode", "NUV_DrawNode", "setOpacity", a={"u"}, r="self", live=true}

M{"WaveSprite", "WaveSprite", "new", new=true, a={}, r="o:WaveSprite", live=true}
M{"WaveSprite", "WaveSprite", "create", st=true, over=true, forms={{"i", "i", "i", "i", "C4F"}, {"i", "C4F"}},
  named=2, r="o:WaveSprite", live=true}
M{"WaveSprite", "WaveSprite", "initForWaveType", a={}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "setSignal", a={"o:SignalBase"}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "displayFromFrameTime", a={"I"}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "scrollRight", a={"i"}, r="n", live=true}
M{"WaveSprite", "WaveSprite", "setMicInputWaveFrameWithinBuffer", a={"i"}, r="n", live=true}
M{"WaveSprite", "WaveSprite", "setAmplitudeMultiplier", a={"d"}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "setNoOfPoints", a={"i"}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "draw", a={"o:cc.Renderer", "M4", "u"}, r="self", live=true}
M{"WaveSprite", "WaveSprite", "copyIntoVec2Buffer", forms={}, named=1, never="count"}

M{"PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "create", st=true,
  forms={{"f", "Sz"}, {"f", "Sz", "V2"}, {"f", "Sz", "V2", "V2"}, {"f", "Sz", "V2", "V2", "b"}}, named=2,
  r="o:cc.PageTurn3DMultiDirection", live=true}
M{"PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "reset", a={}, r="self", live=true}
M{"PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "stop", a={}, r="self", live=true}
M{"PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "update", a={"f"}, r="self", live=true}

M{"ApproachingBall", "ApproachingBall", "new", new=true, a={}, r="o:ApproachingBall", live=true}
M{"ApproachingBall", "ApproachingBall", "create", st=true, a={"f", "Sz", "V2", "V3", "i"}, r="o:ApproachingBall",
  live=true}
M{"ApproachingBall", "ApproachingBall", "initWithDuration", a={"f", "Sz", "V2", "V3", "i"}, r="b", live=true,
  value=true}
M{"ApproachingBall", "ApproachingBall", "getAmplitude", a={}, r="n", live=true, value=0}
M{"ApproachingBall", "ApproachingBall", "setAmplitude", a={"f"}, r="self", live=true}
M{"ApproachingBall", "ApproachingBall", "getAmplitudeRate", a={}, r="n", live=true, value=0}
M{"ApproachingBall", "ApproachingBall", "setAmplitudeRate", a={"f"}, r="self", live=true}

-- NUV_Sprite: 1 static, 11 instance, plus new. A bare sprite (new) has no texture.
RECV("NUV_Sprite", function() return nuv.NUV_Sprite:new() end)
M{"NUV_Sprite", "cc.NUV_Sprite", "new", new=true, a={}, r="o:cc.NUV_Sprite", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "createWithTexture", st=true, a={"o:cc.Texture2D"}, r="o?:cc.NUV_Sprite", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "clone", a={}, r="o?:cc.NUV_Sprite", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "createEllipticalMaskImage", forms={{"f"}, {}, {"f", "f", "b"}}, over=true, named=3,
  r="o:cc.Image"}
M{"NUV_Sprite", "cc.NUV_Sprite", "draw", a={"o:cc.Renderer", "M4", "u"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "preSpriteDraw", a={"M4", "u"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "postSpriteDraw", a={"M4", "u"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "setUpdateFrameUniforms", a={"b"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "setGlOp", a={"i"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "setOpacity", a={"f"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "setUseMaskTexture", a={"b"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "setXor", a={"b"}, r="self", live=true}
M{"NUV_Sprite", "cc.NUV_Sprite", "getBuffer", a={}, r="self", live=true}

-- MovieSprite: 3 static, 18 instance, plus new. A bare movie (new) refuses every operation.
RECV("MovieSprite", function() return nuv.MovieSprite:new() end)
M{"MovieSprite", "MovieSprite", "new", new=true, a={}, r="o:MovieSprite", live=true}
M{"MovieSprite", "MovieSprite", "create", st=true, forms={{"s", "i", "i"}, {"s"}, {"s", "i", "i", "d", "d"}}, over=true,
  named=5, r="o?:MovieSprite", live=true}
M{"MovieSprite", "MovieSprite", "setMemoryMode", st=true, a={"i"}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "iConvertFrameDurationToPresentationTimeDuration", st=true, a={"i", "i"}, r="n",
  live=true}
M{"MovieSprite", "MovieSprite", "iConvertPresentationTimeToFrameTime", a={"i", "i"}, r="n", live=true}
M{"MovieSprite", "MovieSprite", "init", forms={{}, {"i"}, {"i", "i"}}, named=0, r="b", live=true}
M{"MovieSprite", "MovieSprite", "schedule", forms={{}, {"I"}, {"I", "i"}, {"I", "i", "i", "i"}, {"I", "i", "i", "i", "i"},
  {"I", "i", "i", "i", "i", "i"}}, over=true, named=6, r="b", live=true}
M{"MovieSprite", "MovieSprite", "closeMovie", a={}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "update", a={}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "draw", a={"o:cc.Renderer", "M4", "u"}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "positionAndShow", forms={{"i"}, {"i", "b"}}, named=1, r="b", live=true}
M{"MovieSprite", "MovieSprite", "getFrameAtAudioFrameIntoTextureImageMemory", a={"i"}, r="b", live=true}
M{"MovieSprite", "MovieSprite", "makeSnapshotSprite", forms={{"i"}, {"i", "b"}}, named=1, r="o?:cc.NUV_Sprite",
  live=true}
M{"MovieSprite", "MovieSprite", "setBorderFills", a={"i", "i", "i", "i"}, r="b", live=true}
M{"MovieSprite", "MovieSprite", "updateFills", a={}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "handleFills", a={}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "getAudioSignal", a={}, r="o?:SignalBase", live=true}
M{"MovieSprite", "MovieSprite", "getSamplesInFile", a={}, r="n", live=true}
M{"MovieSprite", "MovieSprite", "getSecondsDurationOfFile", a={}, r="n", live=true}
M{"MovieSprite", "MovieSprite", "saveSamplesBufferToWavFile", a={}, r="b", live=true}
M{"MovieSprite", "MovieSprite", "fillDestFromSourceData", a={"s", "s", "i", "i", "i"}, r="self", live=true}
M{"MovieSprite", "MovieSprite", "createAndAddFillSprite", a={"x", "Sz", "R", "V2"}, never="conv"}

-- ColoredSprite: 3 static, plus new. Its create gives a plain engine sprite.
M{"ColoredSprite", "ColoredSprite", "new", new=true, a={}, r="o:ColoredSprite", live=true}
M{"ColoredSprite", "ColoredSprite", "create", st=true, a={"Sz", "C4F"}, r="o:cc.Sprite"}
M{"ColoredSprite", "ColoredSprite", "create2x2ColorImage", st=true, a={"C4B"}, r="o:cc.Image", live=true}
M{"ColoredSprite", "ColoredSprite", "create2x2Texture", st=true, a={"C4B"}, r="o:cc.Texture2D"}

-- Cc3dDrawingSprite: making it, its streams, its shader and buffers. 33 entries.
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "new", new=true, a={}, r="o:Cc3dDrawingSprite", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "create", st=true, forms={{"o:cc.GLProgram", "u", "o:cc.SpriteFrame", "s"}, {}},
  over=true, named=0, r="o:Cc3dDrawingSprite", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "init", forms={{"o:cc.GLProgram", "u", "o:cc.SpriteFrame"},
  {"o:cc.GLProgram", "u", "o:cc.SpriteFrame", "s"}}, named=3, r="b", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setDebugDescription", a={"s"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pcComputeMyDefaultShaderNameFromShaderFlags", a={"u"}, r="s?", live=true,
  args={3}, value="ShaderPositionColor"}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setShaderAndMatricesAppropriately", a={}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setUpShaderProgramWithMatrix", a={}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setTexture", a={"o:cc.Texture2D"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setColor", a={"i", "i", "i", "i"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "draw", a={"o:cc.Renderer", "M4", "u"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushCommandToken", a={"i"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushInt", a={"i"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushFloat", a={"f"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushBool", a={"b"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushColor4F", a={"C4F"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushVertex3F", a={"V3"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushVertex2F", a={"V2"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushNormal", a={"V3"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushTexture3F", a={"V3"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "pushUint16_t", a={"w"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popInt", a={}, r="n", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popFloat", a={}, r="n", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popUint16_t", a={}, r="n", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popColor4F", a={}, r="C4F", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popVertex3F", a={}, r="V3", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "popVertex2F", a={}, r="V2", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "reset", a={}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "gSetColor", a={"i", "i", "i", "i"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "gSetFill", a={"b"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "gDrawQuad", a={"f", "f", "f", "f", "f", "f", "f", "f", "f", "f", "f", "f"},
  r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setAttributeVBO", a={"i", "u", "u"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setAttributePointers", a={"i"}, r="self", live=true}
M{"Cc3dDrawingSprite", "Cc3dDrawingSprite", "setAttributePointers_4", a={"i"}, r="self", live=true}

-- Glyph fonts. A font made by `new` has no face and no path: loads fail, nothing is packed.
RECV("MusicFont", function() return nuv.MusicFont:new() end)
M{"MusicFont", "cc.MusicFont", "new", new=true, a={}, r="o:cc.MusicFont", live=true}
M{"MusicFont", "cc.MusicFont", "create", st=true, a={"s", "i", "i"}, r="o:cc.MusicFont", live=true}
M{"MusicFont", "cc.MusicFont", "loadTtfFontFace", a={"s", "u"}, r="b", live=true, value=false}
M{"MusicFont", "cc.MusicFont", "fillInCharToIndexArray", a={}, r="b", live=true, value=false}
M{"MusicFont", "cc.MusicFont", "createQuadsAndTextureForSizeAndGlyphs", a={"i", "vi"}, r="o?:cc.Texture2D", live=true}
M{"MusicFont", "cc.MusicFont", "getTextureForFontSize", a={"i"}, r="o?:cc.Texture2D", live=true}
M{"MusicFont", "cc.MusicFont", "getRectForGlyph", a={"i", "i"}, r="Rect", live=true}
RECV("TtfFont", function() return nuv.TtfFont:new() end)
M{"TtfFont", "cc.TtfFont", "new", new=true, a={}, r="o:cc.TtfFont", live=true}
M{"TtfFont", "cc.TtfFont", "create", st=true, a={"s"}, r="o?:cc.TtfFont", live=true}
M{"TtfFont", "cc.TtfFont", "loadTtfFontFace", a={"s", "u"}, r="b", live=true, value=false}
M{"TtfFont", "cc.TtfFont", "fillInCharToIndexArray", a={}, r="b", live=true, value=false}
M{"TtfFont", "cc.TtfFont", "createQuadsAndTextureForSizeAndGlyphs", a={"i", "vi"}, r="o?:cc.Texture2D", live=true}
M{"TtfFont", "cc.TtfFont", "getTextureForFontSize", a={"i"}, r="o?:cc.Texture2D", live=true}
M{"TtfFont", "cc.TtfFont", "getRectForGlyph", a={"i", "i"}, r="Rect", live=true}
M{"TtfFont", "cc.TtfFont", "makeSprite", a={"s", "i"}, r="o?:cc.Sprite", live=true}

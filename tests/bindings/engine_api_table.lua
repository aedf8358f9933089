-- The Lua API of the engine's module cc, in the rows of api_table.lua (see there for the
-- fields). Kinds added here: Sz Size table, R Rect table, fn a Lua function, "O:<LuaType>"
-- an object that must be given (nil refused). Results added: "t" a table; results=n for a
-- method that gives n values.

C{"Ref", "cc.Ref", ""}
C{"Node", "cc.Node", "cc.Ref"}
C{"Scene", "cc.Scene", "cc.Node"}
C{"Layer", "cc.Layer", "cc.Node"}
C{"Sprite", "cc.Sprite", "cc.Node"}
C{"DrawNode", "cc.DrawNode", "cc.Node"}
C{"Texture2D", "cc.Texture2D", "cc.Ref"}
C{"Image", "cc.Image", "cc.Ref"}
C{"SpriteFrame", "cc.SpriteFrame", "cc.Ref"}
C{"GLProgram", "cc.GLProgram", "cc.Ref"}
C{"Action", "cc.Action", "cc.Ref"}
C{"Grid3DAction", "cc.Grid3DAction", "cc.Action"}
C{"PageTurn3D", "cc.PageTurn3D", "cc.Grid3DAction"}
C{"Renderer", "cc.Renderer", ""}
C{"FileUtils", "cc.FileUtils", ""}
C{"GLView", "cc.GLView", "cc.Ref"}
C{"GLViewImpl", "cc.GLViewImpl", "cc.GLView"}
C{"Director", "cc.Director", ""}
C{"Scheduler", "cc.Scheduler", "cc.Ref"}
C{"UserDefault", "cc.UserDefault", ""}

E{"ResolutionPolicy", {EXACT_FIT = 0, NO_BORDER = 1, SHOW_ALL = 2, FIXED_HEIGHT = 3, FIXED_WIDTH = 4, UNKNOWN = 5}}

RECV("Ref", function() return cc.Node:create() end)
RECV("Node", function() return cc.Node:create() end)
RECV("Director", function() return cc.Director:getInstance() end)
RECV("FileUtils", function() return cc.FileUtils:getInstance() end)
RECV("UserDefault", function() return cc.UserDefault:getInstance() end)

-- cc.Ref. release is checked with the script's own references (BindingRuntimeTest).
M{"Ref", "cc.Ref", "retain", r="self"}
M{"Ref", "cc.Ref", "release", r="self"}
M{"Ref", "cc.Ref", "getReferenceCount", r="n", live=true}

-- cc.Node and cc.Scene.
M{"Node", "cc.Node", "create", st=true, r="o:cc.Node", live=true}
M{"Node", "cc.Node", "addChild", forms={{"O:cc.Node"}, {"O:cc.Node", "i"}, {"O:cc.Node", "i", "i"}}, named=1,
  r="self"}
M{"Node", "cc.Node", "removeChild", forms={{"o:cc.Node"}, {"o:cc.Node", "b"}}, named=1, r="self", live=true}
M{"Node", "cc.Node", "removeFromParent", r="self", live=true}
M{"Node", "cc.Node", "removeAllChildren", r="self", live=true}
M{"Node", "cc.Node", "setPosition", forms={{"V2"}, {"d", "d"}}, named=2, r="self", live=true}
M{"Node", "cc.Node", "getPosition", r="n", results=2, live=true}
M{"Node", "cc.Node", "setVisible", a={"b"}, r="self", live=true}
M{"Node", "cc.Node", "isVisible", r="b", live=true}
M{"Node", "cc.Node", "getChildrenCount", r="n", live=true, value=0}
M{"Node", "cc.Node", "setTag", a={"i"}, r="self", live=true}
M{"Node", "cc.Node", "getTag", r="n", live=true, value=-1}
M{"Node", "cc.Node", "setName", a={"s"}, r="self", live=true}
M{"Node", "cc.Node", "getName", r="s", live=true}
M{"Node", "cc.Node", "setLocalZOrder", a={"i"}, r="self", live=true}
M{"Node", "cc.Node", "setContentSize", a={"Sz"}, r="self", live=true}
M{"Node", "cc.Node", "getContentSize", r="Size", live=true}
M{"Node", "cc.Node", "getParent", r="o?:cc.Node", live=true}
M{"Scene", "cc.Scene", "create", st=true, r="o:cc.Scene", live=true}

-- cc.FileUtils.
M{"FileUtils", "cc.FileUtils", "getInstance", st=true, r="o:cc.FileUtils", live=true}
M{"FileUtils", "cc.FileUtils", "getWritablePath", r="s", live=true}
M{"FileUtils", "cc.FileUtils", "isFileExist", a={"s"}, r="b", live=true}
M{"FileUtils", "cc.FileUtils", "fullPathForFilename", a={"s"}, r="s", live=true}
M{"FileUtils", "cc.FileUtils", "getStringFromFile", a={"s"}, r="s", live=true}
M{"FileUtils", "cc.FileUtils", "isDirectoryExist", a={"s"}, r="b", live=true}
M{"FileUtils", "cc.FileUtils", "createDirectory", a={"s"}, r="b"}
M{"FileUtils", "cc.FileUtils", "addSearchPath", forms={{"s"}, {"s", "b"}}, named=1, r="self"}
M{"FileUtils", "cc.FileUtils", "getSearchPaths", r="t", live=true}
M{"FileUtils", "cc.FileUtils", "writeStringToFile", a={"s", "s"}, r="b", live=true, value=false}

-- cc.GLView and cc.GLViewImpl (a window: no live calls).
M{"GLView", "cc.GLView", "setDesignResolutionSize", a={"d", "d", "i"}, r="self"}
M{"GLView", "cc.GLView", "setFrameSize", a={"d", "d"}, r="self"}
M{"GLView", "cc.GLView", "getFrameSize", r="Size"}
M{"GLView", "cc.GLView", "getDesignResolutionSize", r="Size"}
M{"GLViewImpl", "cc.GLViewImpl", "create", st=true, a={"s"}, r="o:cc.GLViewImpl"}
M{"GLViewImpl", "cc.GLViewImpl", "createWithRect", st=true, forms={{"s", "R"}, {"s", "R", "d"}}, named=2,
  r="o:cc.GLViewImpl"}

-- cc.Director and cc.Scheduler.
M{"Director", "cc.Director", "getInstance", st=true, r="o:cc.Director", live=true}
M{"Director", "cc.Director", "setOpenGLView", a={"o:cc.GLView"}, r="self"}
M{"Director", "cc.Director", "getOpenGLView", r="o?:cc.GLView", live=true}
M{"Director", "cc.Director", "runWithScene", a={"O:cc.Scene"}, r="self"}
M{"Director", "cc.Director", "replaceScene", a={"O:cc.Scene"}, r="self"}
M{"Director", "cc.Director", "getRunningScene", r="o?:cc.Scene", live=true}
M{"Director", "cc.Director", "getWinSize", r="Size", live=true}
M{"Director", "cc.Director", "getVisibleSize", r="Size", live=true}
M{"Director", "cc.Director", "getScheduler", r="o:cc.Scheduler", live=true}
M{"Director", "cc.Director", "setAnimationInterval", a={"d"}, r="self"}
M{"Director", "cc.Director", "endToLua", r="self"}
M{"Director", "cc.Director", "getTotalFrames", r="n", live=true}
M{"Director", "cc.Director", "stopAnimation", r="self"}
M{"Director", "cc.Director", "startAnimation", r="self"}
M{"Scheduler", "cc.Scheduler", "scheduleScriptFunc", a={"fn", "d", "b"}, r="n"}
M{"Scheduler", "cc.Scheduler", "unscheduleScriptEntry", a={"u"}, r="self"}

-- cc.UserDefault.
M{"UserDefault", "cc.UserDefault", "getInstance", st=true, r="o:cc.UserDefault", live=true}
M{"UserDefault", "cc.UserDefault", "getStringForKey", forms={{"s"}, {"s", "s"}}, named=1, r="s", live=true}
M{"UserDefault", "cc.UserDefault", "setStringForKey", a={"s", "s"}, r="self"}
M{"UserDefault", "cc.UserDefault", "deleteValueForKey", a={"s"}, r="self"}
M{"UserDefault", "cc.UserDefault", "flush", r="self"}

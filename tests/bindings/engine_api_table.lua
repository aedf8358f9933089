-- The Lua API of the engine's module cc, in the rows of api_table.lua (see there for the
-- fields). Kinds added here: Sz Size table, R Rect table, C3B Color3B table, BF BlendFunc table, fn a Lua function, "O:<LuaType>"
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
C{"FiniteTimeAction", "cc.FiniteTimeAction", "cc.Action"}
C{"ActionInterval", "cc.ActionInterval", "cc.FiniteTimeAction"}
C{"Sequence", "cc.Sequence", "cc.ActionInterval"}
C{"RepeatForever", "cc.RepeatForever", "cc.ActionInterval"}
C{"DelayTime", "cc.DelayTime", "cc.ActionInterval"}
C{"MoveBy", "cc.MoveBy", "cc.ActionInterval"}
C{"MoveTo", "cc.MoveTo", "cc.MoveBy"}
C{"RotateBy", "cc.RotateBy", "cc.ActionInterval"}
C{"ScaleTo", "cc.ScaleTo", "cc.ActionInterval"}
C{"FadeTo", "cc.FadeTo", "cc.ActionInterval"}
C{"CallFunc", "cc.CallFunc", "cc.FiniteTimeAction"}
C{"NodeGrid", "cc.NodeGrid", "cc.Node"}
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
RECV("Sprite", function() return cc.Sprite:create() end)
RECV("DrawNode", function() return cc.DrawNode:create() end)
RECV("Action", function() return cc.DelayTime:create(1) end)
RECV("FiniteTimeAction", function() return cc.DelayTime:create(1) end)
RECV("NodeGrid", function() return cc.NodeGrid:create() end)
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
M{"Node", "cc.Node", "setScale", forms={{"d"}, {"d", "d"}}, named=1, r="self", live=true}
M{"Node", "cc.Node", "setScaleX", a={"f"}, r="self", live=true}
M{"Node", "cc.Node", "setScaleY", a={"f"}, r="self", live=true}
M{"Node", "cc.Node", "getScaleX", r="n", live=true, value=1}
M{"Node", "cc.Node", "getScaleY", r="n", live=true, value=1}
M{"Node", "cc.Node", "setRotation", a={"f"}, r="self", live=true}
M{"Node", "cc.Node", "getRotation", r="n", live=true, value=0}
M{"Node", "cc.Node", "setAnchorPoint", a={"V2"}, r="self", live=true}
M{"Node", "cc.Node", "getAnchorPoint", r="t", live=true}
M{"Node", "cc.Node", "setIgnoreAnchorPointForPosition", a={"b"}, r="self", live=true}
M{"Node", "cc.Node", "setOpacity", a={"u"}, r="self", live=true}
M{"Node", "cc.Node", "getOpacity", r="n", live=true, value=255}
M{"Node", "cc.Node", "setColor", a={"C3B"}, r="self", live=true}
M{"Node", "cc.Node", "getColor", r="t", live=true}
M{"Node", "cc.Node", "setGlobalZOrder", a={"d"}, r="self", live=true}
M{"Node", "cc.Node", "getLocalZOrder", r="n", live=true, value=0}
M{"Node", "cc.Node", "runAction", a={"O:cc.Action"}, r="o:cc.DelayTime", live=true}
M{"Node", "cc.Node", "stopAction", a={"o:cc.Action"}, r="self", live=true}
M{"Node", "cc.Node", "stopAllActions", r="self", live=true}
M{"Node", "cc.Node", "getNumberOfRunningActions", r="n", live=true, value=0}
M{"Scene", "cc.Scene", "create", st=true, r="o:cc.Scene", live=true}

-- cc.Sprite (without GL a sprite has no program and draws nothing; it still takes its values).
M{"Sprite", "cc.Sprite", "create", st=true, forms={{}, {"s"}}, over=true, named=1, r="o:cc.Sprite", live=true}
M{"Sprite", "cc.Sprite", "createWithTexture", st=true, forms={{"o:cc.Texture2D"}, {"o:cc.Texture2D", "R"}}, over=true,
  named=1, r="o:cc.Sprite", live=true}
M{"Sprite", "cc.Sprite", "createWithSpriteFrame", st=true, a={"o:cc.SpriteFrame"}, r="o?:cc.Sprite", live=true}
M{"Sprite", "cc.Sprite", "setTexture", a={"o:cc.Texture2D"}, r="self", live=true}
M{"Sprite", "cc.Sprite", "getTexture", r="o?:cc.Texture2D", live=true}
M{"Sprite", "cc.Sprite", "setTextureRect", a={"R"}, r="self", live=true}
M{"Sprite", "cc.Sprite", "getTextureRect", r="Rect", live=true}
M{"Sprite", "cc.Sprite", "setFlippedX", a={"b"}, r="self", live=true}
M{"Sprite", "cc.Sprite", "setFlippedY", a={"b"}, r="self", live=true}
M{"Sprite", "cc.Sprite", "isFlippedX", r="b", live=true}
M{"Sprite", "cc.Sprite", "isFlippedY", r="b", live=true}

-- cc.DrawNode.
M{"DrawNode", "cc.DrawNode", "create", st=true, forms={{}, {"d"}}, named=0, r="o:cc.DrawNode", live=true}
M{"DrawNode", "cc.DrawNode", "drawLine", a={"V2", "V2", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawRect", a={"V2", "V2", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawSolidRect", a={"V2", "V2", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawDot", a={"V2", "d", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawPoint", a={"V2", "d", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawSegment", a={"V2", "V2", "d", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawTriangle", a={"V2", "V2", "V2", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawCircle", a={"V2", "d", "d", "u", "b", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "drawSolidCircle", a={"V2", "d", "d", "u", "C4F"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "clear", r="self", live=true}
M{"DrawNode", "cc.DrawNode", "setLineWidth", a={"d"}, r="self", live=true}
M{"DrawNode", "cc.DrawNode", "getLineWidth", r="n", live=true, value=2}
M{"DrawNode", "cc.DrawNode", "setBlendFunc", a={"BF"}, r="self", live=true}

-- cc.Texture2D, cc.SpriteFrame, cc.GLProgram (these need GL or files: no live calls).
M{"Texture2D", "cc.Texture2D", "getPixelsWide", r="n"}
M{"Texture2D", "cc.Texture2D", "getPixelsHigh", r="n"}
M{"Texture2D", "cc.Texture2D", "getContentSize", r="Size"}
M{"SpriteFrame", "cc.SpriteFrame", "create", st=true, a={"s", "R"}, r="o?:cc.SpriteFrame"}
M{"SpriteFrame", "cc.SpriteFrame", "createWithTexture", st=true, a={"o:cc.Texture2D", "R"}, r="o:cc.SpriteFrame",
  live=true}
M{"SpriteFrame", "cc.SpriteFrame", "getRect", r="Rect"}
M{"SpriteFrame", "cc.SpriteFrame", "getTexture", r="o?:cc.Texture2D"}
M{"GLProgram", "cc.GLProgram", "createWithByteArrays", st=true, a={"s", "s"}, r="o?:cc.GLProgram", live=true,
  args={"void main() {}", "void main() {}"}}
M{"GLProgram", "cc.GLProgram", "getUniformLocation", a={"s"}, r="n"}

-- Actions and the grid host.
M{"Action", "cc.Action", "stop", r="self", live=true}
M{"Action", "cc.Action", "isDone", r="b", live=true}
M{"Action", "cc.Action", "setTag", a={"i"}, r="self", live=true}
M{"Action", "cc.Action", "getTag", r="n", live=true, value=-1}
M{"FiniteTimeAction", "cc.FiniteTimeAction", "getDuration", r="n", live=true, value=1}
M{"Sequence", "cc.Sequence", "create", st=true, a={"O:cc.FiniteTimeAction"}, nocount=true, r="o:cc.Sequence"}
M{"RepeatForever", "cc.RepeatForever", "create", st=true, a={"O:cc.ActionInterval"}, r="o:cc.RepeatForever"}
M{"DelayTime", "cc.DelayTime", "create", st=true, a={"d"}, r="o:cc.DelayTime", live=true}
M{"MoveBy", "cc.MoveBy", "create", st=true, a={"d", "V2"}, r="o:cc.MoveBy", live=true}
M{"MoveTo", "cc.MoveTo", "create", st=true, a={"d", "V2"}, r="o:cc.MoveTo", live=true}
M{"RotateBy", "cc.RotateBy", "create", st=true, a={"d", "d"}, r="o:cc.RotateBy", live=true}
M{"ScaleTo", "cc.ScaleTo", "create", st=true, a={"d", "d"}, r="o:cc.ScaleTo", live=true}
M{"FadeTo", "cc.FadeTo", "create", st=true, a={"d", "u"}, r="o:cc.FadeTo", live=true}
M{"CallFunc", "cc.CallFunc", "create", st=true, a={"fn"}, r="o:cc.CallFunc", live=true}
M{"PageTurn3D", "cc.PageTurn3D", "create", st=true, a={"d", "Sz"}, r="o?:cc.PageTurn3D"}
M{"NodeGrid", "cc.NodeGrid", "create", st=true, forms={{}, {"R"}}, over=true, named=0, r="o:cc.NodeGrid", live=true}
M{"NodeGrid", "cc.NodeGrid", "setGridRect", a={"R"}, r="self", live=true}
M{"NodeGrid", "cc.NodeGrid", "getGridRect", r="Rect", live=true}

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
M{"Director", "cc.Director", "getRenderer", r="o:cc.Renderer", live=true}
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

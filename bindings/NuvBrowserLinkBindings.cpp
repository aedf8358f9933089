#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of the browser link.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_WebViewLayer(lua_State* L) {
    static const nuvb::ClassSpec spec{"WebViewLayer", "WebViewLayer", "cc.Layer", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_BrowserComms(lua_State* L) {
    static const nuvb::ClassSpec spec{"BrowserComms", "BrowserComms", "", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_CcHttpObject(lua_State* L) {
    static const nuvb::ClassSpec spec{"CcHttpObject", "CcHttpObject", "cc.Ref", nullptr, nullptr, 0};
    return nuvb::registerClass(L, spec);
}

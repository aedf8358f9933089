#include "engine/lua/LuaEngineTypes.h"

#include <typeinfo>

#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCNode.h"
#include "engine/CCScheduler.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "engine/CCUserDefault.h"
#include "engine/lua/LuaBindingHelpers.h"

using namespace cocos2d;

namespace {

int argCount(lua_State* L) { return lua_gettop(L) - 1; }

// ---- cc.Node ----------------------------------------------------------------------------
int node_create(lua_State* L) {
    if (argCount(L) != 0) return nuv_count_error(L, "cc.Node:create", argCount(L), 0, CountErrorStyle::Static);
    toluafix_pushref(L, Node::create(), "cc.Node");
    return 1;
}

int node_addChild(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_addChild");
    int argc = argCount(L);
    if (argc < 1 || argc > 3) return nuv_count_error(L, "cc.Node:addChild", argc, 1, CountErrorStyle::Instance);
    Node* child = nullptr;
    int z = 0, tag = -1;
    bool ok = luaval_to_object<Node>(L, 2, "cc.Node", &child);
    if (argc >= 2) ok = luaval_to_int32(L, 3, &z) && ok;
    if (argc >= 3) ok = luaval_to_int32(L, 4, &tag) && ok;
    if (!ok || !child) return nuv_conversion_error(L, "lua_cocos2dx_Node_addChild");
    self->addChild(child, z, tag);
    lua_settop(L, 1);
    return 1;
}

int node_removeChild(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_removeChild");
    int argc = argCount(L);
    if (argc < 1 || argc > 2) return nuv_count_error(L, "cc.Node:removeChild", argc, 1, CountErrorStyle::Instance);
    Node* child = nullptr;
    bool cleanup = true;
    bool ok = luaval_to_object<Node>(L, 2, "cc.Node", &child);
    if (argc == 2) ok = luaval_to_boolean(L, 3, &cleanup) && ok;
    if (!ok) return nuv_conversion_error(L, "lua_cocos2dx_Node_removeChild");
    if (child) self->removeChild(child, cleanup);
    lua_settop(L, 1);
    return 1;
}

int node_removeFromParent(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_removeFromParent");
    self->removeFromParent();
    lua_settop(L, 1);
    return 1;
}

int node_removeAllChildren(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_removeAllChildren");
    self->removeAllChildren();
    lua_settop(L, 1);
    return 1;
}

int node_setPosition(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setPosition");
    int argc = argCount(L);
    if (argc == 1) {
        Vec2 p;
        if (!luaval_to_vec2(L, 2, &p)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setPosition");
        self->setPosition(p);
    } else if (argc == 2) {
        double x = 0, y = 0;
        if (!luaval_to_number(L, 2, &x) || !luaval_to_number(L, 3, &y))
            return nuv_conversion_error(L, "lua_cocos2dx_Node_setPosition");
        self->setPosition(static_cast<float>(x), static_cast<float>(y));
    } else {
        return nuv_count_error(L, "cc.Node:setPosition", argc, 2, CountErrorStyle::Instance);
    }
    lua_settop(L, 1);
    return 1;
}

int node_getPosition(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getPosition");
    lua_pushnumber(L, self->getPosition().x);
    lua_pushnumber(L, self->getPosition().y);
    return 2;
}

int node_setVisible(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setVisible");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Node:setVisible", argCount(L), 1, CountErrorStyle::Instance);
    bool v = false;
    if (!luaval_to_boolean(L, 2, &v)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setVisible");
    self->setVisible(v);
    lua_settop(L, 1);
    return 1;
}

int node_isVisible(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_isVisible");
    lua_pushboolean(L, self->isVisible());
    return 1;
}

int node_getChildrenCount(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getChildrenCount");
    lua_pushnumber(L, static_cast<double>(self->getChildrenCount()));
    return 1;
}

int node_setTag(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setTag");
    int tag = 0;
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Node:setTag", argCount(L), 1, CountErrorStyle::Instance);
    if (!luaval_to_int32(L, 2, &tag)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setTag");
    self->setTag(tag);
    lua_settop(L, 1);
    return 1;
}

int node_getTag(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getTag");
    lua_pushnumber(L, self->getTag());
    return 1;
}

int node_setName(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setName");
    std::string name;
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Node:setName", argCount(L), 1, CountErrorStyle::Instance);
    if (!luaval_to_std_string(L, 2, &name)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setName");
    self->setName(name);
    lua_settop(L, 1);
    return 1;
}

int node_getName(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getName");
    lua_pushstring(L, self->getName().c_str());
    return 1;
}

int node_setLocalZOrder(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setLocalZOrder");
    int z = 0;
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Node:setLocalZOrder", argCount(L), 1, CountErrorStyle::Instance);
    if (!luaval_to_int32(L, 2, &z)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setLocalZOrder");
    self->setLocalZOrder(z);
    lua_settop(L, 1);
    return 1;
}

int node_setContentSize(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_setContentSize");
    Size s;
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Node:setContentSize", argCount(L), 1, CountErrorStyle::Instance);
    if (!luaval_to_size(L, 2, &s)) return nuv_conversion_error(L, "lua_cocos2dx_Node_setContentSize");
    self->setContentSize(s);
    lua_settop(L, 1);
    return 1;
}

int node_getContentSize(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getContentSize");
    size_to_luaval(L, self->getContentSize());
    return 1;
}

int node_getParent(lua_State* L) {
    Node* self = nuv_self<Node>(L, "cc.Node", "lua_cocos2dx_Node_getParent");
    toluafix_pushref(L, self->getParent(), "cc.Node");
    return 1;
}

int node_getReferenceCount(lua_State* L) {
    Ref* self = nuv_self<Ref>(L, "cc.Ref", "lua_cocos2dx_Ref_getReferenceCount");
    lua_pushnumber(L, self->getReferenceCount());
    return 1;
}

int ref_retain(lua_State* L) {
    Ref* self = nuv_self<Ref>(L, "cc.Ref", "lua_cocos2dx_Ref_retain");
    self->retain();
    lua_settop(L, 1);
    return 1;
}

int ref_release(lua_State* L) {
    Ref* self = nuv_self<Ref>(L, "cc.Ref", "lua_cocos2dx_Ref_release");
    self->release();
    return 0;
}

int scene_create(lua_State* L) {
    if (argCount(L) != 0) return nuv_count_error(L, "cc.Scene:create", argCount(L), 0, CountErrorStyle::Static);
    toluafix_pushref(L, Scene::create(), "cc.Scene");
    return 1;
}

// ---- cc.Director ------------------------------------------------------------------------
int director_getInstance(lua_State* L) {
    if (argCount(L) != 0) return nuv_count_error(L, "cc.Director:getInstance", argCount(L), 0, CountErrorStyle::Static);
    toluafix_pushusertype(L, Director::getInstance(), "cc.Director");
    return 1;
}

Director* directorSelf(lua_State* L, const char* binding) { return nuv_self<Director>(L, "cc.Director", binding); }

int director_setOpenGLView(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_setOpenGLView");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Director:setOpenGLView", argCount(L), 1, CountErrorStyle::Instance);
    GLView* view = nullptr;
    if (!luaval_to_object<GLView>(L, 2, "cc.GLView", &view)) return nuv_conversion_error(L, "lua_cocos2dx_Director_setOpenGLView");
    self->setOpenGLView(view);
    lua_settop(L, 1);
    return 1;
}

int director_getOpenGLView(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getOpenGLView");
    toluafix_pushref(L, self->getOpenGLView(), "cc.GLView");
    return 1;
}

int director_runWithScene(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_runWithScene");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Director:runWithScene", argCount(L), 1, CountErrorStyle::Instance);
    Scene* scene = nullptr;
    if (!luaval_to_object<Scene>(L, 2, "cc.Scene", &scene) || !scene)
        return nuv_conversion_error(L, "lua_cocos2dx_Director_runWithScene");
    self->runWithScene(scene);
    lua_settop(L, 1);
    return 1;
}

int director_replaceScene(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_replaceScene");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Director:replaceScene", argCount(L), 1, CountErrorStyle::Instance);
    Scene* scene = nullptr;
    if (!luaval_to_object<Scene>(L, 2, "cc.Scene", &scene) || !scene)
        return nuv_conversion_error(L, "lua_cocos2dx_Director_replaceScene");
    self->replaceScene(scene);
    lua_settop(L, 1);
    return 1;
}

int director_getRunningScene(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getRunningScene");
    toluafix_pushref(L, self->getRunningScene(), "cc.Scene");
    return 1;
}

int director_getWinSize(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getWinSize");
    size_to_luaval(L, self->getWinSize());
    return 1;
}

int director_getVisibleSize(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getVisibleSize");
    size_to_luaval(L, self->getVisibleSize());
    return 1;
}

int director_getScheduler(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getScheduler");
    toluafix_pushref(L, self->getScheduler(), "cc.Scheduler");
    return 1;
}

int director_setAnimationInterval(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_setAnimationInterval");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Director:setAnimationInterval", argCount(L), 1, CountErrorStyle::Instance);
    double t = 0;
    if (!luaval_to_number(L, 2, &t)) return nuv_conversion_error(L, "lua_cocos2dx_Director_setAnimationInterval");
    self->setAnimationInterval(t);
    lua_settop(L, 1);
    return 1;
}

int director_endToLua(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_endToLua");
    self->end();
    lua_settop(L, 1);
    return 1;
}

int director_getTotalFrames(lua_State* L) {
    Director* self = directorSelf(L, "lua_cocos2dx_Director_getTotalFrames");
    lua_pushnumber(L, self->getTotalFrames());
    return 1;
}

int director_stopAnimation(lua_State* L) {
    directorSelf(L, "lua_cocos2dx_Director_stopAnimation")->stopAnimation();
    lua_settop(L, 1);
    return 1;
}

int director_startAnimation(lua_State* L) {
    directorSelf(L, "lua_cocos2dx_Director_startAnimation")->startAnimation();
    lua_settop(L, 1);
    return 1;
}

// ---- cc.Scheduler -----------------------------------------------------------------------
int scheduler_scheduleScriptFunc(lua_State* L) {
    Scheduler* self = nuv_self<Scheduler>(L, "cc.Scheduler", "lua_cocos2dx_Scheduler_scheduleScriptFunc");
    if (argCount(L) != 3) return nuv_count_error(L, "cc.Scheduler:scheduleScriptFunc", argCount(L), 3, CountErrorStyle::Instance);
    double interval = 0;
    bool paused = false;
    if (!lua_isfunction(L, 2) || !luaval_to_number(L, 3, &interval) || !luaval_to_boolean(L, 4, &paused))
        return nuv_conversion_error(L, "lua_cocos2dx_Scheduler_scheduleScriptFunc");
    int handler = toluafix_ref_function(L, 2);
    lua_pushnumber(L, self->scheduleScriptFunc(handler, static_cast<float>(interval), paused));
    return 1;
}

int scheduler_unscheduleScriptEntry(lua_State* L) {
    Scheduler* self = nuv_self<Scheduler>(L, "cc.Scheduler", "lua_cocos2dx_Scheduler_unscheduleScriptEntry");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.Scheduler:unscheduleScriptEntry", argCount(L), 1, CountErrorStyle::Instance);
    long long id = 0;
    if (!luaval_to_long_long(L, 2, &id)) return nuv_conversion_error(L, "lua_cocos2dx_Scheduler_unscheduleScriptEntry");
    self->unscheduleScriptEntry(static_cast<unsigned int>(id));
    lua_settop(L, 1);
    return 1;
}

// ---- cc.GLView / cc.GLViewImpl -----------------------------------------------------------
int glview_create(lua_State* L) {
    if (argCount(L) != 1) return nuv_count_error(L, "cc.GLViewImpl:create", argCount(L), 1, CountErrorStyle::Static);
    std::string name;
    if (!luaval_to_std_string(L, 2, &name)) return nuv_conversion_error(L, "lua_cocos2dx_GLViewImpl_create");
    toluafix_pushref(L, GLViewImpl::create(name), "cc.GLViewImpl");
    return 1;
}

int glview_createWithRect(lua_State* L) {
    int argc = argCount(L);
    if (argc < 2 || argc > 3) return nuv_count_error(L, "cc.GLViewImpl:createWithRect", argc, 2, CountErrorStyle::Static);
    std::string name;
    Rect rect;
    double zoom = 1.0;
    bool ok = luaval_to_std_string(L, 2, &name);
    ok = luaval_to_rect(L, 3, &rect) && ok;
    if (argc == 3) ok = luaval_to_number(L, 4, &zoom) && ok;
    if (!ok) return nuv_conversion_error(L, "lua_cocos2dx_GLViewImpl_createWithRect");
    toluafix_pushref(L, GLViewImpl::createWithRect(name, rect, static_cast<float>(zoom)), "cc.GLViewImpl");
    return 1;
}

int glview_setDesignResolutionSize(lua_State* L) {
    GLView* self = nuv_self<GLView>(L, "cc.GLView", "lua_cocos2dx_GLView_setDesignResolutionSize");
    if (argCount(L) != 3) return nuv_count_error(L, "cc.GLView:setDesignResolutionSize", argCount(L), 3, CountErrorStyle::Instance);
    double w = 0, h = 0;
    int policy = 0;
    if (!luaval_to_number(L, 2, &w) || !luaval_to_number(L, 3, &h) || !luaval_to_int32(L, 4, &policy))
        return nuv_conversion_error(L, "lua_cocos2dx_GLView_setDesignResolutionSize");
    if (policy < 0 || policy > static_cast<int>(ResolutionPolicy::UNKNOWN)) policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
    self->setDesignResolutionSize(static_cast<float>(w), static_cast<float>(h), static_cast<ResolutionPolicy>(policy));
    lua_settop(L, 1);
    return 1;
}

int glview_setFrameSize(lua_State* L) {
    GLView* self = nuv_self<GLView>(L, "cc.GLView", "lua_cocos2dx_GLView_setFrameSize");
    if (argCount(L) != 2) return nuv_count_error(L, "cc.GLView:setFrameSize", argCount(L), 2, CountErrorStyle::Instance);
    double w = 0, h = 0;
    if (!luaval_to_number(L, 2, &w) || !luaval_to_number(L, 3, &h))
        return nuv_conversion_error(L, "lua_cocos2dx_GLView_setFrameSize");
    self->setFrameSize(static_cast<float>(w), static_cast<float>(h));
    lua_settop(L, 1);
    return 1;
}

int glview_getFrameSize(lua_State* L) {
    GLView* self = nuv_self<GLView>(L, "cc.GLView", "lua_cocos2dx_GLView_getFrameSize");
    size_to_luaval(L, self->getFrameSize());
    return 1;
}

int glview_getDesignResolutionSize(lua_State* L) {
    GLView* self = nuv_self<GLView>(L, "cc.GLView", "lua_cocos2dx_GLView_getDesignResolutionSize");
    size_to_luaval(L, self->getDesignResolutionSize());
    return 1;
}

// ---- cc.UserDefault ---------------------------------------------------------------------
int ud_getInstance(lua_State* L) {
    if (argCount(L) != 0) return nuv_count_error(L, "cc.UserDefault:getInstance", argCount(L), 0, CountErrorStyle::Static);
    toluafix_pushusertype(L, UserDefault::getInstance(), "cc.UserDefault");
    return 1;
}

int ud_getStringForKey(lua_State* L) {
    UserDefault* self = nuv_self<UserDefault>(L, "cc.UserDefault", "lua_cocos2dx_UserDefault_getStringForKey");
    int argc = argCount(L);
    if (argc < 1 || argc > 2) return nuv_count_error(L, "cc.UserDefault:getStringForKey", argc, 1, CountErrorStyle::Instance);
    std::string key, def;
    bool ok = luaval_to_std_string(L, 2, &key);
    if (argc == 2) ok = luaval_to_std_string(L, 3, &def) && ok;
    if (!ok) return nuv_conversion_error(L, "lua_cocos2dx_UserDefault_getStringForKey");
    std::string v = self->getStringForKey(key.c_str(), def);
    lua_pushlstring(L, v.data(), v.size());
    return 1;
}

int ud_setStringForKey(lua_State* L) {
    UserDefault* self = nuv_self<UserDefault>(L, "cc.UserDefault", "lua_cocos2dx_UserDefault_setStringForKey");
    if (argCount(L) != 2) return nuv_count_error(L, "cc.UserDefault:setStringForKey", argCount(L), 2, CountErrorStyle::Instance);
    std::string key, value;
    if (!luaval_to_std_string(L, 2, &key) || !luaval_to_std_string(L, 3, &value))
        return nuv_conversion_error(L, "lua_cocos2dx_UserDefault_setStringForKey");
    self->setStringForKey(key.c_str(), value);
    lua_settop(L, 1);
    return 1;
}

int ud_deleteValueForKey(lua_State* L) {
    UserDefault* self = nuv_self<UserDefault>(L, "cc.UserDefault", "lua_cocos2dx_UserDefault_deleteValueForKey");
    if (argCount(L) != 1) return nuv_count_error(L, "cc.UserDefault:deleteValueForKey", argCount(L), 1, CountErrorStyle::Instance);
    std::string key;
    if (!luaval_to_std_string(L, 2, &key)) return nuv_conversion_error(L, "lua_cocos2dx_UserDefault_deleteValueForKey");
    self->deleteValueForKey(key.c_str());
    lua_settop(L, 1);
    return 1;
}

int ud_flush(lua_State* L) {
    nuv_self<UserDefault>(L, "cc.UserDefault", "lua_cocos2dx_UserDefault_flush")->flush();
    lua_settop(L, 1);
    return 1;
}

// ---- cc.FileUtils -----------------------------------------------------------------------
int fu_getInstance(lua_State* L) {
    if (argCount(L) != 0) return nuv_count_error(L, "cc.FileUtils:getInstance", argCount(L), 0, CountErrorStyle::Static);
    toluafix_pushusertype(L, FileUtils::getInstance(), "cc.FileUtils");
    return 1;
}

FileUtils* fuSelf(lua_State* L, const char* binding) { return nuv_self<FileUtils>(L, "cc.FileUtils", binding); }

int fu_getWritablePath(lua_State* L) {
    std::string p = fuSelf(L, "lua_cocos2dx_FileUtils_getWritablePath")->getWritablePath();
    lua_pushlstring(L, p.data(), p.size());
    return 1;
}

int fu_stringQuery(lua_State* L, const char* name, const char* binding, int which) {
    FileUtils* self = fuSelf(L, binding);
    if (argCount(L) != 1) return nuv_count_error(L, name, argCount(L), 1, CountErrorStyle::Instance);
    std::string arg;
    if (!luaval_to_std_string(L, 2, &arg)) return nuv_conversion_error(L, binding);
    switch (which) {
        case 0: lua_pushboolean(L, self->isFileExist(arg)); break;
        case 1: {
            std::string p = self->fullPathForFilename(arg);
            lua_pushlstring(L, p.data(), p.size());
            break;
        }
        case 2: {
            std::string s = self->getStringFromFile(arg);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case 3: lua_pushboolean(L, self->isDirectoryExist(arg)); break;
        case 4: lua_pushboolean(L, self->createDirectory(arg)); break;
        default: lua_pushnil(L);
    }
    return 1;
}

int fu_isFileExist(lua_State* L) { return fu_stringQuery(L, "cc.FileUtils:isFileExist", "lua_cocos2dx_FileUtils_isFileExist", 0); }
int fu_fullPathForFilename(lua_State* L) {
    return fu_stringQuery(L, "cc.FileUtils:fullPathForFilename", "lua_cocos2dx_FileUtils_fullPathForFilename", 1);
}
int fu_getStringFromFile(lua_State* L) {
    return fu_stringQuery(L, "cc.FileUtils:getStringFromFile", "lua_cocos2dx_FileUtils_getStringFromFile", 2);
}
int fu_isDirectoryExist(lua_State* L) {
    return fu_stringQuery(L, "cc.FileUtils:isDirectoryExist", "lua_cocos2dx_FileUtils_isDirectoryExist", 3);
}
int fu_createDirectory(lua_State* L) {
    return fu_stringQuery(L, "cc.FileUtils:createDirectory", "lua_cocos2dx_FileUtils_createDirectory", 4);
}

int fu_addSearchPath(lua_State* L) {
    FileUtils* self = fuSelf(L, "lua_cocos2dx_FileUtils_addSearchPath");
    int argc = argCount(L);
    if (argc < 1 || argc > 2) return nuv_count_error(L, "cc.FileUtils:addSearchPath", argc, 1, CountErrorStyle::Instance);
    std::string path;
    bool front = false;
    bool ok = luaval_to_std_string(L, 2, &path);
    if (argc == 2) ok = luaval_to_boolean(L, 3, &front) && ok;
    if (!ok) return nuv_conversion_error(L, "lua_cocos2dx_FileUtils_addSearchPath");
    self->addSearchPath(path, front);
    lua_settop(L, 1);
    return 1;
}

int fu_getSearchPaths(lua_State* L) {
    FileUtils* self = fuSelf(L, "lua_cocos2dx_FileUtils_getSearchPaths");
    lua_newtable(L);
    int i = 1;
    for (auto& p : self->getSearchPaths()) {
        lua_pushlstring(L, p.data(), p.size());
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

int fu_writeStringToFile(lua_State* L) {
    FileUtils* self = fuSelf(L, "lua_cocos2dx_FileUtils_writeStringToFile");
    if (argCount(L) != 2) return nuv_count_error(L, "cc.FileUtils:writeStringToFile", argCount(L), 2, CountErrorStyle::Instance);
    std::string text, path;
    if (!luaval_to_std_string(L, 2, &text) || !luaval_to_std_string(L, 3, &path))
        return nuv_conversion_error(L, "lua_cocos2dx_FileUtils_writeStringToFile");
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    lua_pushboolean(L, !path.empty() && self->writeDataToFile(d, path));
    return 1;
}

const luaL_Reg kNoMethods[] = {{nullptr, nullptr}};

}  // namespace

int register_all_cocos2dx(lua_State* L) {
    lua_getglobal(L, "_G");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    tolua_open(L);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");

    static const luaL_Reg refMethods[] = {{"retain", ref_retain},
                                          {"release", ref_release},
                                          {"getReferenceCount", node_getReferenceCount},
                                          {nullptr, nullptr}};
    nuv_register_class(L, "Ref", "cc.Ref", "", typeid(Ref).name(), refMethods);

    static const luaL_Reg nodeMethods[] = {{"create", node_create},
                                           {"addChild", node_addChild},
                                           {"removeChild", node_removeChild},
                                           {"removeFromParent", node_removeFromParent},
                                           {"removeAllChildren", node_removeAllChildren},
                                           {"setPosition", node_setPosition},
                                           {"getPosition", node_getPosition},
                                           {"setVisible", node_setVisible},
                                           {"isVisible", node_isVisible},
                                           {"getChildrenCount", node_getChildrenCount},
                                           {"setTag", node_setTag},
                                           {"getTag", node_getTag},
                                           {"setName", node_setName},
                                           {"getName", node_getName},
                                           {"setLocalZOrder", node_setLocalZOrder},
                                           {"setContentSize", node_setContentSize},
                                           {"getContentSize", node_getContentSize},
                                           {"getParent", node_getParent},
                                           {nullptr, nullptr}};
    nuv_register_class(L, "Node", "cc.Node", "cc.Ref", typeid(Node).name(), nodeMethods);

    static const luaL_Reg sceneMethods[] = {{"create", scene_create}, {nullptr, nullptr}};
    nuv_register_class(L, "Scene", "cc.Scene", "cc.Node", typeid(Scene).name(), sceneMethods);
    nuv_register_class(L, "Layer", "cc.Layer", "cc.Node", nullptr, kNoMethods);
    nuv_register_class(L, "Sprite", "cc.Sprite", "cc.Node", typeid(Sprite).name(), kNoMethods);
    nuv_register_class(L, "DrawNode", "cc.DrawNode", "cc.Node", nullptr, kNoMethods);
    nuv_register_class(L, "Texture2D", "cc.Texture2D", "cc.Ref", typeid(Texture2D).name(), kNoMethods);
    nuv_register_class(L, "Image", "cc.Image", "cc.Ref", typeid(Image).name(), kNoMethods);
    nuv_register_class(L, "SpriteFrame", "cc.SpriteFrame", "cc.Ref", nullptr, kNoMethods);
    nuv_register_class(L, "GLProgram", "cc.GLProgram", "cc.Ref", nullptr, kNoMethods);
    nuv_register_class(L, "Action", "cc.Action", "cc.Ref", nullptr, kNoMethods);
    nuv_register_class(L, "Grid3DAction", "cc.Grid3DAction", "cc.Action", nullptr, kNoMethods);
    nuv_register_class(L, "PageTurn3D", "cc.PageTurn3D", "cc.Grid3DAction", nullptr, kNoMethods);
    nuv_register_class(L, "Renderer", "cc.Renderer", "", nullptr, kNoMethods);

    static const luaL_Reg fileUtilsMethods[] = {{"getInstance", fu_getInstance},
                                                {"getWritablePath", fu_getWritablePath},
                                                {"isFileExist", fu_isFileExist},
                                                {"fullPathForFilename", fu_fullPathForFilename},
                                                {"getStringFromFile", fu_getStringFromFile},
                                                {"isDirectoryExist", fu_isDirectoryExist},
                                                {"createDirectory", fu_createDirectory},
                                                {"addSearchPath", fu_addSearchPath},
                                                {"getSearchPaths", fu_getSearchPaths},
                                                {"writeStringToFile", fu_writeStringToFile},
                                                {nullptr, nullptr}};
    nuv_register_class(L, "FileUtils", "cc.FileUtils", "", nullptr, fileUtilsMethods);

    static const luaL_Reg viewMethods[] = {{"setDesignResolutionSize", glview_setDesignResolutionSize},
                                           {"setFrameSize", glview_setFrameSize},
                                           {"getFrameSize", glview_getFrameSize},
                                           {"getDesignResolutionSize", glview_getDesignResolutionSize},
                                           {nullptr, nullptr}};
    nuv_register_class(L, "GLView", "cc.GLView", "cc.Ref", nullptr, viewMethods);
    static const luaL_Reg viewImplMethods[] = {{"create", glview_create},
                                               {"createWithRect", glview_createWithRect},
                                               {nullptr, nullptr}};
    nuv_register_class(L, "GLViewImpl", "cc.GLViewImpl", "cc.GLView", typeid(GLViewImpl).name(), viewImplMethods);
    luaTypeNameByNativeType()[typeid(GLViewNull).name()] = "cc.GLViewImpl";

    static const luaL_Reg directorMethods[] = {{"getInstance", director_getInstance},
                                               {"setOpenGLView", director_setOpenGLView},
                                               {"getOpenGLView", director_getOpenGLView},
                                               {"runWithScene", director_runWithScene},
                                               {"replaceScene", director_replaceScene},
                                               {"getRunningScene", director_getRunningScene},
                                               {"getWinSize", director_getWinSize},
                                               {"getVisibleSize", director_getVisibleSize},
                                               {"getScheduler", director_getScheduler},
                                               {"setAnimationInterval", director_setAnimationInterval},
                                               {"endToLua", director_endToLua},
                                               {"getTotalFrames", director_getTotalFrames},
                                               {"stopAnimation", director_stopAnimation},
                                               {"startAnimation", director_startAnimation},
                                               {nullptr, nullptr}};
    nuv_register_class(L, "Director", "cc.Director", "", nullptr, directorMethods);

    static const luaL_Reg schedulerMethods[] = {{"scheduleScriptFunc", scheduler_scheduleScriptFunc},
                                                {"unscheduleScriptEntry", scheduler_unscheduleScriptEntry},
                                                {nullptr, nullptr}};
    nuv_register_class(L, "Scheduler", "cc.Scheduler", "cc.Ref", typeid(Scheduler).name(), schedulerMethods);

    static const luaL_Reg udMethods[] = {{"getInstance", ud_getInstance},
                                         {"getStringForKey", ud_getStringForKey},
                                         {"setStringForKey", ud_setStringForKey},
                                         {"deleteValueForKey", ud_deleteValueForKey},
                                         {"flush", ud_flush},
                                         {nullptr, nullptr}};
    nuv_register_class(L, "UserDefault", "cc.UserDefault", "", nullptr, udMethods);

    tolua_endmodule(L);

    // cc.ResolutionPolicy, as scripts spell it.
    lua_getglobal(L, "cc");
    lua_newtable(L);
    const char* names[] = {"EXACT_FIT", "NO_BORDER", "SHOW_ALL", "FIXED_HEIGHT", "FIXED_WIDTH", "UNKNOWN"};
    for (int i = 0; i < 6; ++i) {
        lua_pushnumber(L, i);
        lua_setfield(L, -2, names[i]);
    }
    lua_setfield(L, -2, "ResolutionPolicy");
    lua_pop(L, 2);
    return 1;
}

#include "engine/lua/LuaEngineTypes.h"

#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/CCData.h"
#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCGLView.h"
#include "engine/CCImage.h"
#include "engine/CCNode.h"
#include "engine/CCScheduler.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "engine/CCUserDefault.h"

using namespace cocos2d;

namespace {

// ---- cc.Ref -------------------------------------------------------------------------------

void refRetain(Ref* self) {
    self->retain();
    ++self->_scriptRetainCount;
}

// A script releases only the references its own retains took: one more would free the object
// under its other owners (the autorelease pool, a parent node). The object is handed back.
int refRelease(lua_State* L) {
    nuvb::drainDeletedObjects();
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Instance, false);
    auto* self = static_cast<Ref*>(nuvb::selfPointer(L));
    if (!self) return nuvb::raiseSelfError(L);
    if (self->_scriptRetainCount == 0) {
        lua_pushstring(L,
                       "release refused in function 'lua_cocos2dx_Ref_release': the script holds no reference "
                       "of its own (each release must follow a retain)");
        return lua_error(L);
    }
    --self->_scriptRetainCount;
    lua_settop(L, 1);
    self->release();
    return 1;
}

// ---- cc.Node ------------------------------------------------------------------------------

struct AddChildDefaults {
    static auto values() { return std::make_tuple(0, -1); }
};
void nodeAddChild(Node* self, nuvb::NotNull<Node> child, int z, int tag) { self->addChild(child.object, z, tag); }

struct RemoveChildDefaults {
    static auto values() { return std::make_tuple(true); }
};
void nodeRemoveChild(Node* self, Node* child, bool cleanup) {
    if (child) self->removeChild(child, cleanup);
}

void nodeSetPositionVec(Node* self, Vec2 p) { self->setPosition(p); }
void nodeSetPositionXY(Node* self, double x, double y) {
    self->setPosition(static_cast<float>(x), static_cast<float>(y));
}

// getPosition gives two numbers, x and y, as scripts of the engine expect.
int nodeGetPosition(lua_State* L) {
    nuvb::drainDeletedObjects();
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Instance, false);
    auto* self = static_cast<Node*>(nuvb::selfPointer(L));
    if (!self) return nuvb::raiseSelfError(L);
    lua_pushnumber(L, self->getPosition().x);
    lua_pushnumber(L, self->getPosition().y);
    return 2;
}

double nodeGetChildrenCount(Node* self) { return static_cast<double>(self->getChildrenCount()); }
void nodeSetName(Node* self, const std::string& name) { self->setName(name); }
std::string nodeGetName(Node* self) { return self->getName(); }
void nodeSetContentSize(Node* self, Size s) { self->setContentSize(s); }
Size nodeGetContentSize(Node* self) { return self->getContentSize(); }

// ---- cc.Director --------------------------------------------------------------------------

void directorSetOpenGLView(Director* self, GLView* view) { self->setOpenGLView(view); }
void directorRunWithScene(Director* self, nuvb::NotNull<Scene> scene) { self->runWithScene(scene.object); }
void directorReplaceScene(Director* self, nuvb::NotNull<Scene> scene) { self->replaceScene(scene.object); }
void directorEnd(Director* self) { self->end(); }

// ---- cc.Scheduler -------------------------------------------------------------------------

unsigned int schedulerScheduleScriptFunc(Scheduler* self, nuvb::ScriptHandler handler, double interval, bool paused) {
    return self->scheduleScriptFunc(handler.id, static_cast<float>(interval), paused);
}

// ---- cc.GLView / cc.GLViewImpl ------------------------------------------------------------

GLView* viewCreate(const std::string& name) { return GLViewImpl::create(name); }
struct CreateWithRectDefaults {
    static auto values() { return std::make_tuple(1.0); }
};
GLView* viewCreateWithRect(const std::string& name, Rect rect, double zoom) {
    return GLViewImpl::createWithRect(name, rect, static_cast<float>(zoom));
}

// A policy outside the enumeration is UNKNOWN.
void viewSetDesignResolutionSize(GLView* self, double w, double h, int policy) {
    if (policy < 0 || policy > static_cast<int>(ResolutionPolicy::UNKNOWN))
        policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
    self->setDesignResolutionSize(static_cast<float>(w), static_cast<float>(h), static_cast<ResolutionPolicy>(policy));
}
void viewSetFrameSize(GLView* self, double w, double h) {
    self->setFrameSize(static_cast<float>(w), static_cast<float>(h));
}
Size viewGetFrameSize(GLView* self) { return self->getFrameSize(); }

// ---- cc.UserDefault -----------------------------------------------------------------------

struct StringForKeyDefaults {
    static auto values() { return std::make_tuple(std::string()); }
};
std::string udGetStringForKey(UserDefault* self, const char* key, const std::string& def) {
    return self->getStringForKey(key, def);
}

// ---- cc.FileUtils -------------------------------------------------------------------------

nuvb::Declared<FileUtils> fileUtilsGetInstance() { return {FileUtils::getInstance()}; }
struct AddSearchPathDefaults {
    static auto values() { return std::make_tuple(false); }
};
void fileUtilsAddSearchPath(FileUtils* self, const std::string& path, bool front) { self->addSearchPath(path, front); }
std::vector<std::string> fileUtilsGetSearchPaths(FileUtils* self) { return self->getSearchPaths(); }
bool fileUtilsWriteStringToFile(FileUtils* self, const std::string& text, const std::string& path) {
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return !path.empty() && self->writeDataToFile(d, path);
}

// ---- Registration -------------------------------------------------------------------------

const nuvb::MethodSpec kRefMethods[] = {
    {"retain", nuvb::Method<&refRetain>},
    {"release", &refRelease},
    {"getReferenceCount", nuvb::Method<&Ref::getReferenceCount>},
};

const nuvb::MethodSpec kNodeMethods[] = {
    {"create", nuvb::Static<&Node::create>},
    {"addChild", nuvb::MethodWithDefaults<&nodeAddChild, 1, AddChildDefaults>},
    {"removeChild", nuvb::MethodWithDefaults<&nodeRemoveChild, 1, RemoveChildDefaults>},
    {"removeFromParent", nuvb::Method<&Node::removeFromParent>},
    {"removeAllChildren", nuvb::Method<&Node::removeAllChildren>},
    {"setPosition", nuvb::MethodForms<2, &nodeSetPositionVec, &nodeSetPositionXY>},
    {"getPosition", &nodeGetPosition},
    {"setVisible", nuvb::Method<&Node::setVisible>},
    {"isVisible", nuvb::Method<&Node::isVisible>},
    {"getChildrenCount", nuvb::Method<&nodeGetChildrenCount>},
    {"setTag", nuvb::Method<&Node::setTag>},
    {"getTag", nuvb::Method<&Node::getTag>},
    {"setName", nuvb::Method<&nodeSetName>},
    {"getName", nuvb::Method<&nodeGetName>},
    {"setLocalZOrder", nuvb::Method<&Node::setLocalZOrder>},
    {"setContentSize", nuvb::Method<&nodeSetContentSize>},
    {"getContentSize", nuvb::Method<&nodeGetContentSize>},
    {"getParent", nuvb::Method<&Node::getParent>},
};

const nuvb::MethodSpec kSceneMethods[] = {
    {"create", nuvb::Static<&Scene::create>},
};

const nuvb::MethodSpec kFileUtilsMethods[] = {
    {"getInstance", nuvb::Static<&fileUtilsGetInstance>},
    {"getWritablePath", nuvb::Method<&FileUtils::getWritablePath>},
    {"isFileExist", nuvb::Method<&FileUtils::isFileExist>},
    {"fullPathForFilename", nuvb::Method<&FileUtils::fullPathForFilename>},
    {"getStringFromFile", nuvb::Method<&FileUtils::getStringFromFile>},
    {"isDirectoryExist", nuvb::Method<&FileUtils::isDirectoryExist>},
    {"createDirectory", nuvb::Method<&FileUtils::createDirectory>},
    {"addSearchPath", nuvb::MethodWithDefaults<&fileUtilsAddSearchPath, 1, AddSearchPathDefaults>},
    {"getSearchPaths", nuvb::Method<&fileUtilsGetSearchPaths>},
    {"writeStringToFile", nuvb::Method<&fileUtilsWriteStringToFile>},
};

const nuvb::MethodSpec kViewMethods[] = {
    {"setDesignResolutionSize", nuvb::Method<&viewSetDesignResolutionSize>},
    {"setFrameSize", nuvb::Method<&viewSetFrameSize>},
    {"getFrameSize", nuvb::Method<&viewGetFrameSize>},
    {"getDesignResolutionSize", nuvb::Method<&GLView::getDesignResolutionSize>},
};

const nuvb::MethodSpec kViewImplMethods[] = {
    {"create", nuvb::Static<&viewCreate>},
    {"createWithRect", nuvb::StaticWithDefaults<&viewCreateWithRect, 2, CreateWithRectDefaults>},
};

const nuvb::MethodSpec kDirectorMethods[] = {
    {"getInstance", nuvb::Static<&Director::getInstance>},
    {"setOpenGLView", nuvb::Method<&directorSetOpenGLView>},
    {"getOpenGLView", nuvb::Method<&Director::getOpenGLView>},
    {"runWithScene", nuvb::Method<&directorRunWithScene>},
    {"replaceScene", nuvb::Method<&directorReplaceScene>},
    {"getRunningScene", nuvb::Method<&Director::getRunningScene>},
    {"getWinSize", nuvb::Method<&Director::getWinSize>},
    {"getVisibleSize", nuvb::Method<&Director::getVisibleSize>},
    {"getScheduler", nuvb::Method<&Director::getScheduler>},
    {"setAnimationInterval", nuvb::Method<&Director::setAnimationInterval>},
    {"endToLua", nuvb::Method<&directorEnd>},
    {"getTotalFrames", nuvb::Method<&Director::getTotalFrames>},
    {"stopAnimation", nuvb::Method<&Director::stopAnimation>},
    {"startAnimation", nuvb::Method<&Director::startAnimation>},
};

const nuvb::MethodSpec kSchedulerMethods[] = {
    {"scheduleScriptFunc", nuvb::Method<&schedulerScheduleScriptFunc>},
    {"unscheduleScriptEntry", nuvb::Method<&Scheduler::unscheduleScriptEntry>},
};

const nuvb::MethodSpec kUserDefaultMethods[] = {
    {"getInstance", nuvb::Static<&UserDefault::getInstance>},
    {"getStringForKey", nuvb::MethodWithDefaults<&udGetStringForKey, 1, StringForKeyDefaults>},
    {"setStringForKey", nuvb::Method<&UserDefault::setStringForKey>},
    {"deleteValueForKey", nuvb::Method<&UserDefault::deleteValueForKey>},
    {"flush", nuvb::Method<&UserDefault::flush>},
};

#define NUV_CC_TYPE(CLASS, BASE, NATIVE, METHODS) \
    nuvb::ClassSpec { #CLASS, "cc." #CLASS, BASE, NATIVE, METHODS, nuvb::countOf(METHODS), "cc" }
#define NUV_CC_TYPE_NO_METHODS(CLASS, BASE, NATIVE) \
    nuvb::ClassSpec { #CLASS, "cc." #CLASS, BASE, NATIVE, nullptr, 0, "cc" }

}  // namespace

int register_all_cocos2dx(lua_State* L) {
    lua_getglobal(L, "_G");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    // The engine's types in registration order: a type comes after its base.
    static const nuvb::ClassSpec types[] = {
        NUV_CC_TYPE(Ref, "", typeid(Ref).name(), kRefMethods),
        NUV_CC_TYPE(Node, "cc.Ref", typeid(Node).name(), kNodeMethods),
        NUV_CC_TYPE(Scene, "cc.Node", typeid(Scene).name(), kSceneMethods),
        NUV_CC_TYPE_NO_METHODS(Layer, "cc.Node", nullptr),
        NUV_CC_TYPE_NO_METHODS(Sprite, "cc.Node", typeid(Sprite).name()),
        NUV_CC_TYPE_NO_METHODS(DrawNode, "cc.Node", nullptr),
        NUV_CC_TYPE_NO_METHODS(Texture2D, "cc.Ref", typeid(Texture2D).name()),
        NUV_CC_TYPE_NO_METHODS(Image, "cc.Ref", typeid(Image).name()),
        NUV_CC_TYPE_NO_METHODS(SpriteFrame, "cc.Ref", nullptr),
        NUV_CC_TYPE_NO_METHODS(GLProgram, "cc.Ref", nullptr),
        NUV_CC_TYPE_NO_METHODS(Action, "cc.Ref", nullptr),
        NUV_CC_TYPE_NO_METHODS(Grid3DAction, "cc.Action", nullptr),
        NUV_CC_TYPE_NO_METHODS(PageTurn3D, "cc.Grid3DAction", nullptr),
        NUV_CC_TYPE_NO_METHODS(Renderer, "", nullptr),
        NUV_CC_TYPE(FileUtils, "", nullptr, kFileUtilsMethods),
        NUV_CC_TYPE(GLView, "cc.Ref", nullptr, kViewMethods),
        NUV_CC_TYPE(GLViewImpl, "cc.GLView", typeid(GLViewImpl).name(), kViewImplMethods),
        NUV_CC_TYPE(Director, "", nullptr, kDirectorMethods),
        NUV_CC_TYPE(Scheduler, "cc.Ref", typeid(Scheduler).name(), kSchedulerMethods),
        NUV_CC_TYPE(UserDefault, "", nullptr, kUserDefaultMethods),
    };
    tolua_open(L);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    for (const nuvb::ClassSpec& spec : types) nuvb::registerClass(L, spec);
    luaTypeNameByNativeType()[typeid(GLViewNull).name()] = "cc.GLViewImpl";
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

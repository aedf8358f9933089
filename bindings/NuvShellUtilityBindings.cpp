#include <typeinfo>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "shell/DeviceIdentity.h"
#include "shell/base/NUV_FileUtils.h"
#include "shell/base/base128.h"

// Lua classes of the shell's utilities: DeviceIdentity, NUV_FileUtils and base128.

namespace {

// NUV_FileUtils is a view of the engine's file utilities, so its object goes to Lua under
// "NUV_FileUtils" whatever the engine object's own class is.
nuvb::Declared<NUV_FileUtils> fileUtilsGetInstance() { return {NUV_FileUtils::getInstance()}; }

// The stored path has no Lua form: the call's result is its receiver.
nuvb::NoPush fileUtilsPsGetResourcePath(NUV_FileUtils* self) {
    self->psGetResourcePath();
    return {};
}

// Operations whose parameter has no Lua form: one argument never converts.
void fileUtilsNoLuaForm(NUV_FileUtils*, nuvb::NoForm) {}

const char* base128EncodeText(base128* self, const char* text) { return self->encode(text); }
// The byte form (pointer and length) has no Lua form and never matches.
const char* base128EncodeBytes(base128*, nuvb::NoForm, unsigned int) { return nullptr; }

// The decoded bytes stay in the object; the call's result is its text argument.
nuvb::NoPush base128Decode(base128* self, const char* text) {
    self->decode(text);
    return {};
}

}  // namespace

int lua_register_nuv_NUV_FileUtils(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"getInstance", nuvb::Static<&fileUtilsGetInstance>},
        {"getDataPath", nuvb::Method<&NUV_FileUtils::getDataPath>},
        {"getResourcePath", nuvb::Method<&NUV_FileUtils::getResourcePath>},
        {"computeDataPathAllowingAbsolute", nuvb::Method<&NUV_FileUtils::computeDataPathAllowingAbsolute>},
        {"copyResourceFileToDataFile", nuvb::Method<&NUV_FileUtils::copyResourceFileToDataFile>},
        {"dataFileExistsAtThisSubpath", nuvb::Method<&NUV_FileUtils::dataFileExistsAtThisSubpath>},
        {"resourceFileExistsAtThisSubpath", nuvb::Method<&NUV_FileUtils::resourceFileExistsAtThisSubpath>},
        {"yFileExistsAtThisPrecisePath", nuvb::Method<&NUV_FileUtils::yFileExistsAtThisPrecisePath>},
        {"psGetResourcePath", nuvb::Method<&fileUtilsPsGetResourcePath>},
        {"convertSubpathToDataFolderForm", nuvb::Method<&fileUtilsNoLuaForm>},
        {"sDirFromFilePath", nuvb::Method<&fileUtilsNoLuaForm>},
    };
    static const nuvb::ClassSpec spec{
        "NUV_FileUtils", "NUV_FileUtils",        "cc.FileUtils", typeid(NUV_FileUtils).name(),
        methods,         nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_DeviceIdentity(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlainOwnedByRun<0, &nuvb::make<DeviceIdentity>>},
        {"getComputerName", nuvb::Static<&DeviceIdentity::getComputerName>},
        {"getDeviceDescription", nuvb::Static<&DeviceIdentity::getDeviceDescription>},
        {"getMACaddress", nuvb::Static<&DeviceIdentity::getMACaddress>},
        {"getDeviceMACaddress", nuvb::Static<&DeviceIdentity::getDeviceMACaddress>},
    };
    static const nuvb::ClassSpec spec{
        "DeviceIdentity", "DeviceIdentity",       "MyBaseObject", typeid(DeviceIdentity).name(),
        methods,          nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_base128(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlainOwnedByRun<0, &nuvb::make<base128>>},
        {"setFilePath", nuvb::Method<&base128::setFilePath>},
        {"encode", nuvb::MethodOverloads<2, &base128EncodeText, &base128EncodeBytes>},
        {"decode", nuvb::Method<&base128Decode>},
    };
    static const nuvb::ClassSpec spec{"base128", "base128", "", typeid(base128).name(), methods, nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

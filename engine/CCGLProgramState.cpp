/*
 * Keeps uniform values beside a program and replays them into GL when the state is applied. The
 * name setters turn a name into a location through the program and pass it on, so a program has to
 * be set before any uniform. Each location gets one record, which later sets overwrite and
 * applyUniforms turns into the matching GL call. States hold a reference on their program and on
 * textures given as objects. A map from program to state lets callers share one set of values for
 * a program until purgeCache drops it.
 */
#include "engine/CCGLProgramState.h"

#include <GL/glew.h>

#include <cstring>
#include <unordered_map>

#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCTexture2D.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {
namespace {
std::unordered_map<GLProgram*, GLProgramState*>& sharedStates() {
    static std::unordered_map<GLProgram*, GLProgramState*> states;
    return states;
}
}  // namespace

GLProgramState* GLProgramState::create(GLProgram* program) {
    if (!program) return nullptr;
    auto* s = new GLProgramState();
    s->setGLProgram(program);
    s->autorelease();
    return s;
}

// A new shared state is not autoreleased: the map owns its first reference until purgeCache.
// Callers get a borrowed pointer and must retain it to keep it past a purge. Values set on it are
// seen by everyone who shares the program.
GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program) {
    if (!program) return nullptr;
    auto& states = sharedStates();
    auto it = states.find(program);
    if (it != states.end()) return it->second;
    auto* s = new GLProgramState();
    s->setGLProgram(program);
    states.emplace(program, s);
    return s;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& name) {
    return getOrCreateWithGLProgram(GLProgramCache::getInstance()->getGLProgram(name));
}

// The map is swapped out before anything is released, so code reached from a release finds an
// empty map and cannot disturb this loop. States that others have retained live on, but the next
// lookup for their program makes a fresh one.
void GLProgramState::purgeCache() {
    auto& states = sharedStates();
    std::unordered_map<GLProgram*, GLProgramState*> old;
    old.swap(states);
    for (auto& e : old) e.second->release();
}

GLProgramState::~GLProgramState() {
    for (Uniform& u : _uniforms)
        if (u.textureRef) u.textureRef->release();
    if (_program) _program->release();
}

// Setting the same program again keeps the stored values. A different one drops them all, because
// a location has meaning only within the program it was looked up in.
void GLProgramState::setGLProgram(GLProgram* program) {
    if (program == _program) return;
    // Taking the new reference first means that releasing the old program cannot bring down the
    // new one, should the old one hold it.
    if (program) program->retain();
    if (_program) _program->release();
    _program = program;
    for (Uniform& u : _uniforms)
        if (u.textureRef) u.textureRef->release();
    _uniforms.clear();
    _nextTextureUnit = 1;
}

void GLProgramState::apply(const Mat4& mv) {
    applyGLProgram(mv);
    applyUniforms();
}

// glUniform calls write to the program in use, so this has to run before applyUniforms, as it does
// in apply.
void GLProgramState::applyGLProgram(const Mat4& mv) {
    if (!_program) return;
    _program->use();
    _program->setUniformsForBuiltins(mv);
}

void GLProgramState::applyUniforms() {
    if (!_program) return;
    // The loop holds a reference into the vector while a callback runs, so a callback must not set
    // a uniform at a new location on this state: growing the vector would move the records.
    for (Uniform& u : _uniforms) {
        switch (u.kind) {
            case Uniform::Int:
                glUniform1i(u.location, u.i);
                break;
            case Uniform::Float:
                glUniform1f(u.location, u.f[0]);
                break;
            case Uniform::V2:
                glUniform2fv(u.location, 1, u.f);
                break;
            case Uniform::V3:
                glUniform3fv(u.location, 1, u.f);
                break;
            case Uniform::V4:
                glUniform4fv(u.location, 1, u.f);
                break;
            case Uniform::M4:
                // Mat4 keeps its elements column by column, the order GL expects, hence no
                // transposing.
                glUniformMatrix4fv(u.location, 1, GL_FALSE, u.f);
                break;
            case Uniform::Tex:
                // A texture object is asked for its GL name at each apply, while a raw name is
                // used as it was stored.
                GL::bindTexture2DN(u.unit, u.textureRef ? u.textureRef->getName() : u.texture);
                // Unit 0 is made active again so that later plain texture binds do not land on the
                // sampler's unit.
                glActiveTexture(GL_TEXTURE0);
                glUniform1i(u.location, static_cast<GLint>(u.unit));
                break;
            case Uniform::Callback:
                if (u.callback) u.callback(_program, u.location);
                break;
        }
    }
}

int GLProgramState::locate(const std::string& name) const {
    return _program ? _program->getUniformLocation(name.c_str()) : -1;
}

// Finds the record by a linear search, or appends one that starts as an Int of value 0. The
// reference holds only until the next append, so setters use it at once and do not keep it.
GLProgramState::Uniform& GLProgramState::slot(int location) {
    for (Uniform& u : _uniforms)
        if (u.location == location) return u;
    _uniforms.emplace_back();
    _uniforms.back().location = location;
    return _uniforms.back();
}

void GLProgramState::setUniformInt(const std::string& name, int v) { setUniformInt(locate(name), v); }
void GLProgramState::setUniformInt(int location, int v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::Int;
    u.i = v;
}
void GLProgramState::setUniformFloat(const std::string& name, float v) { setUniformFloat(locate(name), v); }
void GLProgramState::setUniformFloat(int location, float v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::Float;
    u.f[0] = v;
}
void GLProgramState::setUniformVec2(const std::string& name, const Vec2& v) { setUniformVec2(locate(name), v); }
void GLProgramState::setUniformVec2(int location, const Vec2& v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::V2;
    u.f[0] = v.x;
    u.f[1] = v.y;
}
void GLProgramState::setUniformVec3(const std::string& name, const Vec3& v) { setUniformVec3(locate(name), v); }
void GLProgramState::setUniformVec3(int location, const Vec3& v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::V3;
    u.f[0] = v.x;
    u.f[1] = v.y;
    u.f[2] = v.z;
}
void GLProgramState::setUniformVec4(const std::string& name, const Vec4& v) { setUniformVec4(locate(name), v); }
void GLProgramState::setUniformVec4(int location, const Vec4& v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::V4;
    u.f[0] = v.x;
    u.f[1] = v.y;
    u.f[2] = v.z;
    u.f[3] = v.w;
}
void GLProgramState::setUniformMat4(const std::string& name, const Mat4& v) { setUniformMat4(locate(name), v); }
void GLProgramState::setUniformMat4(int location, const Mat4& v) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::M4;
    // Copies the matrix, so later changes to the caller's Mat4 have no effect on the stored value.
    std::memcpy(u.f, v.m, sizeof v.m);
}
void GLProgramState::setUniformTexture(const std::string& name, Texture2D* texture) {
    const int location = locate(name);
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    // A unit is taken only when the record was not a texture before. With two samplers set in
    // turn, the first gets unit 1 and the second unit 2; giving the first another texture leaves
    // it on unit 1.
    if (u.kind != Uniform::Tex) u.unit = _nextTextureUnit++;
    u.kind = Uniform::Tex;
    // Retain comes before release so that setting the same texture again is harmless: a count of 1
    // goes to 2 and back to 1 instead of reaching 0.
    if (texture) texture->retain();
    if (u.textureRef) u.textureRef->release();
    u.textureRef = texture;
    u.texture = 0;
}
// Takes a bare GL name and no reference, so the caller must keep that texture alive as long as the
// state is applied. Clearing textureRef is what makes applyUniforms use the name.
void GLProgramState::setUniformTexture(int location, unsigned int textureName) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    if (u.kind != Uniform::Tex) u.unit = _nextTextureUnit++;
    u.kind = Uniform::Tex;
    if (u.textureRef) u.textureRef->release();
    u.textureRef = nullptr;
    u.texture = textureName;
}
void GLProgramState::setUniformCallback(int location, const std::function<void(GLProgram*, int)>& callback) {
    if (location < 0 || !_program) return;
    Uniform& u = slot(location);
    u.kind = Uniform::Callback;
    u.callback = callback;
}

}  // namespace cocos2d

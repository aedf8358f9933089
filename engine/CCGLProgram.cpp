/*
 * Compiles and links GLSL programs and feeds their uniforms. initWithByteArrays keeps the order GL
 * needs: compile both shaders, bind the attribute numbers, link, then locate the uniforms. For
 * drawing, call use first and setUniformsForBuiltins after it, because glUniform calls write to
 * the program in use. A _program of 0 means nothing is linked, and link, updateUniforms and the
 * location lookups return early on it.
 */
#include "engine/CCGLProgram.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {

const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTexureColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE = "ShaderPositionColorTextureAsPointsize";

const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";

namespace {

// compile puts this in front of each source. GLSL wants #version before other code, so a source
// must not bring its own. The #line directive restarts the numbering, which keeps the header out
// of the line numbers in error logs.
const char* const kHeader =
    "#version 120\n"
    "#define lowp\n#define mediump\n#define highp\n"
    "uniform mat4 CC_PMatrix;\nuniform mat4 CC_MVMatrix;\nuniform mat4 CC_MVPMatrix;\n"
    "uniform mat3 CC_NormalMatrix;\nuniform vec4 CC_Time;\nuniform vec4 CC_SinTime;\n"
    "uniform vec4 CC_CosTime;\nuniform vec4 CC_Random01;\nuniform sampler2D CC_Texture0;\n"
    "uniform sampler2D CC_Texture1;\nuniform sampler2D CC_Texture2;\nuniform sampler2D CC_Texture3;\n"
    "#line 1\n";

// The order must match the UNIFORM_ enum, since updateUniforms uses one index for both the name
// and the _builtIn slot.
const char* const kBuiltinNames[GLProgram::UNIFORM_MAX] = {
    "CC_PMatrix", "CC_MVMatrix", "CC_MVPMatrix", "CC_NormalMatrix", "CC_Time",     "CC_SinTime",
    "CC_CosTime", "CC_Random01", "CC_Texture0",  "CC_Texture1",     "CC_Texture2", "CC_Texture3"};

// The index of a name is its attribute number, so the order must match the VERTEX_ATTRIB_ enum.
const char* const kAttributeNames[GLProgram::VERTEX_ATTRIB_MAX] = {"a_position",  "a_color",       "a_texCoord",
                                                                   "a_texCoord1", "a_texCoord2",   "a_texCoord3",
                                                                   "a_normal",    "a_blendWeight", "a_blendIndex"};

}  // namespace

GLProgram* GLProgram::createWithByteArrays(const char* v, const char* f) {
    auto* p = new GLProgram();
    if (!p->initWithByteArrays(v, f)) {
        delete p;
        return nullptr;
    }
    // The creation reference goes to the autorelease pool; a caller that keeps the program must
    // retain it.
    p->autorelease();
    return p;
}

GLProgram::~GLProgram() {
    if (_program) GL::deleteProgram(_program);
}

// Returns 0 on failure, with the GL message kept in _log. On success the caller owns the shader
// object and must delete it.
unsigned int GLProgram::compile(unsigned int type, const char* source) {
    GLuint shader = glCreateShader(type);
    const GLchar* sources[] = {kHeader, source};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {0};
        glGetShaderInfoLog(shader, sizeof buf - 1, nullptr, buf);
        _log = buf;
        log("GLProgram: %s shader does not compile: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment", buf);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool GLProgram::initWithByteArrays(const char* v, const char* f) {
    if (!v || !f) return false;
    if (!Director::_openGLView || !Director::_openGLView->hasGL()) {
        log("GLProgram: no GL context");
        return false;
    }
    // A second init rebuilds the program inside the same object, so pointers to it stay good. If
    // the new sources fail, the old program is already gone and _program stays 0.
    if (_program) {
        GL::deleteProgram(_program);
        _program = 0;
    }
    _locations.clear();
    GLuint vs = compile(GL_VERTEX_SHADER, v);
    // The fragment shader is skipped after a vertex failure, so _log keeps the vertex message.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, f) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vs);
    glAttachShader(_program, fs);
    // Deleting an attached shader only marks it; GL frees it together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    bindPredefinedVertexAttribs();
    if (!link()) return false;
    updateUniforms();
    return true;
}

// A binding takes effect at the next link, so this has to run before link. Names the shader does
// not use do no harm.
void GLProgram::bindPredefinedVertexAttribs() {
    if (!_program) return;
    for (int i = 0; i < VERTEX_ATTRIB_MAX; ++i) glBindAttribLocation(_program, i, kAttributeNames[i]);
}

bool GLProgram::link() {
    if (!_program) return false;
    glLinkProgram(_program);
    GLint ok = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {0};
        glGetProgramInfoLog(_program, sizeof buf - 1, nullptr, buf);
        _log = buf;
        log("GLProgram: program does not link: %s", buf);
        GL::deleteProgram(_program);
        _program = 0;
        return false;
    }
    // A link may move the uniforms, so cached locations are dropped. _builtIn is not refreshed
    // here: after a relink, call updateUniforms too.
    _locations.clear();
    return true;
}

void GLProgram::updateUniforms() {
    if (!_program) return;
    for (int i = 0; i < UNIFORM_MAX; ++i) _builtIn[i] = glGetUniformLocation(_program, kBuiltinNames[i]);
    // glUniform1i writes to the current program, so this one is made current first, and it stays
    // current on return. Sampler values are program state, so setting them once per link is
    // enough.
    use();
    for (int i = 0; i < 4; ++i)
        if (_builtIn[UNIFORM_SAMPLER0 + i] != -1) glUniform1i(_builtIn[UNIFORM_SAMPLER0 + i], i);
}

void GLProgram::use() { GL::useProgram(_program); }

void GLProgram::setUniformsForBuiltins() {
    setUniformsForBuiltins(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

// The program must already be in use. A location of -1 means the linked shader has no such active
// uniform, and its value is not computed.
void GLProgram::setUniformsForBuiltins(const Mat4& mv) {
    if (!_program) return;
    const Mat4& p = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    if (_builtIn[UNIFORM_P_MATRIX] != -1) glUniformMatrix4fv(_builtIn[UNIFORM_P_MATRIX], 1, GL_FALSE, p.m);
    if (_builtIn[UNIFORM_MV_MATRIX] != -1) glUniformMatrix4fv(_builtIn[UNIFORM_MV_MATRIX], 1, GL_FALSE, mv.m);
    if (_builtIn[UNIFORM_MVP_MATRIX] != -1) {
        // The projection stands on the left, so a vertex passes through mv first and the
        // projection second.
        Mat4 mvp = p * mv;
        glUniformMatrix4fv(_builtIn[UNIFORM_MVP_MATRIX], 1, GL_FALSE, mvp.m);
    }
    if (_builtIn[UNIFORM_NORMAL_MATRIX] != -1) {
        // Normals need the transposed inverse of the upper 3x3 part. Reading elements 0, 4, 8
        // takes a row of the column-major inverse and stores it as a column, which does the
        // transposing. A scale of 2 along x becomes 0.5 for normals.
        Mat4 n = mv.getInversed();
        const float nm[9] = {n.m[0], n.m[4], n.m[8], n.m[1], n.m[5], n.m[9], n.m[2], n.m[6], n.m[10]};
        glUniformMatrix3fv(_builtIn[UNIFORM_NORMAL_MATRIX], 1, GL_FALSE, nm);
    }
    if (_builtIn[UNIFORM_TIME] != -1 || _builtIn[UNIFORM_SIN_TIME] != -1 || _builtIn[UNIFORM_COS_TIME] != -1) {
        const float t = Director::getInstance()->getTotalTime();
        // At t = 2 the shader sees (0.2, 2, 4, 8).
        if (_builtIn[UNIFORM_TIME] != -1) glUniform4f(_builtIn[UNIFORM_TIME], t / 10.0f, t, t * 2, t * 4);
        if (_builtIn[UNIFORM_SIN_TIME] != -1)
            glUniform4f(_builtIn[UNIFORM_SIN_TIME], std::sin(t / 8), std::sin(t / 4), std::sin(t / 2), std::sin(t));
        if (_builtIn[UNIFORM_COS_TIME] != -1)
            glUniform4f(_builtIn[UNIFORM_COS_TIME], std::cos(t / 8), std::cos(t / 4), std::cos(t / 2), std::cos(t));
    }
    // The four numbers, each from 0 to 1, are drawn anew on each call, so they can differ between
    // draws of one frame.
    if (_builtIn[UNIFORM_RANDOM01] != -1)
        glUniform4f(_builtIn[UNIFORM_RANDOM01], rand() / float(RAND_MAX), rand() / float(RAND_MAX),
                    rand() / float(RAND_MAX), rand() / float(RAND_MAX));
}

// Misses are cached as well: a name GL does not know is stored as -1 and not asked for again until
// the next link or init.
int GLProgram::getUniformLocation(const char* name) const {
    if (!_program || !name) return -1;
    auto it = _locations.find(name);
    if (it != _locations.end()) return it->second;
    int loc = glGetUniformLocation(_program, name);
    _locations.emplace(name, loc);
    return loc;
}

int GLProgram::getAttribLocation(const char* name) const {
    if (!_program || !name) return -1;
    return glGetAttribLocation(_program, name);
}

// Negative locations are ignored here and in the setters below, so a lookup result can be passed
// on unchecked. The value goes to whichever program is current, so call use first.
void GLProgram::setUniformLocationWith1i(int location, int i1) {
    if (location >= 0) glUniform1i(location, i1);
}
void GLProgram::setUniformLocationWith1f(int location, float f1) {
    if (location >= 0) glUniform1f(location, f1);
}
void GLProgram::setUniformLocationWith2f(int location, float f1, float f2) {
    if (location >= 0) glUniform2f(location, f1, f2);
}
void GLProgram::setUniformLocationWith3f(int location, float f1, float f2, float f3) {
    if (location >= 0) glUniform3f(location, f1, f2, f3);
}
void GLProgram::setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4) {
    if (location >= 0) glUniform4f(location, f1, f2, f3, f4);
}
// n counts vec4 values, so floats must hold 4 * n numbers.
void GLProgram::setUniformLocationWith4fv(int location, const float* floats, unsigned int n) {
    if (location >= 0 && floats) glUniform4fv(location, static_cast<GLsizei>(n), floats);
}
// n counts matrices of 16 floats each, in column-major order.
void GLProgram::setUniformLocationWithMatrix4fv(int location, const float* m, unsigned int n) {
    if (location >= 0 && m) glUniformMatrix4fv(location, static_cast<GLsizei>(n), GL_FALSE, m);
}

}  // namespace cocos2d

/*
 * Keeps shader programs by name and builds the engine's own ones on demand. getGLProgram looks in
 * the map first and falls back to makeBuiltin, which finds the sources in kBuiltins, compiles them
 * through GLProgram and stores the result. The map holds one reference to each program, given back
 * on replacement or when the cache is destroyed. Building needs a GL context; without one the
 * lookup returns null.
 */
#include "engine/CCGLProgramCache.h"

#include "engine/CCGLProgram.h"

namespace cocos2d {
namespace {

GLProgramCache* instance = nullptr;

struct BuiltinShader {
    const char* name;
    const char* vertex;
    const char* fragment;
};

// The CC_ uniforms are not declared in these sources, because GLProgram puts their declarations in
// front. Attribute names must match the engine's list to receive their fixed numbers.
const char* const kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Only the projection is applied, so the vertices must already carry their model-view transform.
const char* const kPositionTextureColorNoMvpVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main() {
    gl_Position = CC_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kPositionTextureColorFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main() {
    gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord);
}
)";

const char* const kPositionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const char* const kPositionTextureFrag = R"(
varying vec2 v_texCoord;
void main() {
    gl_FragColor = texture2D(CC_Texture0, v_texCoord);
}
)";

const char* const kPositionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const kPositionColorNoMvpVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
void main() {
    gl_Position = CC_PMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const kPositionColorFrag = R"(
varying vec4 v_fragmentColor;
void main() {
    gl_FragColor = v_fragmentColor;
}
)";

// Colour and point size come from u_color and u_pointSize, which are not built-ins, so the drawing
// code has to set both. Desktop GL obeys gl_PointSize only while GL_VERTEX_PROGRAM_POINT_SIZE is
// enabled.
const char* const kPositionUColorVert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
varying vec4 v_fragmentColor;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// Draw nodes: positions and straight colours (the texture coordinate is carried but unused).
const char* const kPositionLengthTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_color;
varying vec2 v_texcoord;
void main() {
    v_color = a_color;
    v_texcoord = a_texCoord;
    gl_Position = CC_MVPMatrix * a_position;
}
)";

// The varyings here are v_color and v_texcoord, unlike in the other fragment shaders, so it pairs
// only with the vertex shader above.
const char* const kPositionLengthTextureColorFrag = R"(
varying vec4 v_color;
varying vec2 v_texcoord;
void main() {
    gl_FragColor = v_color;
}
)";

// Points of draw nodes: the point size comes in the texture coordinate's first component.
const char* const kPositionColorTexAsPointSizeVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec4 v_fragmentColor;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    gl_PointSize = a_texCoord.x;
    v_fragmentColor = a_color;
}
)";

// Both shaders of a row must agree on the names and types of their varyings, or the link fails. A
// new built-in needs only a row here and its name in GLProgram.
const BuiltinShader kBuiltins[] = {
    {GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE, kPositionColorTexAsPointSizeVert, kPositionColorFrag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, kPositionTextureColorVert, kPositionTextureColorFrag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, kPositionTextureColorNoMvpVert, kPositionTextureColorFrag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE, kPositionTextureVert, kPositionTextureFrag},
    {GLProgram::SHADER_NAME_POSITION_COLOR, kPositionColorVert, kPositionColorFrag},
    {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, kPositionColorNoMvpVert, kPositionColorFrag},
    {GLProgram::SHADER_NAME_POSITION_U_COLOR, kPositionUColorVert, kPositionColorFrag},
    {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, kPositionLengthTextureColorVert,
     kPositionLengthTextureColorFrag},
};

}  // namespace

GLProgramCache* GLProgramCache::getInstance() {
    if (!instance) instance = new GLProgramCache();
    return instance;
}

// Programs that nobody else retained die with the cache, so borrowed pointers must not be used
// afterwards. The next getInstance starts with an empty map.
void GLProgramCache::destroyInstance() {
    delete instance;
    instance = nullptr;
}

GLProgramCache::~GLProgramCache() {
    for (auto& e : _programs) e.second->release();
}

// The reference from new becomes the map's own, so there is no extra retain. A failed build is not
// stored, and the next request for that name compiles again.
GLProgram* GLProgramCache::makeBuiltin(const std::string& name) {
    for (const BuiltinShader& b : kBuiltins) {
        if (name != b.name) continue;
        auto* p = new GLProgram();
        if (!p->initWithByteArrays(b.vertex, b.fragment)) {
            p->release();
            return nullptr;
        }
        _programs.emplace(name, p);
        return p;
    }
    return nullptr;
}

// The returned pointer is borrowed; retain it to outlive the cache entry. A program added under a
// built-in name is found first and hides the built-in.
GLProgram* GLProgramCache::getGLProgram(const std::string& name) {
    auto it = _programs.find(name);
    if (it != _programs.end()) return it->second;
    return makeBuiltin(name);
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& name) {
    if (!program) return;
    // Retaining before the release below matters when the same program is added again under its
    // name: releasing first could destroy it.
    program->retain();
    auto it = _programs.find(name);
    if (it != _programs.end()) {
        it->second->release();
        it->second = program;
    } else {
        _programs.emplace(name, program);
    }
}

bool GLProgramCache::loadDefaultGLPrograms() {
    bool all = true;
    // The call stands left of &&, so one failure does not keep the remaining programs from being
    // built.
    for (const BuiltinShader& b : kBuiltins) all = getGLProgram(b.name) != nullptr && all;
    return all;
}

// Programs are rebuilt inside their existing objects, so pointers held elsewhere stay valid.
// Uniform locations that callers saved must be looked up again. Names not yet in the map are left
// to be built on demand.
void GLProgramCache::reloadDefaultGLPrograms() {
    for (const BuiltinShader& b : kBuiltins) {
        auto it = _programs.find(b.name);
        if (it != _programs.end()) it->second->initWithByteArrays(b.vertex, b.fragment);
    }
}

}  // namespace cocos2d

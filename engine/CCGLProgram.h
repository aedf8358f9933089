#pragma once

#include <string>
#include <unordered_map>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

// A linked GL shader program. The engine's attribute names are bound to fixed numbers before
// linking, and every shader gets the built-in uniform declarations (matrices, time, samplers)
// and empty precision qualifiers in front of its source, so shaders written for the engine's
// conventions compile on desktop GL.
class GLProgram : public Ref {
public:
    enum {
        VERTEX_ATTRIB_POSITION = 0,
        VERTEX_ATTRIB_COLOR = 1,
        VERTEX_ATTRIB_TEX_COORD = 2,
        VERTEX_ATTRIB_TEX_COORD1 = 3,
        VERTEX_ATTRIB_TEX_COORD2 = 4,
        VERTEX_ATTRIB_TEX_COORD3 = 5,
        VERTEX_ATTRIB_NORMAL = 6,
        VERTEX_ATTRIB_BLEND_WEIGHT = 7,
        VERTEX_ATTRIB_BLEND_INDEX = 8,
        VERTEX_ATTRIB_MAX = 9,
    };
    enum {
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE;

    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const ATTRIBUTE_NAME_NORMAL;

    // Compiles and links (attributes bound, uniforms located); null with a log line on failure.
    static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    GLProgram() = default;
    ~GLProgram() override;

    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    // Binds the engine attribute names (done by init before linking; kept for callers that
    // relink) and links.
    void bindPredefinedVertexAttribs();
    bool link();
    // Finds the built-in uniform locations and points the samplers at units 0 to 3.
    void updateUniforms();

    void use();
    // The built-in matrices from the director's stacks (model-view: the stack top).
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    int getUniformLocation(const char* name) const;
    int getUniformLocationForName(const char* name) const { return getUniformLocation(name); }
    int getAttribLocation(const char* name) const;
    int getBuiltinUniformLocation(int which) const {
        return (which >= 0 && which < UNIFORM_MAX) ? _builtIn[which] : -1;
    }
    // No value cache: scripts and our own nodes also write uniforms with raw GL calls.
    void setUniformLocationWith1i(int location, int i1);
    void setUniformLocationWith1f(int location, float f1);
    void setUniformLocationWith2f(int location, float f1, float f2);
    void setUniformLocationWith3f(int location, float f1, float f2, float f3);
    void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
    void setUniformLocationWith4fv(int location, const float* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int numberOfMatrices);

    unsigned int getProgram() const { return _program; }
    // The text of the last compile or link failure.
    const std::string& getLog() const { return _log; }

private:
    unsigned int compile(unsigned int type, const char* source);

    unsigned int _program = 0;
    int _builtIn[UNIFORM_MAX] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    mutable std::unordered_map<std::string, int> _locations;
    std::string _log;
};

}  // namespace cocos2d

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class GLProgram;
class Texture2D;

// A program together with the values of its user uniforms. The values are stored here and sent
// to GL when a command that uses the state runs (apply), so values set while the scene is
// visited take effect in the order the commands are drawn. Uniforms are addressed by name or by
// location; unknown names and location -1 are ignored.
class GLProgramState : public Ref {
public:
    static GLProgramState* create(GLProgram* program);
    // The state the cache shares for that program (one per program, cleared at the run end).
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& name);
    ~GLProgramState() override;

    GLProgram* getGLProgram() const { return _program; }
    void setGLProgram(GLProgram* program);

    // use(), the built-in matrices with the given model-view, then the stored uniforms.
    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyUniforms();

    void setUniformInt(const std::string& name, int value);
    void setUniformInt(int location, int value);
    void setUniformFloat(const std::string& name, float value);
    void setUniformFloat(int location, float value);
    void setUniformVec2(const std::string& name, const Vec2& value);
    void setUniformVec2(int location, const Vec2& value);
    void setUniformVec3(const std::string& name, const Vec3& value);
    void setUniformVec3(int location, const Vec3& value);
    void setUniformVec4(const std::string& name, const Vec4& value);
    void setUniformVec4(int location, const Vec4& value);
    void setUniformMat4(const std::string& name, const Mat4& value);
    void setUniformMat4(int location, const Mat4& value);
    // Binds the texture on its own unit (1, 2, ... in the order they were first set; unit 0 is
    // the node's texture) and points the sampler at it.
    void setUniformTexture(const std::string& name, Texture2D* texture);
    void setUniformTexture(int location, unsigned int textureName);
    void setUniformCallback(int location, const std::function<void(GLProgram*, int)>& callback);

    // User uniforms stored (sprites with their own uniforms are drawn in batches of their own).
    size_t getUniformCount() const { return _uniforms.size(); }

    // Empties the shared-state cache (at the end of a run).
    static void purgeCache();

private:
    GLProgramState() = default;
    struct Uniform {
        enum Kind { Int, Float, V2, V3, V4, M4, Tex, Callback } kind = Int;
        int location = -1;
        float f[16] = {0};
        int i = 0;
        unsigned int unit = 0;
        unsigned int texture = 0;
        Texture2D* textureRef = nullptr;
        std::function<void(GLProgram*, int)> callback;
    };
    Uniform& slot(int location);
    int locate(const std::string& name) const;

    GLProgram* _program = nullptr;
    std::vector<Uniform> _uniforms;
    unsigned int _nextTextureUnit = 1;
};

}  // namespace cocos2d

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "engine/CCGeometry.h"

namespace cocos2d {

class GLProgramState;
class GLProgram;

// A unit of drawing queued by a node while the scene is visited and run by the renderer,
// ordered by global Z (negative, zero in queue order, positive). The command belongs to its
// node (usually a member); it must live until the frame has been rendered.
class RenderCommand {
public:
    enum class Type { UNKNOWN_COMMAND, CUSTOM_COMMAND, GROUP_COMMAND, TRIANGLES_COMMAND };
    virtual ~RenderCommand() = default;

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    const Mat4& getModelView() const { return _mv; }
    uint32_t getFlags() const { return _flags; }

protected:
    explicit RenderCommand(Type type) : _type(type) {}
    void init(float globalZOrder, const Mat4& modelView, uint32_t flags) {
        _globalOrder = globalZOrder;
        _mv = modelView;
        _flags = flags;
    }

    Type _type;
    float _globalOrder = 0;
    Mat4 _mv;
    uint32_t _flags = 0;
};

// Runs func when rendered. The renderer flushes its pending sprite batch first, so GL state
// that func sets (a logic operation, a depth test) applies to exactly the commands after it.
class CustomCommand : public RenderCommand {
public:
    CustomCommand() : RenderCommand(Type::CUSTOM_COMMAND) {}
    void init(float globalZOrder) { RenderCommand::init(globalZOrder, Mat4::IDENTITY, 0); }
    void init(float globalZOrder, const Mat4& modelView, uint32_t flags) {
        RenderCommand::init(globalZOrder, modelView, flags);
    }
    const Mat4& getTransform() const { return _mv; }
    void execute() {
        if (func) func();
    }

    std::function<void()> func;
};

// Stands for the commands queued into its own render queue (between Renderer::pushGroup and
// popGroup): they are sorted among themselves and run where the group command falls.
class GroupCommand : public RenderCommand {
public:
    GroupCommand() : RenderCommand(Type::GROUP_COMMAND) {}
    // Takes a fresh render queue of the director's renderer for this frame.
    void init(float globalZOrder);
    int getRenderQueueID() const { return _renderQueueID; }

private:
    int _renderQueueID = -1;
};

// Textured, coloured triangles in the node's space. Commands in a row with the same texture,
// blend function and program (and, for states with their own uniforms, the same program state)
// are drawn together: their vertices are moved into world space on the CPU and drawn with one
// glDrawElements. The vertex and index memory belongs to the caller and is read when rendered.
class TrianglesCommand : public RenderCommand {
public:
    struct Triangles {
        const V3F_C4B_T2F* verts = nullptr;
        const uint16_t* indices = nullptr;
        ssize_t vertCount = 0;
        ssize_t indexCount = 0;
    };
    TrianglesCommand() : RenderCommand(Type::TRIANGLES_COMMAND) {}
    void init(float globalZOrder, unsigned int textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              const Triangles& triangles, const Mat4& modelView, uint32_t flags);

    unsigned int getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    const BlendFunc& getBlendType() const { return _blendType; }
    const Triangles& getTriangles() const { return _triangles; }
    // True when this command can be drawn in the same batch as the other.
    bool sameMaterial(const TrianglesCommand& other) const;
    // A command that must be drawn alone (for example a state whose uniforms change per draw).
    void setSkipBatching(bool skip) { _skipBatching = skip; }
    bool isSkipBatching() const { return _skipBatching; }

protected:
    unsigned int _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    GLProgram* _program = nullptr;
    bool _ownUniforms = false;
    BlendFunc _blendType = BlendFunc::DISABLE;
    Triangles _triangles;
    bool _skipBatching = false;
};

// Quads (four vertices each: tl, bl, tr, br) drawn as two triangles each.
class QuadCommand : public TrianglesCommand {
public:
    // At most 10922 quads per command (16-bit indices).
    void init(float globalZOrder, unsigned int textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              const V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& modelView, uint32_t flags);
};

}  // namespace cocos2d

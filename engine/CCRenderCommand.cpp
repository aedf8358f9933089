/*
 * Fills in the commands that nodes queue for the renderer. Quads are turned into triangles with a
 * shared index table and then take the same path as other triangles. Vertices and program states
 * are kept as plain pointers, so they must outlive the rendering of the frame.
 */
#include "engine/CCRenderCommand.h"

#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCRenderer.h"

namespace cocos2d {
namespace {
// 10922 * 6 = 65532 indices, and the highest vertex number, 43687, fits in 16 bits.
constexpr ssize_t kMaxQuads = 10922;  // 6 indices each within 65536 vertices

const uint16_t* quadIndices() {
    // Built once on the first call and shared by the quad commands, so the returned pointer stays
    // valid.
    static std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> v(static_cast<size_t>(kMaxQuads) * 6);
        for (ssize_t i = 0; i < kMaxQuads; ++i) {
            // Quad 1 starts at vertex 4 and gives 4, 5, 6 and 7, 6, 5: both triangles wind the
            // same way.
            const auto b = static_cast<uint16_t>(i * 4);
            uint16_t* q = &v[static_cast<size_t>(i) * 6];
            q[0] = b;
            q[1] = static_cast<uint16_t>(b + 1);
            q[2] = static_cast<uint16_t>(b + 2);
            q[3] = static_cast<uint16_t>(b + 3);
            q[4] = static_cast<uint16_t>(b + 2);
            q[5] = static_cast<uint16_t>(b + 1);
        }
        return v;
    }();
    return indices.data();
}
}  // namespace

void GroupCommand::init(float globalZOrder) {
    RenderCommand::init(globalZOrder, Mat4::IDENTITY, 0);
    _renderQueueID = Director::getInstance()->getRenderer()->createRenderQueue();
}

void TrianglesCommand::init(float globalZOrder, unsigned int textureID, GLProgramState* glProgramState,
                            const BlendFunc& blendType, const Triangles& triangles, const Mat4& modelView,
                            uint32_t flags) {
    RenderCommand::init(globalZOrder, modelView, flags);
    _textureID = textureID;
    _glProgramState = glProgramState;
    _program = glProgramState ? glProgramState->getGLProgram() : nullptr;
    _ownUniforms = glProgramState && glProgramState->getUniformCount() > 0;
    _blendType = blendType;
    _triangles = triangles;
    // Unusable input becomes an empty command, so readers of the counts need not check the
    // pointers.
    if (_triangles.vertCount < 0 || _triangles.indexCount < 0 || !_triangles.verts || !_triangles.indices) {
        _triangles.vertCount = 0;
        _triangles.indexCount = 0;
    }
}

bool TrianglesCommand::sameMaterial(const TrianglesCommand& o) const {
    if (_skipBatching || o._skipBatching) return false;
    if (_textureID != o._textureID || _blendType != o._blendType || _program != o._program) return false;
    // Uniform values live in the state, so sharing a program is not enough once either side has
    // its own.
    if (_ownUniforms || o._ownUniforms) return _glProgramState == o._glProgramState;
    return true;
}

void QuadCommand::init(float globalZOrder, unsigned int textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, const V3F_C4B_T2F_Quad* quads, ssize_t quadCount,
                       const Mat4& modelView, uint32_t flags) {
    // Stays empty for null quads or a count below one, which the base init accepts as nothing to
    // draw.
    Triangles t;
    if (quads && quadCount > 0) {
        if (quadCount > kMaxQuads) quadCount = kMaxQuads;
        t.verts = reinterpret_cast<const V3F_C4B_T2F*>(quads);
        t.vertCount = quadCount * 4;
        t.indices = quadIndices();
        t.indexCount = quadCount * 6;
    }
    TrianglesCommand::init(globalZOrder, textureID, glProgramState, blendType, t, modelView, flags);
}

}  // namespace cocos2d

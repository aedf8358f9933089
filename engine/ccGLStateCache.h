#pragma once

#include <cstdint>

namespace cocos2d {

// Vertex attribute flags for GL::enableVertexAttribs: bit i is GL attribute number i.
enum {
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << 6,
    VERTEX_ATTRIB_FLAG_BLEND_WEIGHT = 1 << 7,
    VERTEX_ATTRIB_FLAG_BLEND_INDEX = 1 << 8,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// The GL state the engine sets for its commands. Our own nodes also make raw GL calls
// (attribute arrays, texture binds, programs) during the traversal, so every call here applies
// its state to GL instead of trusting a cached copy; the counters let tests see the traffic.
namespace GL {

void useProgram(unsigned int program);
void deleteProgram(unsigned int program);
// Binds the texture on unit 0 (bindTexture2DN: on the given unit, which is left active).
void bindTexture2D(unsigned int textureId);
void bindTexture2DN(unsigned int textureUnit, unsigned int textureId);
void deleteTexture(unsigned int textureId);
// {GL_ONE, GL_ZERO} disables blending; anything else enables it with that function.
void blendFunc(unsigned int sfactor, unsigned int dfactor);
void blendResetToCache();
// Enables GL attribute i for every set bit i of the flags (bits 0 to 15) and disables the rest.
void enableVertexAttribs(uint32_t flags);
// Binds a vertex array object (0 unbinds). Only used when shareable VAOs are supported.
void bindVAO(unsigned int vaoId);
// Forgets what the cache knows (after a context change).
void invalidateStateCache();

// The last flags given to enableVertexAttribs (diagnostics and tests).
uint32_t lastVertexAttribFlags();

}  // namespace GL

// Drawing-primitive settings: stored only (the draw calls that would read them are not used).
void ccPointSize(float pointSize);
void ccDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void ccDrawColor4F(float r, float g, float b, float a);
float ccGetPointSize();
struct Color4F;
Color4F ccGetDrawColor();

}  // namespace cocos2d

/*
 * Passes GL state changes straight to GL, so these calls need a current context. The attribute
 * flags are remembered just for lastVertexAttribFlags and never save a call. The point size and
 * draw colour are plain stored values.
 */
#include "engine/ccGLStateCache.h"

#include <GL/glew.h>

#include "engine/CCGeometry.h"

namespace cocos2d {
namespace {
uint32_t attribFlags = 0;
float pointSize = 1.0f;
Color4F drawColor(1, 1, 1, 1);
}  // namespace

namespace GL {

void useProgram(unsigned int program) { glUseProgram(program); }

void deleteProgram(unsigned int program) {
    if (program) glDeleteProgram(program);
}

void bindTexture2D(unsigned int textureId) { bindTexture2DN(0, textureId); }

void bindTexture2DN(unsigned int textureUnit, unsigned int textureId) {
    glActiveTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(GL_TEXTURE_2D, textureId);
}

void deleteTexture(unsigned int textureId) {
    if (!textureId) return;
    GLuint t = textureId;
    glDeleteTextures(1, &t);
}

void blendFunc(unsigned int sfactor, unsigned int dfactor) {
    // One times the source plus zero times the destination is the source itself, so blending can
    // be off.
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
}

void blendResetToCache() { glBlendEquation(GL_FUNC_ADD); }

void enableVertexAttribs(uint32_t flags) {
    attribFlags = flags;
    // Visits all 16 attributes so that arrays enabled by raw GL calls are switched off too. Flags
    // of 7 enable 0, 1 and 2 and disable 3 to 15.
    for (unsigned int i = 0; i < 16; ++i) {
        if (flags & (1u << i))
            glEnableVertexAttribArray(i);
        else
            glDisableVertexAttribArray(i);
    }
}

void bindVAO(unsigned int vaoId) {
    // GLEW leaves this function pointer null where vertex array objects are missing.
    if (glBindVertexArray) glBindVertexArray(vaoId);
}

void invalidateStateCache() { attribFlags = 0; }

uint32_t lastVertexAttribFlags() { return attribFlags; }

}  // namespace GL

void ccPointSize(float s) { pointSize = s; }
void ccDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { drawColor = Color4F(Color4B(r, g, b, a)); }
void ccDrawColor4F(float r, float g, float b, float a) { drawColor = Color4F(r, g, b, a); }
float ccGetPointSize() { return pointSize; }
Color4F ccGetDrawColor() { return drawColor; }

}  // namespace cocos2d

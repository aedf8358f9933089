/*
 * Prepares a drawing sprite's program, uniforms and buffer names, and writes, trims and clears its
 * typed command streams. init chooses the program and looks up the colour and point-size uniforms,
 * which setShaderAndMatricesAppropriately later uploads. A command's token and operands lie in
 * separate vectors, so only the order within each vector ties them together. Changes that call
 * changed() let fault log again.
 */
#include "cc/drawing/Cc3dDrawingSprite.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "engine/ccGLStateCache.h"
#include "shell/base/CcGlobalGl.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

using namespace cocos2d;

namespace {

const char* const kSourcePath = "..\\cc\\Cc3dDrawingSprite";

// The view pointer is tested first because there may be no view; the destructor and both shader
// set-up methods make no GL call when this is false.
bool glAvailable() { return Director::_openGLView && Director::_openGLView->hasGL(); }

}  // namespace

// Fills the table with 0.0 to 99999.0. A float holds whole numbers of this size exactly, so no two
// entries coincide.
Cc3dDrawingSprite::Cc3dDrawingSprite() : fIndexValues(kIndexValues) {
    for (int i = 0; i < kIndexValues; ++i) fIndexValues[static_cast<size_t>(i)] = static_cast<float>(i);
}

Cc3dDrawingSprite* Cc3dDrawingSprite::create(GLProgram* program, int shaderFlags, SpriteFrame* frame,
                                             const char* debugDescription) {
    auto* s = new Cc3dDrawingSprite();
    // A sprite left without a program is still handed back: it draws nothing (init logged why).
    s->init(program, shaderFlags, frame, debugDescription);
    // The pool now owns the creation reference, so a caller that keeps the sprite must retain it
    // or add it to a parent.
    s->autorelease();
    return s;
}

Cc3dDrawingSprite* Cc3dDrawingSprite::create() {
    auto* s = new Cc3dDrawingSprite();
    s->autorelease();
    return s;
}

Cc3dDrawingSprite::~Cc3dDrawingSprite() {
    if (glAvailable()) {
        // Fetches an error left by earlier GL work, so that it is not blamed on the deletions
        // below.
        checkGlError("Cc3dDrawingSprite::~Cc3dDrawingSprite", 63);
        // Through the buffer records: a buffer shared with another sprite, or already deleted
        // by a reset, is deleted once.
        for (int i = 0; i < kSlots; ++i) {
            // 0 marks an empty slot. Whatever names the slots hold at this point are deleted with
            // the sprite.
            if (iElementBuffers[i]) {
                CcGlobal::deleteGlCoreBuffer(iElementBuffers[i]);
                checkGlError("Cc3dDrawingSprite::~Cc3dDrawingSprite", 70);
            }
            if (iArrayBuffers[i]) {
                CcGlobal::deleteGlCoreBuffer(iArrayBuffers[i]);
                checkGlError("Cc3dDrawingSprite::~Cc3dDrawingSprite", 77);
            }
        }
    }
}

// Logs the first fault and stays silent until changed() clears the flag, so a sprite drawn every
// frame doesn't flood the log. Text beyond 255 characters is cut.
void Cc3dDrawingSprite::fault(const char* format, ...) {
    if (yFaultReported) return;
    yFaultReported = true;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cocos2d::log("Cc3dDrawingSprite \"%s\": %s", cDebugDescription, text);
}

// glGetError also clears the error it returns, so each one is reported at the first check after
// it. The line number is simply what the caller passes.
void Cc3dDrawingSprite::checkGlError(const char* function, int line) {
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) cocos2d::log("OpenGL error 0x%04X in %s %s %d\n", err, kSourcePath, function, line);
}

bool Cc3dDrawingSprite::init(GLProgram* program, int shaderFlags, SpriteFrame* frame, const char* debugDescription) {
    setDebugDescription(debugDescription);
    if (frame) {
        Sprite::initWithSpriteFrame(frame);
        // Tested so that a repeated init does not append a second quad to streams that already
        // hold texture coordinates.
        if (oTexCoords.empty()) {
            const Vec2 p = getPosition();
            const Rect r = getTextureRect();
            const float w = r.size.width, h = r.size.height;
            const float W = _texture ? static_cast<float>(_texture->getPixelsWide()) : 0;
            const float H = _texture ? static_cast<float>(_texture->getPixelsHigh()) : 0;
            // Without a texture, or with one of zero size, the coordinates become 0 instead of
            // dividing by zero.
            auto u = [W](float x) { return W > 0 ? x / W : 0.0f; };
            auto v = [H](float y) { return H > 0 ? y / H : 0.0f; };
            pushCommandToken(eCmdDrawVertices);
            // Corners go bottom left, top left, bottom right, top right, the zigzag a triangle
            // strip needs. At position (0, 0) a 64 by 32 rectangle gives (-32, -16), (-32, 16),
            // (32, -16), (32, 16).
            pushVertex3F(Vec3(p.x - w / 2, p.y - h / 2, 0));
            pushVertex3F(Vec3(p.x - w / 2, p.y + h / 2, 0));
            pushVertex3F(Vec3(p.x + w / 2, p.y - h / 2, 0));
            pushVertex3F(Vec3(p.x + w / 2, p.y + h / 2, 0));
            // Same corner order, with v flipped because texture rows count downwards: for a
            // rectangle at (0, 0) of 64 by 32 in a 128 by 128 texture, bottom left gets (0, 0.25)
            // and top right (0.5, 0).
            pushVertex2F(Vec2(u(r.origin.x), v(r.origin.y + h)));
            pushVertex2F(Vec2(u(r.origin.x), v(r.origin.y)));
            pushVertex2F(Vec2(u(r.origin.x + w), v(r.origin.y + h)));
            pushVertex2F(Vec2(u(r.origin.x + w), v(r.origin.y)));
            // The vertex count and flag of the token above. gDrawQuad pushes its count before the
            // vertices, which is equivalent, as the streams are separate.
            pushInt(4);
            pushBool(true);
        }
    }
    if (!program) {
        const char* name = nullptr;
        if (shaderFlags != 0) {
            name = pcComputeMyDefaultShaderNameFromShaderFlags(shaderFlags);
        } else {
            // Flags 0 must be handled here, since the name lookup asserts on it. They become 1,
            // the position bit, because the vertex arrays are enabled from the flags and 0 would
            // leave positions off.
            name = GLProgram::SHADER_NAME_POSITION_U_COLOR;
            shaderFlags = 1;
        }
        if (name) program = GLProgramCache::getInstance()->getGLProgram(name);
    }
    setShaderProgram(program);
    // A location of -1 means the program has no such uniform; the upload tests for it.
    iColorLocation = program ? glGetUniformLocation(program->getProgram(), "u_color") : -1;
    iPointSizeLocation = program ? glGetUniformLocation(program->getProgram(), "u_pointSize") : -1;
    _batchNode = nullptr;
    // Names are zeroed, not deleted, so setAttributeVBO has to come after init for its buffers to
    // stay attached.
    std::fill(std::begin(iArrayBuffers), std::end(iArrayBuffers), 0u);
    std::fill(std::begin(iElementBuffers), std::end(iElementBuffers), 0u);
    iShaderFlags = shaderFlags;
    if (program) program->updateUniforms();
    _ignoreAnchorPointForPosition = true;
    yInitialised = program != nullptr;
    changed();
    if (!program)
        cocos2d::log("Cc3dDrawingSprite \"%s\": no program for shader flags %d", cDebugDescription, shaderFlags);
    return yInitialised;
}

// Looks only at the position, colour and texture bits: 7 gives texture with colour, 5 texture, 3
// colour, and 13 the same as 5 because the normal bit is ignored. Flags without position, such as
// 6, give null quietly; position alone also logs and asserts.
const char* Cc3dDrawingSprite::pcComputeMyDefaultShaderNameFromShaderFlags(int flags) {
    if (flags == 0) {
        nuvAssertFailed("");
        return nullptr;
    }
    if (!(flags & ePosition)) return nullptr;
    if (flags & eTexCoord)
        return (flags & eColor) ? GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR
                                : GLProgram::SHADER_NAME_POSITION_TEXTURE;
    if (flags & eColor) return GLProgram::SHADER_NAME_POSITION_COLOR;
    logMessage(2, "Currently no position-only default shader");
    nuvAssertFailed("");
    return nullptr;
}

void Cc3dDrawingSprite::setShaderAndMatricesAppropriately() {
    GLProgram* p = getGLProgram();
    if (!p || !glAvailable()) return;
    // Comes first because GL writes uniforms to the program in use.
    p->use();
    p->setUniformsForBuiltins();
    // Passes four floats starting at r, so Color4F must keep r, g, b and a adjacent and in that
    // order.
    if (iColorLocation != -1) p->setUniformLocationWith4fv(iColorLocation, &oCurrentColor.r, 1);
    if (iPointSizeLocation != -1) p->setUniformLocationWith1f(iPointSizeLocation, fPointSize);
    // Position, colour and texture coordinate by the cache; the normal (6) and index (7)
    // arrays are enabled by the attribute set-up where their pointers are set.
    GL::enableVertexAttribs(static_cast<uint32_t>(iShaderFlags & (ePosition | eColor | eTexCoord)));
    if (_texture) GL::bindTexture2D(_texture->getName());
    const GLint light = glGetUniformLocation(p->getProgram(), "u_LightPos");
    if (light != -1) {
        double x = 0, y = 0, z = 0;
        CcGlobal::getLightPosition(x, y, z);
        p->setUniformLocationWith3f(light, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
    const GLint flagsLocation = glGetUniformLocation(p->getProgram(), "u_flags");
    if (flagsLocation != -1) p->setUniformLocationWith1i(flagsLocation, iShaderFlags);
}

// Despite the name, this sends only the light position; matrices, colour, point size and vertex
// arrays are left as they are.
void Cc3dDrawingSprite::setUpShaderProgramWithMatrix() {
    GLProgram* p = getGLProgram();
    if (!p || !glAvailable()) return;
    p->use();
    const GLint light = glGetUniformLocation(p->getProgram(), "u_LightPos");
    if (light != -1) {
        double x = 0, y = 0, z = 0;
        CcGlobal::getLightPosition(x, y, z);
        p->setUniformLocationWith3f(light, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
}

// Only records the names, with 0 for no buffer; no GL call is made here.
void Cc3dDrawingSprite::setAttributeVBO(int slot, unsigned int arrayBuffer, unsigned int elementBuffer) {
    if (!validSlot(slot)) {
        cocos2d::log("Cc3dDrawingSprite::setAttributeVBO: slot %d is outside 0 to %d", slot, kSlots - 1);
        return;
    }
    iArrayBuffers[slot] = arrayBuffer;
    iElementBuffers[slot] = elementBuffer;
    changed();
}

void Cc3dDrawingSprite::setColor(int r, int g, int b, int a) {
    ccDrawColor4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
    oCurrentColor = Color4F(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

void Cc3dDrawingSprite::setDebugDescription(const char* text) {
    // Zeroing first and copying at most 39 characters keeps the text terminated; null leaves it
    // empty.
    std::memset(cDebugDescription, 0, sizeof cDebugDescription);
    if (text) std::strncpy(cDebugDescription, text, sizeof cDebugDescription - 1);
}

void Cc3dDrawingSprite::setTexture(Texture2D* texture) {
    if (_batchNode) {
        // This sprite never joins a batch; a batched sprite keeps its texture.
        nuvAssertFailed("CCSprite: Batched sprites should use the same texture as the batchnode");
        return;
    }
    if (texture == _texture) return;
    // The new texture is retained before the old one is released. Null is accepted and leaves the
    // sprite without a texture.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
    updateBlendFunc();
}

// ---- Streams ----

void Cc3dDrawingSprite::pushCommandToken(int token) {
    oCommandTokens.push_back(token);
    changed();
}
void Cc3dDrawingSprite::pushInt(int v) {
    oInts.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushFloat(float v) {
    oFloats.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushBool(bool v) {
    oBools.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushColor4F(const Color4F& c) {
    oColors.push_back(c);
    changed();
}
// Two-component values are texture coordinates, the stream init tests before adding its quad.
void Cc3dDrawingSprite::pushVertex2F(const Vec2& v) {
    oTexCoords.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushVertex3F(const Vec3& v) {
    oVertices.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushNormal(const Vec3& v) {
    oNormals.push_back(v);
    changed();
}
void Cc3dDrawingSprite::pushTexture3F(const Vec3& v) { oTexture3F.push_back(v); }
void Cc3dDrawingSprite::pushUint16_t(uint16_t v) {
    oIndices.push_back(v);
    changed();
}

// Corners are stored in the order given, without texture coordinates, colours or normals.
void Cc3dDrawingSprite::gDrawQuad(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                                  float z3, float x4, float y4, float z4) {
    pushCommandToken(eCmdDrawVertices);
    pushInt(4);
    pushVertex3F(Vec3(x1, y1, z1));
    pushVertex3F(Vec3(x2, y2, z2));
    pushVertex3F(Vec3(x3, y3, z3));
    pushVertex3F(Vec3(x4, y4, z4));
    pushBool(true);
}

void Cc3dDrawingSprite::gSetColor(int r, int g, int b, int a) {
    pushCommandToken(eCmdSetColor);
    pushInt(r);
    pushInt(g);
    pushInt(b);
    pushInt(a);
}

void Cc3dDrawingSprite::gSetFill(bool fill) {
    pushCommandToken(eCmdSetFill);
    pushBool(fill);
}

namespace {
// Copies the element before pop_back, which would invalidate a reference to it. An empty stream
// yields T(), which is zero for the number types.
template <class T>
T popLast(std::vector<T>& v) {
    if (v.empty()) return T();
    T last = v.back();
    v.pop_back();
    return last;
}
}  // namespace

// Each pop trims one stream, and none removes a token, so popping a command's operand leaves its
// token behind.
Color4F Cc3dDrawingSprite::popColor4F() {
    changed();
    return popLast(oColors);
}
float Cc3dDrawingSprite::popFloat() {
    changed();
    return popLast(oFloats);
}
int Cc3dDrawingSprite::popInt() {
    changed();
    return popLast(oInts);
}
Vec2 Cc3dDrawingSprite::popVertex2F() {
    changed();
    return popLast(oTexCoords);
}
Vec3 Cc3dDrawingSprite::popVertex3F() {
    changed();
    return popLast(oVertices);
}
// Returns 0 both for a stored 0 and for an empty stream; indexCount() tells them apart.
int Cc3dDrawingSprite::popUint16_t() {
    changed();
    return popLast(oIndices);
}

// Empties the streams only: program, flags, texture, current colour and buffer slots stay. With no
// texture coordinates left, a later init with a frame adds its quad again.
void Cc3dDrawingSprite::reset() {
    oCommandTokens.clear();
    oTexCoords.clear();
    oVertices.clear();
    oTexture3F.clear();
    oNormals.clear();
    oColors.clear();
    oInts.clear();
    oBools.clear();
    oFloats.clear();
    oIndices.clear();
    changed();
}

// The drawing of Cc3dDrawingSprite: the command interpreter and the attribute set-up.
#include <GL/glew.h>

#include <algorithm>
#include <limits>

#include "cc/drawing/Cc3dDrawingSprite.h"
#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCTexture2D.h"
#include "engine/ccGLStateCache.h"
#include "shell/base/CcGlobalGl.h"
#include "shell/base/NuvAssert.h"

using namespace cocos2d;

namespace {

// One attribute of the set-up: its flag bit, GL attribute number, buffer slot and components.
struct AttributeSource {
    int bit;
    int attribute;
    int components;
};
// The attribute number is also the index into iArrayBuffers, so a buffer of normals sits in slot 6
// and one for the index attribute in slot 7.
const AttributeSource kPosition{Cc3dDrawingSprite::ePosition, 0, 3};
const AttributeSource kColor{Cc3dDrawingSprite::eColor, 1, 4};
const AttributeSource kTexCoord{Cc3dDrawingSprite::eTexCoord, 2, 2};
const AttributeSource kNormal{Cc3dDrawingSprite::eNormal, 6, 3};
const AttributeSource kIndex{Cc3dDrawingSprite::eIndex, 7, 1};

// Elements a stream still holds from the cursor on: a cursor of 4 in a stream of 10 leaves 6, and
// a negative cursor or one past the end leaves 0.
long long remaining(int cursor, size_t size) {
    return cursor < 0 ? 0 : std::max(0LL, static_cast<long long>(size) - cursor);
}

bool glAvailable() { return Director::_openGLView && Director::_openGLView->hasGL(); }

// The GL primitives a script may name through token 14.
bool validPrimitiveMode(int mode) { return mode >= GL_POINTS && mode <= GL_TRIANGLE_FAN; }

}  // namespace

// Reads the next int operand and steps the cursor past it. At the end of the stream it returns
// false and leaves the cursor and *v as they were; runToken then reports a fault and ends the
// drawing.
bool Cc3dDrawingSprite::takeInt(int* v) {
    if (iIntCursor < 0 || static_cast<size_t>(iIntCursor) >= oInts.size()) return false;
    *v = oInts[static_cast<size_t>(iIntCursor++)];
    return true;
}

bool Cc3dDrawingSprite::takeBool(bool* v) {
    if (iBoolCursor < 0 || static_cast<size_t>(iBoolCursor) >= oBools.size()) return false;
    *v = oBools[static_cast<size_t>(iBoolCursor++)];
    return true;
}

bool Cc3dDrawingSprite::takeFloat(float* v) {
    if (iFloatCursor < 0 || static_cast<size_t>(iFloatCursor) >= oFloats.size()) return false;
    *v = oFloats[static_cast<size_t>(iFloatCursor++)];
    return true;
}

// Steps a cursor forward but not past the stream's end, and treats a negative n as 0. From 4 in a
// stream of 6, n = 10 gives 6. The sum is made in long long so that a huge n cannot overflow
// before it is clamped.
void Cc3dDrawingSprite::moveCursor(int* cursor, int n, size_t size) {
    const long long next = static_cast<long long>(*cursor) + std::max(0, n);
    *cursor = static_cast<int>(std::min<long long>(next, static_cast<long long>(size)));
}

// Gives a buffer's size in bytes, or -1 when the staging service does not know the name. GL
// answers for the bound buffer, so the previous array binding is read first and put back
// afterwards.
long long Cc3dDrawingSprite::bufferSize(unsigned int buffer) {
    if (!CcGlobal::isGlCoreBuffer(buffer)) return -1;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    return size;
}

// Sets a tightly packed float pointer. GL keeps the address and reads it at the draw, so the
// stream must not be resized or freed before then. The array itself is not enabled here.
void Cc3dDrawingSprite::clientPointer(int attribute, int components, const void* data) {
    // A stream is client memory: no array buffer may be bound when its pointer is set.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(static_cast<GLuint>(attribute), components, GL_FLOAT, GL_FALSE, 0, data);
}

// The vertices every attribute the flags name can give: from its slot's buffer (its size) or
// from its stream after the cursor. False when a slot holds a name that is no live buffer of the
// staging service (never made there, or deleted since, its name perhaps reused by another
// object's buffer).
bool Cc3dDrawingSprite::attributesHold(bool four, long long* available) {
    // The running minimum starts at the largest value, so an attribute whose flag is off does not
    // limit it.
    long long avail = std::numeric_limits<long long>::max();
    auto limit = [&](const AttributeSource& a, int components, long long streamLeft) {
        if (!(iShaderFlags & a.bit)) return true;
        const unsigned int buffer = iArrayBuffers[a.attribute];
        if (buffer) {
            const long long bytes = bufferSize(buffer);
            if (bytes < 0) {
                fault("slot %d holds %u, which is no buffer", a.attribute, buffer);
                return false;
            }
            // Whole vertices in the buffer: 96 bytes hold 8 vertices of three floats (96 / 12) but
            // 6 of four floats (96 / 16). An incomplete vertex at the end is dropped by the
            // integer division.
            avail = std::min(avail, bytes / (components * static_cast<long long>(sizeof(float))));
        } else {
            avail = std::min(avail, streamLeft);
        }
        return true;
    };
    // Only a position buffer has four components in the four form; the position stream has three
    // in both.
    if (!limit(kPosition, four ? 4 : 3, remaining(iVertexCursor, oVertices.size()))) return false;
    if (!limit(kColor, 4, remaining(iColorCursor, oColors.size()))) return false;
    if (!limit(kTexCoord, 2, remaining(iTexCoordCursor, oTexCoords.size()))) return false;
    if (!limit(kNormal, 3, remaining(iNormalCursor, oNormals.size()))) return false;
    if (four && !limit(kIndex, 1, kIndexValues)) return false;
    *available = avail;
    return true;
}

// Points each flagged attribute at its slot's buffer or its stream, and moves the cursors of the
// streams used. It checks no size, so attributesHold must have accepted n beforehand. The four
// form also handles the index attribute and disables the arrays of absent attributes, which the
// other form leaves as they are.
void Cc3dDrawingSprite::setupAttributes(int n, bool four) {
    // Cleared first so that an element buffer from an earlier set-up cannot pass for this one's;
    // drawVertices reads the field after the call.
    iBoundElementBuffer = 0;
    auto fromSlot = [&](const AttributeSource& a, int components) {
        // glVertexAttribPointer records the buffer bound at that moment, so the bind must come
        // before it; the null pointer then means offset 0 in that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, iArrayBuffers[a.attribute]);
        glEnableVertexAttribArray(static_cast<GLuint>(a.attribute));
        glVertexAttribPointer(static_cast<GLuint>(a.attribute), components, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    // Position.
    if (iShaderFlags & ePosition) {
        if (iArrayBuffers[0]) {
            fromSlot(kPosition, four ? 4 : 3);
            // Slot 0's element buffer counts only when positions come from a buffer. In the four
            // form, slot 7's element buffer, bound further down, can replace it.
            if (iElementBuffers[0]) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iElementBuffers[0]);
                iBoundElementBuffer = iElementBuffers[0];
            }
        } else {
            // Stream vertices have three components; GL completes w = 1.
            clientPointer(0, 3, oVertices.data() + iVertexCursor);
            // The pointer is taken before the cursor moves: with n = 4 and a cursor of 8, the draw
            // reads vertices 8 to 11 and the next one starts at 12.
            moveCursor(&iVertexCursor, n, oVertices.size());
        }
    } else if (four) {
        glDisableVertexAttribArray(0);
    }
    // Colour.
    if (iShaderFlags & eColor) {
        if (iArrayBuffers[1]) {
            fromSlot(kColor, 4);
        } else {
            clientPointer(1, 4, oColors.data() + iColorCursor);
            moveCursor(&iColorCursor, n, oColors.size());
        }
    } else if (four) {
        glDisableVertexAttribArray(1);
    }
    // Texture coordinate.
    if (iShaderFlags & eTexCoord) {
        if (iArrayBuffers[2]) {
            fromSlot(kTexCoord, 2);
        } else {
            clientPointer(2, 2, oTexCoords.data() + iTexCoordCursor);
            moveCursor(&iTexCoordCursor, n, oTexCoords.size());
        }
    } else if (four) {
        glDisableVertexAttribArray(2);
    }
    // Normal.
    if (iShaderFlags & eNormal) {
        if (iArrayBuffers[6]) {
            fromSlot(kNormal, 3);
        } else {
            clientPointer(6, 3, oNormals.data() + iNormalCursor);
            // Enabled here because the mask that drawLine restores covers only position, colour
            // and texture coordinate.
            glEnableVertexAttribArray(6);
            moveCursor(&iNormalCursor, n, oNormals.size());
        }
    } else if (four) {
        glDisableVertexAttribArray(6);
    }
    if (!four) return;
    // Index (one float per vertex): slot 7's buffer, or the ramp 0, 1, 2, ...
    if (iShaderFlags & eIndex) {
        if (iArrayBuffers[7]) {
            fromSlot(kIndex, 1);
            if (iElementBuffers[7]) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iElementBuffers[7]);
                iBoundElementBuffer = iElementBuffers[7];
            }
        } else {
            clientPointer(7, 1, fIndexValues.data());
            glEnableVertexAttribArray(7);
        }
    } else {
        glDisableVertexAttribArray(7);
    }
}

// Prepares the three-component form for n vertices. It returns false, with no pointer set and no
// cursor moved, when n is not positive or a source is too short. After a success the stream
// cursors have moved, so a second call continues behind the vertices of the first.
bool Cc3dDrawingSprite::setAttributePointers(int n) {
    if (!yInitialised || !glAvailable()) return false;
    long long avail = 0;
    if (n <= 0 || !attributesHold(false, &avail)) return false;
    if (n > avail) {
        fault("the attributes hold %lld vertices, not %d", avail, n);
        return false;
    }
    setupAttributes(n, false);
    return true;
}

// Makes the same checks for the four form, where a position buffer has four floats a vertex: 160
// bytes allow n = 10 here, but 13 in the three-component form.
bool Cc3dDrawingSprite::setAttributePointers_4(int n) {
    if (!yInitialised || !glAvailable()) return false;
    long long avail = 0;
    if (n <= 0 || !attributesHold(true, &avail)) return false;
    if (n > avail) {
        fault("the attributes hold %lld vertices, not %d", avail, n);
        return false;
    }
    setupAttributes(n, true);
    checkGlError("Cc3dDrawingSprite::setAttributePointers_4", 851);
    return true;
}

// Whether the element buffer holds n indices, each below the vertices available.
bool Cc3dDrawingSprite::elementIndicesFit(unsigned int buffer, int n, long long avail) {
    if (!CcGlobal::isGlCoreBuffer(buffer)) return false;
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Indices are 16-bit, so 6 of them need 12 bytes. The size must pass before the read, which
    // would otherwise ask for bytes past the buffer's end.
    bool fits = size >= 0 && static_cast<long long>(size) >= static_cast<long long>(n) * 2;
    if (fits) {
        std::vector<uint16_t> indices(static_cast<size_t>(n));
        // This reads the indices back from GL on each such draw, which can make the CPU wait for
        // the GPU.
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 2, indices.data());
        const uint16_t top = *std::max_element(indices.begin(), indices.end());
        fits = top < avail;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(bound));
    return fits;
}

// Tokens 9 and 35.
bool Cc3dDrawingSprite::drawVertices(int token, int n) {
    const bool four = token == eCmdDrawVertices4;
    if (iBoolCursor < 0 || static_cast<size_t>(iBoolCursor) >= oBools.size()) {
        fault("token %d lacks its bool", token);
        return false;
    }
    if (n > 0) {
        const bool closed = oBools[static_cast<size_t>(iBoolCursor)];
        // A nonzero primitive from token 14 wins over the fill flag, and fill wins over the closed
        // flag; with none of them the vertices form an open line strip.
        GLenum primitive = GL_LINE_STRIP;
        if (iPrimitiveMode != 0)
            primitive = static_cast<GLenum>(iPrimitiveMode);
        else if (yFill)
            primitive = GL_TRIANGLE_STRIP;
        else if (closed)
            primitive = GL_LINE_LOOP;
        const bool bufferPath = iElementBuffers[0] != 0 || (four && iElementBuffers[7] != 0);
        long long avail = 0;
        bool ok = attributesHold(four, &avail);
        // What the draw reads: n vertices, or for indexed draws n indices below avail.
        if (ok && bufferPath && yIndexed) {
            const bool indexLimit = four && n >= 8000;  // token 35 draws no more than 7999 indices
            if (!indexLimit) {
                // The set-up runs before the checks because it decides iBoundElementBuffer. Stream
                // cursors therefore move on even when the draw is then refused.
                setupAttributes(n, four);
                if (!iBoundElementBuffer) {
                    fault("token %d: no element buffer is bound for an indexed draw", token);
                } else if (!elementIndicesFit(iBoundElementBuffer, n, avail)) {
                    fault("token %d: the element buffer does not hold %d indices within %lld vertices", token, n,
                          avail);
                } else {
                    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iBoundElementBuffer);
                    glDrawElements(primitive, n, GL_UNSIGNED_SHORT, nullptr);
                }
            }
        } else if (ok && yIndexed) {
            const long long left = remaining(iIndexCursor, oIndices.size());
            if (n > left) {
                fault("token %d draws %d indices, %lld are left", token, n, left);
            } else {
                const uint16_t* first = oIndices.data() + iIndexCursor;
                // The largest index decides whether the draw stays inside the attributes: with 4
                // vertices available, an index of 3 passes and 4 is refused.
                const uint16_t top = *std::max_element(first, first + n);
                if (top >= avail) {
                    fault("token %d: index %u is past the %lld vertices", token, top, avail);
                } else {
                    setupAttributes(n, four);
                    // With an element buffer bound, GL would take the address in first as an
                    // offset into that buffer.
                    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
                    glDrawElements(primitive, n, GL_UNSIGNED_SHORT, first);
                }
                // The indices count as consumed even when one was too large; when too few were
                // left, the cursor stays.
                iIndexCursor += n;
            }
        } else if (ok) {
            if (n > avail) {
                fault("token %d draws %d vertices, the attributes hold %lld", token, n, avail);
            } else {
                setupAttributes(n, four);
                glDrawArrays(primitive, 0, n);
            }
        }
        if (four) checkGlError("Cc3dDrawingSprite::draw", 559);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ++iBoolCursor;
    return true;
}

// Draws n stream vertices as a filled fan or an outline. Unlike drawVertices, it ignores the
// buffer slots, the indexed flag and the primitive of token 14.
bool Cc3dDrawingSprite::drawFan(int n) {
    if (iBoolCursor < 0 || static_cast<size_t>(iBoolCursor) >= oBools.size()) {
        fault("token 13 lacks its bool");
        return false;
    }
    if (n > 0) {
        const bool closed = oBools[static_cast<size_t>(iBoolCursor)];
        // A texture takes precedence over colours, which are then not consumed. With neither,
        // secondLeft equals n, so only the vertex stream can refuse the draw.
        const bool textured = _texture != nullptr;
        const bool coloured = !textured && (iShaderFlags & eColor);
        const long long vertsLeft = remaining(iVertexCursor, oVertices.size());
        const long long secondLeft = textured   ? remaining(iTexCoordCursor, oTexCoords.size())
                                     : coloured ? remaining(iColorCursor, oColors.size())
                                                : n;
        // Both streams are checked before either cursor moves, so a refused fan leaves them in
        // place.
        if (n > vertsLeft || n > secondLeft) {
            fault("token 13 draws %d vertices, the streams hold %lld", n, std::min(vertsLeft, secondLeft));
        } else {
            clientPointer(0, 3, oVertices.data() + iVertexCursor);
            iVertexCursor += n;
            if (textured) {
                clientPointer(2, 2, oTexCoords.data() + iTexCoordCursor);
                iTexCoordCursor += n;
            } else if (coloured) {
                clientPointer(1, 4, oColors.data() + iColorCursor);
                iColorCursor += n;
            }
            const GLenum primitive = yFill ? GL_TRIANGLE_FAN : closed ? GL_LINE_LOOP : GL_LINE_STRIP;
            glDrawArrays(primitive, 0, n);
        }
    }
    ++iBoolCursor;
    return true;
}

// Draws one segment from the next two stream vertices. Both ends take oCurrentColor, which token 0
// sets, and the colour stream is not touched.
bool Cc3dDrawingSprite::drawLine() {
    if (remaining(iVertexCursor, oVertices.size()) < 2) {
        fault("token 8 needs two vertices");
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR);
    oLineColors[0] = oLineColors[1] = oCurrentColor;
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_TRUE, 0, oLineColors);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, oVertices.data() + iVertexCursor);
    glDrawArrays(GL_LINE_STRIP, 0, 2);
    iVertexCursor += 2;
    // The line changed the enabled arrays: the later draws of this drawing get the sprite's.
    GL::enableVertexAttribs(static_cast<uint32_t>(iShaderFlags & (ePosition | eColor | eTexCoord)));
    return true;
}

// Runs one token, taking its operands from the typed streams in order. True lets draw go on, even
// after a refused value whose operands were consumed. False ends the drawing, because with
// operands missing the cursors no longer match the tokens.
bool Cc3dDrawingSprite::runToken(int token) {
    int i0 = 0, i1 = 0;
    float f0 = 0;
    bool b0 = false;
    switch (token) {
        case eCmdSetColor: {
            int c[4];
            for (int& v : c)
                if (!takeInt(&v)) {
                    fault("token 0 lacks its four ints");
                    return false;
                }
            oCurrentColor = Color4F(static_cast<float>(c[0] / 255.0), static_cast<float>(c[1] / 255.0),
                                    static_cast<float>(c[2] / 255.0), static_cast<float>(c[3] / 255.0));
            // oCurrentColor is kept even when there is no uniform to set, since drawLine reads it.
            if (iColorLocation != -1) getGLProgram()->setUniformLocationWith4fv(iColorLocation, &oCurrentColor.r, 1);
            return true;
        }
        case eCmdRefreshShader:
            if (!takeBool(&b0)) break;
            // Only a change repeats the shader set-up. draw starts the flag at false, so a first
            // token carrying false does nothing.
            if (b0 != yShaderRefreshFlag) {
                yShaderRefreshFlag = b0;
                setShaderAndMatricesAppropriately();
            }
            return true;
        case eCmdSetFill:
            if (!takeBool(&b0)) break;
            yFill = b0;
            return true;
        case eCmdSetIndexed:
            if (!takeBool(&b0)) break;
            yIndexed = b0;
            return true;
        case eCmdSetLineWidth: {
            if (!takeInt(&i0)) break;
            const float w = static_cast<float>(i0);
            // GL rejects a width of 0 or less, so the old width stays in force and the drawing
            // continues.
            if (w <= 0) {
                fault("line width %d is not positive", i0);
                return true;
            }
            if (w != fLineWidth) {
                fLineWidth = w;
                glLineWidth(w);
            }
            return true;
        }
        case eCmdSetPointSize:
            if (!takeFloat(&f0)) break;
            if (f0 != fPointSize) {
                fPointSize = f0;
                ccPointSize(f0);
            }
            return true;
        case eCmdNone:
            return true;
        case eCmdSkipVertices:
            if (!takeInt(&i0)) break;
            if (i0 > 0) moveCursor(&iVertexCursor, i0, oVertices.size());
            return true;
        case eCmdDrawLine:
            return drawLine();
        case eCmdDrawVertices:
        case eCmdDrawVertices4:
            if (!takeInt(&i0)) break;
            return drawVertices(token, i0);
        case eCmdSkipFloatAndTwoInts:
            moveCursor(&iFloatCursor, 1, oFloats.size());
            moveCursor(&iIntCursor, 2, oInts.size());
            return true;
        case eCmdSkipIntAndThreeVertices:
            moveCursor(&iIntCursor, 1, oInts.size());
            moveCursor(&iVertexCursor, 3, oVertices.size());
            return true;
        case eCmdDrawFan:
            if (!takeInt(&i0)) break;
            return drawFan(i0);
        case eCmdSetPrimitive:
            if (!takeInt(&i0)) break;
            // Zero is accepted and returns drawVertices to its choice by the fill and closed
            // flags.
            if (i0 != 0 && !validPrimitiveMode(i0)) {
                fault("primitive %d is no GL primitive", i0);
                return true;
            }
            iPrimitiveMode = i0;
            return true;
        case eCmdBindBuffer:
            if (!takeInt(&i0) || !takeInt(&i1)) break;
            // Buffer 0 unbinds the target and needs no lookup; other names must be known to the
            // staging service.
            if ((i0 != GL_ARRAY_BUFFER && i0 != GL_ELEMENT_ARRAY_BUFFER) ||
                (i1 != 0 && !CcGlobal::isGlCoreBuffer(static_cast<unsigned int>(i1)))) {
                fault("glBindBuffer(0x%X, %d) refused: not a buffer target and a staging buffer", i0, i1);
                return true;
            }
            glBindBuffer(static_cast<GLenum>(i0), static_cast<GLuint>(i1));
            return true;
        case eCmdUniform1f:
            if (!takeInt(&i0) || !takeFloat(&f0)) break;
            glUniform1f(i0, f0);
            return true;
        case eCmdUniform1i:
            if (!takeInt(&i0) || !takeInt(&i1)) break;
            glUniform1i(i0, i1);
            return true;
        case eCmdUniform1fv:
        case eCmdUniform3fv:
        case eCmdUniform4fv: {
            // The second int counts elements of the uniform's type, each kind from its own stream:
            // a count of 2 takes 2 floats, 2 vertices (6 floats) or 2 colours (8 floats). A count
            // beyond what the stream has left ends the drawing.
            if (!takeInt(&i0) || !takeInt(&i1)) break;
            if (i1 < 0) {
                fault("token %d with the negative count %d", token, i1);
                return true;
            }
            if (token == eCmdUniform1fv) {
                if (i1 > remaining(iFloatCursor, oFloats.size())) break;
                if (i1 > 0) glUniform1fv(i0, i1, oFloats.data() + iFloatCursor);
                iFloatCursor += i1;
            } else if (token == eCmdUniform3fv) {
                if (i1 > remaining(iVertexCursor, oVertices.size())) break;
                // With a count of 0 the cursor may equal the stream's size, so the element is
                // addressed only for a positive count.
                if (i1 > 0) glUniform3fv(i0, i1, &oVertices[static_cast<size_t>(iVertexCursor)].x);
                iVertexCursor += i1;
            } else {
                if (i1 > remaining(iColorCursor, oColors.size())) break;
                if (i1 > 0) glUniform4fv(i0, i1, &oColors[static_cast<size_t>(iColorCursor)].r);
                iColorCursor += i1;
            }
            return true;
        }
        case eCmdSkipInt:
            moveCursor(&iIntCursor, 1, oInts.size());
            return true;
        default:
            // No operand is taken; the drawing goes on with the next token.
            fault("unassigned token %d", token);
            nuvAssertFailed("");
            return true;
    }
    fault("token %d lacks operands", token);
    return false;
}

// Replays the whole token list on each call, with the cursors back at 0 and the fill, indexed and
// primitive settings at their defaults. fLineWidth is not reset and carries over from the previous
// call.
void Cc3dDrawingSprite::draw(Renderer*, const Mat4&, uint32_t) {
    if (oCommandTokens.empty() || !yInitialised || !getGLProgram() || !glAvailable()) return;
    iIntCursor = iTexCoordCursor = iVertexCursor = iNormalCursor = iColorCursor = iBoolCursor = iFloatCursor =
        iIndexCursor = 0;
    // Sent again because other code may have changed GL's width, while the line width token calls
    // GL only when its value differs from fLineWidth.
    glLineWidth(fLineWidth);
    yFill = true;
    yShaderRefreshFlag = false;
    yIndexed = false;
    iPrimitiveMode = 0;
    setShaderAndMatricesAppropriately();
    for (size_t k = 0; k < oCommandTokens.size(); ++k) {
        const bool more = runToken(oCommandTokens[k]);
        checkGlError("Cc3dDrawingSprite::draw", 758);
        if (!more) break;
    }
    // Nothing this drawing bound or enabled outlives it: no array stays enabled with a pointer
    // into the streams, which may be gone by the next draw call of anyone.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(0);
}

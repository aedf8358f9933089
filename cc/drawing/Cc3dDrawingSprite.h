#pragma once

#include <cstdint>
#include <vector>

#include "engine/CCSprite.h"

namespace cocos2d {
class GLProgram;
class SpriteFrame;
}  // namespace cocos2d

// The tokens of the drawing-command stream. Any other value is unassigned.
enum DrawingCommandToken {
    eCmdSetColor = 0,
    eCmdRefreshShader = 1,
    eCmdSetFill = 2,
    eCmdSetIndexed = 3,
    eCmdSetLineWidth = 4,
    eCmdSetPointSize = 5,
    eCmdNone = 6,
    eCmdSkipVertices = 7,
    eCmdDrawLine = 8,
    eCmdDrawVertices = 9,
    eCmdSkipFloatAndTwoInts = 10,
    eCmdSkipIntAndThreeVertices = 11,
    eCmdDrawFan = 13,
    eCmdSetPrimitive = 14,
    eCmdBindBuffer = 15,
    eCmdUniform1f = 16,
    eCmdUniform1fv = 17,
    eCmdUniform1i = 18,
    eCmdUniform3fv = 25,
    eCmdUniform4fv = 29,
    eCmdDrawVertices4 = 35,
    eCmdSkipInt = 36,
};

// A sprite whose picture is a program of drawing commands that scripts write into typed
// streams: a token goes to the command stream and its operands to the streams of their types.
// Every time the sprite is drawn the streams are read from their starts and the commands run
// with direct GL calls during the scene traversal (no render command), with the sprite's
// program, the built-in matrices of the node and the uniforms "u_color", "u_pointSize",
// "u_LightPos" and "u_flags". Attributes come from the streams or from GL buffers in the
// sprite's eleven attribute slots (indexed by GL attribute number).
//
// Every operand, count and index is checked against the streams and buffers before GL sees it:
// a command whose operands run short ends the drawing, a draw with counts or indices beyond the
// data draws nothing, each with one log line (repeated only after the streams change).
class Cc3dDrawingSprite : public cocos2d::Sprite {
public:
    // Shader flag bits (one per vertex attribute) and the attribute numbers they feed.
    enum ShaderFlags { ePosition = 1, eColor = 2, eTexCoord = 4, eNormal = 8, eIndex = 16 };
    static constexpr int kSlots = 11;
    static constexpr int kIndexValues = 100000;
    static constexpr int kDescriptionSize = 40;

    static Cc3dDrawingSprite* create(cocos2d::GLProgram* program, int shaderFlags, cocos2d::SpriteFrame* frame,
                                     const char* debugDescription);
    // Not initialised: draws nothing until init.
    static Cc3dDrawingSprite* create();
    ~Cc3dDrawingSprite() override;

    // Without a program the cache's built-in program for the flags is taken (flags 0: the
    // uniform-colour program and flags 1). False when no program results; the sprite then draws
    // nothing.
    bool init(cocos2d::GLProgram* program, int shaderFlags, cocos2d::SpriteFrame* frame, const char* debugDescription);
    // The built-in shader name for the flags, or null.
    const char* pcComputeMyDefaultShaderNameFromShaderFlags(int flags);
    void setShaderAndMatricesAppropriately();
    void setUpShaderProgramWithMatrix();
    // The attribute set-up for n vertices, three- and four-component positions. False (nothing
    // set) when n or an attribute's data does not hold n vertices.
    bool setAttributePointers(int n);
    bool setAttributePointers_4(int n);
    // Slots 0 to 10; others are refused with a log line.
    void setAttributeVBO(int slot, unsigned int arrayBuffer, unsigned int elementBuffer);
    // The current colour as given (not divided by 255) and the drawing-primitive colour.
    void setColor(int r, int g, int b, int a);
    using cocos2d::Sprite::setColor;
    void setDebugDescription(const char* text);
    void setTexture(cocos2d::Texture2D* texture) override;
    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override;

    // Stream writers.
    void pushCommandToken(int token);
    void pushInt(int v);
    void pushFloat(float v);
    void pushBool(bool v);
    void pushColor4F(const cocos2d::Color4F& c);
    void pushVertex2F(const cocos2d::Vec2& v);
    void pushVertex3F(const cocos2d::Vec3& v);
    void pushNormal(const cocos2d::Vec3& v);
    void pushTexture3F(const cocos2d::Vec3& v);
    void pushUint16_t(uint16_t v);
    void gDrawQuad(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3, float x4,
                   float y4, float z4);
    void gSetColor(int r, int g, int b, int a);
    void gSetFill(bool fill);
    // Trimmers: the last element, removed; a zero value when the stream is empty.
    cocos2d::Color4F popColor4F();
    float popFloat();
    int popInt();
    cocos2d::Vec2 popVertex2F();
    cocos2d::Vec3 popVertex3F();
    int popUint16_t();
    void reset();

    // State (tests and diagnostics).
    const cocos2d::Color4F& getCurrentColor() const { return oCurrentColor; }
    float getLineWidth() const { return fLineWidth; }
    float getPointSize() const { return fPointSize; }
    int getShaderFlags() const { return iShaderFlags; }
    const char* getDebugDescription() const { return cDebugDescription; }
    unsigned int getArrayBuffer(int slot) const { return validSlot(slot) ? iArrayBuffers[slot] : 0; }
    unsigned int getElementBuffer(int slot) const { return validSlot(slot) ? iElementBuffers[slot] : 0; }
    size_t commandCount() const { return oCommandTokens.size(); }
    size_t vertexCount() const { return oVertices.size(); }
    size_t texCoordCount() const { return oTexCoords.size(); }
    size_t intCount() const { return oInts.size(); }
    size_t boolCount() const { return oBools.size(); }
    size_t floatCount() const { return oFloats.size(); }
    size_t indexCount() const { return oIndices.size(); }
    size_t colorCount() const { return oColors.size(); }
    size_t normalCount() const { return oNormals.size(); }
    size_t texture3FCount() const { return oTexture3F.size(); }

protected:
    Cc3dDrawingSprite();

private:
    static bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }
    void changed() { yFaultReported = false; }
    void fault(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void checkGlError(const char* function, int line);
    // Operand reads: false when the stream has no element left at its cursor.
    bool takeInt(int* v);
    bool takeBool(bool* v);
    bool takeFloat(float* v);
    // Runs one command; false ends the drawing.
    bool runToken(int token);
    bool drawVertices(int token, int n);
    bool drawFan(int n);
    bool drawLine();
    // Which attributes a set-up feeds from a buffer slot or a stream, and how many vertices
    // (and which indices) they can give.
    bool attributesHold(bool four, long long* verticesAvailable);
    void setupAttributes(int n, bool four);
    bool elementIndicesFit(unsigned int buffer, int n, long long verticesAvailable);
    long long bufferSize(unsigned int buffer);
    void clientPointer(int attribute, int components, const void* data);
    void moveCursor(int* cursor, int n, size_t size);

    bool yFill = true;
    bool yShaderRefreshFlag = false;
    bool yIndexed = false;
    cocos2d::Color4F oCurrentColor;
    float fLineWidth = 1.0f;
    float fPointSize = 1.0f;
    int iPointSizeLocation = -1;
    std::vector<int> oCommandTokens;
    std::vector<cocos2d::Vec2> oTexCoords;
    std::vector<cocos2d::Vec3> oVertices;
    std::vector<cocos2d::Vec3> oTexture3F;
    std::vector<cocos2d::Vec3> oNormals;
    std::vector<cocos2d::Color4F> oColors;
    std::vector<int32_t> oInts;
    std::vector<bool> oBools;
    std::vector<float> oFloats;
    std::vector<uint16_t> oIndices;
    int iIntCursor = 0, iTexCoordCursor = 0, iVertexCursor = 0, iNormalCursor = 0, iColorCursor = 0, iBoolCursor = 0,
        iFloatCursor = 0, iIndexCursor = 0;
    int iShaderFlags = 0;
    unsigned int iArrayBuffers[kSlots] = {0};
    unsigned int iElementBuffers[kSlots] = {0};
    std::vector<float> fIndexValues;
    char cDebugDescription[kDescriptionSize] = {0};
    int iColorLocation = -1;
    int iPrimitiveMode = 0;
    bool yInitialised = false;
    bool yFaultReported = false;
    unsigned int iBoundElementBuffer = 0;  // bound by the last attribute set-up
    // Token 8's two colours live here, so the attribute pointer stays valid after the line.
    cocos2d::Color4F oLineColors[2];
};

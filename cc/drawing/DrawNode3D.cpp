/*
 * Collects line segments as vertex pairs in client memory and draws them all with one GL call when
 * the renderer runs the node's command. drawLine and drawCube only append to the buffer and mark
 * it dirty; draw queues the command, and onDraw later uploads the buffer if needed and issues the
 * draw. The GL objects are tied to a view serial, so makeGlObjects, called by both init and
 * onDraw, builds them again when the context has changed.
 */
#include "cc/drawing/DrawNode3D.h"

#include <GL/glew.h>

#include <algorithm>

#include "engine/CCActionGrid.h"
#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCRenderer.h"
#include "engine/ccGLStateCache.h"
#include "shell/base/NuvAssert.h"

namespace cocos2d {
namespace {

const char kSourcePath[] = "..\\cc\\DrawNode3D";

// Zero stands for no usable GL context, and makeGlObjects returns early on it.
unsigned int currentViewSerial() {
    GLView* view = Director::_openGLView;
    return view && view->hasGL() ? view->getViewSerial() : 0;
}

// The pointers are byte offsets, so the node's array buffer must be bound first. Position starts
// at 0 and colour at 12; the colour bytes are normalised, so 255 reaches the shader as 1.0.
void setAttribPointers() {
    const GLsizei stride = sizeof(DrawNode3D::Vertex);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(DrawNode3D::Vertex, position)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(DrawNode3D::Vertex, color)));
}

}  // namespace

DrawNode3D::DrawNode3D() = default;

DrawNode3D::~DrawNode3D() {
    // The GL objects die with their view's context; delete them only while it is current.
    if (iGlViewSerial != 0 && currentViewSerial() == iGlViewSerial) {
        if (iVbo) glDeleteBuffers(1, &iVbo);
        if (iVao) {
            glDeleteVertexArrays(1, &iVao);
            GL::bindVAO(0);
        }
    }
    iVbo = 0;
    iVao = 0;
}

// The node is autoreleased, so a caller that keeps it must retain it or add it to a parent.
DrawNode3D* DrawNode3D::create() {
    auto* node = new DrawNode3D();
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

void DrawNode3D::logGlError(const char* function, int line) {
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) log("OpenGL error 0x%04X in %s %s %d\n", err, kSourcePath, function, line);
}

// Succeeds even without a GL view, since onDraw tries makeGlObjects again. A repeated init keeps
// the lines already stored.
bool DrawNode3D::init() {
    oBlendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    if (poBuffer.empty()) ensureCapacity(512);
    makeGlObjects();
    yDirty = true;
    return true;
}

// The program state and the array buffer, once per context (a second init reuses them).
bool DrawNode3D::makeGlObjects() {
    const unsigned int serial = currentViewSerial();
    if (serial == 0) return false;
    if (iVbo && iGlViewSerial == serial && getGLProgramState()) return true;
    if (!getGLProgramState())
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR));
    // Names from another context mean nothing in this one, so they are dropped without a delete
    // call, which could hit an unrelated object.
    if (iGlViewSerial != serial) {
        iVbo = 0;  // a buffer of an earlier context went with it
        iVao = 0;
    }
    const bool vao = Configuration::getInstance()->supportsShareableVAO();
    if (vao && !iVao) {
        glGenVertexArrays(1, &iVao);
        GL::bindVAO(iVao);
    }
    if (!iVbo) glGenBuffers(1, &iVbo);
    glBindBuffer(GL_ARRAY_BUFFER, iVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(iBufferCapacity) * sizeof(Vertex), poBuffer.data(),
                 GL_STREAM_DRAW);
    if (vao) {
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        setAttribPointers();
    }
    // The vertex array object has already recorded the buffer with each pointer, so unbinding it
    // here does not disturb the set-up.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vao) GL::bindVAO(0);
    logGlError("cocos2d::DrawNode3D::init", 126);
    iGlViewSerial = serial;
    yDirty = false;
    return true;
}

// Grows by the current capacity or by count, whichever is larger: with 512 vertices stored in a
// full buffer, a count of 2 gives 1024. Past kMaxVertices the buffer stays unchanged, and drawLine
// finds no room and refuses the line.
void DrawNode3D::ensureCapacity(int count) {
    NUV_ASSERT(count >= 0, "capacity must be >= 0");
    if (count <= 0) return;
    const int64_t need = static_cast<int64_t>(iBufferCount) + count;
    if (need <= iBufferCapacity) return;
    if (need > kMaxVertices) return;  // refused by the caller's check
    int64_t capacity = static_cast<int64_t>(iBufferCapacity) + std::max(iBufferCapacity, count);
    capacity = std::min<int64_t>(std::max(capacity, need), kMaxVertices);
    poBuffer.resize(static_cast<size_t>(capacity));
    iBufferCapacity = static_cast<int>(capacity);
}

void DrawNode3D::drawLine(const Vec3& from, const Vec3& to, const Color4F& color) {
    ensureCapacity(2);
    if (iBufferCount + 2 > iBufferCapacity) {
        log("DrawNode3D::drawLine: the node holds %d vertices already; line refused", iBufferCount);
        return;
    }
    const Color4B c(color);
    poBuffer[static_cast<size_t>(iBufferCount)] = {from, c};
    poBuffer[static_cast<size_t>(iBufferCount) + 1] = {to, c};
    iBufferCount += 2;
    yDirty = true;
}

void DrawNode3D::drawCube(const Vec3* corners, int count, const Color4F& color) {
    if (!corners || count < 8) {
        log("DrawNode3D::drawCube: a cube needs 8 corners (%d given); nothing drawn", corners ? count : 0);
        return;
    }
    // The last four pairs each sum to 7 and join the two faces; the twelve edges append 24
    // vertices.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 7}, {1, 6}, {2, 5}, {3, 4}};
    for (const auto& e : kEdges) drawLine(corners[e[0]], corners[e[1]], color);
}

// Capacity is kept, so refilling the node needs no new allocation up to its former size.
void DrawNode3D::clear() {
    iBufferCount = 0;
    yDirty = true;
}

void DrawNode3D::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    oCustomCommand.init(getGlobalZOrder(), transform, flags);
    // The command runs after this call has returned, so the matrix is captured by value. The node
    // is captured by pointer and must live until the renderer has run the command.
    const Mat4 copy = transform;
    oCustomCommand.func = [this, copy, flags] { onDraw(copy, flags); };
    renderer->addCommand(&oCustomCommand);
}

void DrawNode3D::onDraw(const Mat4& transform, uint32_t) {
    if (!makeGlObjects()) return;  // no GL context
    GLProgram* program = getGLProgram();
    if (!program) return;
    // The program must be current before its uniforms are set, because GL writes them to the
    // program in use.
    program->use();
    program->setUniformsForBuiltins(transform);
    glEnable(GL_DEPTH_TEST);
    GL::blendFunc(oBlendFunc.src, oBlendFunc.dst);
    if (yDirty) {
        glBindBuffer(GL_ARRAY_BUFFER, iVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(iBufferCapacity) * sizeof(Vertex), poBuffer.data(),
                     GL_STREAM_DRAW);
        yDirty = false;
    }
    const bool vao = Configuration::getInstance()->supportsShareableVAO();
    if (vao) {
        GL::bindVAO(iVao);
    } else {
        // Position and colour only: no other array stays enabled with a stale pointer.
        GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR);
        glBindBuffer(GL_ARRAY_BUFFER, iVbo);
        setAttribPointers();
    }
    if (iBufferCount > 0) glDrawArrays(GL_LINES, 0, iBufferCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vao) GL::bindVAO(0);
    Renderer* r = Director::getInstance()->getRenderer();
    if (r) {
        r->addDrawnBatches(1);
        r->addDrawnVertices(iBufferCount);
    }
    glDisable(GL_DEPTH_TEST);
    logGlError("cocos2d::DrawNode3D::onDraw", 188);
}

}  // namespace cocos2d

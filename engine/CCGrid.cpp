/*
 * Draws content into a window-sized texture and puts that texture back on screen through a mesh
 * whose vertices can be moved. create sizes the grid and fills the mesh; for each drawing,
 * beforeDraw redirects GL to the capture frame buffer, the content is drawn, and afterDraw
 * restores GL and calls blit. _capturing ties the two calls together: it is set only once
 * beforeDraw has finished, and afterDraw does nothing without it.
 */
#include "engine/CCGrid.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCGLView.h"
#include "engine/CCLog.h"
#include "engine/CCRenderer.h"
#include "engine/ccGLStateCache.h"

namespace cocos2d {
namespace {
// GLEW's entry points are pointers loaded once a context exists, so GL must not be called without
// a view that has one.
bool glAvailable() { return Director::_openGLView && Director::_openGLView->hasGL(); }
constexpr float kMaxCells = 16384;  // columns x rows, within 16-bit indices
}  // namespace

GridBase::~GridBase() {
    if (glAvailable()) releaseGLObjects();
}

void GridBase::releaseGLObjects() {
    if (_fbo) glDeleteFramebuffers(1, &_fbo);
    if (_depth) glDeleteRenderbuffers(1, &_depth);
    if (_texture) glDeleteTextures(1, &_texture);
    // Zeroing the names lets beforeDraw see that the objects are gone and rebuild them, and makes
    // a second release do nothing.
    _fbo = _depth = _texture = 0;
}

bool GridBase::initWithSize(const Size& gridSize, const Rect& rect) {
    const float cols = std::floor(gridSize.width), rows = std::floor(gridSize.height);
    // The negated tests reject NaN as well as sizes below one cell. Vertices must number at most
    // 65536 to be reachable by 16-bit indices; 16384 x 1 cells pass with 16385 * 2 = 32770
    // vertices.
    if (!(cols >= 1) || !(rows >= 1) || (cols + 1) * (rows + 1) > kMaxCells * 4 || cols * rows > kMaxCells) {
        log("Grid: invalid grid size %g x %g", gridSize.width, gridSize.height);
        return false;
    }
    _gridSize = Size(cols, rows);
    Rect r = rect;
    // An empty rect stands for the whole window; 10 columns over a width of 800 give a step of 80.
    if (r.size.width <= 0 || r.size.height <= 0) {
        const Size win = Director::getInstance()->getWinSize();
        r = Rect(0, 0, win.width, win.height);
    }
    _gridRect = r;
    _step = Vec2(r.size.width / cols, r.size.height / rows);
    return true;
}

void GridBase::setGridRect(const Rect& rect) {
    _gridRect = rect;
    _step = Vec2(rect.size.width / _gridSize.width, rect.size.height / _gridSize.height);
    // Rebuilding the mesh discards vertex moves made so far, in both the current and the original
    // positions.
    calculateVertexPoints();
}

void GridBase::beforeDraw() {
    if (!glAvailable()) return;
    const Size win = Director::getInstance()->getWinSize();
    const int w = static_cast<int>(win.width), h = static_cast<int>(win.height);
    // Leaving early keeps _capturing false, so the content goes straight to the current frame
    // buffer and afterDraw skips the mesh.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    if (!_fbo || w != _texWidth || h != _texHeight) {
        releaseGLObjects();
        _texWidth = w;
        _texHeight = h;
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, _depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // The binding is put back after setup; otherwise _oldFbo below would record the capture
        // buffer itself and afterDraw would not return to the caller's target.
        GLint old = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
        glGenFramebuffers(1, &_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depth);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            log("Grid: the capture frame buffer is incomplete (0x%04X)", status);
            releaseGLObjects();
            return;
        }
    }
    // Whatever is bound now is what afterDraw restores, so a grid drawn inside another grid's
    // capture returns to the outer buffer.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFbo);
    glGetIntegerv(GL_VIEWPORT, _oldViewport);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glViewport(0, 0, _texWidth, _texHeight);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    Director* d = Director::getInstance();
    d->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Mat4 ortho;
    // One unit is one pixel with the origin at the bottom left, which matches the texture
    // coordinates worked out in calculateVertexPoints.
    Mat4::createOrthographicOffCenter(0, win.width, 0, win.height, -1024, 1024, &ortho);
    d->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    _capturing = true;
}

void GridBase::afterDraw(const Mat4& modelView) {
    if (!_capturing) return;
    _capturing = false;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFbo));
    glViewport(_oldViewport[0], _oldViewport[1], _oldViewport[2], _oldViewport[3]);
    // The projection must be back before blit, since the mesh is drawn into the outer target with
    // the outer projection.
    Director::getInstance()->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    blit(modelView);
}

Grid3D* Grid3D::create(const Size& gridSize) { return create(gridSize, Rect::ZERO); }

Grid3D* Grid3D::create(const Size& gridSize, const Rect& rect) {
    auto* g = new Grid3D();
    if (!g->initWithSize(gridSize, rect)) {
        g->release();
        return nullptr;
    }
    g->calculateVertexPoints();
    g->autorelease();
    return g;
}

void Grid3D::calculateVertexPoints() {
    const int cols = static_cast<int>(_gridSize.width), rows = static_cast<int>(_gridSize.height);
    const size_t n = static_cast<size_t>(cols + 1) * static_cast<size_t>(rows + 1);
    _vertices.assign(n, Vec3());
    _originalVertices.assign(n, Vec3());
    _texCoords.assign(n, Vec2());
    _indices.clear();
    _indices.reserve(static_cast<size_t>(cols) * rows * 6);
    const Size win = Director::getInstance()->getWinSize();
    const float tw = win.width > 0 ? win.width : 1, th = win.height > 0 ? win.height : 1;
    for (int i = 0; i <= cols; ++i)
        for (int j = 0; j <= rows; ++j) {
            // Vertices run up each column in turn. With 3 rows, vertex (1, 2) is at 1 * 4 + 2 = 6.
            const size_t k = static_cast<size_t>(i) * (rows + 1) + j;
            const Vec3 p(_gridRect.origin.x + i * _step.x, _gridRect.origin.y + j * _step.y, 0);
            _vertices[k] = _originalVertices[k] = p;
            // The divisor is the window size, not the grid rect, as the capture spans the window:
            // x 200 of 800 gives u = 0.25.
            _texCoords[k] = Vec2(p.x / tw, p.y / th);  // the capture's row 0 is the bottom
        }
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            // a, b, c and d are the cell's lower-left, lower-right, upper-right and upper-left
            // corners; with 3 rows, cell (0, 0) gives triangles 0, 4, 1 and 4, 5, 1.
            const auto a = static_cast<uint16_t>(i * (rows + 1) + j);
            const auto b = static_cast<uint16_t>((i + 1) * (rows + 1) + j);
            const auto c = static_cast<uint16_t>((i + 1) * (rows + 1) + j + 1);
            const auto d = static_cast<uint16_t>(i * (rows + 1) + j + 1);
            _indices.insert(_indices.end(), {a, b, d, b, c, d});
        }
}

bool Grid3D::index(const Vec2& pos, size_t* out) const {
    // The upper bounds are inclusive because there is one more vertex than cells each way.
    // Fractions are cut, so (1.9, 2) means vertex (1, 2), and NaN is refused.
    if (!(pos.x >= 0) || !(pos.y >= 0) || pos.x > _gridSize.width || pos.y > _gridSize.height) return false;
    const int i = static_cast<int>(pos.x), j = static_cast<int>(pos.y);
    *out = static_cast<size_t>(i) * (static_cast<size_t>(_gridSize.height) + 1) + j;
    return *out < _vertices.size();
}

Vec3 Grid3D::getVertex(const Vec2& pos) const {
    size_t k = 0;
    return index(pos, &k) ? _vertices[k] : Vec3();
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const {
    size_t k = 0;
    return index(pos, &k) ? _originalVertices[k] : Vec3();
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex) {
    size_t k = 0;
    if (index(pos, &k)) _vertices[k] = vertex;
}

void Grid3D::reuse() {
    if (_reuseGrid > 0) {
        // The moved shape becomes the new rest shape, once per call while the count lasts.
        _originalVertices = _vertices;
        --_reuseGrid;
    }
}

void Grid3D::blit(const Mat4& modelView) {
    if (!_texture || _indices.empty()) return;
    GLProgram* p = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    if (!p) return;
    p->use();
    p->setUniformsForBuiltins(modelView);
    if (_needDepthTestForBlit) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }
    // The source factor is ONE, so colours already blended with their alpha during capture are not
    // multiplied by it again.
    GL::blendFunc(BlendFunc::ALPHA_PREMULTIPLIED.src, BlendFunc::ALPHA_PREMULTIPLIED.dst);
    GL::bindTexture2D(_texture);
    // With no buffer bound, the pointers below are read as CPU addresses; a bound buffer would
    // turn them into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoords.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_SHORT, _indices.data());
    if (_needDepthTestForBlit) glDisable(GL_DEPTH_TEST);
    Director::getInstance()->getRenderer()->addDrawnBatches(1);
    Director::getInstance()->getRenderer()->addDrawnVertices(static_cast<ssize_t>(_vertices.size()));
}

}  // namespace cocos2d

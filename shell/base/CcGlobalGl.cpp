// GL services of CcGlobal: staging vectors turned into GL buffers, the light position, the
// clear colour, immediate rendering and screen capture. Main thread, GL context current.
#include "shell/base/CcGlobalGl.h"

#include <GL/glew.h>

#include <vector>

#include "engine/CCApplication.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCGeometry.h"
#include "engine/CCImage.h"
#include "engine/CCLog.h"
#include "engine/CCRenderer.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "shell/base/Logging.h"

namespace {

const char* const kSourcePath = "..\\cc\\CcGlobal";

// The member defaults are the start position; initModelView goes back to them by assigning a fresh
// object.
struct LightPosition {
    double x = 512, y = 1000, z = -5000;
};
LightPosition lightPosition;

// Filled by the push functions and emptied by bufferFromStaging or reset. There is no lock, so
// they belong to the main thread. What one caller stages and does not upload ends up in the next
// buffer of that type.
std::vector<cocos2d::Vec2> stagedVertex2F;
std::vector<cocos2d::Vec3> stagedVertex3F;
std::vector<cocos2d::Vec3> stagedNormal3F;
std::vector<cocos2d::Color4F> stagedColor4F;
std::vector<float> stagedFloat;
std::vector<uint16_t> stagedUint16_t;

// The vectors' memory goes to GL as raw bytes, so padding would shift the vertices after the
// first: three Vec3 must take exactly 36 bytes.
static_assert(sizeof(cocos2d::Vec2) == 8, "Vec2 must be two packed floats");
static_assert(sizeof(cocos2d::Vec3) == 12, "Vec3 must be three packed floats");
static_assert(sizeof(cocos2d::Color4F) == 16, "Color4F must be four packed floats");

// A buffer made by initGlCoreBuffer. It belongs to the context of the view it was made in;
// records of a context that is gone are never handed to GL again (their names may by then
// belong to buffers of a newer context).
struct GlBufferRecord {
    GLuint id;
    GLenum target;
    unsigned int viewSerial;
};
std::vector<GlBufferRecord> createdGlBuffers;
bool runEndHookInstalled = false;

// The serial of the view whose context is in use; 0 when there is no GL context.
unsigned int currentGlView() {
    cocos2d::GLView* view = cocos2d::Director::_openGLView;
    if (!view || !view->hasGL()) return 0;
    return view->getViewSerial();
}

// Logs every error GL has recorded (one flag per kind of error) under the call that made them,
// so that none is left for a later call to report as its own.
void logGlError(const char* function, int line) {
    for (int i = 0; i < 8; ++i) {
        const GLenum err = glGetError();
        if (err == GL_NO_ERROR) return;
        cocos2d::log("OpenGL error 0x%04X in %s %s %d\n", err, kSourcePath, function, line);
    }
}

// Whether the context accepts target as a buffer binding point.
bool isBufferTarget(GLenum target) {
    switch (target) {
        case GL_ARRAY_BUFFER:
        case GL_ELEMENT_ARRAY_BUFFER:
            return true;
        case GL_PIXEL_PACK_BUFFER:
        case GL_PIXEL_UNPACK_BUFFER:
            return GLEW_VERSION_2_1;
        case GL_TRANSFORM_FEEDBACK_BUFFER:
            return GLEW_VERSION_3_0;
        case GL_COPY_READ_BUFFER:
        case GL_COPY_WRITE_BUFFER:
        case GL_TEXTURE_BUFFER:
        case GL_UNIFORM_BUFFER:
            return GLEW_VERSION_3_1;
        case GL_DRAW_INDIRECT_BUFFER:
            return GLEW_VERSION_4_0;
        case GL_ATOMIC_COUNTER_BUFFER:
            return GLEW_VERSION_4_2;
        case GL_DISPATCH_INDIRECT_BUFFER:
        case GL_SHADER_STORAGE_BUFFER:
            return GLEW_VERSION_4_3;
        case GL_QUERY_BUFFER:
            return GLEW_VERSION_4_4;
        default:
            return false;
    }
}

// Deletes one recorded buffer; its target is unbound first when it is a binding point at all
// (a buffer made with another value was never bound, and binding through that value fails).
void deleteRecordedBuffer(const GlBufferRecord& record) {
    if (isBufferTarget(record.target)) glBindBuffer(record.target, 0);
    glDeleteBuffers(1, &record.id);
}

// Deletes the records of the current context, newest first, and forgets every record. GL
// errors are logged under `caller`.
void deleteRecordedBuffers(const char* caller, int line) {
    const unsigned int current = currentGlView();
    for (auto it = createdGlBuffers.rbegin(); it != createdGlBuffers.rend(); ++it) {
        if (current == 0 || it->viewSerial != current) continue;
        deleteRecordedBuffer(*it);
    }
    createdGlBuffers.clear();
    if (current != 0) logGlError(caller, line);
}

// At the end of every run the view (and its context) is destroyed: the buffers go with it.
void installRunEndHook() {
    if (runEndHookInstalled) return;
    runEndHookInstalled = true;
    cocos2d::Application::addRunEndHook([] {
        if (cocos2d::GLView* view = cocos2d::Director::_openGLView) {
            if (view->hasGL()) view->makeContextCurrent();
        }
        deleteRecordedBuffers("CcGlobal::reset (end of the run)", __LINE__);
    });
}

// Uploads the whole vector: four Vec2 make a buffer of 32 bytes. An empty vector gives a buffer of
// size 0, not a failure. The vector is emptied even when the upload returns 0, so the data has to
// be pushed again after a failure.
template <class T>
unsigned int bufferFromStaging(std::vector<T>& staged, unsigned int target, unsigned int usage) {
    unsigned int id = CcGlobal::initGlCoreBuffer(target, static_cast<std::ptrdiff_t>(staged.size() * sizeof(T)),
                                                 staged.empty() ? nullptr : staged.data(), usage);
    staged.clear();
    return id;
}

}  // namespace

void CcGlobal::init() { initModelView(); }

// Touches no matrix: it registers the run-end clean-up and moves the light back.
void CcGlobal::initModelView() {
    installRunEndHook();
    lightPosition = LightPosition();
}

void CcGlobal::setLightPosition(double x, double y, double z) {
    lightPosition.x = x;
    lightPosition.y = y;
    lightPosition.z = z;
}

void CcGlobal::getLightPosition(double& x, double& y, double& z) {
    x = lightPosition.x;
    y = lightPosition.y;
    z = lightPosition.z;
}

void CcGlobal::pushVertex2F(const cocos2d::Vec2& v) { stagedVertex2F.push_back(v); }
void CcGlobal::pushVertex3F(const cocos2d::Vec3& v) { stagedVertex3F.push_back(v); }
void CcGlobal::pushNormal3F(const cocos2d::Vec3& v) { stagedNormal3F.push_back(v); }
void CcGlobal::pushColor4F(const cocos2d::Color4F& c) { stagedColor4F.push_back(c); }
void CcGlobal::pushFloat(float f) { stagedFloat.push_back(f); }
void CcGlobal::pushUint16_t(uint16_t v) { stagedUint16_t.push_back(v); }

unsigned int CcGlobal::initGlCoreBuffer(unsigned int target, std::ptrdiff_t size, const void* data,
                                        unsigned int usage) {
    const unsigned int view = currentGlView();
    if (view == 0) {
        cocos2d::log("CcGlobal::initGlCoreBuffer: no GL context");
        return 0;
    }
    // Refused before glGenBuffers, so that no name is created that would need deleting. Zero
    // passes, which empty staging vectors rely on.
    if (size < 0) {
        cocos2d::log("CcGlobal::initGlCoreBuffer: negative size %lld", static_cast<long long>(size));
        return 0;
    }
    installRunEndHook();
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(target, id);
    glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    logGlError("CcGlobal::initGlCoreBuffer", 284);
    // Left bound, an array or element buffer would make later calls that pass client memory
    // pointers read them as offsets into it.
    glBindBuffer(target, 0);
    logGlError("CcGlobal::initGlCoreBuffer", 286);
    // Recorded even if GL reported an error above, because the name exists and still has to be
    // deleted.
    createdGlBuffers.push_back({id, target, view});
    return id;
}

unsigned int CcGlobal::initGlCoreBufferOfVertex2F(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedVertex2F, target, usage);
}
unsigned int CcGlobal::initGlCoreBufferOfVertex3F(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedVertex3F, target, usage);
}
unsigned int CcGlobal::initGlCoreBufferOfNormal3F(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedNormal3F, target, usage);
}
unsigned int CcGlobal::initGlCoreBufferOfColor4F(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedColor4F, target, usage);
}
unsigned int CcGlobal::initGlCoreBufferOfFloat(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedFloat, target, usage);
}
unsigned int CcGlobal::initGlCoreBufferOfUint16_t(unsigned int target, unsigned int usage) {
    return bufferFromStaging(stagedUint16_t, target, usage);
}

void CcGlobal::reset() {
    stagedVertex2F.clear();
    stagedVertex3F.clear();
    stagedNormal3F.clear();
    stagedColor4F.clear();
    stagedFloat.clear();
    stagedUint16_t.clear();
    deleteRecordedBuffers("CcGlobal::reset", __LINE__);
}

bool CcGlobal::deleteGlCoreBuffer(unsigned int id) {
    const unsigned int current = currentGlView();
    if (id == 0 || current == 0) return false;
    for (auto it = createdGlBuffers.begin(); it != createdGlBuffers.end(); ++it) {
        if (it->id != id || it->viewSerial != current) continue;
        deleteRecordedBuffer(*it);
        createdGlBuffers.erase(it);
        logGlError("CcGlobal::deleteGlCoreBuffer", __LINE__);
        return true;
    }
    return false;
}

// Answers from the records without asking GL, so a live buffer created by other code gives false.
bool CcGlobal::isGlCoreBuffer(unsigned int id) {
    const unsigned int current = currentGlView();
    if (id == 0 || current == 0) return false;
    for (const GlBufferRecord& r : createdGlBuffers)
        if (r.id == id && r.viewSerial == current) return true;
    return false;
}

size_t CcGlobal::stagedCount(int which) {
    switch (which) {
        case 0:
            return stagedVertex2F.size();
        case 1:
            return stagedVertex3F.size();
        case 2:
            return stagedNormal3F.size();
        case 3:
            return stagedColor4F.size();
        case 4:
            return stagedFloat.size();
        case 5:
            return stagedUint16_t.size();
        default:
            return 0;
    }
}

// Counts records of a past context as well, until a clean-up clears them.
size_t CcGlobal::createdGlBufferCount() { return createdGlBuffers.size(); }

void CcGlobal::clearColor(float r, float g, float b, float a) {
    if (currentGlView() != 0) glClearColor(r, g, b, a);
}

cocos2d::Color4F CcGlobal::getClearColor() {
    if (!cocos2d::Director::hasInstance()) return cocos2d::Color4F(0, 0, 0, 1);
    return cocos2d::Director::getInstance()->getRenderer()->getClearColor();
}

void CcGlobal::forceImmediateRender() {
    if (cocos2d::Director::hasInstance()) cocos2d::Director::getInstance()->getRenderer()->render();
}

void CcGlobal::swapBuffers() {
    if (cocos2d::GLView* view = cocos2d::Director::_openGLView) view->swapBuffers();
}

cocos2d::Sprite* CcGlobal::getScreenAsSprite() {
    if (currentGlView() == 0) {
        cocos2d::log("CcGlobal::getScreenAsSprite: no GL context");
        return nullptr;
    }
    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::Size size = director->getWinSize();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // Bounds the read: the largest accepted size, 16384 by 16384 with 4 bytes a pixel, already
    // needs 1 GiB. The casts above cut fractions, so a width of 0.5 counts as 0 and is refused.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        cocos2d::log("CcGlobal::getScreenAsSprite: invalid window size %d x %d", w, h);
        return nullptr;
    }
    // Pixels outside the frame buffer are not written by the read: start from zeros.
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // Rows must follow each other without padding to fit the vector. A width of 3 needs 12 bytes a
    // row; an alignment of 8 left by other code would stretch that to 16 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    logGlError("CcGlobal::getScreenAsSprite", __LINE__);
    auto* image = new cocos2d::Image();
    cocos2d::Sprite* sprite = nullptr;
    if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8, false)) {
        // The cache replaces an earlier "snapShot", so every capture shows its own pixels.
        cocos2d::Texture2D* texture = director->getTextureCache()->addImage(image, "snapShot");
        if (texture) {
            sprite = cocos2d::Sprite::create();
            sprite->setTexture(texture);
            sprite->setFlippedY(true);  // the frame buffer's rows run from the bottom up
        }
    }
    // Gives back the reference from new, on the failure paths too, where sprite is still null.
    image->release();
    return sprite;
}

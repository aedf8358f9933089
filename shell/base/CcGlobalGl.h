#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/CCGeometry.h"

namespace cocos2d {
class Sprite;
}  // namespace cocos2d

// The GL services of CcGlobal: staging vectors, recorded GL buffers, the light position, the
// clear colour and screen capture. They live in the shell's base library because the graphics
// extensions draw with the staged buffers and read the light position; the window and
// application services are declared in shell/CcGlobal.h.
namespace CcGlobal {

// ---- GL staging buffers, light, clear colour, capture (main thread, context current) ----
void pushVertex2F(const cocos2d::Vec2& v);
void pushVertex3F(const cocos2d::Vec3& v);
void pushNormal3F(const cocos2d::Vec3& v);
void pushColor4F(const cocos2d::Color4F& c);
void pushFloat(float f);
void pushUint16_t(uint16_t v);
// Makes a GL buffer of size bytes at data (null data gives an uninitialised or empty
// buffer), records it and returns its name; 0 when there is no GL context.
unsigned int initGlCoreBuffer(unsigned int target, std::ptrdiff_t size, const void* data, unsigned int usage);
// Make a buffer from the whole staging vector of that type, then empty the vector.
unsigned int initGlCoreBufferOfVertex2F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfVertex3F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfNormal3F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfColor4F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfFloat(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfUint16_t(unsigned int target, unsigned int usage);
// Empties the staging vectors and deletes every recorded buffer, newest first.
void reset();
// Deletes a buffer that initGlCoreBuffer made in the current context and forgets it; a name
// it does not hold (never made here, already deleted, or of a context that is gone) is left
// alone. So every buffer is deleted once, however many holders let it go. False when nothing
// was deleted.
bool deleteGlCoreBuffer(unsigned int id);
// Whether the name is a live buffer made by initGlCoreBuffer in the current context.
bool isGlCoreBuffer(unsigned int id);
// The start of every run: the light position back to its start value (512, 1000, -5000).
void init();
void initModelView();
void setLightPosition(double x, double y, double z);
void getLightPosition(double& x, double& y, double& z);
void clearColor(float r, float g, float b, float a);
cocos2d::Color4F getClearColor();
void forceImmediateRender();
void swapBuffers();
// A new autoreleased sprite showing the window's current contents; null without GL.
cocos2d::Sprite* getScreenAsSprite();

// Staging and record counts (tests and diagnostics).
size_t stagedCount(int which);  // 0 Vertex2F, 1 Vertex3F, 2 Normal3F, 3 Color4F, 4 Float, 5 Uint16_t
size_t createdGlBufferCount();

}  // namespace CcGlobal

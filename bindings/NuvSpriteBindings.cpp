/*
 * Connects NUV_Sprite, MovieSprite and ColoredSprite to Lua. Small wrapper functions fix the
 * parameter types and fill in missing arguments. The tables in the lua_register_nuv functions tie
 * each wrapper to a Lua name through the nuvb templates, and registerClass receives the finished
 * table with the class and parent names. Drawing wrappers first check that there is something to
 * draw with, so a script can call them in a run without graphics. movieSoundSignal serves C++
 * callers rather than scripts.
 */
#include <string>
#include <tuple>
#include <typeinfo>

#include "audio/signals/SignalBase.h"
#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "cc/sprites/ColoredSprite.h"
#include "cc/sprites/MovieSprite.h"
#include "cc/sprites/NUV_Sprite.h"
#include "engine/CCDirector.h"
#include "engine/CCImage.h"
#include "engine/CCRenderer.h"
#include "engine/CCTexture2D.h"

// Lua classes of sprites and movies: NUV_Sprite, MovieSprite and ColoredSprite.
//
// Images and textures these bindings make are handed to the script autoreleased: the script
// keeps one by retaining it or by giving it to an object that does, and nothing is leaked when
// it does neither.

using cocos2d::NUV_Sprite;

namespace {

using i64 = long long;

// True only when a director exists, it has a renderer, and that renderer reports GL as usable. The
// order matters: hasInstance comes first so that getInstance is not called when there is no
// director, and the renderer is tested before it is dereferenced.
bool glAvailable() {
    return cocos2d::Director::hasInstance() && cocos2d::Director::getInstance()->getRenderer() &&
           cocos2d::Director::getInstance()->getRenderer()->isGLAvailable();
}

// Passes on ownership of a freshly made object: autorelease gives up the reference that came with
// its creation when the pool is next drained. Use it only on results the caller owns. On an object
// that is already autoreleased it would cause one release too many. Null passes through, so a
// failed creation reaches the script as a null result.
template <class T>
T* handedToScript(T* object) {
    if (object) object->autorelease();
    return object;
}

// ---- NUV_Sprite ----

NUV_Sprite* newNuvSprite() { return new NUV_Sprite(); }
// The three mask wrappers have different names because a template argument must name one exact
// function. The Lua table joins them again as one method chosen by argument count, and the
// sprite's own defaults apply to whatever is left out.
cocos2d::Image* mask0(NUV_Sprite* s) { return handedToScript(s->createEllipticalMaskImage()); }
cocos2d::Image* mask1(NUV_Sprite* s, float edge) { return handedToScript(s->createEllipticalMaskImage(edge)); }
cocos2d::Image* mask3(NUV_Sprite* s, float edge, float exponent, bool quarterOnly) {
    return handedToScript(s->createEllipticalMaskImage(edge, exponent, quarterOnly));
}
// Drawing from a script queues into a renderer; without one nothing is drawn.
void drawSprite(NUV_Sprite* s, cocos2d::Renderer* r, cocos2d::Mat4 transform, unsigned int flags) {
    if (r) s->draw(r, transform, flags);
}
void preDraw(NUV_Sprite* s, cocos2d::Mat4 transform, unsigned int flags) {
    // Unlike draw, this takes no renderer from the script, so the check has to ask the director
    // for one. Without GL the call does nothing and raises no error in the script.
    if (glAvailable()) s->preSpriteDraw(transform, flags);
}
void postDraw(NUV_Sprite* s, cocos2d::Mat4 transform, unsigned int flags) {
    if (glAvailable()) s->postSpriteDraw(transform, flags);
}
void setUpdateFrameUniforms(NUV_Sprite* s, bool on) { s->setUpdateFrameUniforms(on); }
void setGlOp(NUV_Sprite* s, int op) { s->setGlOp(op); }
void setShaderOpacity(NUV_Sprite* s, float opacity) { s->setOpacity(opacity); }
void setUseMaskTexture(NUV_Sprite* s, bool on) { s->setUseMaskTexture(on); }
void setXor(NUV_Sprite* s, bool on) { s->setXor(on); }
// The buffer pointer has no Lua form.
nuvb::NoPush getBuffer(NUV_Sprite* s) {
    // The call is still made, so whatever getBuffer does on the sprite happens. Only its result is
    // dropped, and NoPush leaves the script without a return value.
    s->getBuffer();
    return {};
}

// ---- MovieSprite ----

MovieSprite* newMovie() { return MovieSprite::createBare(); }
// The path is a local copy, so the pointer from c_str is good only until this wrapper returns. The
// same holds for the other two create forms.
MovieSprite* create1(std::string path) { return MovieSprite::create(path.c_str()); }
MovieSprite* create3(std::string path, int start, int frames) {
    return MovieSprite::create(path.c_str(), start, frames);
}
MovieSprite* create5(std::string path, int start, int frames, double sx, double sy) {
    return MovieSprite::create(path.c_str(), start, frames, sx, sy);
}
void setMemoryMode(int mode) { MovieSprite::setMemoryMode(mode); }
// Needs no movie, so it is registered as a static call, whereas toFrameTime below works on a given
// movie and is registered as a method.
int toPresentation(int frames, int timeScale) {
    return MovieSprite::iConvertFrameDurationToPresentationTimeDuration(frames, timeScale);
}
double toFrameTime(MovieSprite* m, int time, int timeScale) {
    return m->iConvertPresentationTimeToFrameTime(time, timeScale);
}
bool movieInit(MovieSprite* m, int start, int frames) { return m->init(start, frames); }
// Values for arguments the script leaves out. The tuple must fit the end of the wrapper's
// parameter list: the count given in the method table plus the tuple's size equals the parameters
// after the object. For init that is 0 + 2, for positionAndShow and makeSnapshotSprite 1 + 1.
struct InitDefaults {
    static auto values() { return std::make_tuple(0, 0); }
};
// The sched wrappers spell out the values for missing arguments: the second is 1, the rest are 0.
// So schedule(500) in a script becomes schedule(500, 1, 0, 0, 0, 0). There is no form with three
// arguments, and the first argument is 64 bits wide in each form that takes it.
bool sched0(MovieSprite* m) { return m->schedule(0, 1, 0, 0, 0, 0); }
bool sched1(MovieSprite* m, i64 a) { return m->schedule(a, 1, 0, 0, 0, 0); }
bool sched2(MovieSprite* m, i64 a, int b) { return m->schedule(a, b, 0, 0, 0, 0); }
bool sched4(MovieSprite* m, i64 a, int b, int c, int d) { return m->schedule(a, b, c, d, 0, 0); }
bool sched5(MovieSprite* m, i64 a, int b, int c, int d, int e) { return m->schedule(a, b, c, d, e, 0); }
bool sched6(MovieSprite* m, i64 a, int b, int c, int d, int e, int f) { return m->schedule(a, b, c, d, e, f); }
void closeMovie(MovieSprite* m) { m->closeMovie(); }
void movieUpdate(MovieSprite* m) { m->update(); }
void drawMovie(MovieSprite* m, cocos2d::Renderer* r, cocos2d::Mat4 transform, unsigned int flags) {
    // A script may pass no renderer; the movie is then left undrawn.
    if (r) m->draw(r, transform, flags);
}
bool positionAndShow(MovieSprite* m, int frames, bool stop) { return m->positionAndShow(frames, stop); }
struct StopDefaults {
    static auto values() { return std::make_tuple(true); }
};
bool frameIntoMemory(MovieSprite* m, int frames) { return m->getFrameAtAudioFrameIntoTextureImageMemory(frames); }
NUV_Sprite* snapshot(MovieSprite* m, int frames, bool crop) { return m->makeSnapshotSprite(frames, crop); }
struct CropDefaults {
    static auto values() { return std::make_tuple(true); }
};
bool setBorderFills(MovieSprite* m, int t, int r, int b, int l) { return m->setBorderFills(t, r, b, l); }
void updateFills(MovieSprite* m) { m->updateFills(); }
void handleFills(MovieSprite* m) { m->handleFills(); }
SignalBase* getAudioSignal(MovieSprite* m) { return m->getAudioSignal(); }
int samplesInFile(MovieSprite* m) { return m->getSamplesInFile(); }
double secondsOfFile(MovieSprite* m) { return m->getSecondsDurationOfFile(); }
bool saveWav(MovieSprite* m) { return m->saveSamplesBufferToWavFile(); }
// The copy works on copies of the two strings and stays inside them: when the rows asked for do
// not fit either one, nothing is copied. The script sees no change either way.
void fillDest(MovieSprite*, std::string dest, std::string source, int width, int rows, int srcLineSize) {
    // Keeps rows from being zero in the division below, and refuses a negative source stride,
    // which would step back before the start of the source.
    if (width <= 0 || rows <= 0 || srcLineSize < 0) return;
    // Compared by division: the products of the largest sizes leave 64 bits.
    const long long line = (long long)width * 4;
    // The destination is packed, with 4 bytes a pixel and no gap between rows. With width 2 and
    // rows 3 a line is 8 bytes and 24 are needed: 24 / 3 is 8 and passes, 23 / 3 rounds down to 7
    // and is refused.
    if (line > (long long)dest.size() / rows) return;
    // The first source row must fit by itself. This also keeps the subtraction in the next check
    // from going negative.
    if (line > (long long)source.size()) return;
    // The last row starts (rows - 1) strides in and needs only its own line, not a full stride.
    // With 8-byte lines, 3 rows and a 40-byte source, the largest stride accepted is (40 - 8) / 2
    // = 16. A single row has no stride to check, and skipping it avoids dividing by zero.
    if (rows > 1 && srcLineSize > ((long long)source.size() - line) / (rows - 1)) return;
    MovieSprite::fillDestFromSourceData(reinterpret_cast<unsigned char*>(&dest[0]),
                                        reinterpret_cast<const unsigned char*>(source.data()), width, rows,
                                        srcLineSize);
}
// Its first parameter (a pointer to a pixel-buffer pointer) has no Lua form: never called.
bool fillSprite(MovieSprite*, nuvb::NoForm, cocos2d::Size, cocos2d::Rect, cocos2d::Vec2) { return false; }

// ---- ColoredSprite ----

ColoredSprite* newColored() { return new ColoredSprite(); }
// The channels here are floats from 0 to 1, while the image and texture makers below take bytes
// from 0 to 255.
cocos2d::Sprite* coloredCreate(cocos2d::Size size, cocos2d::Color4F colour) {
    return ColoredSprite::create(size, colour);
}
cocos2d::Image* colourImage(cocos2d::Color4B colour) {
    // The image and texture makers return objects the caller owns, so they go through
    // handedToScript, unlike the sprite from coloredCreate.
    return handedToScript(ColoredSprite::create2x2ColorImage(colour));
}
cocos2d::Texture2D* colourTexture(cocos2d::Color4B colour) {
    return handedToScript(ColoredSprite::create2x2Texture(colour));
}

}  // namespace

// To add a method, write a wrapper above and one row here. In a MethodOverloads row the leading
// number is the largest argument count among the listed functions, so it must grow when a longer
// form is added.
int lua_register_nuv_NUV_Sprite(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &newNuvSprite>},
        {"createWithTexture", nuvb::Static<&NUV_Sprite::createWithTexture>},
        {"clone", nuvb::Method<&NUV_Sprite::clone>},
        {"createEllipticalMaskImage", nuvb::MethodOverloads<3, &mask1, &mask0, &mask3>},
        {"draw", nuvb::Method<&drawSprite>},
        {"preSpriteDraw", nuvb::Method<&preDraw>},
        {"postSpriteDraw", nuvb::Method<&postDraw>},
        {"setUpdateFrameUniforms", nuvb::Method<&setUpdateFrameUniforms>},
        {"setGlOp", nuvb::Method<&setGlOp>},
        {"setOpacity", nuvb::Method<&setShaderOpacity>},
        {"setUseMaskTexture", nuvb::Method<&setUseMaskTexture>},
        {"setXor", nuvb::Method<&setXor>},
        {"getBuffer", nuvb::Method<&getBuffer>},
    };
    // The table and the spec are static, so the pointers handed to registerClass stay valid after
    // this function returns. countOf takes the row count from the array, so it follows added rows.
    static const nuvb::ClassSpec spec{"NUV_Sprite", "cc.NUV_Sprite",        "cc.Sprite", typeid(NUV_Sprite).name(),
                                      methods,      nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_ColoredSprite(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRefAutoreleased<0, &newColored>},
        {"create", nuvb::Static<&coloredCreate>},
        {"create2x2ColorImage", nuvb::Static<&colourImage>},
        {"create2x2Texture", nuvb::Static<&colourTexture>},
    };
    static const nuvb::ClassSpec spec{
        "ColoredSprite", "ColoredSprite",        "cc.Sprite", typeid(ColoredSprite).name(),
        methods,         nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// The parent name in the spec, cc.NUV_Sprite, must stay the same text as the full name in
// lua_register_nuv_NUV_Sprite, since it is what links a movie to the sprite methods. Methods such
// as draw and new appear in both tables, with the movie's own wrappers here.
int lua_register_nuv_MovieSprite(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRef<0, &newMovie>},
        {"create", nuvb::StaticOverloads<5, &create3, &create1, &create5>},
        {"setMemoryMode", nuvb::Static<&setMemoryMode>},
        {"iConvertFrameDurationToPresentationTimeDuration", nuvb::Static<&toPresentation>},
        {"iConvertPresentationTimeToFrameTime", nuvb::Method<&toFrameTime>},
        {"init", nuvb::MethodWithDefaults<&movieInit, 0, InitDefaults>},
        {"schedule", nuvb::MethodOverloads<6, &sched0, &sched1, &sched2, &sched4, &sched5, &sched6>},
        {"closeMovie", nuvb::Method<&closeMovie>},
        {"update", nuvb::Method<&movieUpdate>},
        {"draw", nuvb::Method<&drawMovie>},
        {"positionAndShow", nuvb::MethodWithDefaults<&positionAndShow, 1, StopDefaults>},
        {"getFrameAtAudioFrameIntoTextureImageMemory", nuvb::Method<&frameIntoMemory>},
        {"makeSnapshotSprite", nuvb::MethodWithDefaults<&snapshot, 1, CropDefaults>},
        {"setBorderFills", nuvb::Method<&setBorderFills>},
        {"updateFills", nuvb::Method<&updateFills>},
        {"handleFills", nuvb::Method<&handleFills>},
        {"getAudioSignal", nuvb::Method<&getAudioSignal>},
        {"getSamplesInFile", nuvb::Method<&samplesInFile>},
        {"getSecondsDurationOfFile", nuvb::Method<&secondsOfFile>},
        {"saveSamplesBufferToWavFile", nuvb::Method<&saveWav>},
        {"fillDestFromSourceData", nuvb::Method<&fillDest>},
        {"createAndAddFillSprite", nuvb::Method<&fillSprite>},
    };
    static const nuvb::ClassSpec spec{
        "MovieSprite",          "MovieSprite", "cc.NUV_Sprite", typeid(MovieSprite).name(), methods,
        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// Stands outside the unnamed namespace so that other source files can link to it. A null movie
// gives a null signal, so callers need to test only the result.
SignalBase* movieSoundSignal(MovieSprite* movie) { return movie ? movie->getAudioSignal() : nullptr; }

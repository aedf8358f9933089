// Window services and GL services on a real window (Xvfb in the test runs; skipped without a
// display): the own window through handle 0, foreign windows by X id, GL buffers and their
// records across a run end, and screen capture read back against known colours.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/CCApplication.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCRenderer.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "engine/MainThread.h"
#include "platform/os/X11Windows.h"
#include "shell/CcGlobal.h"
#include "support/TestSupport.h"

// After everything else: the X headers define macros such as None and Bool.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A DISPLAY that is set but empty counts as no display.
bool haveDisplay() {
    const char* d = getenv("DISPLAY");
    return d && d[0];
}

// Clearing the pool drops the creation reference, which leaves the Director as the owner. The
// returned pointer is therefore borrowed and must not be used after dropView. It is null when no
// view could be made.
cocos2d::GLView* makeView(int w, int h) {
    auto* v = cocos2d::GLViewImpl::createWithRect("shell services", cocos2d::Rect(0, 0, w, h));
    if (v) cocos2d::Director::getInstance()->setOpenGLView(v);  // retains; the pool's reference goes
    cocos2d::PoolManager::getInstance()->clear();
    return v;
}

void dropView() { cocos2d::Director::getInstance()->setOpenGLView(nullptr); }

class OwnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay()) NUV_SKIP_WITHOUT_DISPLAY("no DISPLAY");
        cocos2d::MainThread::init();
        view = makeView(320, 240);
        if (!view || !view->getWindow()) NUV_SKIP_WITHOUT_DISPLAY("no GL window on this display");
        xid = static_cast<int>(view->getX11Window());
    }
    void TearDown() override {
        if (view) dropView();
        CcGlobal::reset();
    }
    cocos2d::GLView* view = nullptr;
    int xid = 0;
};

// A plain X window of another client (our own connection), for the foreign-handle path.
class ForeignWindow {
public:
    // Opens a second connection, so the server treats this window as another client's. Announcing
    // WM_DELETE_WINDOW tells others that the window can be asked to close. The final XSync matters
    // because Xlib buffers requests: without it the window might not exist yet when CcGlobal looks
    // for it.
    ForeignWindow() {
        _d = XOpenDisplay(nullptr);
        if (!_d) return;
        _w = XCreateSimpleWindow(_d, DefaultRootWindow(_d), 10, 20, 200, 100, 0, 0, 0);
        _delete = XInternAtom(_d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(_d, _w, &_delete, 1);
        XSelectInput(_d, _w, StructureNotifyMask);
        XMapWindow(_d, _w);
        XSync(_d, False);
        _id = static_cast<int>(_w);
    }
    ~ForeignWindow() {
        if (!_d) return;
        // destroy() sets _w to 0, so a window that is already gone is not destroyed twice, which
        // would raise an X error.
        if (_w) XDestroyWindow(_d, _w);
        XCloseDisplay(_d);
    }
    int id() const { return _id; }
    // Waits for the server, so the id is dead by the time another connection uses it. _id keeps
    // its value for the dead-handle checks.
    void destroy() {
        XDestroyWindow(_d, _w);
        XSync(_d, False);
        _w = 0;
    }
    // Whether the window got a WM_DELETE_WINDOW message.
    bool gotDeleteRequest() {
        // The sync brings in events the server has already sent, and XPending keeps XNextEvent
        // from blocking on an empty queue. Other events are thrown away, and a request that was
        // found is consumed, so a second call does not report it again.
        XSync(_d, False);
        while (XPending(_d)) {
            XEvent ev;
            XNextEvent(_d, &ev);
            if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == _delete) return true;
        }
        return false;
    }
    bool ok() const { return _d != nullptr; }

private:
    Display* _d = nullptr;
    Window _w = 0;
    Atom _delete = 0;
    int _id = 0;
};

// Fills the bottom half of the frame buffer with one colour and the top half with another.
void paintHalves(int w, int h, const float bottom[3], const float top[3]) {
    // glClear respects the scissor box, whose origin is the lower left corner, so two clears paint
    // two halves. The top takes h - h / 2 rows to cover odd heights: 241 rows split into 120 and
    // 121.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h / 2);
    glClearColor(bottom[0], bottom[1], bottom[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, h / 2, w, h - h / 2);
    glClearColor(top[0], top[1], top[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

std::vector<unsigned char> texturePixels(cocos2d::Texture2D* t) {
    // Four bytes per pixel, so a 320 by 240 texture needs 307200 bytes. glGetTexImage writes
    // without knowing the vector's size, so this must match the format asked for below.
    std::vector<unsigned char> px(static_cast<size_t>(t->getPixelsWide()) * t->getPixelsHigh() * 4);
    glBindTexture(GL_TEXTURE_2D, t->getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

GLint bufferSize(GLenum target, GLuint id) {
    // Stays -1 when the query fails, which tells a failure from a buffer of size 0.
    GLint size = -1;
    glBindBuffer(target, id);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
}

}  // namespace

TEST_F(OwnWindow, HandleZeroAndTheOwnIdReachTheGlfwWindow) {
    ASSERT_NE(xid, 0);
    EXPECT_TRUE(CcGlobal::moveWindow(0, 100, 50, 400, 300));
    cocos2d::Rect r = CcGlobal::getWindowRect(0);
    EXPECT_EQ(r.origin.x, 100);
    EXPECT_EQ(r.origin.y, 50);
    EXPECT_EQ(r.size.width, 400);
    EXPECT_EQ(r.size.height, 300);
    // Handle 0 and the window's own X id must name the same window, so a move made through one is
    // read back through the other.
    cocos2d::Rect byId = CcGlobal::getWindowRect(xid);
    EXPECT_EQ(byId.origin.x, r.origin.x);
    EXPECT_EQ(byId.size.width, r.size.width);

    EXPECT_TRUE(CcGlobal::setWindowPos(xid, 30, 40, 320, 240));
    r = CcGlobal::getWindowRect(0);
    EXPECT_EQ(r.origin.x, 30);
    EXPECT_EQ(r.origin.y, 40);
    EXPECT_EQ(r.size.width, 320);

    // The title ends in a two-byte UTF-8 letter, and reading it back from the X server shows that
    // both bytes arrive unchanged.
    CcGlobal::setWindowTitle(view, "Nuv player \xC3\xA4");
    EXPECT_EQ(nuvos::X11Windows::getTitle(static_cast<unsigned long>(xid)), "Nuv player \xC3\xA4");

    EXPECT_TRUE(CcGlobal::setWindowToForeground(0));
    EXPECT_TRUE(CcGlobal::minimizeWindow(0));
    EXPECT_TRUE(CcGlobal::restoreWindow(0));
    // The window is already restored here; a repeated restore still reports success.
    EXPECT_TRUE(CcGlobal::restoreWindow(xid));
    // No window manager here: focus follows the server's input focus.
    if (CcGlobal::hasFocus(0)) {
        EXPECT_EQ(CcGlobal::getForegroundWindow(), xid);
    }
    cocos2d::Size screen = CcGlobal::getScreenResolution();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
    EXPECT_FALSE(CcGlobal::yControlPressed());
    EXPECT_FALSE(CcGlobal::yShiftPressed());

    // Closing the own window asks the loop to end; it does not destroy anything.
    EXPECT_TRUE(CcGlobal::closeWindow(0));
    EXPECT_TRUE(view->windowShouldClose());
    // Takes the close request back, so the flag does not stay set on the window.
    glfwSetWindowShouldClose(view->getWindow(), GLFW_FALSE);
}

TEST_F(OwnWindow, RestoreFromAnotherThreadIsHandedToTheMainThread) {
    // Empties the queue first, so the count from drain below belongs to this restore alone.
    cocos2d::MainThread::discardPending();
    std::atomic<bool> answer{false};
    std::thread([&] { answer = CcGlobal::restoreWindow(0); }).join();
    // True means that the request was accepted. The work itself is still queued and runs in the
    // drain on this thread.
    EXPECT_TRUE(answer.load());
    EXPECT_EQ(cocos2d::MainThread::drain(), 1);
}

TEST_F(OwnWindow, ForeignWindowsByIdAndDeadIds) {
    ForeignWindow other;
    // Must hold before the id is used: a failed connection leaves it 0, which would name our own
    // window.
    ASSERT_TRUE(other.ok());
    const int id = other.id();
    EXPECT_TRUE(CcGlobal::moveWindow(id, 60, 70, 250, 150));
    cocos2d::Rect r = CcGlobal::getWindowRect(id);
    EXPECT_EQ(r.origin.x, 60);
    EXPECT_EQ(r.origin.y, 70);
    EXPECT_EQ(r.size.width, 250);
    EXPECT_EQ(r.size.height, 150);
    EXPECT_TRUE(CcGlobal::setWindowPos(id, 5, 6, 120, 80));
    r = CcGlobal::getWindowRect(id);
    EXPECT_EQ(r.origin.x, 5);
    EXPECT_EQ(r.size.height, 80);
    EXPECT_TRUE(CcGlobal::setWindowToForeground(id));
    EXPECT_TRUE(CcGlobal::minimizeWindow(id));
    EXPECT_TRUE(CcGlobal::restoreWindow(id));
    // No window manager: the close request goes to the client as WM_DELETE_WINDOW.
    EXPECT_TRUE(CcGlobal::closeWindow(id));
    EXPECT_TRUE(other.gotDeleteRequest());

    // The id stays in the local constant after its window is gone. Each call must then answer
    // false; Xlib's default handler would end the process on a bad window error.
    other.destroy();
    EXPECT_FALSE(CcGlobal::closeWindow(id));
    EXPECT_FALSE(CcGlobal::minimizeWindow(id));
    EXPECT_FALSE(CcGlobal::restoreWindow(id));
    EXPECT_FALSE(CcGlobal::moveWindow(id, 1, 1, 10, 10));
    EXPECT_FALSE(CcGlobal::setWindowPos(id, 1, 1, 10, 10));
    EXPECT_FALSE(CcGlobal::setWindowToForeground(id));
    EXPECT_FALSE(CcGlobal::hasFocus(id));
    EXPECT_EQ(CcGlobal::getWindowRect(id).size.width, 0);
    // An id that was not taken from any window gets the same answer as a dead one.
    EXPECT_FALSE(CcGlobal::closeWindow(0x7ffffff0));
}

TEST_F(OwnWindow, StagingVectorsBecomeBuffersOfTheirByteSizes) {
    // GL calls act on the context that is current on this thread, so this comes before the first
    // one.
    view->makeContextCurrent();
    CcGlobal::reset();
    for (int i = 0; i < 3; ++i) CcGlobal::pushVertex3F(cocos2d::Vec3(1.0f * i, 2, 3));
    GLuint v3 = CcGlobal::initGlCoreBufferOfVertex3F(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    ASSERT_NE(v3, 0u);
    // Three vertices of three 4-byte floats make 36 bytes.
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, v3), 36);
    EXPECT_EQ(CcGlobal::stagedCount(1), 0u);
    // The call before has emptied the staging vector, so this one makes a buffer of 0 bytes, which
    // still counts as created.
    GLuint empty = CcGlobal::initGlCoreBufferOfVertex3F(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, empty), 0);

    struct Case {
        void (*push)();
        unsigned int (*make)(unsigned int, unsigned int);
        GLenum target;
        GLint bytes;
    };
    // One element of each kind goes through its push and make pair, so the size shows the element
    // layout: two floats are 8 bytes, four are 16, one index is 2. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const Case cases[] = {
        {[] { CcGlobal::pushVertex2F(cocos2d::Vec2(1, 2)); }, &CcGlobal::initGlCoreBufferOfVertex2F, GL_ARRAY_BUFFER,
         8},
        {[] { CcGlobal::pushVertex3F(cocos2d::Vec3(1, 2, 3)); }, &CcGlobal::initGlCoreBufferOfVertex3F, GL_ARRAY_BUFFER,
         12},
        {[] { CcGlobal::pushNormal3F(cocos2d::Vec3(0, 0, 1)); }, &CcGlobal::initGlCoreBufferOfNormal3F, GL_ARRAY_BUFFER,
         12},
        {[] { CcGlobal::pushColor4F(cocos2d::Color4F(1, 0, 0, 1)); }, &CcGlobal::initGlCoreBufferOfColor4F,
         GL_ARRAY_BUFFER, 16},
        {[] { CcGlobal::pushFloat(0.5f); }, &CcGlobal::initGlCoreBufferOfFloat, GL_ARRAY_BUFFER, 4},
        {[] { CcGlobal::pushUint16_t(7); }, &CcGlobal::initGlCoreBufferOfUint16_t, GL_ELEMENT_ARRAY_BUFFER, 2},
    };
    // Each make call empties its vector again, so the next case starts without leftovers.
    for (const Case& k : cases) {
        k.push();
        GLuint id = k.make(k.target, GL_STATIC_DRAW);
        EXPECT_EQ(bufferSize(k.target, id), k.bytes);
    }
    // The values themselves arrive: 65537 is staged as 1.
    CcGlobal::pushUint16_t(static_cast<uint16_t>(65537));
    CcGlobal::pushUint16_t(65535);
    GLuint idx = CcGlobal::initGlCoreBufferOfUint16_t(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW);
    uint16_t back[2] = {0, 0};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, idx);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof back, back);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 65535);

    // Nine buffers: the 36-byte one, the empty one, six from the table and the index buffer.
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 9u);
    CcGlobal::reset();
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 0u);
    // The reset deletes the buffers in GL as well as their records, which works here because their
    // context is still current.
    EXPECT_FALSE(glIsBuffer(v3));
    EXPECT_FALSE(glIsBuffer(idx));
}

TEST_F(OwnWindow, GlErrorsAreLoggedUnderTheCallThatCausedThem) {
    view->makeContextCurrent();
    glGetError();
    nuvtest::LogCapture log;
    auto glErrorLines = [&log] {
        std::vector<std::string> found;
        for (const std::string& l : log.lines())
            if (l.find("OpenGL error") != std::string::npos) found.push_back(l);
        return found;
    };
    GLuint id = CcGlobal::initGlCoreBuffer(0x1234, 16, nullptr, GL_STATIC_DRAW);  // not a target
    EXPECT_TRUE(log.contains("OpenGL error 0x0500 in ..\\cc\\CcGlobal CcGlobal::initGlCoreBuffer 284\n"));
    EXPECT_TRUE(log.contains("CcGlobal::initGlCoreBuffer 286\n"));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 1u);
    EXPECT_EQ(CcGlobal::initGlCoreBuffer(GL_ARRAY_BUFFER, -1, nullptr, GL_STATIC_DRAW), 0u);
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 1u);
    // A usage that is not one: the error is the call's own, the buffer is still recorded.
    GLuint badUsage = CcGlobal::initGlCoreBuffer(GL_ARRAY_BUFFER, 16, nullptr, 0x1234);
    EXPECT_NE(badUsage, 0u);
    EXPECT_EQ(glErrorLines(),
              std::vector<std::string>({"OpenGL error 0x0500 in ..\\cc\\CcGlobal CcGlobal::initGlCoreBuffer 284\n",
                                        "OpenGL error 0x0500 in ..\\cc\\CcGlobal CcGlobal::initGlCoreBuffer 286\n",
                                        "OpenGL error 0x0500 in ..\\cc\\CcGlobal CcGlobal::initGlCoreBuffer 284\n"}));

    // Deleting and resetting never bind through the value that is not a target, so the
    // capture that follows has no error to report as its own.
    EXPECT_TRUE(CcGlobal::deleteGlCoreBuffer(badUsage));
    GLuint again = CcGlobal::initGlCoreBuffer(0x1234, 16, nullptr, GL_STATIC_DRAW);
    log.clear();
    EXPECT_TRUE(CcGlobal::deleteGlCoreBuffer(again));
    CcGlobal::reset();
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 0u);
    EXPECT_NE(CcGlobal::getScreenAsSprite(), nullptr);
    EXPECT_EQ(glErrorLines(), std::vector<std::string>{});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The capture's texture goes while its context is current.
    cocos2d::Director::getInstance()->getTextureCache()->removeTextureForKey("snapShot");
    cocos2d::PoolManager::getInstance()->clear();
}

TEST_F(OwnWindow, BufferRecordsNeverReachTheNextContext) {
    view->makeContextCurrent();
    CcGlobal::init();  // installs the run-end hook
    CcGlobal::pushFloat(1);
    GLuint a = CcGlobal::initGlCoreBufferOfFloat(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    ASSERT_TRUE(glIsBuffer(a));
    // The end of a run: the hooks run while the context is current; the buffers go with it.
    cocos2d::Application::runRunEndHooks();
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 0u);
    EXPECT_FALSE(glIsBuffer(a));

    // A buffer made in a context that ends without the hook is not deleted in the next one,
    // where its name may belong to someone else's buffer.
    CcGlobal::pushFloat(2);
    GLuint b = CcGlobal::initGlCoreBufferOfFloat(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    ASSERT_NE(b, 0u);
    dropView();
    // The new window brings a new context, whose buffer names are counted afresh and may repeat
    // the value of b.
    view = makeView(320, 240);
    ASSERT_NE(view, nullptr);
    view->makeContextCurrent();
    std::vector<GLuint> engineBuffers(4, 0);
    glGenBuffers(4, engineBuffers.data());
    // A generated name becomes a buffer object when it is first bound, so without this step
    // glIsBuffer would be false even with nothing deleted.
    for (GLuint n : engineBuffers) {
        glBindBuffer(GL_ARRAY_BUFFER, n);
        glBufferData(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // If the old record were still acted on, this reset could delete one of the four buffers just
    // made.
    CcGlobal::reset();
    for (GLuint n : engineBuffers) EXPECT_TRUE(glIsBuffer(n)) << n;
    glDeleteBuffers(4, engineBuffers.data());
    // Staging vectors are not context-bound: they survive the run end.
    CcGlobal::pushFloat(3);
    cocos2d::Application::runRunEndHooks();
    EXPECT_EQ(CcGlobal::stagedCount(4), 1u);
}

TEST_F(OwnWindow, ScreenCaptureShowsTheFrameBufferUpright) {
    view->makeContextCurrent();
    cocos2d::Size win = cocos2d::Director::getInstance()->getWinSize();
    const int w = static_cast<int>(win.width), h = static_cast<int>(win.height);
    ASSERT_GT(w, 0);
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1}, green[3] = {0, 1, 0}, white[3] = {1, 1, 1};
    paintHalves(w, h, blue, red);
    cocos2d::Sprite* first = CcGlobal::getScreenAsSprite();
    ASSERT_NE(first, nullptr);
    // Takes a reference of the test's own, so the sprite stays valid through the second capture;
    // the release near the end balances it.
    first->retain();
    cocos2d::Texture2D* t = first->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getPixelsWide(), w);
    EXPECT_EQ(t->getPixelsHigh(), h);
    EXPECT_EQ(first->getContentSize(), cocos2d::Size(w, h));
    EXPECT_TRUE(first->isFlippedY());
    auto px = texturePixels(t);
    // Row 0 is the frame buffer's bottom row (blue); flipping the sprite puts red on top.
    auto at = [&](const std::vector<unsigned char>& p, int x, int y) {
        // Rows are stored one after another with four bytes per pixel. With w = 320, pixel (319,
        // 239) starts at byte 307196, the last four bytes of the image.
        return &p[(static_cast<size_t>(y) * w + x) * 4];
    };
    EXPECT_EQ(at(px, 0, 0)[2], 255);
    EXPECT_EQ(at(px, 0, 0)[0], 0);
    EXPECT_EQ(at(px, w - 1, h - 1)[0], 255);
    EXPECT_EQ(at(px, w - 1, h - 1)[2], 0);
    // The two rows at the border catch a shift by one: at height 240, row 119 is the last blue one
    // and row 120 the first red one.
    EXPECT_EQ(at(px, w / 2, h / 2 - 1)[2], 255);
    EXPECT_EQ(at(px, w / 2, h / 2)[0], 255);

    // A second capture shows its own pixels, not the first one's.
    paintHalves(w, h, green, white);
    cocos2d::Sprite* second = CcGlobal::getScreenAsSprite();
    ASSERT_NE(second, nullptr);
    // A new capture must bring its own texture, otherwise the first sprite would change its
    // picture as well.
    ASSERT_NE(second->getTexture(), t);
    auto px2 = texturePixels(second->getTexture());
    EXPECT_EQ(at(px2, 0, 0)[1], 255);
    EXPECT_EQ(at(px2, 0, 0)[0], 0);
    EXPECT_EQ(at(px2, 0, h - 1)[0], 255);
    EXPECT_EQ(cocos2d::Director::getInstance()->getTextureCache()->getTextureForKey("snapShot"), second->getTexture());
    // Captures share one cache key, so a new one takes the place of the old and the cache does not
    // grow.
    EXPECT_EQ(cocos2d::Director::getInstance()->getTextureCache()->size(), 1u);
    // The first sprite keeps its texture alive after the cache replaced it.
    EXPECT_EQ(first->getTexture()->getPixelsWide(), w);
    first->release();
    // Drains the pool before the fixture takes down the view, so textures released here still have
    // their context.
    cocos2d::PoolManager::getInstance()->clear();
}

TEST_F(OwnWindow, ClearColourAndRendererServices) {
    view->makeContextCurrent();
    CcGlobal::clearColor(0.25f, 0.5f, 0.75f, 1.0f);
    GLfloat c[4] = {0, 0, 0, 0};
    // Reads the colour from GL itself, which shows that clearColor reached the context.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);
    // getClearColor answers with the renderer's colour. The values differ from those given to GL
    // above, so the two cannot be mixed up unnoticed.
    cocos2d::Director::getInstance()->getRenderer()->setClearColor(cocos2d::Color4F(0.1f, 0.2f, 0.3f, 0.4f));
    cocos2d::Color4F rc = CcGlobal::getClearColor();
    EXPECT_FLOAT_EQ(rc.g, 0.2f);
    EXPECT_FLOAT_EQ(rc.a, 0.4f);
    int ran = 0;
    // The command counts its runs: 1 means that it ran during the forced render, without a main
    // loop, and ran once.
    cocos2d::Director::getInstance()->getRenderer()->addCommand([&ran] { ++ran; });
    CcGlobal::forceImmediateRender();
    EXPECT_EQ(ran, 1);
    CcGlobal::swapBuffers();
}

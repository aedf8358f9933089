/*
 * Inspects and controls X11 windows by their ids over one shared connection, which is opened at
 * first use and kept. Each public call creates an XScope, which takes the lock, installs an error
 * handler and resets the error count; most then check the window with live(), send their requests
 * and ask ok() whether any failed. Closing and activating go through the window manager when one
 * is announced on the root window, because it decides about focus and stacking. The helpers that
 * take an XScope, apart from live(), need an open display.
 */
#include "platform/os/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <mutex>

namespace nuvos {
namespace {

std::recursive_mutex xMutex;
Display* display = nullptr;
// A failed attempt to connect is not repeated for the life of the process.
bool displayTried = false;
int xErrors = 0;

// Replaces Xlib's default handler, which would end the process on an error such as a window that
// has just vanished. Xlib ignores the return value.
int recordError(Display* d, XErrorEvent*) {
    if (d == display) ++xErrors;
    return 0;
}

// Holds the lock and catches the X errors of our connection for the duration of one operation.
class XScope {
public:
    // The lock is taken before the body runs, so the connection and the process-wide handler
    // change hands under it.
    XScope() : _lock(xMutex) {
        if (!display && !displayTried) {
            displayTried = true;
            if (getenv("DISPLAY") && getenv("DISPLAY")[0]) display = XOpenDisplay(nullptr);
        }
        _previous = XSetErrorHandler(&recordError);
        // A scope nested inside another would wipe the outer one's count here.
        xErrors = 0;
    }
    ~XScope() {
        // Requests are buffered and their errors arrive later; syncing first brings them to
        // recordError() and not to the previous handler. The lock is released after this body.
        if (display) XSync(display, False);
        XSetErrorHandler(_previous);
    }
    Display* d() const { return display; }
    // Waits for the replies so far and tells whether any request failed.
    bool ok() {
        if (!display) return false;
        XSync(display, False);
        // The count runs from the start of the scope, so one failed request keeps ok() false until
        // the scope ends.
        return xErrors == 0;
    }

private:
    std::lock_guard<std::recursive_mutex> _lock;
    int (*_previous)(Display*, XErrorEvent*) = nullptr;
};

// Asks the server for the window's attributes, which fails for an id that no longer exists. The
// window can still vanish afterwards, so callers check ok() again after their own requests.
bool live(XScope& x, unsigned long window) {
    if (!x.d() || window == 0) return false;
    XWindowAttributes attrs;
    Status st = XGetWindowAttributes(x.d(), static_cast<Window>(window), &attrs);
    return x.ok() && st != 0;
}

// Sends a request to the window manager: the event goes to the root window with the substructure
// masks a manager listens on, while its window field names the window meant. True means that the
// server took the event, not that the manager acted on it.
bool sendRootMessage(XScope& x, unsigned long window, const char* type, long d0, long d1, long d2) {
    Display* d = x.d();
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(window);
    ev.xclient.message_type = XInternAtom(d, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = d0;
    ev.xclient.data.l[1] = d1;
    ev.xclient.data.l[2] = d2;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    return x.ok();
}

// A manager that follows the EWMH convention sets this property on the root window to the id of a
// window of its own; exactly one such id is expected.
bool windowManagerRunning(XScope& x) {
    Display* d = x.d();
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool running = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        running = count == 1;
        XFree(data);
    }
    return running;
}

// Reads exactly n 32-bit items of the wanted type. A missing property, another type or another
// count gives false. The out array can already be filled when a late X error turns the result to
// false.
bool cardinalProperty(XScope& x, Window w, const char* name, Atom wantType, long* out, unsigned long n) {
    Display* d = x.d();
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, static_cast<long>(n), False, wantType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == n) {
            // Xlib hands out 32-bit format items as an array of long, even where long has 64 bits.
            const long* values = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < n; ++i) out[i] = values[i];
            ok = true;
        }
        XFree(data);
    }
    return ok && x.ok();
}

}  // namespace

bool X11Windows::hasDisplay() {
    XScope x;
    return x.d() != nullptr;
}

bool X11Windows::isLiveWindow(unsigned long window) {
    XScope x;
    return live(x, window);
}

bool X11Windows::close(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    // This message carries the time first and then the source, the reverse of _NET_ACTIVE_WINDOW;
    // source 2 marks a request made on the user's direct behalf.
    if (windowManagerRunning(x)) return sendRootMessage(x, window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
    Display* d = x.d();
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int n = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(d, static_cast<Window>(window), &protocols, &n)) {
        for (int i = 0; i < n; ++i) takesDelete = takesDelete || protocols[i] == del;
        XFree(protocols);
    }
    // A window that does not take part in the delete protocol is left open; its client is not
    // killed.
    if (!takesDelete) return false;
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(window);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(del);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, static_cast<Window>(window), False, NoEventMask, &ev);
    return x.ok();
}

bool X11Windows::minimize(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    // The status tells whether the message to the manager was sent, and ok() whether the server
    // raised an error.
    Status st = XIconifyWindow(x.d(), static_cast<Window>(window), DefaultScreen(x.d()));
    return x.ok() && st != 0;
}

bool X11Windows::restore(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    // Mapping brings an iconified window back; the message after it asks the manager for focus as
    // well.
    XMapWindow(x.d(), static_cast<Window>(window));
    if (windowManagerRunning(x)) sendRootMessage(x, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
    return x.ok();
}

bool X11Windows::activate(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    XRaiseWindow(x.d(), static_cast<Window>(window));
    if (windowManagerRunning(x)) sendRootMessage(x, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
    return x.ok();
}

bool X11Windows::raise(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    // Changes the stacking only; unlike activate(), it does not ask for focus.
    XRaiseWindow(x.d(), static_cast<Window>(window));
    return x.ok();
}

bool X11Windows::moveResize(unsigned long window, int px, int py, int width, int height) {
    XScope x;
    if (!live(x, window)) return false;
    // X refuses a size of 0, and a negative one would wrap to a huge unsigned value: -5 becomes 1.
    unsigned int w = width < 1 ? 1u : static_cast<unsigned int>(width);
    unsigned int h = height < 1 ? 1u : static_cast<unsigned int>(height);
    XMoveResizeWindow(x.d(), static_cast<Window>(window), px, py, w, h);
    return x.ok();
}

bool X11Windows::setTitle(unsigned long window, const std::string& title) {
    XScope x;
    if (!live(x, window)) return false;
    Display* d = x.d();
    // Sets the older WM_NAME too, for programs that do not read the UTF-8 property.
    XStoreName(d, static_cast<Window>(window), title.c_str());
    XChangeProperty(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    return x.ok();
}

std::string X11Windows::getTitle(unsigned long window) {
    XScope x;
    if (!live(x, window)) return "";
    Display* d = x.d();
    std::string result;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 16384 bytes of the title are read.
    if (XGetWindowProperty(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8) result.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        // An empty or missing UTF-8 title falls through to WM_NAME.
        if (!result.empty()) return result;
    }
    char* name = nullptr;
    if (XFetchName(d, static_cast<Window>(window), &name) && name) {
        result = name;
        XFree(name);
    }
    return result;
}

bool X11Windows::getRect(unsigned long window, int& px, int& py, int& width, int& height) {
    XScope x;
    if (!live(x, window)) return false;
    Display* d = x.d();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attrs)) return false;
    int rx = 0, ry = 0;
    Window child;
    // The position in attrs is relative to the parent, often the manager's frame, so the window's
    // corner is translated to root coordinates.
    if (!XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), 0, 0, &rx, &ry, &child))
        return false;
    long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (!cardinalProperty(x, static_cast<Window>(window), "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4))
        extents[0] = extents[1] = extents[2] = extents[3] = 0;
    // Grows the client area by the frame: a client at 105,130 of 800x600 with extents 5, 5, 30, 5
    // gives 100,100 and 810x635.
    px = rx - static_cast<int>(extents[0]);
    py = ry - static_cast<int>(extents[2]);
    width = attrs.width + static_cast<int>(extents[0] + extents[1]);
    height = attrs.height + static_cast<int>(extents[2] + extents[3]);
    return x.ok();
}

bool X11Windows::hasFocus(unsigned long window) {
    XScope x;
    if (!live(x, window)) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.d(), &focus, &revert);
    // Only an exact match counts; focus on a child of the window gives false.
    return x.ok() && focus == static_cast<Window>(window);
}

unsigned long X11Windows::activeWindow() {
    XScope x;
    if (!x.d()) return 0;
    long active = 0;
    // The manager's own record comes first; if it is missing or 0, the input focus is used.
    if (cardinalProperty(x, DefaultRootWindow(x.d()), "_NET_ACTIVE_WINDOW", XA_WINDOW, &active, 1) && active != 0)
        return static_cast<unsigned long>(active);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.d(), &focus, &revert);
    // None and PointerRoot are special focus values, not windows.
    if (!x.ok() || focus == None || focus == PointerRoot) return 0;
    return static_cast<unsigned long>(focus);
}

bool X11Windows::screenSize(int& width, int& height) {
    XScope x;
    if (!x.d()) return false;
    int screen = DefaultScreen(x.d());
    width = DisplayWidth(x.d(), screen);
    height = DisplayHeight(x.d(), screen);
    return width > 0 && height > 0;
}

}  // namespace nuvos

#pragma once

#include <string>

namespace nuvos {

// Operations on top-level X windows by their window id, through the program's own connection
// to the display ($DISPLAY). Requests go to the window manager the EWMH way where one is
// needed (close, activate). Every operation first checks that the id names a live window and
// answers false (0, "") when it does not or when there is no display; X errors are caught and
// turned into that failure, never into an exit. Main thread (calls are serialised).
class X11Windows {
public:
    // True when a display can be opened.
    static bool hasDisplay();
    static bool isLiveWindow(unsigned long window);

    // Asks the window manager to close the window (_NET_CLOSE_WINDOW); without a window manager
    // the window's client gets WM_DELETE_WINDOW when it takes that protocol.
    static bool close(unsigned long window);
    static bool minimize(unsigned long window);
    // Maps (de-iconifies) the window and asks for it to become the active window.
    static bool restore(unsigned long window);
    // Raises the window and asks for it to become the active window.
    static bool activate(unsigned long window);
    static bool raise(unsigned long window);
    // Moves and resizes the window's client area (sizes below 1 become 1).
    static bool moveResize(unsigned long window, int x, int y, int width, int height);
    static bool setTitle(unsigned long window, const std::string& title);
    static std::string getTitle(unsigned long window);
    // Position of the client area on the screen and its size, widened by the frame extents the
    // window manager reports (_NET_FRAME_EXTENTS), when it reports any.
    static bool getRect(unsigned long window, int& x, int& y, int& width, int& height);
    static bool hasFocus(unsigned long window);
    // The window manager's active window, else the window with the input focus; 0 when none.
    static unsigned long activeWindow();
    // Size of the default screen in pixels.
    static bool screenSize(int& width, int& height);
};

}  // namespace nuvos

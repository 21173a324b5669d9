// The test display (Xvfb) runs without a window manager, so the window-manager
// atoms that the framework only looks up, never creates (WM_PROTOCOLS,
// _NET_WM_STATE, ...), do not exist yet and a top-level window fails. Interning
// them once, as any window manager would at start, makes the bare server look
// like a desktop.

#include "BareXServer.h"

#include <X11/Xlib.h>

namespace coriel::test
{

bool internWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    const char* names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    };

    for (const char* name : names)
        XInternAtom (display, name, False);

    // The connection stays open: a server whose last client leaves resets
    // itself and forgets its atoms.
    return true;
}

} // namespace coriel::test

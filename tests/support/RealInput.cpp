/*
 * Sends mouse and keyboard input to the X server through XTEST. Each call to click or press opens
 * a connection of its own through onDisplay, which checks for the extension, runs the caller's
 * requests and synchronises before closing. Within a gesture every step is synchronised and
 * followed by a short pause, so motion, press and release reach the server separately and in
 * order.
 */
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace coriel::test::realInput
{
namespace
{
    /** Runs `send` on a connection of its own, then waits until the server has taken it all. */
    template <typename Send>
    bool onDisplay (Send&& send)
    {
        auto* display = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;

        // The || order matters: the extension is queried only once the display is known to be
        // open, and a connection without it is still closed below.
        if (display == nullptr || ! XTestQueryExtension (display, &event, &error, &major, &minor))
        {
            if (display != nullptr)
                XCloseDisplay (display);
            return false;
        }

        send (*display);
        XSync (display, False);
        XCloseDisplay (display);
        return true;
    }

    void pause() { std::this_thread::sleep_for (std::chrono::milliseconds (30)); }
} // namespace

bool click (int screenX, int screenY, int clicks)
{
    return onDisplay ([&] (Display& display) {
        XTestFakeMotionEvent (&display, -1, screenX, screenY, CurrentTime);
        XSync (&display, False);
        pause();

        for (int i = 0; i < clicks; ++i)
        {
            XTestFakeButtonEvent (&display, 1, True, CurrentTime);
            XSync (&display, False);
            pause();
            XTestFakeButtonEvent (&display, 1, False, CurrentTime);
            XSync (&display, False);
            pause();
        }
    });
}

bool press (const char* keyName)
{
    return onDisplay ([&] (Display& display) {
        // Only this one key is sent, with no modifier such as Shift held around it.
        const auto code = XKeysymToKeycode (&display, XStringToKeysym (keyName));
        XTestFakeKeyEvent (&display, code, True, CurrentTime);
        XSync (&display, False);
        pause();
        XTestFakeKeyEvent (&display, code, False, CurrentTime);
        XSync (&display, False);
    });
}

} // namespace coriel::test::realInput

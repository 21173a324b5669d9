#include "XWindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace coriel::render
{
namespace
{

int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

/** One 8-bit colour channel of a pixel, wherever its mask puts it. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    while ((mask & 1) == 0)
    {
        mask >>= 1;
        pixel >>= 1;
    }

    return (std::uint32_t) ((pixel & mask) * 255 / mask);
}

std::vector<std::uint32_t> pixelsOf (XImage& image, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) (width * height));

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (&image, x, y);
            pixels.push_back (0xff000000u | channel (pixel, image.red_mask) << 16
                              | channel (pixel, image.green_mask) << 8 | channel (pixel, image.blue_mask));
        }
    }

    return pixels;
}

} // namespace

std::vector<std::uint32_t> grabXWindow (unsigned long window, int width, int height)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    // A window that is off screen or not mapped is an X error, which must
    // not end the program.
    const QuietXErrors quiet;
    XSync (display, False);
    auto* image = XGetImage (display, (Window) window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;

    if (image != nullptr && image->depth >= 24)
        pixels = pixelsOf (*image, width, height);

    if (image != nullptr)
        XDestroyImage (image);

    XSync (display, False);
    XCloseDisplay (display);
    return pixels;
}

QuietXErrors::QuietXErrors()
    : previous (reinterpret_cast<void*> (XSetErrorHandler (ignoreErrors)))
{
}

QuietXErrors::~QuietXErrors()
{
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

} // namespace coriel::render

#pragma once

#include <cstdint>
#include <vector>

namespace coriel::render
{

/** The pixels of an X window as the X server shows them, child windows
    included, as 0xffRRGGBB row by row; empty if the window cannot be read.
    Kept apart from the framework's headers, which clash with Xlib's macros. */
std::vector<std::uint32_t> grabXWindow (unsigned long window, int width, int height);

/** While alive, X protocol errors are ignored, as the framework's own
    applications do: Xlib's default handler would end the program over a
    window property that a bare X server without a window manager lacks. */
class QuietXErrors
{
public:
    QuietXErrors();
    ~QuietXErrors();

    QuietXErrors (const QuietXErrors&) = delete;
    QuietXErrors& operator= (const QuietXErrors&) = delete;

private:
    void* previous;
};

} // namespace coriel::render

#pragma once

#include <cstdint>
#include <vector>

// The panel as the framework draws it in this process, for comparing with
// the pixels of the LV2 UI's window. Kept apart from Xlib's headers, whose
// macros clash with the framework's.
namespace coriel::test
{

/** Pixels as 0xffRRGGBB, row by row. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

/** The editor of a new instance, drawn by the framework at `scale`: vector
    drawing at that scale, not a picture enlarged. */
Picture panelDrawnAt (double scale);

/** `picture` enlarged to width × height as a bitmap is. */
Picture enlarged (const Picture& picture, int width, int height);

} // namespace coriel::test

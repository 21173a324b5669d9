#pragma once

namespace coriel::test
{

/** Creates the window-manager atoms on a display that has no window manager; false without a display. */
bool internWindowManagerAtoms();

} // namespace coriel::test

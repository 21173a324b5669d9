#pragma once

// A user's mouse and keyboard as the X server delivers them: through its test
// extension (XTEST), as a real device's input, never the synthetic events of
// XSendEvent, which toolkits may ignore. Kept apart from the framework's
// headers, which clash with Xlib's macros.
namespace coriel::test::realInput
{

/** `clicks` left clicks in quick succession at a point of the screen; false without a display or the extension. */
bool click (int screenX, int screenY, int clicks = 1);

/** A key pressed and released, by its X name ("6", "Return", "space"). */
bool press (const char* keyName);

} // namespace coriel::test::realInput

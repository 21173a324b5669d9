#pragma once

#include <exception>

// What the C entry points of the plug-in and its editor share: a failure is
// one line on the error stream, and no exception leaves an entry point.
namespace coriel::lv2
{

/** Writes "<plug-in>: <what>" as one line on the error stream. */
void reportFailure (const char* what) noexcept;

/** Writes "<plug-in>: <what>: <why>" as one line on the error stream. */
void reportWith (const char* what, const char* why) noexcept;

/** The result of `body`, or `onFailure` (with a line saying what failed and
    why) if it throws. */
template <typename Result, typename Body>
Result guarded (const char* what, Result onFailure, Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        reportWith (what, e.what());
    }
    catch (...)
    {
        reportWith (what, "an unknown exception");
    }

    return onFailure;
}

} // namespace coriel::lv2

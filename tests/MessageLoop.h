#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The framework's own step of its message loop, with external linkage on
// Linux: lets a test run the loop without enabling modal loops in the plug-in.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace coriel::test
{

/** Runs the message loop until `done` holds; false if it still does not hold
    after a generous deadline (which only guards against a hung test). */
inline bool pumpUntil (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Runs the message loop for a while, whatever happens. */
inline void pumpFor (double milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    pumpUntil ([until] { return juce::Time::getMillisecondCounterHiRes() > until; });
}

} // namespace coriel::test

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
#else
// The framework's own step of its message loop, with external linkage on
// Linux: lets a test run the loop without enabling modal loops in the plug-in.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace coriel::test
{

/** Delivers what waits in the message queue, if anything, without waiting;
    true if something was delivered. On macOS the framework's messages arrive
    through a source on the main run loop, which one pass of that loop serves. */
inline bool dispatchNextMessage()
{
   #if JUCE_MAC
    return CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.0, true) == kCFRunLoopRunHandledSource;
   #else
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
   #endif
}

/** Runs the message loop until `done` holds; false if it still does not hold
    after a generous deadline (which only guards against a hung test). */
inline bool pumpUntil (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (! dispatchNextMessage())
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

#pragma once

#include <memory>

// The framework's message loop in a host that has none of the framework's
// own: its timers (the parameter tree's, the editor's) and the editor's
// events. The X11 headers it needs stay inside MessageLoop.cpp.
namespace coriel::lv2
{

/** While one exists, the framework's messages run on a thread of its own:
    one thread for every instance in the process. */
class MessageThread
{
public:
    MessageThread();
    ~MessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

/** While one exists, the host's UI thread is the framework's message thread,
    and runs the messages in dispatch(), from the host's idle callback. */
class HostDrivenLoop
{
public:
    HostDrivenLoop();
    ~HostDrivenLoop();

    void dispatch();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

} // namespace coriel::lv2

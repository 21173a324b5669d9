#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "lv2/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace coriel::lv2
{

// The framework's own helpers, shared by every holder in the process.
struct MessageThread::Shared
{
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

MessageThread::MessageThread() : shared (std::make_unique<Shared>()) {}
MessageThread::~MessageThread() = default;

struct HostDrivenLoop::Shared
{
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
};

HostDrivenLoop::HostDrivenLoop() : shared (std::make_unique<Shared>()) {}
HostDrivenLoop::~HostDrivenLoop() = default;

void HostDrivenLoop::dispatch() { shared->loop->processPendingEvents(); }

} // namespace coriel::lv2

#pragma once

// Running a program the way a user's shell does, for the tests that drive
// command-line programs: coriel-render and Ardour's.

#include <juce_core/juce_core.h>

namespace coriel::test
{

/** How a command line run through the shell ended. */
struct ShellRun
{
    int exitCode = -1;   // -1: the shell could not be started
    juce::String output; // stdout and stderr together
};

/** `text` as one word of a shell command line. */
inline juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

/** Runs `commandLine` with /bin/sh -c and waits for it to end. */
inline ShellRun runInShell (const juce::String& commandLine)
{
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    ShellRun result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    result.exitCode = (int) process.getExitCode();
    return result;
}

} // namespace coriel::test

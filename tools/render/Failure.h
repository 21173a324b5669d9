#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace coriel::render
{

/** Exit codes: 1 when a file or the plug-in lets the render down, 2 when the
    command line asks for something that cannot be done. */
enum class ExitCode
{
    ok = 0,
    failed = 1,
    usage = 2
};

/** Ends the run with a one-line message on stderr and a non-zero exit code. */
class Failure : public std::runtime_error
{
public:
    Failure (const juce::String& message, ExitCode code = ExitCode::failed)
        : std::runtime_error (message.toStdString()), exitCode (code)
    {
    }

    const ExitCode exitCode;
};

inline Failure usageError (const juce::String& message)
{
    return Failure (message, ExitCode::usage);
}

} // namespace coriel::render

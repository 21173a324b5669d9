#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace coriel::render
{

/** The sample rates the tool renders at, in Hz: what --rate accepts and what
    an input file's own rate must be. */
constexpr int lowestRate = 8000;
constexpr int highestRate = 768000;

/** One `--set ID=VALUE`: the value stays text until the plug-in reads it in
    its own units. */
struct Setting
{
    juce::String id;
    juce::String value;
};

struct Options
{
    juce::File input;   // none: the built-in demo
    juce::File output;  // none: output.wav in the report folder
    juce::File plugin;
    juce::File reportDir;
    juce::File preset;
    juce::File saveState;
    std::vector<Setting> settings;
    std::optional<int> circuitRevision;
    std::optional<double> rate;
    juce::String sweep;  // a parameter ID: draw its family of curves instead of rendering
    int sweepSteps = 5;
    int bits = 32;
    int blockSize = 512;
    bool keepLatency = false;
    bool bypass = false;
    bool force = false;
    bool help = false;
    bool version = false;

    bool usesDemo() const { return input == juce::File(); }
    bool wantsReport() const { return reportDir != juce::File(); }
    bool sweeps() const { return sweep.isNotEmpty(); }
};

/** Reads the command line (without the program name). Throws a usage
    Failure for anything it cannot accept. */
Options parseOptions (const juce::StringArray& args);

/** The --help text, made from the same declaration that parseOptions reads
    the command line with. */
juce::String usageText();

/** What --version prints before the plug-in's own line. */
juce::String toolVersion();

/** The bundle built next to the tool (for the tool built there), else the
    one installed for the user, else the one installed for all users. */
juce::File defaultPlugin();

} // namespace coriel::render

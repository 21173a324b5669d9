#include "Options.h"

#include "Failure.h"

#include <filesystem>

namespace coriel::render
{
namespace
{

juce::File pathArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

int wholeNumber (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto value = text.getLargeIntValue();

    if (text.isEmpty() || ! text.containsOnly ("0123456789") || value < lowest || value > highest)
        throw usageError (option + " takes a whole number from " + juce::String (lowest) + " to "
                          + juce::String (highest) + ", not '" + text + "'");

    return (int) value;
}

Setting settingArgument (const juce::String& text)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();

    if (! text.containsChar ('=') || id.isEmpty() || value.isEmpty())
        throw usageError ("--set takes ID=VALUE, e.g. --set range=800, not '" + text + "'");

    return { id, value };
}

int circuitArgument (const juce::String& text)
{
    if (text.equalsIgnoreCase ("original"))
        return 1;

    if (text.equalsIgnoreCase ("245f"))
        return 2;

    throw usageError ("--circuit takes original or 245f, not '" + text + "'");
}

int bitsArgument (const juce::String& text)
{
    if (text != "16" && text != "24" && text != "32")
        throw usageError ("--bits takes 16, 24 or 32, not '" + text + "'");

    return text.getIntValue();
}

/** Hands out the arguments one by one; an option's value must follow it. */
class ArgumentReader
{
public:
    explicit ArgumentReader (const juce::StringArray& argsIn) : args (argsIn) {}

    bool done() const { return next >= args.size(); }
    juce::String take() { return args[next++]; }

    juce::String valueOf (const juce::String& option)
    {
        if (done())
            throw usageError (option + " needs a value");

        return take();
    }

private:
    const juce::StringArray& args;
    int next = 0;
};

/** True if the argument was an option that this function understood. */
bool readOption (const juce::String& arg, ArgumentReader& reader, Options& options, bool& demo)
{
    if (arg == "--plugin")            options.plugin = pathArgument (reader.valueOf (arg));
    else if (arg == "--report")       options.reportDir = pathArgument (reader.valueOf (arg));
    else if (arg == "--preset")       options.preset = pathArgument (reader.valueOf (arg));
    else if (arg == "--save-state")   options.saveState = pathArgument (reader.valueOf (arg));
    else if (arg == "--set")          options.settings.push_back (settingArgument (reader.valueOf (arg)));
    else if (arg == "--circuit")      options.circuitRevision = circuitArgument (reader.valueOf (arg));
    else if (arg == "--rate")         options.rate = wholeNumber (arg, reader.valueOf (arg), 8000, 768000);
    else if (arg == "--bits")         options.bits = bitsArgument (reader.valueOf (arg));
    else if (arg == "--block")        options.blockSize = wholeNumber (arg, reader.valueOf (arg), 1, 16384);
    else if (arg == "--sweep")        options.sweep = reader.valueOf (arg);
    else if (arg == "--steps")        options.sweepSteps = wholeNumber (arg, reader.valueOf (arg), 2, 12);
    else if (arg == "--keep-latency") options.keepLatency = true;
    else if (arg == "--bypass")       options.bypass = true;
    else if (arg == "--force")        options.force = true;
    else if (arg == "--demo")         demo = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else return false;

    return true;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return a == b || std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                  b.getFullPathName().toStdString(), error);
}

/** Input and output from the positional arguments: `[IN.wav [OUT.wav]]`, or
    `[OUT.wav]` with --demo. */
void placeFiles (const juce::StringArray& files, bool demo, Options& options)
{
    const int inputs = demo || files.isEmpty() ? 0 : 1;

    if (files.size() > inputs + 1)
        throw usageError ("too many file names: expected " + juce::String (demo ? "[OUT.wav]" : "IN.wav OUT.wav"));

    if (inputs == 1)
        options.input = pathArgument (files[0]);

    if (files.size() > inputs)
        options.output = pathArgument (files[inputs]);
    else if (options.wantsReport())
        options.output = options.reportDir.getChildFile ("output.wav");
    else
        throw usageError ("no output: give OUT.wav or --report DIR");
}

/** A sweep draws from the plug-in alone: it needs a report folder and takes
    no audio files, nor the options that only shape one. */
void checkSweep (const juce::StringArray& args, const juce::StringArray& files, bool demo, const Options& options)
{
    if (! options.wantsReport())
        throw usageError ("--sweep needs --report DIR for its pictures");

    if (demo || ! files.isEmpty())
        throw usageError ("--sweep renders no audio: it takes no IN.wav, OUT.wav or --demo");

    for (const auto* renderOnly : { "--bits", "--keep-latency", "--save-state", "--force" })
        if (args.contains (renderOnly))
            throw usageError (juce::String (renderOnly) + " shapes an output file, which --sweep does not write");
}

} // namespace

Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray files;
    bool demo = false;
    ArgumentReader reader (args);

    while (! reader.done())
    {
        const auto arg = reader.take();

        if (readOption (arg, reader, options, demo))
            continue;

        if (arg.startsWith ("-") && arg != "-")
            throw usageError ("unknown option " + arg + " (see --help)");

        files.add (arg);
    }

    if (options.help)
        return options;

    if (options.sweeps())
        checkSweep (args, files, demo, options);
    else if (args.contains ("--steps"))
        throw usageError ("--steps goes with --sweep ID");
    else
        placeFiles (files, demo, options);

    if (! options.usesDemo() && ! options.force && sameFile (options.input, options.output))
        throw usageError ("the output is the input file " + options.input.getFullPathName() + "; add --force to overwrite it");

    if (options.plugin == juce::File())
        options.plugin = defaultPlugin();

    return options;
}

juce::File defaultPlugin()
{
    const juce::File built (std::filesystem::path (CORIEL_DEFAULT_BUNDLE).lexically_normal().string());

    if (built.exists())
        return built;

   #if JUCE_MAC
    return juce::File ("~/Library/Audio/Plug-Ins/VST3/TOLV Coriel Stereo.vst3");
   #else
    return juce::File ("~/.vst3/TOLV Coriel Stereo.vst3");
   #endif
}

juce::String usageText()
{
    return R"(usage: coriel-render [IN.wav [OUT.wav]] [options]
       coriel-render --demo [OUT.wav] [options]

Renders IN.wav (mono or stereo WAV) through a VST3 effect, hosted as a DAW
hosts it, into a stereo WAV. Without IN.wav it renders a built-in demo.
Without OUT.wav the render goes to output.wav in the --report folder.

  --plugin PATH        VST3 effect bundle (default: the TOLV Coriel Stereo just built)
  --set ID=VALUE       a parameter in its own units, e.g. range=800, headroom=off,
                       low=300 (Hz), separation=60 (%); repeatable
  --circuit NAME       original or 245f, through the saved state's circuit revision
  --preset FILE        load a .vstpreset (e.g. one written by --save-state)
  --save-state FILE    save the settings used as a .vstpreset
  --bypass             render with the host's bypass engaged
  --block N            host block size in samples (default 512)
  --rate HZ            resample the input to HZ and render at that rate
  --bits 16|24|32      output sample format (default 32: 32-bit float)
  --keep-latency       keep the plug-in's latency in the output (default: compensated)
  --report DIR         write pictures and report.md for the settings used
  --sweep ID           instead of rendering: the small-signal curves and the correlation
                       on pink noise at settings spread over ID's travel, into --report DIR
  --steps N            how many settings the sweep draws, 2 to 12 (default 5; a switch: both)
  --force              allow OUT.wav to overwrite IN.wav
  --help               this text

Exit codes: 0 done, 1 a file or the plug-in failed, 2 bad command line.
)";
}

} // namespace coriel::render

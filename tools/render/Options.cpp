#include "Options.h"

#include "Failure.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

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

/** What one command line says, as the parser fills it in. */
struct CommandLine
{
    Options options;
    bool demo = false;
    std::vector<std::string> files;  // the positional arguments, in order
};

constexpr auto usageLines = R"(usage: coriel-render [IN.wav [OUT.wav]] [options]
       coriel-render --demo [OUT.wav] [options]
       coriel-render --sweep ID --report DIR [options]

Renders IN.wav (mono or stereo WAV) through a VST3 or LV2 effect, hosted as a
DAW hosts it, into a stereo WAV. Without IN.wav it renders a built-in demo.
Without OUT.wav the render goes to output.wav in the --report folder.
)";

constexpr auto exitCodes = "Exit codes: 0 done, 1 a file or the plug-in failed, 2 bad command line.\n";

constexpr size_t helpWidth = 80;

/** An option's names and its value's name, as --help lists them: "-h, --help", "--bits 16|24|32". */
std::string helpName (const CLI::Option& option)
{
    std::string name;

    for (const auto& shortName : option.get_snames())
        name += (name.empty() ? "-" : ", -") + shortName;

    for (const auto& longName : option.get_lnames())
        name += (name.empty() ? "--" : ", --") + longName;

    if (! option.get_option_text().empty())
        name += " " + option.get_option_text();

    return name;
}

/** The help text: the usage lines, then every option in the order declared
    with its text wrapped at spaces beside it, then the exit codes. The
    library's own layout would add type names and defaults the texts already
    give in words. */
std::string helpText (const CLI::App& app)
{
    const auto options = app.get_options ([] (const CLI::Option* option) { return option->nonpositional(); });
    size_t column = 0;

    for (const auto* option : options)
        column = std::max (column, helpName (*option).size() + 4);

    std::string text = usageLines;
    text += "\noptions:\n";

    for (const auto* option : options)
    {
        auto line = "  " + helpName (*option);
        line.resize (column, ' ');

        for (const auto& word : juce::StringArray::fromTokens (juce::String (option->get_description()), " ", {}))
        {
            if (line.size() > column && line.size() + 1 + (size_t) word.length() > helpWidth)
            {
                text += line + "\n";
                line.assign (column, ' ');
            }

            if (line.size() > column)
                line += ' ';

            line += word.toStdString();
        }

        text += line + "\n";
    }

    return text + "\n" + exitCodes;
}

/** The command line, declared once: each option's names, its value's name,
    its help text and how its value is read and checked into `line`. The
    parser and --help are both made from it, and the README's option table
    repeats its texts (a test holds the two together). */
void declareOptions (CLI::App& app, CommandLine& line)
{
    auto& options = line.options;
    app.formatter_fn ([] (const CLI::App* described, std::string, CLI::AppFormatMode) { return helpText (*described); });
    app.set_help_flag();  // --help is declared below like every other option
    app.allow_extras();   // unknown options are refused by parseOptions, in this tool's words

    // Each value is read and checked as soon as it is met, every time an
    // option is repeated, so the first bad value on the line is the one
    // named; the last value of a repeated option counts, and --set adds up.
    const auto value = [&app] (const std::string& name, const std::string& valueName, const std::string& help,
                               std::function<void (const juce::String&)> read)
    {
        app.add_option_function<std::string> (name, [read] (const std::string& text) { read (juce::String::fromUTF8 (text.c_str())); }, help)
            ->option_text (valueName)
            ->trigger_on_parse();
    };

    value ("--plugin", "PATH",
           "the effect to host: a VST3 bundle (.vst3) or an LV2 bundle (.lv2), whose parameters take the plain values LV2 hosts "
           "show (default: the " CORIEL_PLUGIN_NAME " VST3 just built, else the one installed for the user, "
           "else the one installed for all users)",
           [&] (const auto& text) { options.plugin = pathArgument (text); });
    value ("--set", "ID=VALUE",
           "a parameter in its own units, as the plug-in shows it: width (%), range (Hz), gain, separation (%), "
           "low and high (corner frequency in Hz), mono and headroom (on/off); repeatable",
           [&] (const auto& text) { options.settings.push_back (settingArgument (text)); });
    value ("--circuit", "original|245f",
           "the circuit, set through the saved state's circuit revision as when a project is opened",
           [&] (const auto& text) { options.circuitRevision = circuitArgument (text); });
    value ("--preset", "FILE", "load the settings from a .vstpreset or an LV2 preset (.ttl), into either format "
                               "(e.g. one written by --save-state)",
           [&] (const auto& text) { options.preset = pathArgument (text); });
    value ("--save-state", "FILE", "save the settings used as a preset of the hosted format: a .vstpreset, or an LV2 "
                                   "preset (.ttl) labelled with the file's name",
           [&] (const auto& text) { options.saveState = pathArgument (text); });
    app.add_flag ("--bypass", options.bypass, "render with the host's bypass engaged");
    value ("--block", "N", "host block size in samples, 1 to 16384 (default 512)",
           [&] (const auto& text) { options.blockSize = wholeNumber ("--block", text, 1, 16384); });
    value ("--rate", "HZ",
           "resample the input (libsoxr, high quality) and render at HZ, " + std::to_string (lowestRate) + " to "
               + std::to_string (highestRate) + "; without it the file's rate is kept (the demo's is 48000)",
           [&] (const auto& text) { options.rate = wholeNumber ("--rate", text, lowestRate, highestRate); });
    value ("--bits", "16|24|32", "output sample format (default 32: 32-bit float)",
           [&] (const auto& text) { options.bits = bitsArgument (text); });
    app.add_flag ("--keep-latency", options.keepLatency,
                  "keep the plug-in's latency at the start (by default it is cut, so the output lines up with the input); "
                  "the tail is always rendered");
    value ("--report", "DIR", "write pictures and report.md for the settings used",
           [&] (const auto& text) { options.reportDir = pathArgument (text); });
    value ("--sweep", "ID",
           "instead of rendering: the small-signal phase difference and magnitudes at settings spread evenly over "
           "the parameter's travel (a switch: both positions), everything else as given, measured at --rate "
           "(default 48 kHz), with each setting's figures and the correlation on pink noise in report.md, "
           "into the --report folder",
           [&] (const auto& text) { options.sweep = text; });
    value ("--steps", "N", "how many settings the sweep draws, 2 to 12 (default 5)",
           [&] (const auto& text) { options.sweepSteps = wholeNumber ("--steps", text, 2, 12); });
    app.add_flag ("--demo", line.demo,
                  "render the built-in demo (kick, snare and hi-hat, two chords, pink noise), as without IN.wav");
    app.add_flag ("--force", options.force, "let OUT.wav overwrite IN.wav");
    app.add_flag ("-h,--help", options.help, "print this help and exit");
    app.add_flag ("--version", options.version,
                  "print the versions of coriel-render and of the plug-in it would host (read from the bundle), and exit");

    app.add_option ("files", line.files);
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
void checkSweep (const CLI::App& app, const juce::StringArray& files, bool demo, const Options& options)
{
    if (! options.wantsReport())
        throw usageError ("--sweep needs --report DIR for its pictures");

    if (demo || ! files.isEmpty())
        throw usageError ("--sweep renders no audio: it takes no IN.wav, OUT.wav or --demo");

    for (const auto* renderOnly : { "--bits", "--keep-latency", "--save-state", "--force" })
        if (app.count (renderOnly) > 0)
            throw usageError (juce::String (renderOnly) + " shapes an output file, which --sweep does not write");
}

} // namespace

Options parseOptions (const juce::StringArray& args)
{
    CommandLine line;
    CLI::App app;
    declareOptions (app, line);

    // The parser takes whatever follows an option as its value, even text
    // that looks like an option; only the last argument can go without.
    const auto last = args[args.size() - 1];

    if (last.startsWith ("-"))
        if (const auto* option = app.get_option_no_throw (last.toStdString()); option != nullptr && option->get_items_expected_min() > 0)
            throw usageError (last + " needs a value");

    std::vector<std::string> reversed;  // the parser reads the arguments from the back

    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());

    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ParseError& error)
    {
        throw usageError (juce::String::fromUTF8 (error.what()) + " (see --help)");
    }

    // What the parser could not place: options it does not know, and
    // positional arguments that look like options (after "--", or a
    // negative number), which no file name here starts with.
    for (const auto& unknown : app.remaining())
        throw usageError ("unknown option " + juce::String::fromUTF8 (unknown.c_str()) + " (see --help)");

    juce::StringArray files;

    for (const auto& name : line.files)
    {
        const auto file = juce::String::fromUTF8 (name.c_str());

        if (file.startsWith ("-") && file != "-")
            throw usageError ("unknown option " + file + " (see --help)");

        files.add (file);
    }

    auto& options = line.options;

    if (options.help)
        return options;

    if (options.plugin == juce::File())
        options.plugin = defaultPlugin();

    if (options.version)
        return options;

    if (options.sweeps())
        checkSweep (app, files, line.demo, options);
    else if (app.count ("--steps") > 0)
        throw usageError ("--steps goes with --sweep ID");
    else
        placeFiles (files, line.demo, options);

    if (! options.usesDemo() && ! options.force && sameFile (options.input, options.output))
        throw usageError ("the output is the input file " + options.input.getFullPathName() + "; add --force to overwrite it");

    return options;
}
juce::File defaultPlugin()
{
    // The bundle built beside the tool counts only for the tool built there:
    // a copy installed elsewhere hosts what is installed.
    const juce::File built (std::filesystem::path (CORIEL_DEFAULT_BUNDLE).lexically_normal().string());
    const auto isBuiltTool = juce::File::getSpecialLocation (juce::File::currentExecutableFile) == juce::File (CORIEL_BUILT_TOOL);

    if (isBuiltTool && built.exists())
        return built;

    // Where VST3 hosts look, in their order: the user's folder, then those
    // for all users (on Linux the distribution's, then the machine's own,
    // where the release archive installs for every user).
   #if JUCE_MAC
    const juce::File forUser ("~/Library/Audio/Plug-Ins/VST3/" CORIEL_PLUGIN_NAME ".vst3");
    const juce::File forAll[] { juce::File ("/Library/Audio/Plug-Ins/VST3/" CORIEL_PLUGIN_NAME ".vst3") };
   #else
    const juce::File forUser ("~/.vst3/" CORIEL_PLUGIN_NAME ".vst3");
    const juce::File forAll[] { juce::File ("/usr/lib/vst3/" CORIEL_PLUGIN_NAME ".vst3"),
                                juce::File ("/usr/local/lib/vst3/" CORIEL_PLUGIN_NAME ".vst3") };
   #endif

    if (! forUser.exists())
        for (const auto& installed : forAll)
            if (installed.exists())
                return installed;

    return forUser;
}

juce::String usageText()
{
    CommandLine unused;
    CLI::App app;
    declareOptions (app, unused);
    return juce::String::fromUTF8 (app.help().c_str());
}

juce::String toolVersion()
{
    return "coriel-render " CORIEL_RENDER_VERSION;
}

} // namespace coriel::render

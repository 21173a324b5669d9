// coriel-render: renders a WAV file (or a built-in demo) through a VST3 or
// LV2 effect hosted as a DAW hosts it, and optionally reports on the stereo
// image it makes. Options.cpp declares the command line.

#include "Demo.h"
#include "EditorPicture.h"
#include "Failure.h"
#include "Options.h"
#include "Render.h"
#include "Report.h"
#include "Session.h"
#include "Sweep.h"

#include <csignal>
#include <iostream>

namespace coriel::render
{
namespace
{

constexpr double demoRate = 48000.0;

void writeWav (const juce::AudioBuffer<float>& audio, double rate, const juce::File& file)
{
    WavOutput output (file, rate, 32, audio.getNumChannels());
    output.write (audio, 0, audio.getNumSamples());
    output.commit();
}

/** The input: the file, or the demo (kept beside the report so the two can
    be compared by ear), resampled only when a rate is asked for. */
std::unique_ptr<Source> openSource (const Options& options)
{
    if (! options.usesDemo())
    {
        auto file = openWav (options.input);
        return options.rate ? resample (std::move (file), *options.rate) : std::move (file);
    }

    const auto rate = options.rate.value_or (demoRate);
    auto demo = makeDemo (rate);

    if (options.wantsReport())
        writeWav (demo, rate, options.reportDir.getChildFile ("input.wav"));

    return bufferSource (std::move (demo), rate, "built-in demo: kick, snare and hi-hat, two chords, pink noise");
}

void prepareReportFolder (const Options& options)
{
    if (options.wantsReport() && ! options.reportDir.createDirectory())
        throw Failure ("cannot create the report folder " + options.reportDir.getFullPathName());
}

void report (const Options& options, juce::AudioPluginInstance& plugin, const Source& source,
             const RenderSetup& setup, const RenderStats& stats, const Measurement& input, const Measurement& output)
{
    const auto response = measureResponse (plugin, { options.plugin, setup.inputChannels, source.sampleRate(), setup.blockSize, setup.bypass });
    juce::String noEditorBecause;
    auto editor = pictureOfEditor (plugin, noEditorBecause);

    if (! editor)
        std::cerr << "coriel-render: no editor picture: " << noEditorBecause << std::endl;

    writeReport (options.reportDir, { options, plugin, source.describe(), source.numChannels(), setup.inputChannels, stats,
                                      input, output, response, std::move (editor), noEditorBecause });
    std::cout << "report: " << options.reportDir.getChildFile ("report.md").getFullPathName() << std::endl;
}

int run (const Options& options)
{
    prepareReportFolder (options);
    auto source = openSource (options);
    auto plugin = loadPlugin (options.plugin, source->sampleRate(), options.blockSize);
    const RenderSetup setup { chooseLayout (*plugin, source->numChannels()), options.blockSize, options.keepLatency, options.bypass };
    configure (*plugin, options);

    // Opened before the render, so that an output that cannot be written
    // fails before any work is done.
    WavOutput output (options.output, source->sampleRate(), options.bits);
    const auto expected = source->lengthInSamples() + (juce::int64) source->sampleRate();
    Measurement inputLevels (source->sampleRate(), expected), outputLevels (source->sampleRate(), expected);

    // The settings are saved once the plug-in is prepared to render them:
    // an LV2 plug-in takes its control ports' values only as it starts and
    // runs, and saves the values it took.
    const auto saveState = [&] {
        if (options.saveState != juce::File())
            savePreset (*plugin, options.saveState);
    };

    const auto stats = render (*plugin, *source, setup, { output, inputLevels, outputLevels }, saveState);
    output.commit();

    std::cout << "wrote " << options.output.getFullPathName() << " (" << juce::String ((double) stats.written / stats.sampleRate, 2)
              << " s) at " << juce::String (stats.realTimeFactor(), 1) << "x real time" << std::endl;

    if (options.wantsReport())
        report (options, *plugin, *source, setup, stats, inputLevels, outputLevels);

    return 0;
}

void onInterrupt (int)
{
    stopRequested = true;
}

/** The tool's version, then the name, maker and version of the plug-in it
    would host, as the bundle itself states them. */
void printVersions (const Options& options)
{
    std::cout << toolVersion() << std::endl;
    const auto plugin = describePlugin (options.plugin);
    // An LV2 plug-in's description has no version.
    std::cout << plugin.name << (plugin.version.isEmpty() ? "" : " " + plugin.version) << " by " << plugin.manufacturerName
              << " (" << options.plugin.getFullPathName() << ")" << std::endl;
}

int work (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;

    // Ctrl-C stops at the next block, so the partial output is cleaned up; a
    // file-size limit becomes a write error that is reported like any other.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    std::signal (SIGXFSZ, SIG_IGN);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseOptions (args);

    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    if (options.version)
    {
        printVersions (options);
        return 0;
    }

    if (options.sweeps())
    {
        sweep (options);
        return 0;
    }

    return run (options);
}

/** A message on one line, as every message of this tool is. */
std::string oneLine (const char* message)
{
    return juce::String (juce::CharPointer_UTF8 (message)).replaceCharacters ("\r\n", "  ").trim().toStdString();
}

} // namespace
} // namespace coriel::render

int main (int argc, char* argv[])
{
    using namespace coriel::render;

    // Whatever ends the work early ends the run with one line on stderr and
    // a non-zero exit code: the tool's own failures with their code, and
    // anything else (a hosted plug-in that throws, memory running out) as a
    // failure of the run. Partial output is removed on the way out.
    try
    {
        return work (argc, argv);
    }
    catch (const Failure& failure)
    {
        std::cerr << "coriel-render: " << failure.what() << std::endl;
        return (int) failure.exitCode;
    }
    catch (const std::exception& error)
    {
        std::cerr << "coriel-render: stopped by an unexpected error: " << oneLine (error.what()) << std::endl;
    }
    catch (...)
    {
        std::cerr << "coriel-render: stopped by an unexpected error that says nothing about itself" << std::endl;
    }

    return (int) ExitCode::failed;
}

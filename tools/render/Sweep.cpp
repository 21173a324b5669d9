#include "Sweep.h"

#include "Demo.h"
#include "Failure.h"
#include "Hosting.h"
#include "Measure.h"
#include "Parameters.h"
#include "Plots.h"
#include "Render.h"
#include "Report.h"
#include "Response.h"
#include "Session.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace coriel::render
{
namespace
{

constexpr double defaultRate = 48000.0;

// The correlation is read on pink noise at about the level of a mix bus: its
// peaks reach the saturating stages only where a setting makes the side loud.
constexpr double noiseSeconds = 4.0;
constexpr double noiseRmsDb = -20.0;
const char* const noiseFile = "pink-noise.wav";

// Whether a control matters at all is asked of noise loud enough (peaks near
// +12 dBFS) to drive every saturating stage, so a control that acts only on
// loud signals is not taken for one that does nothing.
constexpr double probeSeconds = 0.5;
constexpr double probeRmsDb = 0.0;

const char* const degrees = "\xc2\xb0";

//==============================================================================
// Audio through a probe

/** A mono signal through the probe in host-sized blocks (into both inputs
    if it takes stereo), with the reported latency cut and the tail kept:
    what the ordinary render writes for the same file. */
juce::AudioBuffer<float> processThrough (juce::AudioPluginInstance& probe, const juce::AudioBuffer<float>& input, const ProbeSetup& setup)
{
    const auto latency = probe.getLatencySamples();
    const auto tail = (int) std::ceil (juce::jlimit (0.0, 30.0, probe.getTailLengthSeconds()) * setup.sampleRate);
    const auto total = input.getNumSamples() + latency + tail;
    juce::AudioBuffer<float> output (2, input.getNumSamples() + tail), block (2, setup.blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < total; done += setup.blockSize)
    {
        const auto count = juce::jmin (setup.blockSize, total - done);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
        view.clear();
        const auto available = juce::jlimit (0, count, input.getNumSamples() - done);

        for (int channel = 0; channel < setup.inputChannels && available > 0; ++channel)
            view.copyFrom (channel, 0, input, 0, done, available);

        hosting::processBlock (probe, view, midi, setup.bypass);

        const auto skip = juce::jlimit (0, count, latency - done);

        for (int channel = 0; channel < 2 && skip < count; ++channel)
            output.copyFrom (channel, done + skip - latency, view, channel, skip, count - skip);
    }

    return output;
}

juce::AudioBuffer<float> renderAt (juce::AudioPluginInstance& configured, const juce::AudioBuffer<float>& input, const ProbeSetup& setup)
{
    auto probe = prepareProbe (configured, setup);
    auto output = processThrough (*probe, input, setup);
    probe->releaseResources();
    return output;
}

double correlationOf (const juce::AudioBuffer<float>& output, double sampleRate)
{
    Measurement measurement (sampleRate, output.getNumSamples());
    measurement.add (output.getReadPointer (0), output.getReadPointer (1), output.getNumSamples());
    return measurement.correlation();
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < 2; ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

//==============================================================================
// The settings

/** Normalised values evenly spread over the control's travel: both ends
    and `steps` - 2 between them; a switch has its two positions. */
std::vector<float> travel (juce::AudioProcessorParameter& parameter, int steps)
{
    const auto count = isSwitch (parameter) ? 2 : steps;
    std::vector<float> values;

    for (int i = 0; i < count; ++i)
        values.push_back ((float) i / (float) (count - 1));

    return values;
}

void setNormalised (const NamedParameter& swept, float value)
{
    // Before playback the controller hands the value straight to the
    // processor, as for --set.
    swept.parameter->setValueNotifyingHost (value);
}

/** The plug-in, and its circuit where it keeps one. */
juce::String pluginName (juce::AudioPluginInstance& plugin)
{
    auto name = plugin.getName();

    if (const auto revision = circuitRevision (plugin))
        name << " (" << circuitName (*revision) << ")";

    return name;
}

/** A control whose two ends give the very same samples, even on loud noise,
    does nothing with these settings: drawing it would show one curve. */
void refuseIfInert (juce::AudioPluginInstance& plugin, const NamedParameter& swept, const ProbeSetup& setup)
{
    const auto loud = makePinkNoise (setup.sampleRate, probeSeconds, probeRmsDb);
    setNormalised (swept, 0.0f);
    const auto atStart = renderAt (plugin, loud, setup);
    setNormalised (swept, 1.0f);
    const auto atEnd = renderAt (plugin, loud, setup);

    if (sameSamples (atStart, atEnd))
        throw usageError (swept.id + " makes no difference to " + pluginName (plugin) + " with these settings: nothing to draw");
}

//==============================================================================
// Figures

struct SettingFigures
{
    juce::String text; // as the plug-in shows it
    double correlation = 0.0;
};

/** Where the phase difference passes `angle` (degrees), by linear
    interpolation on the log-frequency grid. Jumps across +/-180 degrees and
    stretches where an output is silent are not crossings. */
std::vector<double> crossings (const Response& response, double angle)
{
    const auto offset = [&] (size_t i) { return std::remainder (response.phaseDifference (i) - angle, 360.0); };
    const auto silent = [&] (size_t i) { return std::abs (response.left[i]) < 1.0e-6 || std::abs (response.right[i]) < 1.0e-6; };
    std::vector<double> found;

    for (size_t i = 1; i < response.frequencies.size(); ++i)
    {
        const auto before = offset (i - 1), after = offset (i);

        if ((before < 0.0) == (after < 0.0) || std::abs (after - before) >= 180.0 || silent (i - 1) || silent (i))
            continue;

        const auto fraction = before / (before - after);
        found.push_back (response.frequencies[i - 1] * std::pow (response.frequencies[i] / response.frequencies[i - 1], fraction));
    }

    return found;
}

juce::String frequencyText (double frequency)
{
    if (frequency >= 1000.0)
        return juce::String (frequency / 1000.0, frequency >= 10000.0 ? 1 : 2) + " kHz";

    return (frequency >= 100.0 ? juce::String (juce::roundToInt (frequency)) : juce::String (frequency, 1)) + " Hz";
}

juce::String crossingsText (const Response& response, double angle)
{
    juce::StringArray texts;

    for (auto frequency : crossings (response, angle))
        texts.add (frequencyText (frequency));

    return texts.isEmpty() ? juce::String ("none") : texts.joinIntoString (", ");
}

bool allSame (const std::vector<SweepCurve>& curves)
{
    for (const auto& curve : curves)
        if (curve.response.left != curves.front().response.left || curve.response.right != curves.front().response.right)
            return false;

    return true;
}

//==============================================================================
// The report

struct SweepContent
{
    juce::AudioPluginInstance& plugin;
    const NamedParameter& swept;
    juce::String others; // every other setting, as given
    const ProbeSetup& setup;
    int latency = 0;
    std::vector<SweepCurve> curves;
    std::vector<SettingFigures> settings;
};

juce::String overview (const SweepContent& content)
{
    const auto name = content.swept.parameter->getName (64);
    const auto& setup = content.setup;
    juce::String md;

    md << "| | |\n|---|---|\n"
       << "| Plug-in | " << content.plugin.getName() << " " << content.plugin.getPluginDescription().version
       << " (`" << setup.bundle.getFileName() << "`) |\n";

    if (const auto revision = circuitRevision (content.plugin))
        md << "| Circuit | " << circuitName (*revision) << " (circuit revision " << *revision << ") |\n";

    md << "| Swept | " << name << " (`" << content.swept.id << "`): "
       << (isSwitch (*content.swept.parameter) ? juce::String ("both positions")
                                               : juce::String (content.settings.size()) + " settings evenly spread over its travel")
       << " |\n"
       << "| Other settings | " << content.others << " |\n"
       << "| Host | offline at " << juce::String (juce::roundToInt (setup.sampleRate)) << " Hz, blocks of " << setup.blockSize << " samples, "
       << (setup.inputChannels == 1 ? "mono" : "stereo") << " in, stereo out" << (setup.bypass ? ", bypassed" : "") << " |\n"
       << "| Latency | " << content.latency << " samples (" << juce::String (1000.0 * content.latency / setup.sampleRate, 2)
       << " ms) reported, cut from every measurement |\n";

    return md;
}

juce::String figuresTable (const SweepContent& content)
{
    const auto name = content.swept.parameter->getName (64);
    juce::String md;

    md << "Where the phase difference of left minus right crosses 0" << degrees << " (left and right in phase: that band "
       << "is placed by level alone, as by a pan pot; the magnitudes show where) and +/-90" << degrees << " (a quarter turn "
       << "apart: that band sounds diffuse and wide), read from the "
       << "small-signal response (a -24 dBFS impulse through a second instance with the same state); and the correlation "
       << "of left and right on " << juce::String (juce::roundToInt (noiseSeconds)) << " s of pink noise at " << juce::String (juce::roundToInt (noiseRmsDb))
       << " dBFS RMS (`" << noiseFile << "`, the latency cut, the tail kept).\n\n"
       << "| " << name << " | 0" << degrees << " at | +90" << degrees << " at | -90" << degrees << " at | Correlation on pink noise |\n"
       << "|---|---|---|---|---|\n";

    for (size_t i = 0; i < content.settings.size(); ++i)
    {
        const auto& response = content.curves[i].response;
        md << "| " << content.settings[i].text << " | " << crossingsText (response, 0.0) << " | " << crossingsText (response, 90.0)
           << " | " << crossingsText (response, -90.0) << " | " << juce::String (content.settings[i].correlation, 3) << " |\n";
    }

    if (allSame (content.curves))
        md << "\nThe small-signal curves are the same at every setting: " << name << " acts on loud signals only.\n";

    return md;
}

juce::String reportText (const SweepContent& content)
{
    const auto name = content.swept.parameter->getName (64);
    juce::String md;

    md << "# Sweep of " << name << ": " << pluginName (content.plugin) << "\n\n"
       << overview (content) << "\n"
       << "## Figures\n\n" << figuresTable (content) << "\n"
       << "## Pictures\n\n"
       << "### Phase difference\n\n![Phase difference of left and right at each setting of " << name << "]("
       << pictures::phase << ")\n\n"
       << "One curve per setting, lightest at the top of the travel. Near 0" << degrees << " a band is placed by the "
       << "levels of left and right alone; the further from 0" << degrees << ", the more diffuse and wide it sounds.\n\n"
       << "### Magnitudes\n\n![Magnitudes of left, right and mid at each setting of " << name << "](" << pictures::magnitudes
       << ")\n\n"
       << "Left, right and their mid, in dB relative to the input. The mid is what a mono fold-down keeps.\n";

    return md;
}

juce::String otherSettings (juce::AudioPluginInstance& plugin, const NamedParameter& swept)
{
    juce::StringArray texts;

    for (const auto& named : namedParameters (plugin))
        if (named.parameter != swept.parameter)
            texts.add (named.parameter->getName (64) + " " + valueText (*named.parameter));

    return texts.joinIntoString (", ");
}

juce::String caption (juce::AudioPluginInstance& plugin, double sampleRate)
{
    auto text = plugin.getName();

    if (const auto revision = circuitRevision (plugin))
        text << ", " << circuitName (*revision);

    return text << ", " << juce::String (sampleRate / 1000.0, 1) << " kHz";
}

void writeMono (const juce::AudioBuffer<float>& audio, double rate, const juce::File& file)
{
    WavOutput output (file, rate, 32, 1);
    output.write (audio, 0, audio.getNumSamples());
    output.commit();
}

/** One line on stderr, redrawn, while stderr is a terminal. */
void showProgress (const juce::String& control, size_t done, size_t count, const juce::String& setting)
{
    if (! isatty (STDERR_FILENO))
        return;

    std::cerr << "\rsweeping " << control << ": " << done << " of " << count << " (" << setting << ")          "
              << (done == count ? "\n" : "") << std::flush;
}

} // namespace

void sweep (const Options& options)
{
    const auto rate = options.rate.value_or (defaultRate);
    auto plugin = loadPlugin (options.plugin, rate, options.blockSize);
    const ProbeSetup setup { options.plugin, chooseLayout (*plugin, 1), rate, options.blockSize, options.bypass };
    configure (*plugin, options);

    const auto swept = findParameter (*plugin, options.sweep);
    const auto name = swept.parameter->getName (64);
    const auto others = otherSettings (*plugin, swept);
    refuseIfInert (*plugin, swept, setup);

    if (! options.reportDir.createDirectory())
        throw Failure ("cannot create the report folder " + options.reportDir.getFullPathName());

    const auto noise = makePinkNoise (rate, noiseSeconds, noiseRmsDb);
    SweepContent content { *plugin, swept, others, setup, prepareProbe (*plugin, setup)->getLatencySamples(), {}, {} };
    const auto values = travel (*swept.parameter, options.sweepSteps);

    for (auto value : values)
    {
        setNormalised (swept, value);
        const auto text = valueText (*swept.parameter);
        content.curves.push_back ({ text, measureResponse (*plugin, setup) });
        content.settings.push_back ({ text, correlationOf (renderAt (*plugin, noise, setup), rate) });
        showProgress (name, content.settings.size(), values.size(), text);
    }

    const auto folder = options.reportDir;
    const auto line = caption (*plugin, rate);
    savePng (drawSweepPhaseDifference (content.curves, name, line), folder.getChildFile (pictures::phase));
    savePng (drawSweepMagnitudes (content.curves, name, line), folder.getChildFile (pictures::magnitudes));
    writeMono (noise, rate, folder.getChildFile (noiseFile));

    if (! folder.getChildFile ("report.md").replaceWithText (reportText (content)))
        throw Failure ("cannot write " + folder.getChildFile ("report.md").getFullPathName());

    std::cout << "report: " << folder.getChildFile ("report.md").getFullPathName() << std::endl;
}

} // namespace coriel::render

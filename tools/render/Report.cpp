#include "Report.h"

#include "Failure.h"
#include "Parameters.h"
#include "Plots.h"
#include "Session.h"

#include <cmath>

namespace coriel::render
{
namespace
{

/** A short line naming plug-in and circuit, drawn on every picture. */
juce::String caption (const ReportContent& content)
{
    auto text = content.plugin.getName();

    if (const auto revision = circuitRevision (content.plugin))
        text << ", " << circuitName (*revision);

    if (content.options.bypass)
        text << ", bypassed";

    return text << ", " << juce::String (content.stats.sampleRate / 1000.0, 1) << " kHz";
}

juce::String decibels (double value)
{
    return std::isfinite (value) ? juce::String (value, 2) : juce::String ("-inf");
}

juce::String seconds (juce::int64 samples, double rate)
{
    return juce::String ((double) samples / rate, 2) + " s";
}

juce::String milliseconds (juce::int64 samples, double rate)
{
    return juce::String (1000.0 * (double) samples / rate, 2) + " ms";
}

juce::String channelsText (int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

//==============================================================================
juce::String overview (const ReportContent& content)
{
    const auto& stats = content.stats;
    const auto rate = stats.sampleRate;
    const auto circuit = circuitRevision (content.plugin);
    juce::String md;

    md << "| | |\n|---|---|\n"
       << "| Input | " << content.source << " (" << channelsText (content.sourceChannels) << ", "
       << seconds (content.input.length(), rate) << ") |\n"
       << "| Output | `" << content.options.output.getFileName() << "`: stereo, "
       << (content.options.bits == 32 ? juce::String ("32-bit float") : juce::String (content.options.bits) + "-bit")
       << ", " << juce::String (rate, 0) << " Hz, " << seconds (stats.written, rate) << " |\n"
       << "| Plug-in | " << content.plugin.getName() << " " << content.plugin.getPluginDescription().version
       << ", `" << content.options.plugin.getFullPathName() << "` |\n";

    if (circuit)
        md << "| Circuit | " << circuitName (*circuit) << " (circuit revision " << *circuit << ") |\n";

    md << "| Host | offline, blocks of " << content.options.blockSize << " samples, "
       << channelsText (content.pluginInputs) << " in, stereo out" << (content.options.bypass ? ", bypassed" : "") << " |\n"
       << "| Latency | " << stats.latency << " samples (" << milliseconds (stats.latency, rate) << "), "
       << (content.options.keepLatency ? "kept in the output" : "compensated") << " |\n"
       << "| Tail | " << stats.tail << " samples (" << milliseconds (stats.tail, rate) << ") |\n"
       << "| Speed | " << juce::String (stats.wallSeconds, 2) << " s for " << seconds (stats.written, rate)
       << " of audio: " << juce::String (stats.realTimeFactor(), 1) << "x real time |\n";

    return md;
}

juce::String settingsTable (juce::AudioPluginInstance& plugin)
{
    juce::String md ("| Parameter | ID | Value |\n|---|---|---|\n");

    for (const auto& named : namedParameters (plugin))
        md << "| " << named.parameter->getName (64) << " | `" << named.id << "` | " << valueText (*named.parameter) << " |\n";

    return md;
}

juce::String levelsTable (const ReportContent& content)
{
    const auto row = [] (const juce::String& name, const Measurement& m, Measurement::Channel channel)
    {
        return "| " + name + " | " + decibels (m.peakDb (channel)) + " | " + decibels (m.rmsDb (channel)) + " |\n";
    };

    return "| Signal | Peak (dBFS) | RMS (dBFS) |\n|---|---|---|\n"
         + row ("Input mid", content.input, Measurement::mid)
         + row ("Left", content.output, Measurement::left)
         + row ("Right", content.output, Measurement::right)
         + row ("Mid", content.output, Measurement::mid)
         + row ("Side", content.output, Measurement::side);
}

juce::String correlationText (const Measurement& output)
{
    const auto values = output.correlationOverTime();
    auto low = 1.0f, high = -1.0f;

    for (auto value : values)
    {
        if (! std::isnan (value))
        {
            low = juce::jmin (low, value);
            high = juce::jmax (high, value);
        }
    }

    auto text = "Correlation of left and right over the whole output: **" + juce::String (output.correlation(), 3) + "**";

    if (high >= low)
        text << " (from " << juce::String (low, 2) << " to " << juce::String (high, 2) << " over "
             << juce::String (output.windowSeconds() * 1000.0, 0) << "-ms windows)";

    return text + ".\n";
}

juce::String phaseSamples (const Response& response)
{
    juce::String text ("Phase of left minus right (small-signal response):");

    for (auto frequency : { 100.0, 1000.0, 10000.0 })
    {
        const auto i = response.nearest (frequency);
        text << " " << juce::String (juce::roundToInt (response.phaseDifference (i)))
             << juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) << " at "
             << (frequency >= 1000.0 ? juce::String (frequency / 1000.0, 0) + " kHz" : juce::String (frequency, 0) + " Hz")
             << (frequency < 10000.0 ? "," : ".");
    }

    return text + "\n";
}

juce::String picturesSection (const ReportContent& content)
{
    juce::String md;
    md << "### Phase difference\n\n![Phase difference of left and right against frequency](" << pictures::phase << ")\n\n"
       << "The plug-in's response from the input's mid to each output, measured with a -24 dBFS impulse through a "
          "second instance with the same state. Where the curve sits near 0" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"))
       << " the image stays centred; towards "
          "+/-180" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) << " that band spreads wide.\n\n"
       << "### Magnitudes\n\n![Magnitude of left, right, mid and side against frequency](" << pictures::magnitudes << ")\n\n"
       << "The same response as levels, in dB relative to the input's mid: mid is what a mono fold-down keeps, "
          "side is what the stereo image adds.\n\n"
       << "### Goniometer\n\n![Goniometer of the rendered audio](" << pictures::goniometer << ")\n\n"
       << "Every sample pair of the output (thinned to at most 200000): a vertical line is mono, a wide round "
          "cloud is a wide image, a horizontal spread is out of phase.\n\n"
       << "### Correlation over time\n\n![Correlation of left and right over time](" << pictures::correlation << ")\n\n"
       << "Left against right over " << juce::String (content.output.windowSeconds() * 1000.0, 0) << "-ms windows every "
       << juce::String (content.output.windowHopSeconds() * 1000.0, 0) << " ms; silent windows are left blank.\n\n"
       << "### Editor\n\n";

    if (content.editor)
        md << "![The plug-in's editor](" << pictures::editor << ")\n\nThe editor as the host shows it, with these settings.\n";
    else
        md << "No picture: " << content.noEditorBecause << ".\n";

    return md;
}

juce::String reportText (const ReportContent& content)
{
    juce::String md;
    md << "# Render report: " << content.plugin.getName() << "\n\n"
       << overview (content) << "\n"
       << "## Settings\n\n" << settingsTable (content.plugin) << "\n"
       << "## Levels\n\n" << levelsTable (content) << "\n"
       << correlationText (content.output) << "\n"
       << phaseSamples (content.response) << "\n"
       << "## Pictures\n\n" << picturesSection (content);
    return md;
}

} // namespace

juce::String circuitName (int revision)
{
    return revision == 1 ? "original circuit" : "245F phase network";
}

void savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (stream.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        throw Failure ("cannot write " + file.getFullPathName());
}

void writeReport (const juce::File& folder, const ReportContent& content)
{
    if (! folder.createDirectory())
        throw Failure ("cannot create the report folder " + folder.getFullPathName());

    const auto line = caption (content);
    savePng (drawPhaseDifference (content.response, line), folder.getChildFile (pictures::phase));
    savePng (drawMagnitudes (content.response, line), folder.getChildFile (pictures::magnitudes));
    savePng (drawGoniometer (content.output.trace(), line), folder.getChildFile (pictures::goniometer));
    savePng (drawCorrelation (content.output.correlationOverTime(), content.output.windowHopSeconds(), line),
             folder.getChildFile (pictures::correlation));

    if (content.editor)
        savePng (*content.editor, folder.getChildFile (pictures::editor));
    else
        folder.getChildFile (pictures::editor).deleteFile();

    if (! folder.getChildFile ("report.md").replaceWithText (reportText (content)))
        throw Failure ("cannot write " + folder.getChildFile ("report.md").getFullPathName());
}

} // namespace coriel::render

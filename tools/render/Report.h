#pragma once

#include "Measure.h"
#include "Options.h"
#include "Render.h"
#include "Response.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace coriel::render
{

/** Everything the report tells about one render. */
struct ReportContent
{
    const Options& options;
    juce::AudioPluginInstance& plugin;
    juce::String source;      // where the input came from
    int sourceChannels = 1;
    int pluginInputs = 1;
    RenderStats stats;
    const Measurement& input;
    const Measurement& output;
    const Response& response;
    std::optional<juce::Image> editor;
    juce::String noEditorBecause;
};

/** Picture file names, in the order the report shows them. */
namespace pictures
{
inline const char* const phase = "phase-difference.png";
inline const char* const magnitudes = "magnitudes.png";
inline const char* const goniometer = "goniometer.png";
inline const char* const correlation = "correlation.png";
inline const char* const editor = "editor.png";
} // namespace pictures

/** "245F phase network" or "original circuit", from the circuit revision. */
juce::String circuitName (int revision);

/** Writes a picture, replacing any file of that name. Throws a Failure if it cannot. */
void savePng (const juce::Image& image, const juce::File& file);

/** Writes the pictures and report.md into `folder`. Throws a Failure if it
    cannot. */
void writeReport (const juce::File& folder, const ReportContent& content);

} // namespace coriel::render

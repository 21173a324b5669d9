#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace coriel::render
{

/** The effect in `bundle` (a VST3 or an LV2 bundle) as its format's hosting
    describes it (name, maker, version), without making an instance. Throws
    a Failure if it holds no effect. */
juce::PluginDescription describePlugin (const juce::File& bundle);

/** Loads the effect in `bundle` through its format's hosting, on the
    message thread, as a DAW does. Throws a Failure if it holds no effect. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize);

/** Sets the main buses: the source's channels in (a mono source goes in
    as stereo if the plug-in has no mono input), stereo out. Gives back
    the number of input channels the plug-in takes. */
int chooseLayout (juce::AudioPluginInstance& plugin, int sourceChannels);

/** Applies the options a host would restore with a project: preset, then
    circuit revision, then single parameters. */
void configure (juce::AudioPluginInstance& plugin, const Options& options);

/** Copies one instance's whole state into another (same plug-in). */
void copyState (juce::AudioPluginInstance& from, juce::AudioPluginInstance& to);

/** The circuit revision in the plug-in's saved state, if it keeps one. */
std::optional<int> circuitRevision (juce::AudioPluginInstance& plugin);

void savePreset (juce::AudioPluginInstance& plugin, const juce::File& file);

} // namespace coriel::render

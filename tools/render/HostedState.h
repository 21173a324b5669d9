#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The plug-in formats the framework hosts for coriel-render and the tests,
// and the plug-in's own state chunk inside what each saves of an instance.
namespace coriel::hosting
{

enum class Format
{
    vst3,
    lv2
};

/** The format of a plug-in bundle, told by its folder's extension. */
std::optional<Format> formatOf (const juce::File& bundle);

/** The format an instance was loaded through. */
Format formatOf (const juce::AudioPluginInstance& plugin);

/** The framework's hosting of a format, one per process: an LV2 world keeps
    the bundles it has read (the plug-in's, and any presets') for every
    instance made from it. Message thread only. */
juce::AudioPluginFormat& hostingOf (Format format);

/** The one effect in a bundle, as the framework's hosting of its format
    describes it; nothing if it holds none that can be hosted. */
std::optional<juce::PluginDescription> findEffect (const juce::File& bundle);

/** Prepares an instance for playback as hosts of its format do. An LV2
    instance then runs on silence for a moment, as a host runs it between
    opening a project and playing it, which also reads its latency: an LV2
    plug-in reports it on an output port that holds it only once it has run. */
void prepareForPlayback (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** Runs one block through a prepared instance, with the host's bypass
    engaged or not, the way a host of its format bypasses: a VST3 through its
    bypassed processing call, an LV2 through its lv2:enabled port (the
    framework's LV2 hosting has no bypassed call of its own: its default
    would hand the input through without the plug-in's latency). */
void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool bypassed);

/** Runs a prepared instance on silence for longer than its control ramps
    and a circuit's fade out and in take. */
void settle (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** The plug-in's own state chunk, as its getStateInformation writes it,
    inside the state a host saves of the instance: at the head of the VST3
    component state, or the one string of the LV2 state, in the framework's
    base64. Nothing if the hosted state holds none. */
std::optional<juce::MemoryBlock> ownChunk (Format format, const juce::MemoryBlock& hostedState);

/** The hosted state with its own chunk replaced by `chunk`; what the format's
    layer keeps beside it (a VST3's bypass switch) stays as it was. Nothing
    if the hosted state holds no own chunk. */
std::optional<juce::MemoryBlock> withOwnChunk (Format format, const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk);

/** The plug-in's own chunk in a preset file of either format: a VST3
    preset (.vstpreset, its component state) or an LV2 preset (.ttl). */
std::optional<juce::MemoryBlock> presetOwnChunk (const juce::File& file, const juce::MemoryBlock& preset);

/** An LV2 preset file (Turtle) named `label`, holding the own chunk of an
    LV2 hosted state as it is; empty if the state holds none. */
juce::String lv2Preset (const juce::MemoryBlock& hostedState, const juce::String& pluginUri, const juce::String& label);

/** An LV2 preset file's text as a hosted state that restores it, if it is a
    preset of the plug-in `pluginUri` that holds an own chunk. */
std::optional<juce::MemoryBlock> lv2PresetAsState (const juce::String& preset, const juce::File& file, const juce::String& pluginUri);

} // namespace coriel::hosting

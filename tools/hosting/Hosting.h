#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// The plug-in formats coriel-render, the tests and the benchmarks host, behind
// one interface (a file each: Vst3Hosting.cpp, Lv2Hosting.cpp), and the
// plug-in's own state chunk inside what each saves of an instance and in its
// presets. What each format does is asked of its hosting (hostingOf); the free
// functions beside it are the same for every format.
namespace coriel::hosting
{

enum class Format
{
    vst3,
    lv2
};

/** One plug-in format as a host of it works: the effect found in a bundle,
    instances made from that bundle and prepared, and the plug-in's own state
    chunk inside the state the format saves of an instance and in its preset
    files. Message thread only. */
class FormatHosting
{
public:
    virtual ~FormatHosting() = default;

    /** The one effect in `bundle`; nothing, with why in `whyNot`, if it
        holds none that can be hosted. */
    virtual std::optional<juce::PluginDescription> findEffect (const juce::File& bundle, juce::String& whyNot) = 0;

    /** A new instance of the effect in `bundle`; nothing, with why in `error`. */
    virtual std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error) = 0;

    /** Prepares an instance for playback as hosts of the format do. */
    virtual void prepareForPlayback (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize) = 0;

    /** The plug-in's own chunk, as its getStateInformation writes it, inside
        the state a host saves of the instance; nothing if it holds none. */
    virtual std::optional<juce::MemoryBlock> ownChunk (const juce::MemoryBlock& hostedState) const = 0;

    /** The hosted state with its own chunk replaced by `chunk`; what the
        format's layer keeps beside it stays as it was. Nothing if the hosted
        state holds no own chunk. */
    virtual std::optional<juce::MemoryBlock> withOwnChunk (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk) const = 0;

    /** The extension of the format's preset files. */
    virtual juce::String presetExtension() const = 0;

    /** The plug-in's own chunk in a preset file of the format, found
        without trusting any size the file states beyond what it holds. */
    virtual std::optional<juce::MemoryBlock> presetOwnChunk (const juce::MemoryBlock& preset) const = 0;

    /** Hands a preset file of the format to an instance, as the format's
        hosts load one; false, with why in `whyNot` (what the file is, after
        its name: "is damaged: ..."), where the file is damaged or not a
        preset of this plug-in. Whether the plug-in took the settings is its
        own state's to tell. */
    virtual bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File& file, juce::String& whyNot) = 0;

    /** The instance's settings as a preset file of the format, named
        `label`; nothing if the instance gives none. */
    virtual std::optional<juce::MemoryBlock> preset (juce::AudioPluginInstance& plugin, const juce::String& label) = 0;
};

/** The format of a plug-in bundle, told by its folder's extension. */
std::optional<Format> formatOf (const juce::File& bundle);

/** The format an instance was loaded through. */
Format formatOf (const juce::AudioPluginInstance& plugin);

/** The format of a preset file, told by its extension: a VST3 preset
    (.vstpreset), else an LV2 preset (Turtle). */
Format formatOfPreset (const juce::File& preset);

/** The hosting of a format, one per process, made on first use. */
FormatHosting& hostingOf (Format format);

/** The hosting of the format an instance was loaded through. */
FormatHosting& hostingOf (const juce::AudioPluginInstance& plugin);

/** Runs one block through a prepared instance, with the host's bypass
    engaged or not: a VST3 bypasses through its bypassed processing call, an
    LV2 through its lv2:enabled port; either keeps the plug-in's latency. */
void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool bypassed);

/** Runs a prepared instance on silence for longer than its control ramps
    and a circuit's fade out and in take. */
void settle (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** The hosting of each format, made once (by hostingOf). */
std::unique_ptr<FormatHosting> makeVst3Hosting();
std::unique_ptr<FormatHosting> makeLv2Hosting();

} // namespace coriel::hosting

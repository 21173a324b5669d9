#include "Session.h"

#include "Failure.h"
#include "HostedState.h"
#include "Parameters.h"

#include <functional>

namespace coriel::render
{
namespace
{

//==============================================================================
// Loading

//==============================================================================
// Presets through the hosted instance's VST3 interfaces

/** Runs `action` with the instance's VST3 side, if it has one. */
void withVst3 (juce::AudioPluginInstance& plugin, std::function<void (const juce::ExtensionsVisitor::VST3Client&)> action)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        std::function<void (const VST3Client&)> action;
        void visitVST3Client (const VST3Client& client) override { action (client); }
    };

    Visitor visitor;
    visitor.action = std::move (action);
    plugin.getExtensions (visitor);
}

juce::MemoryBlock hostedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** Restores a hosted state before playback, as when a project opens. The
    host's copy of the parameter values follows a state restore, not a
    preset load, which a round trip through the state brings up to date. */
void restoreHostedState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    copyState (plugin, plugin);
}

bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    bool loaded = false;
    withVst3 (plugin, [&] (const auto& vst3) { loaded = vst3.setPreset (preset); });

    if (loaded)
        copyState (plugin, plugin);

    return loaded;
}

/** An LV2 preset file goes in as a state of its own, which holds the
    plug-in's chunk and nothing else. */
bool loadLv2Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File& file)
{
    const auto state = hosting::lv2PresetAsState (preset.toString(), file, plugin.getPluginDescription().fileOrIdentifier);

    if (state)
        restoreHostedState (plugin, *state);

    return state.has_value();
}

/** A preset of the other format goes in as the plug-in's own chunk inside
    the instance's own hosted state; it is the plug-in's if the plug-in then
    saves that chunk as it is. */
bool loadOtherFormatsPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File& file)
{
    const auto format = hosting::formatOf (plugin);
    const auto chunk = hosting::presetOwnChunk (file, preset);
    const auto state = chunk ? hosting::withOwnChunk (format, hostedState (plugin), *chunk) : std::nullopt;

    if (! state)
        return false;

    restoreHostedState (plugin, *state);
    return hosting::ownChunk (format, hostedState (plugin)) == chunk;
}

void loadPreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;

    if (! file.loadFileAsData (preset))
        throw Failure ("cannot read preset " + file.getFullPathName());

    const auto lv2 = hosting::formatOf (plugin) == hosting::Format::lv2;
    const auto loaded = file.hasFileExtension (lv2 ? "ttl" : "vstpreset")
                            ? (lv2 ? loadLv2Preset (plugin, preset, file) : loadVst3Preset (plugin, preset))
                            : loadOtherFormatsPreset (plugin, preset, file);

    if (! loaded)
        throw Failure (file.getFullPathName() + " is not a preset for " + plugin.getName());
}

//==============================================================================
// The plug-in's own chunk inside the hosted state

std::unique_ptr<juce::XmlElement> ownChunk (juce::AudioPluginInstance& plugin)
{
    const auto chunk = hosting::ownChunk (hosting::formatOf (plugin), hostedState (plugin));
    return chunk ? juce::AudioProcessor::getXmlFromBinary (chunk->getData(), (int) chunk->getSize()) : nullptr;
}

void setCircuitRevision (juce::AudioPluginInstance& plugin, int revision)
{
    auto chunk = ownChunk (plugin);

    if (chunk == nullptr || ! chunk->hasAttribute ("circuitRevision"))
        throw usageError ("--circuit: " + plugin.getName() + " keeps no circuit revision in its state");

    chunk->setAttribute ("circuitRevision", revision);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*chunk, changed);

    // Restored before playback, as when a project opens: the circuit renders
    // from the first block, with no changeover.
    const auto state = hosting::withOwnChunk (hosting::formatOf (plugin), hostedState (plugin), changed);
    plugin.setStateInformation (state->getData(), (int) state->getSize());
}

/** Why a bundle gave no effect to host. An LV2 bundle's plug-in can also be
    hidden by a copy of the same plug-in (the same URI) installed where LV2
    hosts look, which the framework's LV2 hosting reads first and keeps. */
juce::String notAnEffect (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (hosting::formatOf (bundle) == hosting::Format::lv2)
        return path + " holds no LV2 effect that can be hosted here; if the same plug-in is also installed in ~/.lv2, "
                      "/usr/lib/lv2 or /usr/local/lib/lv2, that copy is the one LV2 hosts load: host it, or remove it";

    return path + " is not a VST3 effect";
}

} // namespace

juce::PluginDescription describePlugin (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw Failure ("no plug-in at " + path);

    const auto description = hosting::findEffect (bundle);

    if (! description)
        throw Failure (notAnEffect (bundle));

    return *description;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();
    const auto description = describePlugin (bundle);
    juce::String error;
    auto plugin = hosting::hostingOf (*hosting::formatOf (bundle)).createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (plugin == nullptr)
        throw Failure ("cannot load " + path + ": " + error);

    return plugin;
}

int chooseLayout (juce::AudioPluginInstance& plugin, int sourceChannels)
{
    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        throw Failure (plugin.getName() + " has no audio input or output: not an effect");

    for (int channels = sourceChannels; channels <= 2; ++channels)
    {
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (channels);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (plugin.setBusesLayout (layout))
            return channels;
    }

    throw Failure (plugin.getName() + " takes no " + (sourceChannels == 1 ? "mono or stereo" : "stereo")
                   + " input with a stereo output");
}

void configure (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.preset != juce::File())
        loadPreset (plugin, options.preset);

    if (options.circuitRevision)
        setCircuitRevision (plugin, *options.circuitRevision);

    for (const auto& setting : options.settings)
        applySetting (plugin, setting);
}

void copyState (juce::AudioPluginInstance& from, juce::AudioPluginInstance& to)
{
    juce::MemoryBlock state;
    from.getStateInformation (state);
    to.setStateInformation (state.getData(), (int) state.getSize());
}

std::optional<int> circuitRevision (juce::AudioPluginInstance& plugin)
{
    const auto chunk = ownChunk (plugin);

    if (chunk == nullptr || ! chunk->hasAttribute ("circuitRevision"))
        return std::nullopt;

    return chunk->getIntAttribute ("circuitRevision");
}

void savePreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;

    if (hosting::formatOf (plugin) == hosting::Format::lv2)
    {
        // Named after its file, as hosts list the presets they save.
        const auto text = hosting::lv2Preset (hostedState (plugin), plugin.getPluginDescription().fileOrIdentifier,
                                              file.getFileNameWithoutExtension());
        preset.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    else
    {
        withVst3 (plugin, [&] (const auto& vst3) { preset = vst3.getPreset(); });
    }

    juce::TemporaryFile temporary (file);

    if (preset.isEmpty() || ! temporary.getFile().replaceWithData (preset.getData(), preset.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write preset " + file.getFullPathName());
}

} // namespace coriel::render

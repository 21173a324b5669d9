#include "Session.h"

#include "Failure.h"
#include "Hosting.h"
#include "Parameters.h"

namespace coriel::render
{
namespace
{

//==============================================================================
// Presets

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

/** The plug-in's own chunk inside the instance's hosted state. */
std::optional<juce::MemoryBlock> ownChunkBytes (juce::AudioPluginInstance& plugin)
{
    return hosting::hostingOf (plugin).ownChunk (hostedState (plugin));
}

/** A preset of the other format goes in as the plug-in's own chunk inside
    the instance's own hosted state. */
bool loadOtherFormatsPreset (juce::AudioPluginInstance& plugin, const std::optional<juce::MemoryBlock>& chunk, juce::String& whyNot)
{
    const auto state = chunk ? hosting::hostingOf (plugin).withOwnChunk (hostedState (plugin), *chunk) : std::nullopt;

    if (! state)
    {
        whyNot = "is not a preset for " + plugin.getName();
        return false;
    }

    restoreHostedState (plugin, *state);
    return true;
}

/** Whether the plug-in took the settings of a preset handed to it. A
    plug-in ignores a chunk it cannot use, whole and without a word (its
    contract with hosts), so its own chunk is read back, before and after:
    it took the preset if that chunk changed (nothing but the preset's chunk
    reached it in between), or if it now is exactly the chunk the preset
    holds, as after a preset of the settings it had already. */
bool tookPreset (const std::optional<juce::MemoryBlock>& before, const std::optional<juce::MemoryBlock>& after,
                 const std::optional<juce::MemoryBlock>& presetChunk)
{
    return after && (after != before || after == presetChunk);
}

void loadPreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;
    const auto path = file.getFullPathName();

    if (! file.loadFileAsData (preset))
        throw Failure ("cannot read preset " + path);

    auto& format = hosting::hostingOf (plugin);
    const auto presetChunk = hosting::hostingOf (hosting::formatOfPreset (file)).presetOwnChunk (preset);
    const auto before = ownChunkBytes (plugin);
    juce::String whyNot;
    const auto handedOver = file.hasFileExtension (format.presetExtension()) ? format.loadPreset (plugin, preset, file, whyNot)
                                                                             : loadOtherFormatsPreset (plugin, presetChunk, whyNot);

    if (! handedOver)
        throw Failure (path + " " + whyNot);

    if (! tookPreset (before, ownChunkBytes (plugin), presetChunk))
        throw Failure (path + " was not taken by " + plugin.getName() + ": its state is damaged or not the plug-in's");
}

//==============================================================================
// The plug-in's own chunk inside the hosted state

std::unique_ptr<juce::XmlElement> ownChunk (juce::AudioPluginInstance& plugin)
{
    const auto chunk = ownChunkBytes (plugin);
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
    const auto state = hosting::hostingOf (plugin).withOwnChunk (hostedState (plugin), changed);
    plugin.setStateInformation (state->getData(), (int) state->getSize());
}

//==============================================================================
// The bundle

/** The hosting of the bundle's format, told by its folder. A path that is
    neither format's bundle is said not to be a VST3 effect: the VST3 is the
    format coriel-render hosts unless asked for another. */
hosting::FormatHosting& hostingOfBundle (const juce::File& bundle)
{
    const auto format = hosting::formatOf (bundle);

    if (! format)
        throw Failure (bundle.getFullPathName() + " is not a VST3 effect");

    return hosting::hostingOf (*format);
}

} // namespace

juce::PluginDescription describePlugin (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw Failure ("no plug-in at " + path);

    juce::String whyNot;
    const auto description = hostingOfBundle (bundle).findEffect (bundle, whyNot);

    if (! description)
        throw Failure (whyNot);

    return *description;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    describePlugin (bundle);
    juce::String error;
    auto plugin = hostingOfBundle (bundle).load (bundle, sampleRate, blockSize, error);

    if (plugin == nullptr)
        throw Failure ("cannot load " + bundle.getFullPathName() + ": " + error);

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
    // Named after its file, as hosts list the presets they save.
    const auto preset = hosting::hostingOf (plugin).preset (plugin, file.getFileNameWithoutExtension());
    juce::TemporaryFile temporary (file);

    if (! preset || ! temporary.getFile().replaceWithData (preset->getData(), preset->getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write preset " + file.getFullPathName());
}

} // namespace coriel::render

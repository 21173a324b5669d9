#include "Session.h"

#include "Failure.h"
#include "Parameters.h"

#include <functional>

namespace coriel::render
{
namespace
{

//==============================================================================
// Loading

std::optional<juce::PluginDescription> findEffect (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    if (format.fileMightContainThisPluginType (bundle.getFullPathName()))
        format.findAllTypesForFile (found, bundle.getFullPathName());

    for (const auto* description : found)
        if (! description->isInstrument)
            return *description;

    return std::nullopt;
}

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

void loadPreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;

    if (! file.loadFileAsData (preset))
        throw Failure ("cannot read preset " + file.getFullPathName());

    bool loaded = false;
    withVst3 (plugin, [&] (const auto& vst3) { loaded = vst3.setPreset (preset); });

    if (! loaded)
        throw Failure (file.getFullPathName() + " is not a preset for " + plugin.getName());

    // The host's copy of the parameter values follows a state restore, not a
    // preset load: a round trip through the state brings it up to date.
    copyState (plugin, plugin);
}

//==============================================================================
// The plug-in's own chunk inside the hosted state: the framework's XML
// wrapper holds the VST3 component state in base64, and the component state
// starts with the plug-in's chunk (magic, length, XML, zero byte).

std::unique_ptr<juce::XmlElement> hostedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock componentState (const juce::XmlElement& hosted)
{
    juce::MemoryBlock component;
    component.fromBase64Encoding (hosted.getChildElementAllSubText ("IComponent", {}));
    return component;
}

std::unique_ptr<juce::XmlElement> ownChunk (const juce::MemoryBlock& component)
{
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

/** The component state with the plug-in's chunk replaced by `chunk`; what
    the framework appended after it stays as it was. */
juce::MemoryBlock withOwnChunk (const juce::MemoryBlock& component, const juce::XmlElement& chunk)
{
    const auto stated = 8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4)) + 1;
    const auto oldSize = juce::jmin (stated, component.getSize());
    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (chunk, rebuilt);
    rebuilt.append (juce::addBytesToPointer (component.getData(), oldSize), component.getSize() - oldSize);
    return rebuilt;
}

void setCircuitRevision (juce::AudioPluginInstance& plugin, int revision)
{
    auto hosted = hostedState (plugin);
    const auto component = hosted != nullptr ? componentState (*hosted) : juce::MemoryBlock();
    auto chunk = ownChunk (component);

    if (chunk == nullptr || ! chunk->hasAttribute ("circuitRevision"))
        throw usageError ("--circuit: " + plugin.getName() + " keeps no circuit revision in its state");

    chunk->setAttribute ("circuitRevision", revision);
    hosted->getChildByName ("IComponent")->deleteAllTextElements();
    hosted->getChildByName ("IComponent")->addTextElement (withOwnChunk (component, *chunk).toBase64Encoding());

    // Restored before playback, as when a project opens: the circuit renders
    // from the first block, with no changeover.
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*hosted, state);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

} // namespace

juce::PluginDescription describePlugin (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw Failure ("no plug-in at " + path);

    const auto description = findEffect (bundle);

    if (! description)
        throw Failure (path + " is not a VST3 effect");

    return *description;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();
    const auto description = describePlugin (bundle);
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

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
    const auto hosted = hostedState (plugin);
    const auto chunk = hosted != nullptr ? ownChunk (componentState (*hosted)) : nullptr;

    if (chunk == nullptr || ! chunk->hasAttribute ("circuitRevision"))
        return std::nullopt;

    return chunk->getIntAttribute ("circuitRevision");
}

void savePreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;
    withVst3 (plugin, [&] (const auto& vst3) { preset = vst3.getPreset(); });

    juce::TemporaryFile temporary (file);

    if (preset.isEmpty() || ! temporary.getFile().replaceWithData (preset.getData(), preset.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write preset " + file.getFullPathName());
}

} // namespace coriel::render

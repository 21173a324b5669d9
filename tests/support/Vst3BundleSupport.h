#pragma once

#include "StateSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace coriel::test
{

inline juce::File bundleFile()
{
    return juce::File (CORIEL_BUNDLE_PATH);
}

inline std::optional<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFile().getFullPathName());

    if (found.size() != 1)
        return std::nullopt;

    return *found[0];
}

/** A fresh instance of the built bundle, created on the message thread as hosts do. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    const auto description = describeBundle();

    if (! description)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

/** The VST3 component state inside the framework's hosted-plug-in state. */
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostedState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize()))
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));

    return component;
}

/** A hosted state whose VST3 component state is the given bytes: what the
    host hands the component's setState and the controller's
    setComponentState when it opens the project. */
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& component)
{
    auto hosted = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    jassert (hosted != nullptr);
    hosted->getChildByName ("IComponent")->deleteAllTextElements();
    hosted->getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*hosted, result);
    return result;
}

/** Replaces the plug-in's own chunk at the start of a hosted state's VST3 component state. */
inline juce::MemoryBlock withOwnChunk (const juce::MemoryBlock& hostedState, const std::function<void (juce::XmlElement&)>& edit)
{
    const auto component = componentState (hostedState);
    auto own = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    jassert (own != nullptr);

    // The own chunk is 8 header bytes, the text and a zero; the VST3 layer's
    // private block (the bypass switch) follows it and is kept as it was.
    const auto ownSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 9;
    edit (*own);

    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (*own, rebuilt);
    rebuilt.append (static_cast<const char*> (component.getData()) + ownSize, component.getSize() - ownSize);
    return withComponentState (hostedState, rebuilt);
}

/** A loaded instance given the plug-in's own chunk for a circuit and eight
    plain values, inside the hosted state the instance itself saves. */
inline void restoreOwnState (juce::AudioPluginInstance& plugin, bool originalCircuit, const std::array<float, 8>& values)
{
    const auto chunk = stateChunk (originalCircuit, values);
    const auto own = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    restoreState (plugin, withOwnChunk (saveState (plugin), [&own] (juce::XmlElement& xml) { xml = *own; }));
}

/** A loaded instance asked for a circuit, as a restored project asks it. */
inline void requestCircuit (juce::AudioPluginInstance& plugin, bool originalCircuit)
{
    restoreState (plugin, withOwnChunk (saveState (plugin), [originalCircuit] (juce::XmlElement& xml)
                                        { xml.setAttribute ("circuitRevision", originalCircuit ? 1 : 2); }));
}

} // namespace coriel::test

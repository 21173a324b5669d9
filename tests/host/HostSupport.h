#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

} // namespace coriel::test

#pragma once

// Saving and restoring an instance's state as a host does with a project,
// for any instance: made in-process or loaded from the built bundle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace coriel::test
{

/** What a host writes into its project for this instance. */
inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

/** A saved project's state handed back to an instance. */
inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

/** `fresh`, a new instance, once given what `source` saves: the project
    saved and opened again. A null instance stays null. */
template <typename Instance>
std::unique_ptr<Instance> reopened (juce::AudioProcessor& source, std::unique_ptr<Instance> fresh)
{
    if (fresh != nullptr)
        restoreState (*fresh, saveState (source));

    return fresh;
}

/** The circuit revision this instance saves with its parameters; -1 if
    the saved state does not parse or carries none. */
inline int savedCircuitRevision (juce::AudioProcessor& processor)
{
    const auto chunk = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->getIntAttribute ("circuitRevision", -1) : -1;
}

/** One parameter as a host sees it. */
struct ParameterSpan
{
    const char* id;
    const char* name;
    float start, end, skew; // the plain range; a switch runs 0 to 1
    float defaultValue;
    const char* label;
    int versionHint;
    bool isSwitch;
};

/** The eight parameters, in the order a host lists them, which is also the
    order of the plug-in's state chunk. */
inline constexpr std::array<ParameterSpan, 8> parameterSpans { {
    { "width", "Width", 0.0f, 150.0f, 1.0f, 100.0f, "%", 1, false },
    { "range", "Range", 300.0f, 1400.0f, 0.5757166147232056f, 630.0f, "Hz", 1, false },
    { "gain", "Gain", 0.0f, 10.0f, 1.0f, 3.582502841949463f, "", 2, false },
    { "separation", "Separation", 0.0f, 10.0f, 1.0f, 8.0f, "%", 2, false },
    { "low", "Low Dimension", 0.0f, 10.0f, 1.0f, 3.0f, "Hz", 2, false },
    { "high", "High Dimension", 0.0f, 10.0f, 1.0f, 7.5f, "Hz", 2, false },
    { "mono", "Mono", 0.0f, 1.0f, 1.0f, 0.0f, "", 2, true },
    { "headroom", "Analog Headroom", 0.0f, 1.0f, 1.0f, 1.0f, "", 3, true },
} };

/** The plug-in's own state chunk for a circuit and eight plain values. */
inline juce::MemoryBlock stateChunk (bool originalCircuit, const std::array<float, 8>& values)
{
    juce::XmlElement xml ("TOLV_CORIEL_STEREO");
    xml.setAttribute ("circuitRevision", originalCircuit ? 1 : 2);

    for (size_t i = 0; i < parameterSpans.size(); ++i)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", parameterSpans[i].id);
        param->setAttribute ("value", values[i]);
    }

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (xml, chunk);
    return chunk;
}

} // namespace coriel::test

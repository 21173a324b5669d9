#include "shell/Processor.h"

#include "shell/ChunkText.h"

namespace coriel
{

// The saved chunk is the framework's binary XML wrapping of the parameter tree,
// with the circuit revision on its root: 1 = original circuit, 2 = 245F circuit.
// A chunk without a revision predates the 245F circuit, so it counts as 1.

void Processor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameterTree.copyState();
    state.setProperty ("circuitRevision", useOriginalCircuit.load() ? 1 : 2, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void Processor::setStateInformation (const void* data, int sizeInBytes) { applyState (data, sizeInBytes); }

bool Processor::applyState (const void* data, int sizeInBytes)
{
    if (! chunkTextIsSafeToParse (data, sizeInBytes))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameterTree.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int revision = tree.getProperty ("circuitRevision", 1);
    useOriginalCircuit.store (revision == 1);
    keepParametersMissingFrom (tree);
    parameterTree.replaceState (tree);
    return true;
}

void Processor::keepParametersMissingFrom (juce::ValueTree& tree)
{
    // An entry whose value reads as NaN ("nan") counts as no entry: no range
    // can clamp it, and the framework would hand it on to the audio thread.
    // (The framework takes every child with a parameter's "id", of any type.)
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto entry = tree.getChild (i); entry.hasProperty ("value") && std::isnan ((float) entry.getProperty ("value")))
            tree.removeChild (i, nullptr);

    // A chunk without an entry for a parameter (saved before that parameter
    // existed) leaves it where it stands; the framework alone would reset it.
    for (auto* parameter : getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();

        if (! tree.getChildWithProperty ("id", id).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", parameterTree.getRawParameterValue (id)->load() } }),
                              nullptr);
    }
}

} // namespace coriel

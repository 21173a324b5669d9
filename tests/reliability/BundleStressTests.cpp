// The randomized host run against the built bundle, loaded through the
// framework's VST3 hosting exactly as a DAW loads it. Every processing call
// is checked for heap use, in the plug-in and in both halves of the VST3
// plumbing around it. (Locks are not counted here: the hosting side and the
// plug-in's VST3 layer each take their own uncontended lock per call; the
// in-process run counts the plug-in's.)

#include "../AllocationCounter.h"
#include "../host/HostSupport.h"
#include "HostSimulation.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <iostream>

namespace coriel::test
{
namespace
{

/** Replaces the plug-in's own chunk at the start of a hosted state's VST3 component state. */
juce::MemoryBlock withOwnChunk (const juce::MemoryBlock& hostedState, const std::function<void (juce::XmlElement&)>& edit)
{
    auto hosted = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    jassert (hosted != nullptr);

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

    hosted->getChildByName ("IComponent")->deleteAllTextElements();
    hosted->getChildByName ("IComponent")->addTextElement (rebuilt.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*hosted, result);
    return result;
}

class BundleHost final : public stress::HostSide
{
public:
    BundleHost() : plugin (loadBundle()) {}

    bool loaded() const { return plugin != nullptr; }

    void prepare (double sampleRate, int maxBlock, bool monoInput) override
    {
        // Stopping first makes the hosting side prepare again even for
        // unchanged settings, as a host does after its own restart.
        plugin->releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (plugin->setBusesLayout (layout));

        plugin->prepareToPlay (sampleRate, maxBlock);
    }

    int reportedLatency() override { return plugin->getLatencySamples(); }

    // A VST3 host never exceeds the block size it set up; the framework's VST3
    // layer copies the host's buffers into scratch space of exactly that size.
    int longestBlock (int prepared) const override { return prepared; }

    std::string process (juce::AudioBuffer<float>& buffer, bool bypassed) override
    {
        AllocationScope operatorNew;
        RealtimeScope cLibrary;

        if (bypassed)
            plugin->processBlockBypassed (buffer, midi);
        else
            plugin->processBlock (buffer, midi);

        const auto news = operatorNew.allocations() + operatorNew.deallocations();
        const auto heap = cLibrary.heapCalls();

        if (news + heap == 0)
            return {};

        return "made " + std::to_string (news) + " operator new/delete calls and " + std::to_string (heap) + " C heap calls";
    }

    void automate (int index, float normalised) override { plugin->getParameters()[index]->setValue (normalised); }

    void restore (bool originalCircuit, const std::array<float, 8>& values) override
    {
        const auto own = stress::stateChunk (originalCircuit, values);
        const auto parsed = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        setState (withOwnChunk (currentState(), [&parsed] (juce::XmlElement& xml) { xml = *parsed; }));
    }

    void requestCircuit (bool originalCircuit) override
    {
        setState (withOwnChunk (currentState(), [originalCircuit] (juce::XmlElement& xml)
                                { xml.setAttribute ("circuitRevision", originalCircuit ? 1 : 2); }));
    }

private:
    juce::MemoryBlock currentState()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    }

    void setState (const juce::MemoryBlock& state) { plugin->setStateInformation (state.getData(), (int) state.getSize()); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
};

TEST (BundleStress, RandomizedHostSessionsThroughTheBundle)
{
    stress::Tally tally;

    for (const auto seed : stress::sessionSeeds (7301u, 8))
    {
        BundleHost host;
        ASSERT_TRUE (host.loaded());
        stress::Session session (host, seed, tally);

        if (! session.run (500))
            break;
    }

    std::cout << "[stress] bundle: " << tally.describe() << std::endl;
    EXPECT_GT (tally.nonFiniteSamples, 0);
}

} // namespace
} // namespace coriel::test

// The randomized host run in-process, through juce::AudioProcessor as a
// plug-in wrapper calls it, with every processing call watched for heap and
// lock use. (The wrappers take the framework's own uncontended callback lock
// around each call; calling the processor directly keeps that lock out of the
// count, so every lock counted here is the plug-in's.)

#include "TestSupport.h"
#include "HostSimulation.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace coriel::test
{
namespace
{

class InProcessHost final : public stress::HostSide
{
public:
    InProcessHost() : processor (makeProcessor()) {}

    void prepare (double sampleRate, int maxBlock, bool monoInput) override
    {
        processor->releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor->setBusesLayout (layout));

        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
    }

    int reportedLatency() override { return processor->getLatencySamples(); }

    // Other formats and hosts may hand over more than they announced.
    int longestBlock (int prepared) const override { return std::max (8192, prepared); }

    std::string process (juce::AudioBuffer<float>& buffer, bool bypassed) override
    {
        juce::AudioProcessor& plugin = *processor;
        RealtimeScope audioThread;

        if (bypassed)
            plugin.processBlockBypassed (buffer, midi);
        else
            plugin.processBlock (buffer, midi);

        return audioThread.whatWasReached();
    }

    void automate (int index, float normalised) override
    {
        processor->getParameters()[index]->setValueNotifyingHost (normalised);
    }

    void restore (bool originalCircuit, const std::array<float, 8>& values) override
    {
        restoreState (*processor, test::stateChunk (originalCircuit, values));
    }

    void requestCircuit (bool originalCircuit) override { processor->useOriginalCircuit = originalCircuit; }

private:
    std::unique_ptr<Processor> processor;
    juce::MidiBuffer midi;
};

TEST (Stress, RandomizedHostSessionsInProcess)
{
    stress::Tally tally;

    for (const auto seed : stress::sessionSeeds (20261216u, 24))
    {
        InProcessHost host;
        stress::Session session (host, seed, tally);

        if (! session.run (700))
            break;
    }

    std::cout << "[stress] in-process: " << tally.describe() << std::endl;
    EXPECT_GT (tally.nonFiniteSamples, 0) << "the sessions must include non-finite input";
    EXPECT_GT (tally.changeovers + tally.restores, 0);
}

TEST (Stress, InterceptorsSeeHeapAndLockUse)
{
    // The guard itself must be able to fail: a scope that watched a plain
    // allocation and a lock has to have counted them.
    if (! RealtimeScope::interceptsCLibrary())
        GTEST_SKIP() << "the C library's heap and lock functions are not interposed here (a sanitizer runtime owns them, or the C library is not glibc)";

    const auto [operatorNew, heap, locks, systemCalls] = RealtimeScope::countsOfOneCallOfEachKind();

    EXPECT_GE (operatorNew, 2u) << "operator new and delete";
    EXPECT_GE (heap, 2u) << "malloc and free";
    EXPECT_GE (locks, 1u);
    EXPECT_GE (systemCalls, 1u) << "write";
}

} // namespace
} // namespace coriel::test

// The randomized host run against the built bundle, loaded through the
// framework's VST3 hosting exactly as a DAW loads it. Every processing call
// is checked for heap use, in the plug-in and in both halves of the VST3
// plumbing around it. (Locks are not counted here: the hosting side and the
// plug-in's VST3 layer each take their own uncontended lock per call; the
// in-process run counts the plug-in's.) Also here: NaN automation sent to the
// bundle as a host sends it, in the VST3 parameter changes of a process call.

#include "StateSupport.h"
#include "Vst3BundleSupport.h"
#include "HostSimulation.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>

namespace coriel::test
{
namespace
{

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
        RealtimeScope audioThread;

        if (bypassed)
            plugin->processBlockBypassed (buffer, midi);
        else
            plugin->processBlock (buffer, midi);

        const auto heap = audioThread.heapCalls();

        if (heap == 0)
            return {};

        return "made " + std::to_string (heap) + " heap calls (last: " + audioThread.lastCall() + ")";
    }

    void automate (int index, float normalised) override { plugin->getParameters()[index]->setValue (normalised); }

    void restore (bool originalCircuit, const std::array<float, 8>& values) override
    {
        restoreOwnState (*plugin, originalCircuit, values);
    }

    void requestCircuit (bool originalCircuit) override { test::requestCircuit (*plugin, originalCircuit); }

private:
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

TEST (BadInput, NotANumberAutomationThroughTheBundleKeepsTheLastFiniteValue)
{
    // The framework's VST3 hosting queues a parameter's new normalised value
    // in the next process call's input parameter changes, NaN included, and
    // the plug-in's VST3 layer hands it on to the parameter as it is. The
    // output must be that of a host that never sent the NaN, bit for bit.
    struct Case { int index; bool originalCircuit; float before, after; };
    const Case cases[] = {
        // Every parameter (width, range, gain, separation, low, high, mono,
        // headroom) on a circuit it acts on.
        { 2, false, 0.8f, 0.3f }, { 3, false, 0.8f, 0.3f }, { 4, false, 0.8f, 0.3f },
        { 5, false, 0.8f, 0.3f }, { 6, false, 1.0f, 0.0f }, { 7, false, 0.0f, 1.0f },
        { 0, true, 0.8f, 0.3f }, { 1, true, 0.8f, 0.3f }, { 6, true, 1.0f, 0.0f },
    };

    constexpr int block = 256, blocks = 24;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Loud enough to reach every saturation stage.
    std::mt19937 random (29);
    std::uniform_real_distribution<float> uniform (-2.0f, 2.0f);
    std::vector<float> input (2 * block * blocks);
    for (auto& x : input)
        x = uniform (random);

    for (const auto& c : cases)
    {
        std::vector<float> outputs[2];

        for (const bool sendsNaN : { true, false })
        {
            BundleHost host;
            ASSERT_TRUE (host.loaded());
            host.requestCircuit (c.originalCircuit);
            host.prepare (48000.0, block, false);

            juce::AudioBuffer<float> buffer (2, block);
            auto& output = outputs[sendsNaN ? 0 : 1];

            for (int b = 0; b < blocks; ++b)
            {
                if (b == 0)
                    host.automate (c.index, c.before);
                else if (b == 12)
                    host.automate (c.index, c.after);
                else if (sendsNaN && (b == 1 || b == 5))
                    host.automate (c.index, nan);

                for (int channel = 0; channel < 2; ++channel)
                    buffer.copyFrom (channel, 0, input.data() + (2 * b + channel) * block, block);

                ASSERT_EQ (host.process (buffer, false), "") << "parameter " << c.index;

                for (int channel = 0; channel < 2; ++channel)
                    output.insert (output.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + block);
            }
        }

        // The first output value (blocks of left, then right) that is not finite or differs, if any.
        const auto bad = std::mismatch (outputs[0].begin(), outputs[0].end(), outputs[1].begin(),
                                        [] (float a, float b) { return std::isfinite (a) && juce::exactlyEqual (a, b); });
        EXPECT_TRUE (bad.first == outputs[0].end())
            << "parameter " << c.index << (c.originalCircuit ? ", original circuit" : ", 245F circuit") << ": value "
            << (bad.first - outputs[0].begin()) << " is " << *bad.first << ", without the NaN " << *bad.second;
    }
}

} // namespace
} // namespace coriel::test

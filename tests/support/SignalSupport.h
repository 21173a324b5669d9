#pragma once

#include "TestSupport.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace coriel::test
{

struct Signal
{
    std::vector<float> left, right;

    Signal() = default;
    explicit Signal (int length) : left ((size_t) length), right ((size_t) length) {}
    int size() const { return (int) left.size(); }
};

inline Signal noise (int length, float amplitude = 0.5f, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Signal s (length);
    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = uniform (random);
        s.right[(size_t) i] = uniform (random);
    }
    return s;
}

inline Signal constant (int length, float left, float right)
{
    Signal s (length);
    std::fill (s.left.begin(), s.left.end(), left);
    std::fill (s.right.begin(), s.right.end(), right);
    return s;
}

/** How a host feeds a signal: block sizes (cycled), and what it does between blocks. */
struct HostPlan
{
    std::vector<int> blockSizes { 512 };
    std::function<bool (int start)> bypassed = [] (int) { return false; };
    std::function<void (int start)> beforeBlock = [] (int) {};
};

/** Runs a signal through the processor block by block, as a host would, and
    checks that no processing call touched the heap. With a mono input bus the
    buffer's second channel carries junk that must be ignored. */
inline Signal process (juce::AudioProcessor& processor, const Signal& input, const HostPlan& plan = {})
{
    const bool monoInput = processor.getTotalNumInputChannels() == 1;
    Signal output (input.size());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    size_t blockIndex = 0;

    for (int start = 0; start < input.size();)
    {
        const int size = std::min (plan.blockSizes[blockIndex++ % plan.blockSizes.size()], input.size() - start);
        buffer.setSize (2, size, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, size);

        if (monoInput)
            std::fill_n (buffer.getWritePointer (1), size, 0.77f);
        else
            buffer.copyFrom (1, 0, input.right.data() + start, size);

        if (plan.beforeBlock)
            plan.beforeBlock (start);

        {
            RealtimeScope audioThread;

            if (plan.bypassed && plan.bypassed (start))
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            EXPECT_EQ (audioThread.whatWasReached(), "") << "the audio thread must not touch the heap, take a lock or call the system";
        }

        std::copy_n (buffer.getReadPointer (0), size, output.left.data() + start);
        std::copy_n (buffer.getReadPointer (1), size, output.right.data() + start);
        start += size;
    }

    return output;
}

/** A processor prepared like a host prepares it, optionally on a mono input bus. */
inline std::unique_ptr<Processor> preparedProcessor (double sampleRate, int blockSize,
                                                     std::initializer_list<std::pair<const char*, float>> settings = {},
                                                     bool originalCircuit = false, bool monoInput = false)
{
    auto processor = makeProcessor();

    if (monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor->setBusesLayout (layout));
    }

    for (auto [id, value] : settings)
        setParameter (*processor, id, value);

    processor->useOriginalCircuit = originalCircuit;
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

/** The latency of the 4x oversampler configuration the processor uses, in base-rate samples. */
inline float oversamplerLatency()
{
    auto oversampler = coriel::HalfBandOversampler::frameworkEquivalent();
    oversampler.initProcessing (512);
    return oversampler.getLatencyInSamples();
}

inline float maxAbs (const std::vector<float>& x, int start = 0, int end = -1)
{
    float peak = 0.0f;
    for (int i = start; i < (end < 0 ? (int) x.size() : end); ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    return peak;
}

} // namespace coriel::test

#pragma once

// What both benchmark programs share: the input block, the framework's 4x
// round trip that every figure is divided by, and the closing table.

#include "dsp/HalfBandOversampler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace coriel::bench
{

inline constexpr double sampleRate = 48000.0;

/** Host block sizes: a common default, and the small buffers of tracking. */
inline constexpr int largeBlock = 512;
inline constexpr int smallBlock = 64;

/** The row every other row is divided by: the framework's oversampler's round
    trip of two channels at 512-sample blocks. */
inline constexpr auto referenceName = "framework 4x round trip/512";

inline juce::AudioBuffer<float> noiseBlock (int numSamples)
{
    juce::AudioBuffer<float> block (2, numSamples);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (channel, i, uniform (random));
    return block;
}

/** Per-sample figures: the block size travels with each run as a counter. */
inline void reportPerSample (benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    state.counters["block"] = blockSize;
}

/** Up and down through an oversampler, nothing between: two channels. */
template <typename Oversampler>
void roundTrip (benchmark::State& state, Oversampler& oversampler)
{
    const int blockSize = (int) state.range (0);
    oversampler.initProcessing ((size_t) blockSize);
    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state, blockSize);
}

inline void FrameworkRoundTrip (benchmark::State& state)
{
    auto oversampler = HalfBandOversampler::frameworkEquivalent();
    roundTrip (state, oversampler);
}

/** Collects each case's CPU time per sample (this thread's, so other load on
    the machine does not count) while printing as usual. */
class TableReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // With repetitions, the median of each case stands for it.
        for (const auto& run : runs)
        {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto block = run.counters.find ("block");

            if ((single || median) && run.iterations > 0 && block != run.counters.end())
                secondsPerSample[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime() * 1.0e-9 / block->second.value;
        }
    }

    std::map<std::string, double> secondsPerSample;
};

/** Runs the registered cases and prints each as ns per stereo sample and as a
    ratio to the reference row. */
inline int runAndTabulate (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto reference = reporter.secondsPerSample.find (referenceName);
    if (reference == reporter.secondsPerSample.end())
        return 0;

    std::printf ("\n%-34s %14s %16s %16s\n", "case", "ns per sample", "x framework 4x", "x real time");
    for (const auto& [name, seconds] : reporter.secondsPerSample)
        std::printf ("%-34s %14.2f %16.3f %16.0f\n", name.c_str(), seconds * 1.0e9, seconds / reference->second,
                     1.0 / (seconds * sampleRate));
    return 0;
}

} // namespace coriel::bench

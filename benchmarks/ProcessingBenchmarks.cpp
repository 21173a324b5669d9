// Processing cost per sample, stereo, 48 kHz, 512-sample blocks, for each
// state the processor can be in. Every case is also given as a ratio to the
// framework's own 4x oversampler doing its up- and down-sampling of two
// channels and nothing else: the reference all figures have been quoted
// against, beside the round trip of the oversampler the plug-in now uses,
// which gives the same samples.

#include "shell/Processor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> block (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (channel, i, uniform (random));
    return block;
}

void reportPerSample (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}

juce::dsp::Oversampling<float> frameworkOversampler()
{
    return coriel::HalfBandOversampler::frameworkEquivalent();
}

template <typename Oversampler>
void RoundTrip (benchmark::State& state, Oversampler& oversampler)
{
    oversampler.initProcessing (blockSize);
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state);
}

void FrameworkRoundTrip (benchmark::State& state)
{
    auto oversampler = frameworkOversampler();
    RoundTrip (state, oversampler);
}

void HalfBandRoundTrip (benchmark::State& state)
{
    coriel::HalfBandOversampler oversampler;
    RoundTrip (state, oversampler);
}

enum class Mode { headroomOn, headroomOff, original, bypass, changeover };

void Processing (benchmark::State& state, Mode mode)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<coriel::Processor&> (*created);
    auto* headroom = processor.parameterTree.getParameter ("headroom");
    headroom->setValueNotifyingHost (mode == Mode::headroomOff ? 0.0f : 1.0f);
    processor.useOriginalCircuit = mode == Mode::original;
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool request = false;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);

        if (mode == Mode::changeover)
            processor.useOriginalCircuit = (request = ! request);

        if (mode == Mode::bypass)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state);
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

            if ((single || median) && run.iterations > 0)
                secondsPerSample[run.run_name.function_name] = run.GetAdjustedCPUTime() * 1.0e-9 / blockSize;
        }
    }

    std::map<std::string, double> secondsPerSample;
};

} // namespace

constexpr auto referenceName = "framework 4x round trip";

BENCHMARK (FrameworkRoundTrip)->Name (referenceName);
BENCHMARK (HalfBandRoundTrip)->Name ("half-band 4x round trip");
BENCHMARK_CAPTURE (Processing, headroomOn, Mode::headroomOn)->Name ("245F, headroom on");
BENCHMARK_CAPTURE (Processing, headroomOff, Mode::headroomOff)->Name ("245F, headroom off");
BENCHMARK_CAPTURE (Processing, original, Mode::original)->Name ("original circuit");
BENCHMARK_CAPTURE (Processing, bypass, Mode::bypass)->Name ("bypass");
BENCHMARK_CAPTURE (Processing, changeover, Mode::changeover)->Name ("changeover in progress");

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto reference = reporter.secondsPerSample.find (referenceName);
    if (reference == reporter.secondsPerSample.end())
        return 0;

    coriel::HalfBandOversampler oversampler;
    oversampler.initProcessing (blockSize);
    const float lambda = oversampler.getLatencyInSamples();
    std::printf ("\noversampler latency %.6f samples, reported latency %d samples\n", (double) lambda, (int) std::ceil (lambda));

    std::printf ("\n%-26s %14s %16s %16s\n", "case", "ns per sample", "x framework 4x", "x real time");
    for (const auto& [name, seconds] : reporter.secondsPerSample)
        std::printf ("%-26s %14.2f %16.3f %16.0f\n", name.c_str(), seconds * 1.0e9, seconds / reference->second,
                     1.0 / (seconds * sampleRate));
    return 0;
}

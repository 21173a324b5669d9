// Processing cost per sample, stereo, 48 kHz, at 512- and 64-sample host
// blocks, for each state the processor can be in, with the processor called
// directly in this process. Every case is also given as a ratio to the
// framework's own 4x oversampler doing its up- and down-sampling of two
// channels and nothing else: the reference all figures have been quoted
// against, beside the round trip of the oversampler the plug-in now uses,
// which gives the same samples. BundleBenchmarks.cpp runs the built bundle
// as a host does.

#include "BenchmarkTable.h"

#include "shell/Processor.h"

#include <memory>

namespace coriel::bench
{
namespace
{

void HalfBandRoundTrip (benchmark::State& state)
{
    HalfBandOversampler oversampler;
    roundTrip (state, oversampler);
}

enum class Mode { headroomOn, headroomOff, original, bypass, changeover };

/** One processor in one of its states, called as a host calls it. */
class HostedCase
{
public:
    HostedCase (Mode caseMode, int block) : mode (caseMode), blockSize (block), input (noiseBlock (block)), buffer (2, block)
    {
        processor.reset (dynamic_cast<Processor*> (createPluginFilter()));
        processor->parameterTree.getParameter (parameterID (parameter::headroom))->setValueNotifyingHost (mode == Mode::headroomOff ? 0.0f : 1.0f);
        processor->useOriginalCircuit = mode == Mode::original;
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void processOneBlock()
    {
        buffer.makeCopyOf (input, true);

        if (mode == Mode::changeover)
            processor->useOriginalCircuit = (request = ! request);

        if (mode == Mode::bypass)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
    }

    const float* output() const { return buffer.getReadPointer (0); }

private:
    Mode mode;
    int blockSize;
    std::unique_ptr<Processor> processor;
    juce::AudioBuffer<float> input, buffer;
    juce::MidiBuffer midi;
    bool request = false;
};

void Processing (benchmark::State& state, Mode mode)
{
    const int blockSize = (int) state.range (0);
    HostedCase hosted (mode, blockSize);

    for (auto _ : state)
    {
        hosted.processOneBlock();
        benchmark::DoNotOptimize (hosted.output());
    }

    reportPerSample (state, blockSize);
}

/** For an instruction-counting profiler, which cannot run the benchmark
    library's timers: ten seconds of audio through the 245F circuit with its
    headroom on, in blocks of the given size, and nothing else. */
void profile (int blockSize)
{
    HostedCase hosted (Mode::headroomOn, blockSize);

    for (int done = 0; done < 10 * (int) sampleRate; done += blockSize)
        hosted.processOneBlock();

    std::printf ("%g\n", (double) hosted.output()[0]);
}

} // namespace
} // namespace coriel::bench

using namespace coriel::bench;

BENCHMARK (FrameworkRoundTrip)->Name ("framework 4x round trip")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK (HalfBandRoundTrip)->Name ("half-band 4x round trip")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Processing, headroomOn, Mode::headroomOn)->Name ("245F, headroom on")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Processing, headroomOff, Mode::headroomOff)->Name ("245F, headroom off")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Processing, original, Mode::original)->Name ("original circuit")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Processing, bypass, Mode::bypass)->Name ("bypass")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Processing, changeover, Mode::changeover)->Name ("changeover in progress")->Arg (largeBlock)->Arg (smallBlock);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    // --profile=BLOCK: see profile() above.
    if (argc == 2 && juce::String (argv[1]).startsWith ("--profile="))
    {
        profile (juce::String (argv[1]).fromFirstOccurrenceOf ("=", false, false).getIntValue());
        return 0;
    }

    coriel::HalfBandOversampler oversampler;
    oversampler.initProcessing (largeBlock);
    const float lambda = oversampler.getLatencyInSamples();
    std::printf ("oversampler latency %.6f samples, reported latency %d samples\n\n", (double) lambda, (int) std::ceil (lambda));
    return runAndTabulate (argc, argv);
}

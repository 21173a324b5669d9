// The 245F circuit's oversampler against the framework's, which stays the
// oracle: same configuration, and every up-sampled and every down-sampled
// sample identical bit for bit, whatever the signal, the block sizes and the
// resets, with a non-linearity between up and down so that the way down sees
// arbitrary data. It runs on every SIMD path the build contains.

#include "SimdPaths.h"

#include "dsp/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace coriel::test
{
namespace
{

// Runs identical signals through the plug-in's oversampler and an oracle built on the framework's,
// and compares the bit patterns of both directions. One routine, stream, drives either side: it
// goes up, records, bends the up-sampled data in place, goes down and records again. The signals
// and block sizes are reproducible, so two separate runs can be compared sample by sample. A
// wrapper that delays the framework's way down acts as the oracle for whole-sample latency.
constexpr int maxBlock = 4096;
// 13522 samples, deliberately no multiple of the larger plans: blocks of 4096 end with one of
// 1234, blocks of 512 with one of 210.
constexpr int length = 3 * maxBlock + 1234;

using Generator = std::function<float (int channel, int i)>;

struct SignalCase
{
    const char* name;
    Generator sample;
};

float noiseSample (int channel, int i, float level)
{
    // A fresh hash per sample keeps the channels independent and the case reproducible.
    std::minstd_rand random ((unsigned) (i * 2 + channel + 1));
    // Neighbouring seeds give first outputs that lie close together in the generator's range,
    // which would make a slow ramp instead of noise. The later output used here has been
    // multiplied and wrapped several times.
    random.discard (3);
    return level * (2.0f * (float) random() / (float) std::minstd_rand::max() - 1.0f);
}

// The channels differ in every case, so swapped or shared channel state shows up: impulses, for
// instance, come every 97 samples on the left and every 127 on the right. The tiny level sits just
// above the smallest normal float, so filter products can become subnormal.
const SignalCase signalCases[] = {
    { "white noise", [] (int c, int i) { return noiseSample (c, i, 1.0f); } },
    { "impulses", [] (int c, int i) { return i % (97 + 30 * c) == 0 ? 1.0f : 0.0f; } },
    { "sine", [] (int c, int i) { return 0.8f * (float) std::sin (0.0123 * (c + 1) * i); } },
    { "full scale after silence", [] (int c, int i) { return i < 1000 ? 0.0f : ((i / (50 + c)) % 2 == 0 ? 1.0f : -1.0f); } },
    { "tiny", [] (int c, int i) { return noiseSample (c, i, 1.0e-37f); } },
    { "huge", [] (int c, int i) { return noiseSample (c, i, 1.0e30f); } },
};

struct BlockPlan
{
    const char* name;
    // Only the random plan draws from the generator. The caller cuts the size down at the end of
    // the signal.
    std::function<int (std::mt19937&)> nextSize;
};

const BlockPlan blockPlans[] = {
    { "1", [] (std::mt19937&) { return 1; } },
    { "7", [] (std::mt19937&) { return 7; } },
    { "64", [] (std::mt19937&) { return 64; } },
    { "512", [] (std::mt19937&) { return 512; } },
    { "4096", [] (std::mt19937&) { return 4096; } },
    { "random", [] (std::mt19937& r) { return std::uniform_int_distribution<int> (1, maxBlock) (r); } },
};

/** What the circuit does between up and down, here: something non-linear. */
float bend (float x) { return std::tanh (3.0f * x) + 0.25f * x; }

// Bit patterns per channel: up holds four values per input sample, taken before bend, and down
// holds one.
struct Run
{
    std::vector<uint32_t> up[2], down[2];
};

// Comparing bits tells -0 from +0 and lets identical NaNs match, neither of which a float
// comparison does.
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

/** Streams the case through one oversampler, prepared by `initialise`, in
    the plan's blocks, with a reset at `resetAt`. */
template <typename Oversampler, typename Initialise>
Run stream (Oversampler& oversampler, Initialise&& initialise, const SignalCase& signal, const BlockPlan& plan, int resetAt)
{
    initialise (oversampler);
    // The fixed seed gives the oracle's run and the tested run the same sequence of random block
    // sizes.
    std::mt19937 sizes (7);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    Run run;
    bool resetDone = false;

    for (int start = 0; start < length;)
    {
        const int n = std::min (plan.nextSize (sizes), length - start);

        // The reset waits for the first block boundary at or after resetAt. With resetAt 6761,
        // blocks of 4096 reset at 8192 and blocks of 7 at 6762.
        if (! resetDone && start >= resetAt)
        {
            oversampler.reset();
            resetDone = true;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, signal.sample (c, start + i));

        // A view of the buffer, not a copy, so the way down overwrites the input and the results
        // are read from buffer afterwards.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, 0, (size_t) n);
        auto up = oversampler.processSamplesUp (block);

        for (size_t c = 0; c < 2; ++c)
            for (size_t p = 0; p < 4 * (size_t) n; ++p)
            {
                float& x = up.getChannelPointer (c)[p];
                run.up[c].push_back (bits (x));
                // Written back through the reference because processSamplesDown takes no
                // up-sampled argument: it works on the data left in the oversampler's block.
                x = bend (x);
            }

        oversampler.processSamplesDown (block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                run.down[c].push_back (bits (buffer.getSample (c, i)));

        start += n;
    }

    return run;
}

size_t countDifferences (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Differing lengths count as a failure of the longer length, which is never zero here.
    if (a.size() != b.size())
        return std::max (a.size(), b.size());

    size_t differing = 0;
    for (size_t k = 0; k < a.size(); ++k)
        differing += a[k] != b[k] ? 1u : 0u;
    return differing;
}

juce::dsp::Oversampling<float> frameworkOversampler()
{
    return HalfBandOversampler::frameworkEquivalent();
}

/** The plug-in's latency mode, whole base-rate samples: the framework's
    oversampler with its way down lagging behind its way up by the oversampled
    samples that top the latency up to the next whole base-rate sample. The
    oracle for that mode. */
class FrameworkWithWholeSampleLatency
{
public:
    void initProcessing (size_t maxSamples)
    {
        framework.initProcessing (maxSamples);
        const float latency = framework.getLatencyInSamples();
        // The missing fraction in oversampled samples: a latency of 59.5 needs 0.5 more, which at
        // four times the rate is 2. It must be set before reset, which sizes the held samples by
        // it.
        lag = (size_t) ((std::ceil (latency) - latency) * (float) HalfBandOversampler::factor);
        reset();
    }

    void reset()
    {
        framework.reset();
        for (auto& h : held)
            h.assign (lag, 0.0f);
    }

    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input)
    {
        // Keeps the view so that processSamplesDown can delay the data after the caller has
        // changed it.
        return up = framework.processSamplesUp (input);
    }

    void processSamplesDown (juce::dsp::AudioBlock<float>& output)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            auto* stream = up.getChannelPointer (c);
            // Held samples go in front, the first part goes back into the stream and the last lag
            // samples wait for the next block. With lag 2, held a b and stream c d e f become
            // stream a b c d and held e f. This also works for blocks shorter than the lag.
            std::vector<float> lagged (held[c]);
            lagged.insert (lagged.end(), stream, stream + up.getNumSamples());
            std::copy_n (lagged.begin(), up.getNumSamples(), stream);
            held[c].assign (lagged.end() - (std::ptrdiff_t) lag, lagged.end());
        }

        framework.processSamplesDown (output);
    }

    float getLatencyInSamples() const { return std::ceil (framework.getLatencyInSamples()); }

private:
    juce::dsp::Oversampling<float> framework = frameworkOversampler();
    juce::dsp::AudioBlock<float> up;
    std::vector<float> held[2];
    size_t lag = 0;
};

TEST (HalfBandOversampler, SameLatencyAsTheFramework)
{
    auto oracle = frameworkOversampler();
    oracle.initProcessing (512);
    HalfBandOversampler ours;
    ours.initProcessing (512);

    EXPECT_EQ (bits (ours.getLatencyInSamples()), bits (oracle.getLatencyInSamples()));
    // The literal pins the value itself, so both sides changing together would still fail.
    EXPECT_EQ (ours.getLatencyInSamples(), 59.5f);

    FrameworkWithWholeSampleLatency wholeOracle;
    wholeOracle.initProcessing (512);
    ours.initProcessing (512, HalfBandOversampler::Latency::wholeSamples);
    EXPECT_EQ (bits (ours.getLatencyInSamples()), bits (wholeOracle.getLatencyInSamples()));
    EXPECT_EQ (ours.getLatencyInSamples(), 60.0f);
}

class HalfBandOversamplerOnPath : public EverySimdPath<simd::HalfBandKernels>
{
};

void expectSameSamples (const Run& actual, const Run& expected)
{
    for (int c = 0; c < 2; ++c)
    {
        // Guards against two empty runs comparing as equal. A failed ASSERT leaves only this
        // helper, so the remaining plans still run.
        ASSERT_EQ (actual.up[c].size(), (size_t) 4 * length);
        EXPECT_EQ (countDifferences (actual.up[c], expected.up[c]), 0u) << "up-sampled, channel " << c;
        EXPECT_EQ (countDifferences (actual.down[c], expected.down[c]), 0u) << "down-sampled, channel " << c;
    }
}

// In both latency modes: the filters' own, and the whole samples the plug-in
// reports.
TEST_P (HalfBandOversamplerOnPath, EverySampleBitIdenticalToTheFramework)
{
    for (const auto& signal : signalCases)
        for (const auto& plan : blockPlans)
        {
            SCOPED_TRACE (std::string (signal.name) + ", blocks of " + plan.name);
            const int resetAt = length / 2;
            // One object serves both modes, so preparing it again must also clear the state of the
            // previous run.
            HalfBandOversampler ours;

            {
                SCOPED_TRACE ("the filters' own latency");
                auto oracle = frameworkOversampler();
                const auto expected = stream (oracle, [] (auto& o) { o.initProcessing ((size_t) maxBlock); }, signal, plan, resetAt);
                const auto actual = stream (
                    ours, [this] (auto& o) { o.initProcessing ((size_t) maxBlock, HalfBandOversampler::Latency::fractional, kernels()); },
                    signal, plan, resetAt);
                expectSameSamples (actual, expected);
            }
            {
                SCOPED_TRACE ("whole samples of latency");
                FrameworkWithWholeSampleLatency oracle;
                const auto expected = stream (oracle, [] (auto& o) { o.initProcessing ((size_t) maxBlock); }, signal, plan, resetAt);
                const auto actual = stream (
                    ours, [this] (auto& o) { o.initProcessing ((size_t) maxBlock, HalfBandOversampler::Latency::wholeSamples, kernels()); },
                    signal, plan, resetAt);
                expectSameSamples (actual, expected);
            }
        }
}

CORIEL_FOR_EVERY_SIMD_PATH (HalfBandOversamplerOnPath);

} // namespace
} // namespace coriel::test

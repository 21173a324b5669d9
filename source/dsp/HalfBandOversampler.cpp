#include "dsp/HalfBandOversampler.h"

// Bit-identity with the framework's stage rests on each output being the same
// chain of separately rounded float operations. This file is compiled with
// floating-point contraction off (see CMakeLists.txt), so no product is ever
// fused into the following sum here, whatever instruction set a build enables;
// on the targets we ship (x86_64 at its SSE2 baseline) the framework's scalar
// loop cannot fuse either, as there is no FMA instruction to fuse into.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
    #define CORIEL_HALF_BAND_SSE2 1
#else
    #define CORIEL_HALF_BAND_SSE2 0
#endif

#include <algorithm>

namespace coriel
{

namespace
{
    using HalfBand = HalfBandOversampler::HalfBand;

    /** Four consecutive outputs of one filter, one per lane. Every lane does
        exactly the float operations the scalar loop would do for its output. */
#if CORIEL_HALF_BAND_SSE2
    struct Lanes
    {
        __m128 v;

        static Lanes zero() noexcept { return { _mm_setzero_ps() }; }
        static Lanes broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
        static Lanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
        void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

        /** Writes a0 b0 a1 b1 a2 b2 a3 b3: two streams merged sample by sample. */
        static void storeInterleaved (float* p, Lanes a, Lanes b) noexcept
        {
            _mm_storeu_ps (p, _mm_unpacklo_ps (a.v, b.v));
            _mm_storeu_ps (p + 4, _mm_unpackhi_ps (a.v, b.v));
        }

        friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
        friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    };
#else
    // Other architectures: plain lanes, same arithmetic, left to the compiler.
    struct Lanes
    {
        float v[4];

        static Lanes zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
        static Lanes broadcast (float x) noexcept { return { { x, x, x, x } }; }
        static Lanes load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
        void store (float* p) const noexcept { std::copy (v, v + 4, p); }

        static void storeInterleaved (float* p, Lanes a, Lanes b) noexcept
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                p[2 * lane] = a.v[lane];
                p[2 * lane + 1] = b.v[lane];
            }
        }

        friend Lanes operator+ (Lanes a, Lanes b) noexcept
        {
            for (int lane = 0; lane < 4; ++lane)
                a.v[lane] += b.v[lane];
            return a;
        }

        friend Lanes operator* (Lanes a, Lanes b) noexcept
        {
            for (int lane = 0; lane < 4; ++lane)
                a.v[lane] *= b.v[lane];
            return a;
        }
    };
#endif

    constexpr int laneCount = 4;

    // Eight sums in flight (32 outputs) keep the adder busy: each sum is a
    // chain of dependent additions, so one alone would wait on every step.
    constexpr size_t groupsInFlight = 8;

    /** The symmetric half of one output: sum over j of (older + newer) x tap j,
        from 0.0f upwards in j, as the framework's loop forms it. `newest` is the
        output's newest input; its window reaches back `span` samples. */
    float pairSum (const float* newest, const HalfBand& filter) noexcept
    {
        const float* taps = filter.pairTaps.data();
        const int numPairs = (int) filter.pairTaps.size();
        float sum = 0.0f;

        for (int j = 0; j < numPairs; ++j)
            sum += (newest[j - filter.span] + newest[-j]) * taps[j];

        return sum;
    }

    /** pairSum for groups x 4 consecutive outputs at once. */
    template <size_t groups>
    void pairSums (const float* newest, const HalfBand& filter, Lanes (&sums)[groups]) noexcept
    {
        const float* taps = filter.pairTaps.data();
        const int numPairs = (int) filter.pairTaps.size();

        for (auto& sum : sums)
            sum = Lanes::zero();

        for (int j = 0; j < numPairs; ++j)
        {
            const auto tap = Lanes::broadcast (taps[j]);

            for (size_t g = 0; g < groups; ++g)
            {
                const float* window = newest + laneCount * (int) g;
                sums[g] = sums[g] + (Lanes::load (window + j - filter.span) + Lanes::load (window - j)) * tap;
            }
        }
    }

    /** Runs a stage's filter over `count` consecutive outputs, the first one's
        newest input at `newest`: groupsInFlight x 4 outputs at a time while
        there are that many, then 4 at a time, then the last few one by one.
        Each output's pair sum goes to `finishLanes (first, sums)` (4 outputs
        from `first`) or `finishOne (i, sum)`, which add the centre tap's part. */
    template <typename FinishLanes, typename FinishOne>
    void forEachOutput (const float* newest, const HalfBand& filter, int count,
                        FinishLanes&& finishLanes, FinishOne&& finishOne) noexcept
    {
        auto runGroups = [&] (int begin, auto groupsConstant) {
            constexpr size_t groups = decltype (groupsConstant)::value;
            Lanes sums[groups];
            pairSums (newest + begin, filter, sums);

            for (size_t g = 0; g < groups; ++g)
                finishLanes (begin + laneCount * (int) g, sums[g]);
        };

        constexpr int wide = laneCount * (int) groupsInFlight;
        int i = 0;

        for (; i + wide <= count; i += wide)
            runGroups (i, std::integral_constant<size_t, groupsInFlight> {});

        for (; i + laneCount <= count; i += laneCount)
            runGroups (i, std::integral_constant<size_t, 1> {});

        for (; i < count; ++i)
            finishOne (i, pairSum (newest + i, filter));
    }

    /** A 2x interpolating stage. `input` holds the stage's new samples, already
        doubled (the zero-stuffed stream needs a gain of 2), with their past
        before them; each gives an output pair: the filtered sample and the
        centre tap's. With `doubledForNextStage` the pair is stored doubled,
        as the next interpolating stage keeps its input. */
    template <bool doubledForNextStage>
    void interpolate (const float* input, const HalfBand& filter, float* output, int count) noexcept
    {
        // The centre tap sits half-way along the window.
        const int centreDelay = (filter.span - 1) / 2;
        const auto centre = Lanes::broadcast (filter.centreTap);
        const auto two = Lanes::broadcast (2.0f);

        forEachOutput (
            input, filter, count,
            [&] (int first, Lanes filtered) {
                auto odd = Lanes::load (input + first - centreDelay) * centre;

                if constexpr (doubledForNextStage)
                {
                    filtered = two * filtered;
                    odd = two * odd;
                }

                Lanes::storeInterleaved (output + 2 * first, filtered, odd);
            },
            [&] (int i, float filtered) {
                const float odd = input[i - centreDelay] * filter.centreTap;
                output[2 * i] = doubledForNextStage ? 2.0f * filtered : filtered;
                output[2 * i + 1] = doubledForNextStage ? 2.0f * odd : odd;
            });
    }

    /** A 2x decimating stage: the stream's even samples through the filter's
        pairs, then its odd samples through the centre tap, which meets them
        (span + 1) / 2 samples late. */
    void decimate (const float* even, const float* odd, const HalfBand& filter, float* output, int count) noexcept
    {
        const int centreDelay = (filter.span + 1) / 2;
        const auto centre = Lanes::broadcast (filter.centreTap);

        forEachOutput (
            even, filter, count,
            [&] (int first, Lanes sums) { (sums + Lanes::load (odd + first - centreDelay) * centre).store (output + first); },
            [&] (int i, float sum) { output[i] = sum + odd[i - centreDelay] * filter.centreTap; });
    }

    /** Splits a stream into its even and odd samples (count pairs). */
    void split (const float* stream, float* even, float* odd, int count) noexcept
    {
        for (int t = 0; t < count; ++t)
        {
            even[t] = stream[2 * t];
            odd[t] = stream[2 * t + 1];
        }
    }

    HalfBand designHalfBand (float transitionWidth, float stopbandDecibels)
    {
        const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDecibels);
        const float* taps = design->getRawCoefficients();

        HalfBand filter;
        filter.order = (int) design->getFilterOrder();
        filter.span = filter.order / 2;
        // A half-band design has order 4k + 2: an odd span, so the centre tap
        // and every zero tap fall where the sums above expect them.
        jassert (filter.order % 4 == 2);

        for (int k = 0; k < filter.span; k += 2)
            filter.pairTaps.push_back (taps[k]);

        filter.centreTap = taps[filter.span];
        return filter;
    }
} // namespace

void HalfBandOversampler::History::prepare (int pastLength, int maxNewSamples)
{
    past = pastLength;
    // Room for two blocks, so the past moves at most every other block.
    samples.assign ((size_t) (past + 2 * maxNewSamples + 64), 0.0f);
    writeIndex = past;
}

void HalfBandOversampler::History::clear() noexcept
{
    // Only the past is ever read before it is written: silence it.
    std::fill_n (samples.begin(), past, 0.0f);
    writeIndex = past;
}

float* HalfBandOversampler::History::makeRoom (int count) noexcept
{
    if (writeIndex + count > (int) samples.size())
    {
        std::copy (samples.begin() + (writeIndex - past), samples.begin() + writeIndex, samples.begin());
        writeIndex = past;
    }

    return samples.data() + writeIndex;
}

HalfBandOversampler::HalfBandOversampler()
{
    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto& settings = stageSettings[n];
        stages[n].up = designHalfBand (settings.transitionUp, settings.stopbandUp);
        stages[n].down = designHalfBand (settings.transitionDown, settings.stopbandDown);
    }
}

void HalfBandOversampler::initProcessing (size_t maxSamplesBeforeOversampling)
{
    const int base = std::max (1, (int) maxSamplesBeforeOversampling);
    const auto& [first, second] = stages;

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        channel.firstUp.prepare (first.up.span, base);
        channel.secondUp.prepare (second.up.span, 2 * base);
        channel.secondDownEven.prepare (second.down.span, 2 * base);
        channel.secondDownOdd.prepare ((second.down.span + 1) / 2, 2 * base);
        channel.firstDownEven.prepare (first.down.span, base);
        channel.firstDownOdd.prepare ((first.down.span + 1) / 2, base);
        channel.oversampled.assign ((size_t) (factor * base), 0.0f);
        channel.halfway.assign ((size_t) (2 * base), 0.0f);
        oversampledChannels[c] = channel.oversampled.data();
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    // The block buffers are written in full before each read; only the
    // filters' pasts carry from one block to the next.
    for (auto& channel : channels)
        for (auto* history : { &channel.firstUp, &channel.secondUp, &channel.secondDownEven,
                               &channel.secondDownOdd, &channel.firstDownEven, &channel.firstDownOdd })
            history->clear();
}

float HalfBandOversampler::getLatencyInSamples() const noexcept
{
    // Each stage delays by half its two filters' orders at its own input rate.
    float latency = 0.0f;
    size_t rate = 1;

    for (const auto& stage : stages)
    {
        rate *= 2;
        latency += (float) (stage.up.order + stage.down.order) * 0.5f / (float) rate;
    }

    return latency;
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int count = (int) input.getNumSamples();
    const size_t numUsed = std::min (input.getNumChannels(), (size_t) numChannels);
    const auto& [first, second] = stages;

    for (size_t c = 0; c < numUsed; ++c)
    {
        auto& channel = channels[c];
        const float* base = input.getChannelPointer (c);

        float* firstIn = channel.firstUp.makeRoom (count);
        for (int i = 0; i < count; ++i)
            firstIn[i] = 2.0f * base[i];

        float* secondIn = channel.secondUp.makeRoom (2 * count);
        interpolate<true> (firstIn, first.up, secondIn, count);
        interpolate<false> (secondIn, second.up, channel.oversampled.data(), 2 * count);

        channel.firstUp.advance (count);
        channel.secondUp.advance (2 * count);
    }

    upLength = (size_t) count;
    return juce::dsp::AudioBlock<float> (oversampledChannels, numUsed, (size_t) factor * upLength);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int count = (int) output.getNumSamples();
    const size_t numUsed = std::min (output.getNumChannels(), (size_t) numChannels);
    const auto& [first, second] = stages;
    jassert ((size_t) count == upLength);

    for (size_t c = 0; c < numUsed; ++c)
    {
        auto& channel = channels[c];

        float* secondEven = channel.secondDownEven.makeRoom (2 * count);
        float* secondOdd = channel.secondDownOdd.makeRoom (2 * count);
        split (channel.oversampled.data(), secondEven, secondOdd, 2 * count);
        decimate (secondEven, secondOdd, second.down, channel.halfway.data(), 2 * count);
        channel.secondDownEven.advance (2 * count);
        channel.secondDownOdd.advance (2 * count);

        float* firstEven = channel.firstDownEven.makeRoom (count);
        float* firstOdd = channel.firstDownOdd.makeRoom (count);
        split (channel.halfway.data(), firstEven, firstOdd, count);
        decimate (firstEven, firstOdd, first.down, output.getChannelPointer (c), count);
        channel.firstDownEven.advance (count);
        channel.firstDownOdd.advance (count);
    }
}

} // namespace coriel

#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/HalfBandKernels.h"

#include <array>
#include <vector>

namespace coriel
{

/** The 245F circuit's 4x oversampler: two 2x half-band equiripple FIR stages,
    designed by the framework at its maximum-quality settings for a factor of
    4, with the framework's fractional latency (59.5 base-rate samples).

    It is the framework's `juce::dsp::Oversampling<float>` (two stages,
    filterHalfBandFIREquiripple, maximum quality, non-integer latency) sample
    for sample: the same coefficients, and every output formed by the same
    float operations in the same order (each tap pair summed, times its tap,
    added to the running sum from tap 0 upwards, then the centre tap). What
    differs is only the bookkeeping around that arithmetic: the framework
    shifts every filter's whole history by two for each sample; here each
    stream keeps its past in a linear buffer that is moved only when full, and
    consecutive outputs are computed side by side in SIMD lanes, as wide as
    the processor offers (simd::HalfBandKernels), each lane doing its own sum
    in the original order. The stages also hand their samples straight to the
    next stage's history instead of through buffers, and a stream that stays
    silent on the way down is not filtered: its outputs are the +0 the filter
    would give.

    Real-time: everything is sized in initProcessing(); processing is noexcept
    and allocates nothing.
*/
class HalfBandOversampler
{
public:
    /** Oversampled samples per base-rate sample: two 2x stages. */
    static constexpr int numStages = 2;
    static constexpr int factor = 1 << numStages;
    static constexpr int numChannels = 2;

    /** The framework's oversampler that this one reproduces sample for sample:
        the reference that tests and benchmarks measure it against. */
    static juce::dsp::Oversampling<float> frameworkEquivalent()
    {
        using Framework = juce::dsp::Oversampling<float>;
        return Framework (numChannels, numStages, Framework::filterHalfBandFIREquiripple, true, false);
    }

    /** The framework's maximum-quality equiripple settings of one 2x stage:
        normalised transition widths and stop-band attenuations (dB) of its
        up- and down-sampling filters. The first stage works at twice the base
        rate and gets half the transition width. */
    struct StageSettings
    {
        float transitionUp, stopbandUp, transitionDown, stopbandDown;
    };
    static constexpr std::array<StageSettings, 2> stageSettings {
        StageSettings { 0.10f * 0.5f, -90.0f, 0.12f * 0.5f, -75.0f },
        StageSettings { 0.10f, -90.0f + 10.0f, 0.12f, -75.0f + 10.0f }
    };

    /** Designs both stages' filters (allocates). */
    HalfBandOversampler();

    /** The round trip's latency as the filters give it (59.5 base-rate
        samples), or topped up to whole base-rate samples by letting the way
        down lag by a pair of oversampled samples. */
    enum class Latency
    {
        fractional,
        wholeSamples
    };

    /** Sizes every buffer for blocks of up to this many base-rate samples,
        clears the filters and takes the lanes the filters run in: the widest
        this processor has, unless a test asks for another path. Allocates:
        call from prepareToPlay. */
    void initProcessing (size_t maxSamplesBeforeOversampling, Latency latency = Latency::fractional,
                         const simd::HalfBandKernels& lanes = simd::HalfBandKernels::widest());

    /** Clears every filter's memory: the output is as after initProcessing. */
    void reset() noexcept;

    /** Group delay of the round trip, in base-rate samples. */
    float getLatencyInSamples() const noexcept;

    /** Interpolates each channel of the block (at most numChannels, at most the
        prepared length) to 4x and returns the oversampled block, which the
        caller may overwrite before processSamplesDown. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Filters and decimates the oversampled block back into this block, which
        has the length of the preceding processSamplesUp call. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** One half-band filter, h(n) of odd length: every other tap is zero but
        the centre one, and the taps are symmetric about the centre. */
    struct HalfBand
    {
        std::vector<float> pairTaps; // taps 0, 2, 4, ... up to the centre: each weighs a symmetric pair
        float centreTap = 0.0f;
        int order = 0; // length - 1
        int span = 0;  // order / 2: the distance from the oldest to the newest sample a pair reaches

        simd::HalfBandTaps taps() const noexcept;
    };

    /** A stream's recent past followed by room for its next samples, in one
        contiguous buffer so every filter window is a plain array. The past is
        moved to the front only when the room runs out. */
    class History
    {
    public:
        void prepare (int pastLength, int maxNewSamples);
        void clear() noexcept;
        /** Where the next `count` samples go; the stream's past lies just before. */
        float* makeRoom (int count) noexcept;
        /** The samples written after makeRoom are now part of the past. */
        void advance (int count) noexcept { writeIndex += count; }

    private:
        std::vector<float> samples;
        int past = 0, writeIndex = 0;
    };

private:
    struct Stage
    {
        HalfBand up, down;
    };

    struct ChannelState
    {
        History firstUp, secondUp;             // 2 x input at the base rate; 2 x the first stage's output at 2x
        History secondDownEven, secondDownOdd; // the 4x stream, split into its even and odd samples
        History firstDownEven, firstDownOdd;   // the second stage's 2x output, split likewise
        std::vector<float> oversampled;        // the 4x block handed to the caller
        std::vector<float> halfway;            // the second stage's 2x output on the way down
        // How many of the latest samples on the way down, at 4x and at 2x,
        // were zeros (up to silentRunLimit).
        int silentRunAt4x = 0, silentRunAt2x = 0;
    };
    static constexpr int silentRunLimit = 1 << 30;

    float filterLatency() const noexcept;

    std::array<Stage, 2> stages;
    std::array<ChannelState, numChannels> channels;
    float* oversampledChannels[numChannels] {};
    size_t upLength = 0;
    int wayDownLag = 0;                             // in pairs of oversampled samples
    const simd::HalfBandKernels* kernels = nullptr; // set by initProcessing
};

} // namespace coriel

#pragma once

#include "dsp/SimdChoice.h"

namespace coriel::simd
{

/** One half-band filter as the kernels read it: the taps that weigh the
    symmetric pairs (tap 0, 2, 4, ... up to the centre), the centre tap, and
    the distance from a window's oldest to its newest sample. */
struct HalfBandTaps
{
    const float* pairTaps = nullptr;
    int numPairs = 0;
    int span = 0;
    float centreTap = 0.0f;
};

/** The half-band oversampler's filter stages (HalfBandKernels.cpp), built for
    one instruction set. Every path forms each output by the same separately
    rounded operations in the same order as the framework's scalar filters,
    only many outputs side by side, so every path gives the same bits. */
struct HalfBandKernels : KernelTable<HalfBandKernels>
{
    /** A 2x interpolating stage: `count` input samples (their past before
        them) to 2 x count outputs, each the filtered sample then the centre
        tap's; `doubled` stores both times two, as the next stage takes them. */
    void (*interpolate) (const float* input, const HalfBandTaps&, float* output, int count, bool doubled) noexcept;

    /** A 2x decimating stage: the stream's even samples through the pairs,
        its odd samples through the centre tap, to `count` outputs. */
    void (*decimate) (const float* even, const float* odd, const HalfBandTaps&, float* output, int count) noexcept;

    /** Splits `count` sample pairs of a stream into its even and odd samples;
        true when every sample was a zero of either sign. */
    bool (*split) (const float* stream, float* even, float* odd, int count) noexcept;
};

} // namespace coriel::simd

#pragma once

#include <cstdint>
#include <vector>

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

/** The per-sample loops of the 245F circuit that carry no recursion, built for
    one instruction set. Every path forms each sample by the same separately
    rounded operations in the same order as the scalar formulas, only many
    samples side by side, so every path gives the same bits. */
struct Kernels
{
    const char* name;
    int64_t target; // the library's bit for this instruction set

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

    /** The 245F base-rate stage on `count` samples while its controls are
        settled: the mid of each input pair, then times the gain, then times
        the separation, each rounded to float. */
    void (*baseRateStage) (const float* left, const float* right, double gain, double separation, int count, float* mid,
                           float* gainedMid, float* scaledMid) noexcept;

    /** The 245F input and gain stages on `count` base-rate samples (4 x count
        oversampled ones): from the oversampled mid and scaled mid and the
        per-base-sample gain, separation, headroom and stereo factors, the
        saturation residue, the mid as the stages deliver it and the phase
        network's input. Without `saturating` the residue is zero. */
    void (*inputStages) (const float* scaledMidUp, const float* midUp, const float* gains, const float* separations,
                         const double* headroom, const double* stereo, int count,
                         double* residue, double* deliveredMid, double* networkIn, bool saturating) noexcept;

    /** The 245F side mix and output stages on 4 x count oversampled samples:
        from the phase network's two section outputs (the high section's
        high-pass and the low section's all-pass), the delivered mid and the
        input stages' residue, the side and residue streams that go down to
        the final mix. */
    void (*outputStages) (const double* highPass, const double* lowOut, const double* deliveredMid, const double* residue,
                          const double* headroom, int count, float* sideOut, float* residueOut, bool saturating) noexcept;
};

/** A path the build contains, and whether this processor can run it. */
struct Path
{
    const Kernels* kernels;
    bool supported;
};

/** Every path compiled into this build, the widest first. */
std::vector<Path> compiledPaths();

/** The widest path this processor runs, found on first use (thread-safe) and
    kept for the life of the process. */
const Kernels& widest() noexcept;

} // namespace coriel::simd

#pragma once

#include "dsp/SimdChoice.h"

namespace coriel::simd
{

/** The per-sample loops of the 245F circuit that carry no recursion
    (Circuit245FStages.cpp), built for one instruction set. Every path forms
    each sample by the same separately rounded operations in the same order as
    the scalar formulas, only many samples side by side, so every path gives
    the same bits. */
struct Circuit245FStages : KernelTable<Circuit245FStages>
{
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

} // namespace coriel::simd

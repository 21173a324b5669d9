// The 245F circuit's stages outside its phase network's recursion (the
// base-rate mid, the saturating input, gain and output stages, and the side
// mix), compiled once per instruction set by the portable SIMD library
// (Highway): this file is included again for each target, so the arithmetic
// below has one source. Its last part gathers each target's table of them,
// for the circuit (Circuit245F.cpp) to take the one that runs (SimdChoice.h).
//
// Every lane rounds as the scalar formulas do (see SimdTargets.h).

#include "dsp/SimdTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/Circuit245FStages.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/Circuit245FComponents.h"
#include "dsp/Circuit245FStages.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/KernelTableChoice.h"
#include "dsp/SoftClip.h"

HWY_BEFORE_NAMESPACE();
namespace coriel::simd::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The oversampled samples of one base-rate sample share its control factors;
// they run as one vector of up to that many doubles (two vectors of two where
// the lanes are narrower).

constexpr int oversampling = HalfBandOversampler::factor;
using DoubleTag = hn::CappedTag<double, oversampling>;
using DoubleVec = hn::Vec<DoubleTag>;

/** softClip on every lane, without branches: the identity below the knee,
    the parabola through the knee, the ceiling above it, each chosen by lane. */
DoubleVec softClipLanes (DoubleVec x, double ceiling) noexcept
{
    const DoubleTag d;
    const auto magnitude = hn::Abs (x);
    const auto belowKnee = magnitude <= hn::Set (d, kneeStart (ceiling));

    // Most of the time every lane is below the knee: the parabola's division
    // is then left out, as the selection below would drop it anyway.
    if (hn::AllTrue (d, belowKnee))
        return x;

    const auto end = hn::Set (d, kneeEnd (ceiling));
    const auto toEnd = hn::Sub (end, magnitude);
    const auto parabola = hn::Add (hn::Set (d, ceiling), hn::Div (hn::Mul (toEnd, toEnd), hn::Set (d, kneeCurvature (ceiling))));
    const auto shaped = hn::IfThenElse (magnitude >= end, hn::Set (d, ceiling), parabola);
    return hn::IfThenElse (belowKnee, x, hn::CopySign (shaped, x));
}

template <class D>
hn::Vec<D> loadWidened (D d, const float* p) noexcept
{
    return hn::PromoteTo (d, hn::LoadU (hn::Rebind<float, D>(), p));
}

template <class D>
void storeNarrowed (D d, hn::Vec<D> x, float* p) noexcept
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    // The library's emulated lanes clamp a value beyond the float range to the
    // largest float; the processor's conversion, like every other path's,
    // rounds it to infinity.
    double lanes[hn::MaxLanes (d)];
    hn::StoreU (x, d, lanes);

    for (size_t k = 0; k < hn::Lanes (d); ++k)
        p[k] = (float) lanes[k];
#else
    hn::StoreU (hn::DemoteTo (hn::Rebind<float, D>(), x), hn::Rebind<float, D>(), p);
#endif
}

DoubleVec loadWidened (const float* p) noexcept { return loadWidened (DoubleTag(), p); }
void storeNarrowed (DoubleVec x, float* p) noexcept { storeNarrowed (DoubleTag(), x, p); }

void baseRateStage (const float* left, const float* right, double gain, double separation, int count, float* mid,
                    float* gainedMid, float* scaledMid) noexcept
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    const auto g = hn::Set (d, gain);
    const auto s = hn::Set (d, separation);
    int j = 0;

    for (; j + lanes <= count; j += lanes)
    {
        storeNarrowed (d, hn::Mul (hn::Add (loadWidened (d, left + j), loadWidened (d, right + j)), hn::Set (d, 0.5)), mid + j);
        storeNarrowed (d, hn::Mul (loadWidened (d, mid + j), g), gainedMid + j);
        storeNarrowed (d, hn::Mul (loadWidened (d, gainedMid + j), s), scaledMid + j);
    }

    for (; j < count; ++j)
    {
        mid[j] = (float) (((double) left[j] + (double) right[j]) * 0.5);
        gainedMid[j] = (float) ((double) mid[j] * gain);
        scaledMid[j] = (float) ((double) gainedMid[j] * separation);
    }
}

void inputStages (const float* scaledMidUp, const float* midUp, const float* gains, const float* separations,
                  const double* headroom, const double* stereo, int count,
                  double* residue, double* deliveredMid, double* networkIn, bool saturating) noexcept
{
    const DoubleTag d;
    const int lanes = (int) hn::Lanes (d);

    for (int i = 0; i < count; ++i)
    {
        const auto g = hn::Set (d, (double) gains[i]);
        const auto s = hn::Set (d, (double) separations[i]);
        const auto h = hn::Set (d, headroom[i]);
        const auto w = hn::Set (d, stereo[i]);

        for (int p = oversampling * i; p < oversampling * (i + 1); p += lanes)
        {
            const auto mid = loadWidened (midUp + p);
            const auto gainedMid = hn::Mul (mid, g);

            // Input and gain stages: the mid as the analog stages deliver it.
            auto stageResidue = hn::Zero (d);
            if (saturating)
                stageResidue = hn::Mul (hn::Sub (softClipLanes (hn::Mul (softClipLanes (mid, inputStageCeiling), g), gainStageCeiling), gainedMid), h);

            hn::StoreU (stageResidue, d, residue + p);
            hn::StoreU (hn::Add (gainedMid, stageResidue), d, deliveredMid + p);
            hn::StoreU (hn::Mul (hn::Add (hn::Mul (stageResidue, s), loadWidened (scaledMidUp + p)), w), d, networkIn + p);
        }
    }
}

void outputStages (const double* highPass, const double* lowOut, const double* deliveredMid, const double* residue,
                   const double* headroom, int count, float* sideOut, float* residueOut, bool saturating) noexcept
{
    using namespace circuit245F;
    const DoubleTag d;
    const int lanes = (int) hn::Lanes (d);
    const auto knee = hn::Set (d, outputStageKnee);
    const auto half = hn::Set (d, 0.5);
    const auto highWeight = hn::Set (d, sideHighWeight);
    const auto lowWeight = hn::Set (d, sideLowWeight);
    const auto divisor = hn::Set (d, sideDivisor);

    for (int i = 0; i < count; ++i)
    {
        const auto h = hn::Set (d, headroom[i]);

        for (int p = oversampling * i; p < oversampling * (i + 1); p += lanes)
        {
            // The side mix, out of the network's recursion: its division
            // would otherwise hold up every oversampled sample.
            const auto sideIn = hn::Div (hn::Add (hn::Mul (hn::LoadU (d, highPass + p), highWeight), hn::Mul (hn::LoadU (d, lowOut + p), lowWeight)),
                                         divisor);
            const auto stageResidue = hn::LoadU (d, residue + p);

            if (! saturating)
            {
                storeNarrowed (sideIn, sideOut + p);
                storeNarrowed (hn::Zero (d), residueOut + p);
                continue;
            }

            // Right = delivered mid - side through its output stage; left =
            // delivered mid + side, less the right stage's residue, through its
            // own. Lanes where both stay below the knee pass unchanged.
            const auto mid = hn::LoadU (d, deliveredMid + p);
            const auto rightIntoStage = hn::Sub (mid, sideIn);
            const auto leftBeforeStage = hn::Add (mid, sideIn);
            const auto linear = hn::And (hn::Abs (rightIntoStage) <= knee, hn::Abs (leftBeforeStage) <= knee);

            if (hn::AllTrue (d, linear))
            {
                storeNarrowed (sideIn, sideOut + p);
                storeNarrowed (stageResidue, residueOut + p);
                continue;
            }

            const auto rightResidue = hn::Mul (hn::Sub (softClipLanes (rightIntoStage, outputStageCeiling), rightIntoStage), h);
            const auto leftIntoStage = hn::Sub (leftBeforeStage, rightResidue);
            const auto halfLeftResidue = hn::Mul (hn::Mul (hn::Sub (softClipLanes (leftIntoStage, outputStageCeiling), leftIntoStage), h), half);

            storeNarrowed (hn::IfThenElse (linear, sideIn, hn::Add (hn::Sub (sideIn, rightResidue), halfLeftResidue)), sideOut + p);
            storeNarrowed (hn::IfThenElse (linear, stageResidue, hn::Add (halfLeftResidue, stageResidue)), residueOut + p);
        }
    }
}
// Internal to this file, which alone names it (in its kind's list of tables
// below, KernelTableChoice.h).
const Circuit245FStages circuit245FStages { { { hwy::TargetName (HWY_TARGET), HWY_TARGET } }, baseRateStage, inputStages, outputStages };

} // namespace coriel::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace coriel::simd
{

template <>
const Circuit245FStages* const KernelTable<Circuit245FStages>::listed[numListedTables] = CORIEL_SIMD_TABLES (circuit245FStages);

template struct KernelTable<Circuit245FStages>;

} // namespace coriel::simd
#endif

// The 245F circuit's lane-parallel loops, compiled once per instruction set
// by the portable SIMD library (Highway): this file is included again for
// each target, so the arithmetic below has one source. Which target runs is
// chosen once per process from what the processor supports (see widest()).
//
// Bit-identity with the scalar formulas rests on each lane doing the same
// separately rounded operations in the same order. This file is compiled with
// floating-point contraction off (see CMakeLists.txt), so no product is ever
// fused into the following sum, whichever target enables FMA instructions.

// Left out: SSSE3 (every processor with it but without SSE4 is covered by the
// baseline path), and the scalable Arm vectors (SVE), whose vectors have no
// fixed size and cannot be held in the arrays of sums below.
#ifndef HWY_DISABLED_TARGETS
    #define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SimdKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/Circuit245FComponents.h"
#include "dsp/SimdKernels.h"
#include "dsp/SoftClip.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace coriel::simd::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

//==============================================================================
// Half-band stages. Consecutive outputs of one filter sit side by side in the
// lanes; each lane sums its own output's pairs from tap 0 upwards, as the
// framework's scalar loop does.

using FloatTag = hn::ScalableTag<float>;
using FloatVec = hn::Vec<FloatTag>;

/** The symmetric half of one output: sum over j of (older + newer) x tap j,
    from 0 upwards in j. `newest` is the output's newest input; its window
    reaches back `span` samples. */
float pairSum (const float* newest, const HalfBandTaps& filter) noexcept
{
    float sum = 0.0f;

    for (int j = 0; j < filter.numPairs; ++j)
        sum += (newest[j - filter.span] + newest[-j]) * filter.pairTaps[j];

    return sum;
}

/** pairSum for `groups` x lanes consecutive outputs at once. Several sums in
    flight keep the adder busy: each is a chain of dependent additions. */
template <size_t groups>
void pairSums (const float* newest, const HalfBandTaps& filter, FloatVec (&sums)[groups]) noexcept
{
    const FloatTag d;
    const int lanes = (int) hn::Lanes (d);

    for (auto& sum : sums)
        sum = hn::Zero (d);

    for (int j = 0; j < filter.numPairs; ++j)
    {
        const auto tap = hn::Set (d, filter.pairTaps[j]);

        for (size_t g = 0; g < groups; ++g)
        {
            const float* window = newest + lanes * (int) g;
            const auto pair = hn::Add (hn::LoadU (d, window + j - filter.span), hn::LoadU (d, window - j));
            sums[g] = hn::Add (sums[g], hn::Mul (pair, tap));
        }
    }
}

/** Runs a filter over `count` consecutive outputs, the first one's newest
    input at `newest`: as many sums in flight as there are outputs for, up to
    eight vectors, then the last few outputs one by one. Each output's pair sum
    goes to `finishLanes (first, sums)` (a vector of outputs from `first`) or
    `finishOne (i, sum)`, which add the centre tap's part. */
template <typename FinishLanes, typename FinishOne>
void forEachOutput (const float* newest, const HalfBandTaps& filter, int count, FinishLanes&& finishLanes,
                    FinishOne&& finishOne) noexcept
{
    const int lanes = (int) hn::Lanes (FloatTag());
    int i = 0;

    auto runGroups = [&] (auto groupsConstant) {
        constexpr size_t groups = decltype (groupsConstant)::value;
        const int wide = lanes * (int) groups;

        for (; i + wide <= count; i += wide)
        {
            FloatVec sums[groups];
            pairSums (newest + i, filter, sums);

            for (size_t g = 0; g < groups; ++g)
                finishLanes (i + lanes * (int) g, sums[g]);
        }
    };

    runGroups (std::integral_constant<size_t, 8> {});
    runGroups (std::integral_constant<size_t, 4> {});
    runGroups (std::integral_constant<size_t, 2> {});
    runGroups (std::integral_constant<size_t, 1> {});

    for (; i < count; ++i)
        finishOne (i, pairSum (newest + i, filter));
}

void interpolate (const float* input, const HalfBandTaps& filter, float* output, int count, bool doubled) noexcept
{
    const FloatTag d;
    // The centre tap sits half-way along the window.
    const int centreDelay = (filter.span - 1) / 2;
    const auto centre = hn::Set (d, filter.centreTap);
    const auto two = hn::Set (d, 2.0f);

    forEachOutput (
        input, filter, count,
        [&] (int first, FloatVec filtered) {
            auto odd = hn::Mul (hn::LoadU (d, input + first - centreDelay), centre);

            if (doubled)
            {
                filtered = hn::Mul (two, filtered);
                odd = hn::Mul (two, odd);
            }

            hn::StoreInterleaved2 (filtered, odd, d, output + 2 * first);
        },
        [&] (int i, float filtered) {
            const float odd = input[i - centreDelay] * filter.centreTap;
            output[2 * i] = doubled ? 2.0f * filtered : filtered;
            output[2 * i + 1] = doubled ? 2.0f * odd : odd;
        });
}

void decimate (const float* even, const float* odd, const HalfBandTaps& filter, float* output, int count) noexcept
{
    const FloatTag d;
    // The odd samples meet the centre tap (span + 1) / 2 samples late.
    const int centreDelay = (filter.span + 1) / 2;
    const auto centre = hn::Set (d, filter.centreTap);

    forEachOutput (
        even, filter, count,
        [&] (int first, FloatVec sums) {
            hn::StoreU (hn::Add (sums, hn::Mul (hn::LoadU (d, odd + first - centreDelay), centre)), d, output + first);
        },
        [&] (int i, float sum) { output[i] = sum + odd[i - centreDelay] * filter.centreTap; });
}

bool split (const float* stream, float* even, float* odd, int count) noexcept
{
    const FloatTag d;
    const int lanes = (int) hn::Lanes (d);
    const auto zero = hn::Zero (d);
    auto silent = hn::Eq (zero, zero);
    int t = 0;

    for (; t + lanes <= count; t += lanes)
    {
        FloatVec evens, odds;
        hn::LoadInterleaved2 (d, stream + 2 * t, evens, odds);
        hn::StoreU (evens, d, even + t);
        hn::StoreU (odds, d, odd + t);
        silent = hn::And (silent, hn::And (hn::Eq (evens, zero), hn::Eq (odds, zero)));
    }

    bool allZero = hn::AllTrue (d, silent);

    for (; t < count; ++t)
    {
        even[t] = stream[2 * t];
        odd[t] = stream[2 * t + 1];
        allZero = allZero && std::fpclassify (even[t]) == FP_ZERO && std::fpclassify (odd[t]) == FP_ZERO;
    }

    return allZero;
}

//==============================================================================
// The saturating stages. The four oversampled samples of one base-rate sample
// share its control factors; they run as one vector of up to four doubles
// (two vectors of two where the lanes are narrower).

using DoubleTag = hn::CappedTag<double, 4>;
using DoubleVec = hn::Vec<DoubleTag>;

constexpr int oversampling = 4;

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

//==============================================================================
extern const Kernels kernels;
const Kernels kernels { hwy::TargetName (HWY_TARGET), HWY_TARGET, interpolate, decimate, split, baseRateStage, inputStages, outputStages };

} // namespace coriel::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

    #include <algorithm>
    #include <iterator>

namespace coriel::simd
{

namespace
{
    // The library can also choose a target itself, but only through its
    // shared library, which a plug-in bundle would then have to carry and
    // which times its clock (rdtscp) while the host loads the bundle; the
    // processor's features are asked here instead, through the compiler's own
    // check, which also makes sure the system saves the wider registers.
    bool runsHere (int64_t target) noexcept
    {
    #if HWY_ARCH_X86 && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        const bool sse4 = __builtin_cpu_supports ("ssse3") && __builtin_cpu_supports ("sse4.1")
                          && __builtin_cpu_supports ("sse4.2") && __builtin_cpu_supports ("pclmul")
                          && __builtin_cpu_supports ("aes");
        // F16C, which the library's AVX2 target also assumes, is not asked:
        // clang's check has no name for it, and every processor with AVX2 has it.
        const bool avx2 = sse4 && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("avx2")
                          && __builtin_cpu_supports ("bmi") && __builtin_cpu_supports ("bmi2")
                          && __builtin_cpu_supports ("fma");
        const bool avx3 = avx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                          && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");

        switch (target)
        {
            case HWY_AVX3:
                return avx3;
            case HWY_AVX2:
                return avx2;
            case HWY_SSE4:
                return sse4;
            default:
                break;
        }
    #endif
        // Every other target this build contains is the architecture's baseline.
        return (target & (HWY_TARGETS & ~(HWY_AVX3 | HWY_AVX2 | HWY_SSE4))) != 0;
    }

    // Every target this build compiled, the widest first (a lower bit is a
    // wider instruction set).
    const Kernels* const compiledKernels[] = {
    #if HWY_TARGETS & HWY_AVX3
        &N_AVX3::kernels,
    #endif
    #if HWY_TARGETS & HWY_AVX2
        &N_AVX2::kernels,
    #endif
    #if HWY_TARGETS & HWY_SSE4
        &N_SSE4::kernels,
    #endif
    #if HWY_TARGETS & HWY_NEON
        &N_NEON::kernels,
    #endif
    #if HWY_TARGETS & HWY_EMU128
        &N_EMU128::kernels,
    #endif
    #if HWY_TARGETS & HWY_SCALAR
        &N_SCALAR::kernels,
    #endif
    };
} // namespace

std::vector<Path> compiledPaths()
{
    std::vector<Path> paths;

    for (const auto* compiled : compiledKernels)
        paths.push_back ({ compiled, runsHere (compiled->target) });

    return paths;
}

const Kernels& widest() noexcept
{
    // Chosen once; a static's initialisation is thread-safe, so instances
    // prepared at the same time on different threads all find the same table.
    static const Kernels& chosen = *[] {
        const auto* found = std::find_if (std::begin (compiledKernels), std::end (compiledKernels),
                                          [] (const Kernels* k) { return runsHere (k->target); });
        return found != std::end (compiledKernels) ? *found : &HWY_STATIC_DISPATCH (kernels);
    }();

    return chosen;
}

} // namespace coriel::simd

#endif

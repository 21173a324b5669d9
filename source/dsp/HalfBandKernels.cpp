// The 2x half-band filter stages of the 245F circuit's oversampler, compiled
// once per instruction set by the portable SIMD library (Highway): this file
// is included again for each target, so the arithmetic below has one source.
// Its last part gathers each target's table of them, for the oversampler to
// take the one that runs (SimdChoice.h).
//
// Every lane rounds as the scalar formulas do (see SimdTargets.h).

#include "dsp/SimdTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/HalfBandKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/HalfBandKernels.h"
#include "dsp/KernelTableChoice.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace coriel::simd::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Consecutive outputs of one filter sit side by side in the lanes; each lane
// sums its own output's pairs from tap 0 upwards, as the framework's scalar
// loop does.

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

// Internal to this file, which alone names it (in its kind's list of tables
// below, KernelTableChoice.h).
const HalfBandKernels halfBandKernels { { { hwy::TargetName (HWY_TARGET), HWY_TARGET } }, interpolate, decimate, split };

} // namespace coriel::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace coriel::simd
{

template <>
const HalfBandKernels* const KernelTable<HalfBandKernels>::listed[numListedTables] = CORIEL_SIMD_TABLES (halfBandKernels);

template struct KernelTable<HalfBandKernels>;

} // namespace coriel::simd
#endif

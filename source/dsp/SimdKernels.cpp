// Each instruction set's table of the lane-parallel kernels (the half-band
// stages of HalfBandKernels.cpp, the 245F stages of Circuit245FStages.cpp),
// compiled once per target by the portable SIMD library (Highway) as those
// files are, and the choice of the widest table this processor runs: made
// once per process (see widest()).

#include "dsp/SimdTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SimdKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/SimdKernels.h"

HWY_BEFORE_NAMESPACE();
namespace coriel::simd::HWY_NAMESPACE
{

// HalfBandKernels.cpp
void interpolate (const float* input, const HalfBandTaps& filter, float* output, int count, bool doubled) noexcept;
void decimate (const float* even, const float* odd, const HalfBandTaps& filter, float* output, int count) noexcept;
bool split (const float* stream, float* even, float* odd, int count) noexcept;

// Circuit245FStages.cpp
void baseRateStage (const float* left, const float* right, double gain, double separation, int count, float* mid,
                    float* gainedMid, float* scaledMid) noexcept;
void inputStages (const float* scaledMidUp, const float* midUp, const float* gains, const float* separations,
                  const double* headroom, const double* stereo, int count,
                  double* residue, double* deliveredMid, double* networkIn, bool saturating) noexcept;
void outputStages (const double* highPass, const double* lowOut, const double* deliveredMid, const double* residue,
                   const double* headroom, int count, float* sideOut, float* residueOut, bool saturating) noexcept;

// Internal to this file, which alone names it (through widest() and
// compiledPaths()): the VST3 and LV2 modules each keep their own copy, and a
// host that unloads and reloads them must never see one table for the other.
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
        if (target == HWY_STATIC_TARGET)
            return true;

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
        return false;
    }

    // Nothing compiled goes unchosen or untested: every target is either
    // checked above or the baseline (see SimdTargets.h).
    static_assert ((HWY_TARGETS & ~(CORIEL_SIMD_CHECKED_TARGETS | HWY_STATIC_TARGET)) == 0,
                   "an instruction set is compiled that runsHere() has no check for");

    // A checked target compiled above the baseline (a target the compiler's
    // own flags already give is the baseline itself).
    #define CORIEL_ABOVE_BASELINE(target) ((HWY_TARGETS & (target)) != 0 && (target) != HWY_STATIC_TARGET)

    // Every target this build compiled, the widest first (a lower bit is a
    // wider instruction set), the baseline last.
    const Kernels* const compiledKernels[] = {
    #if CORIEL_ABOVE_BASELINE(HWY_AVX3)
        &N_AVX3::kernels,
    #endif
    #if CORIEL_ABOVE_BASELINE(HWY_AVX2)
        &N_AVX2::kernels,
    #endif
    #if CORIEL_ABOVE_BASELINE(HWY_SSE4)
        &N_SSE4::kernels,
    #endif
        &HWY_STATIC_DISPATCH (kernels),
    };

    #undef CORIEL_ABOVE_BASELINE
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
    // The baseline runs everywhere, so the search always ends on a table.
    static const Kernels& chosen = *[] {
        return *std::find_if (std::begin (compiledKernels), std::end (compiledKernels),
                              [] (const Kernels* k) { return runsHere (k->target); });
    }();

    return chosen;
}

} // namespace coriel::simd

#endif

// The choice among the instruction sets that the lane-parallel kernels are
// compiled for (SimdTargets.h), shared by every table of them: the half-band
// kernels (HalfBandKernels.cpp) and the 245F stages (Circuit245FStages.cpp).
// Each kind of table is chosen once per process (KernelTableChoice.h).

#include "dsp/SimdTargets.h"

#include <hwy/highway.h>

#include "dsp/SimdChoice.h"

namespace coriel::simd
{

// The library can also choose a target itself, but only through its shared
// library, which a plug-in bundle would then have to carry and which times
// its clock (rdtscp) while the host loads the bundle; the processor's
// features are asked here instead, through the compiler's own check, which
// also makes sure the system saves the wider registers.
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

// Nothing compiled goes unchosen or untested: every target is either checked
// above or the baseline (see SimdTargets.h).
static_assert ((HWY_TARGETS & ~(CORIEL_SIMD_CHECKED_TARGETS | HWY_STATIC_TARGET)) == 0,
               "an instruction set is compiled that runsHere() has no check for");

} // namespace coriel::simd

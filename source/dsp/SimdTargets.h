#pragma once

// The instruction sets the lane-parallel kernels are compiled for, one
// definition for every file that the portable SIMD library (Highway)
// compiles once per target (HalfBandKernels.cpp, Circuit245FStages.cpp) and
// for the choice among them (SimdChoice.cpp): included first, before the
// library's own headers.
//
// Every target computes every sample alike: bit-identity with the scalar
// formulas rests on each lane doing the same separately rounded operations in
// the same order, and every file is compiled with floating-point contraction
// off (see CMakeLists.txt), so no product is ever fused into the following
// sum, whichever target enables FMA instructions.
//
// Which instruction sets: the library's static target, the baseline every
// processor the compiler builds for runs (on x86_64 one lane, SCALAR or
// EMU128, with Debian 12's library and SSE2 with newer ones; on arm64 NEON,
// which newer ones call NEON_WITHOUT_AES), and above it on x86_64 the sets
// SimdChoice.cpp checks the processor for: SSE4, AVX2 and AVX-512 (the
// library's AVX3). Every other target is disabled, including any a newer
// library adds: a target compiled without a check to choose it would never
// run, and one chosen without its own check could run where its instructions
// are missing. (SSSE3 adds nothing the kernels use over the baseline; the
// scalable Arm vectors, SVE, have no fixed size and cannot be held in the
// arrays of sums the kernels keep.)
#define CORIEL_SIMD_CHECKED_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4)

#ifndef HWY_DISABLED_TARGETS
    #define HWY_DISABLED_TARGETS (~(CORIEL_SIMD_CHECKED_TARGETS | HWY_BASELINE_TARGETS))
#endif

// Every target's copy of one table of kernels (a constant of that name in
// each target's namespace), for the choice among them (SimdChoice.h): the
// checked targets the widest first, each a null pointer where it is not
// compiled, then the baseline, which a checked target that the compiler's own
// flags already give is itself. Used after the library's headers, in the part
// of a kernel file that is compiled once (HWY_ONCE).
#define CORIEL_SIMD_TABLES(table)                                                                               \
    {                                                                                                           \
        HWY_CHOOSE_AVX3 (table), HWY_CHOOSE_AVX2 (table), HWY_CHOOSE_SSE4 (table), &HWY_STATIC_DISPATCH (table) \
    }

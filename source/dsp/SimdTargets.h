#pragma once

// The instruction sets the lane-parallel kernels are compiled for, one
// definition for every file that the portable SIMD library (Highway)
// compiles once per target (HalfBandKernels.cpp, Circuit245FStages.cpp,
// SimdKernels.cpp): included first, before the library's own headers.
//
// Every target computes every sample alike: bit-identity with the scalar
// formulas rests on each lane doing the same separately rounded operations in
// the same order, and every file is compiled with floating-point contraction
// off (see CMakeLists.txt), so no product is ever fused into the following
// sum, whichever target enables FMA instructions.
//
// Left out: SSSE3 (every processor with it but without SSE4 is covered by the
// baseline path), and the scalable Arm vectors (SVE), whose vectors have no
// fixed size and cannot be held in the arrays of sums the kernels keep.
#ifndef HWY_DISABLED_TARGETS
    #define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif

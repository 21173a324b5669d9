#pragma once

// Tests that run once for every SIMD path the build contains, forced, so a
// machine with the widest instructions still proves the narrower paths. A
// path the processor cannot run is reported as skipped, never as passed.

#include "dsp/SimdKernels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace coriel::simd
{

/** A path is named by its instruction set in test names and messages. */
inline void PrintTo (const Path& path, std::ostream* out)
{
    *out << path.kernels->name << (path.supported ? "" : " (not on this processor)");
}

} // namespace coriel::simd

namespace coriel::test
{

class EverySimdPath : public testing::TestWithParam<simd::Path>
{
protected:
    void SetUp() override
    {
        if (! GetParam().supported)
            GTEST_SKIP() << GetParam().kernels->name << ": this processor lacks its instructions";
    }

    const simd::Kernels& kernels() const { return *GetParam().kernels; }
};

inline std::string simdPathName (const testing::TestParamInfo<simd::Path>& info)
{
    return info.param.kernels->name;
}

} // namespace coriel::test

/** Instantiates a suite derived from EverySimdPath for each compiled path. */
#define CORIEL_FOR_EVERY_SIMD_PATH(Suite) \
    INSTANTIATE_TEST_SUITE_P (Compiled, Suite, testing::ValuesIn (coriel::simd::compiledPaths()), coriel::test::simdPathName)

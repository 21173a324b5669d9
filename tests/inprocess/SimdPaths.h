#pragma once

// Tests that run once for every SIMD path the build contains, forced, so a
// machine with the widest instructions still proves the narrower paths. A
// path the processor cannot run is reported as skipped, never as passed.

#include "dsp/SimdChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace coriel::simd
{

/** A path is named by its instruction set in test names and messages. */
template <typename Table>
void PrintTo (const Path<Table>& path, std::ostream* out)
{
    *out << path.table->name << (path.supported ? "" : " (not on this processor)");
}

} // namespace coriel::simd

namespace coriel::test
{

/** A suite over every compiled path of one kind of kernel table (such as
    simd::HalfBandKernels), each test reaching its path's table as kernels(). */
template <typename KernelTable>
class EverySimdPath : public testing::TestWithParam<simd::Path<KernelTable>>
{
public:
    using Table = KernelTable;

protected:
    void SetUp() override
    {
        if (! this->GetParam().supported)
            GTEST_SKIP() << this->GetParam().table->name << ": this processor lacks its instructions";
    }

    const Table& kernels() const { return *this->GetParam().table; }
};

template <typename Table>
std::string simdPathName (const testing::TestParamInfo<simd::Path<Table>>& info)
{
    return info.param.table->name;
}

} // namespace coriel::test

/** Instantiates a suite derived from EverySimdPath for each compiled path of its table. */
#define CORIEL_FOR_EVERY_SIMD_PATH(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P (Compiled, Suite, testing::ValuesIn (Suite::Table::compiledPaths()), \
                              coriel::test::simdPathName<Suite::Table>)

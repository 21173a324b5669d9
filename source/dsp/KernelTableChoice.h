#pragma once

// The choice among one kind's tables of kernels (KernelTable, SimdChoice.h),
// for the one file that compiles the kind: it defines the kind's list of
// tables and instantiates KernelTable for it. Nowhere else is the choice
// compiled, so the VST3 and LV2 modules, each linking that file, keep their
// own copy, and a host that unloads and reloads them never sees one module's
// table for the other's.

#include "dsp/SimdChoice.h"

namespace coriel::simd
{

template <typename Table>
std::vector<Path<Table>> KernelTable<Table>::compiledPaths()
{
    return pathsOf (listed);
}

template <typename Table>
const Table& KernelTable<Table>::widest() noexcept
{
    // Chosen once; a static's initialisation is thread-safe, so instances
    // prepared at the same time on different threads all find the same table.
    static const Table& chosen = widestOf (listed);
    return chosen;
}

} // namespace coriel::simd

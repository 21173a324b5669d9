#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace coriel::simd
{

/** The instruction set a table of lane-parallel kernels was compiled for:
    the first member of every such table. */
struct InstructionSet
{
    const char* name;
    int64_t target; // the library's bit for this instruction set
};

/** True when this processor runs the instruction set of the library's bit
    `target` (SimdChoice.cpp: the baseline everywhere, the sets above it as
    the processor reports them). */
bool runsHere (int64_t target) noexcept;

/** A table of kernels the build contains, and whether this processor can run it. */
template <typename Table>
struct Path
{
    const Table* table;
    bool supported;
};

/** Every table of one kind of kernels, as CORIEL_SIMD_TABLES lists them
    (SimdTargets.h), once each, the widest first. */
template <typename Table, size_t numListed>
std::vector<Path<Table>> pathsOf (const Table* const (&compiled)[numListed])
{
    std::vector<Path<Table>> paths;

    for (const Table* table : compiled)
    {
        const bool listed = std::any_of (paths.begin(), paths.end(), [table] (const Path<Table>& path) { return path.table == table; });

        if (table != nullptr && ! listed)
            paths.push_back ({ table, runsHere (table->target) });
    }

    return paths;
}

/** The widest of one kind's tables, as CORIEL_SIMD_TABLES lists them, that
    this processor runs. The baseline, listed last, runs everywhere, so the
    search always ends on a table. */
template <typename Table, size_t numListed>
const Table& widestOf (const Table* const (&compiled)[numListed]) noexcept
{
    return **std::find_if (std::begin (compiled), std::end (compiled),
                           [] (const Table* table) { return table != nullptr && runsHere (table->target); });
}

/** How many tables CORIEL_SIMD_TABLES lists of each kind (SimdTargets.h). */
inline constexpr size_t numListedTables = 4;

/** The first part of every table of one kind of kernels: its instruction set,
    and the choice among the kind's tables. Only the file that compiles the
    kind defines the choice (KernelTableChoice.h), so that each module linking
    that file keeps its own. */
template <typename Table>
struct KernelTable : InstructionSet
{
    /** Every path compiled into this build, the widest first. */
    static std::vector<Path<Table>> compiledPaths();

    /** The widest path this processor runs, found on first use (thread-safe)
        and kept for the life of the process. */
    static const Table& widest() noexcept;

private:
    // Every target's table of the kind, as CORIEL_SIMD_TABLES lists them.
    static const Table* const listed[numListedTables];
};

} // namespace coriel::simd

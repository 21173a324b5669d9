#pragma once

#include <cstddef>

namespace coriel::test
{

/** Counts global operator new and delete calls made on this thread while it exists. */
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t allocationsAtStart, deallocationsAtStart;
    bool wasCounting;
};

} // namespace coriel::test

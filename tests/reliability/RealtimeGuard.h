#pragma once

#include <cstddef>

namespace coriel::test
{

/** Counts, on this thread and while it exists, what an audio callback must
    never do: touch the C heap (malloc, calloc, realloc, free and the aligned
    variants, which the framework's buffers use directly) and take a lock
    (pthread mutexes, read-write locks, spin locks, semaphores, condition
    waits). C++ operator new and delete are counted by AllocationScope.

    Under a sanitizer, whose runtime owns these functions, or with a C
    library other than glibc (macOS), only what AllocationScope sees is
    counted: `interceptsCLibrary()` says which. */
class RealtimeScope
{
public:
    RealtimeScope();
    ~RealtimeScope();

    std::size_t heapCalls() const;
    std::size_t lockCalls() const;

    /** The name of the last counted call, for a failure message. */
    const char* lastCall() const;

    static bool interceptsCLibrary();

private:
    std::size_t heapAtStart, locksAtStart;
    bool wasCounting;
};

} // namespace coriel::test

#pragma once

#include <cstddef>
#include <string>

namespace coriel::test
{

/** Counts, on this thread and while it exists, what an audio callback must
    never do: touch the heap (operator new and delete, and the C heap:
    malloc, calloc, realloc, free and the aligned variants, which the
    framework's buffers use directly), take a lock
    (pthread mutexes, read-write locks, spin locks, semaphores, condition
    waits) and call the system through the C library's wrappers that an
    audio thread could reach (reading and writing files, pipes and sockets,
    waiting on them, sleeping, yielding, mapping memory, ioctl, the raw
    syscall, and writing through stdio: the ways to wake another thread,
    wait, or log).

    Under a sanitizer, whose runtime owns the C library's functions, or with
    a C library other than glibc (macOS), only operator new and delete are
    counted: `interceptsCLibrary()` says which. */
class RealtimeScope
{
public:
    RealtimeScope();
    ~RealtimeScope();

    std::size_t heapCalls() const;
    std::size_t lockCalls() const;
    std::size_t systemCalls() const;

    /** The name of the last counted call, for a failure message. */
    const char* lastCall() const;

    /** Empty when nothing was counted; otherwise what was, and the last
        call, for a failure message. */
    std::string whatWasReached() const;

    static bool interceptsCLibrary();

    /** What a scope counts of one operator new and delete, one C heap
        allocation and release, one lock and one system call, made inside it
        through volatile pointers (so the compiler cannot drop them): the
        watch's test of itself, in each executable that links it. */
    struct Counts
    {
        std::size_t operatorNew = 0, heap = 0, locks = 0, systemCalls = 0;
    };

    static Counts countsOfOneCallOfEachKind();

private:
    std::size_t heapAtStart, locksAtStart, systemAtStart;
    bool wasCounting;
};

} // namespace coriel::test

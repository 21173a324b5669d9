// Replaces the global allocation functions of the test executable so that a
// test can prove that the audio thread's calls never touch the heap.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread, so other threads' allocations never show up in a test's figures and no locking is
// needed. The totals are never reset; scopes work with differences.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;

// Uses malloc, since a new expression here would call itself without end.
void* allocate (std::size_t size)
{
    // Counted before the attempt, so a failed request counts too.
    if (counting)
        ++allocationCount;

    // malloc (0) may return null, which would look like exhausted memory, so an empty request
    // takes one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocationCount;

    const auto align = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 100
    // bytes at 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null frees nothing and is not counted.
    if (counting && p != nullptr)
        ++deallocationCount;

    // free takes memory from malloc and aligned_alloc alike, so every delete form can end here and
    // ignore size and alignment.
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace coriel::test
{

// Remembers the totals and whether an outer scope was already counting, so scopes can nest: an
// inner one ending leaves the outer one counting, and its calls count for both.
AllocationScope::AllocationScope()
    : allocationsAtStart (allocationCount), deallocationsAtStart (deallocationCount), wasCounting (counting)
{
    counting = true;
}

AllocationScope::~AllocationScope() { counting = wasCounting; }

// With a total of 5 at the start and 8 now, this gives 3. Read it on the thread that made the
// scope, as another thread has its own totals.
std::size_t AllocationScope::allocations() const { return allocationCount - allocationsAtStart; }
std::size_t AllocationScope::deallocations() const { return deallocationCount - deallocationsAtStart; }

} // namespace coriel::test

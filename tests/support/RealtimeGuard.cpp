// Replaces the test executable's operator new and delete, and interposes the
// C library's heap, lock and system-call entry points in it, so that a test
// can prove the audio callback never reaches them. Each replacement counts
// (on its own thread, when a scope is open) and then hands the call to the C
// library's own implementation.
//
// The C library's entry points only with glibc: the interposers reach its
// own definitions by their __libc_ names, and its dynamic linker lets the
// executable's definitions stand in for every caller. macOS's two-level
// namespace binds each library to the C library's own functions, and a
// sanitizer's runtime owns them itself, so there only operator new and delete
// are counted.

#include "RealtimeGuard.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC announces its sanitizers by these macros, Clang through __has_feature below; both spellings
 // end in one macro, so the rest of the code tests a single name.
 #define CORIEL_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define CORIEL_SANITIZER_RUNTIME 1
 #endif
#endif

#if defined(__GLIBC__) && ! defined(CORIEL_SANITIZER_RUNTIME)
 // __GLIBC__ comes from the C library's own headers, not from the compiler, so this test has to
 // stay below the first standard includes.
 #define CORIEL_INTERPOSE_C_LIBRARY 1
#endif

#ifdef CORIEL_INTERPOSE_C_LIBRARY
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <poll.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <sys/ioctl.h>
 #include <sys/mman.h>
 #include <sys/select.h>
 #include <sys/socket.h>
 #include <time.h>
 #include <unistd.h>
 #include <cerrno>
 #include <cstdarg>
 #include <cstdio>
 #include <cstring>
#endif

namespace
{
// Plain thread-locals with constant initialisation: reading them needs no
// allocation and no lock, so they are safe inside malloc itself.
thread_local bool counting = false;
// The totals are never set back to zero. A scope remembers where they stood when it opened and
// reports the difference, which is what lets scopes nest.
thread_local std::size_t heapCount = 0;
thread_local std::size_t lockCount = 0;
thread_local std::size_t systemCount = 0;
// Points at string literals only, so recording a name copies nothing and allocates nothing.
thread_local const char* lastName = "";

[[maybe_unused]] inline void countHeap (const char* name) noexcept
{
    if (counting)
    {
        ++heapCount;
        lastName = name;
    }
}

// Without the C library interposers nothing calls this or countSystem, hence maybe_unused: the
// build stays free of warnings where only operator new and delete are counted.
[[maybe_unused]] inline void countLock (const char* name) noexcept
{
    if (counting)
    {
        ++lockCount;
        lastName = name;
    }
}

[[maybe_unused]] inline void countSystem (const char* name) noexcept
{
    if (counting)
    {
        ++systemCount;
        lastName = name;
    }
}
} // namespace

#ifdef CORIEL_INTERPOSE_C_LIBRARY
// Declared here and linked directly, so the heap interposers need no lookup by name, not even for
// the first allocation of the process.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}
#endif

namespace
{
// What operator new and delete hand on to, past the C library's counting
// interposers where there are any, so that each C++ allocation counts once.
void* uncountedAllocation (std::size_t size, std::size_t alignment) noexcept
{
   #ifdef CORIEL_INTERPOSE_C_LIBRARY
    // An alignment of 0 stands for "none asked for" and takes the plain path.
    return alignment == 0 ? __libc_malloc (size) : __libc_memalign (alignment, size);
   #else
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may demand: 65 bytes
    // at alignment 64 become (65 + 63) / 64 * 64 = 128.
    return alignment == 0 ? std::malloc (size) : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
   #endif
}

// One release serves plain and aligned blocks alike, because free accepts both. That is why the
// aligned forms of operator delete need no path of their own.
void uncountedRelease (void* p) noexcept
{
   #ifdef CORIEL_INTERPOSE_C_LIBRARY
    __libc_free (p);
   #else
    std::free (p);
   #endif
}

// Counts before it tries, so a failed allocation is counted too. A size of 0 is raised to 1:
// operator new must return a non-null pointer even then, while malloc (0) may return null, which
// would be taken here for exhausted memory.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    countHeap ("operator new");

    if (void* p = uncountedAllocation (size == 0 ? 1 : size, alignment))
        return p;

    throw std::bad_alloc();
}

void* allocateOrNull (std::size_t size) noexcept
{
    // Goes through the throwing version so that the count is made in one place; the exception ends
    // here, as the nothrow forms must answer with null.
    try { return allocate (size); } catch (...) { return nullptr; }
}

void release (void* p) noexcept
{
    // Deleting null does no heap work, so it is not counted; the C library's free ignores null as
    // well.
    if (p != nullptr)
        countHeap ("operator delete");

    uncountedRelease (p);
}
} // namespace

// These forms are replaced together, so that a block from one of the news here is released by a
// matching delete here. All of them funnel into allocate and release; the sized deletes ignore the
// size, which the heap does not need.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#ifdef CORIEL_INTERPOSE_C_LIBRARY

extern "C"
{
// Callers of malloc itself arrive here. The operator new above does not, since it calls
// __libc_malloc directly; otherwise one C++ allocation would count twice.
void* malloc (size_t size)
{
    countHeap ("malloc");
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countHeap ("calloc");
    return __libc_calloc (count, size);
}

// Counts as one heap call whether the block grows, shrinks, moves or is new.
void* realloc (void* p, size_t size)
{
    countHeap ("realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (p != nullptr)
        countHeap ("free");

    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    countHeap ("memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countHeap ("aligned_alloc");
    return __libc_memalign (alignment, size);
}

// Reports failure by its return value and writes *result only on success. The call is counted
// before the arguments are checked, so a refused request counts too.
int posix_memalign (void** result, size_t alignment, size_t size)
{
    countHeap ("posix_memalign");

    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 24 &
    // 23 is 16 and is refused. An alignment of 0 passes the bit test, but is already caught by the
    // size comparison.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    void* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}
} // extern "C"

namespace
{
// The C library's own definition, found once and kept. The dynamic loader's
// symbol lookup takes only its internal lock, never these functions, so
// resolving from inside an interposer cannot recurse.
template <typename Function>
Function next (Function& cached, const char* name) noexcept
{
    // RTLD_NEXT searches the libraries after the executable, so it finds the C library's function
    // and not the interposer of the same name, which would call itself for ever.
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));

    return cached;
}

// The one name given becomes the function, the name recorded and the symbol looked up, so the
// three cannot drift apart. The pointer starts as a constant null, which spares the function a
// run-time initialisation guard. Counting comes before the forwarded call, so an attempt counts
// even if a try-lock fails or a wait times out.
#define CORIEL_FORWARD_LOCK(returnType, name, params, args)              \
    extern "C" returnType name params                                    \
    {                                                                    \
        static returnType (*real) params = nullptr;                      \
        countLock (#name);                                               \
        return next (real, #name) args;                                  \
    }
} // namespace

// Expanded outside the unnamed namespace on purpose: inside it the functions would have internal
// linkage and stand in for nobody. Only acquiring and waiting are covered; unlocking has no
// interposer and is not counted.
CORIEL_FORWARD_LOCK (int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
CORIEL_FORWARD_LOCK (int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
CORIEL_FORWARD_LOCK (int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
CORIEL_FORWARD_LOCK (int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
CORIEL_FORWARD_LOCK (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
CORIEL_FORWARD_LOCK (int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
CORIEL_FORWARD_LOCK (int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
CORIEL_FORWARD_LOCK (int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
CORIEL_FORWARD_LOCK (int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
CORIEL_FORWARD_LOCK (int, sem_wait, (sem_t * s), (s))
CORIEL_FORWARD_LOCK (int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))

#define CORIEL_FORWARD_SYSTEM(returnType, name, params, args)            \
    extern "C" returnType name params                                    \
    {                                                                    \
        static returnType (*real) params = nullptr;                      \
        countSystem (#name);                                             \
        return next (real, #name) args;                                  \
    }

CORIEL_FORWARD_SYSTEM (ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
CORIEL_FORWARD_SYSTEM (ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
CORIEL_FORWARD_SYSTEM (ssize_t, send, (int fd, const void* data, size_t size, int flags), (fd, data, size, flags))
CORIEL_FORWARD_SYSTEM (ssize_t, sendto, (int fd, const void* data, size_t size, int flags, const struct sockaddr* to, socklen_t length), (fd, data, size, flags, to, length))
CORIEL_FORWARD_SYSTEM (ssize_t, sendmsg, (int fd, const struct msghdr* message, int flags), (fd, message, flags))
CORIEL_FORWARD_SYSTEM (ssize_t, recv, (int fd, void* data, size_t size, int flags), (fd, data, size, flags))
CORIEL_FORWARD_SYSTEM (ssize_t, recvmsg, (int fd, struct msghdr* message, int flags), (fd, message, flags))
CORIEL_FORWARD_SYSTEM (int, poll, (struct pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
CORIEL_FORWARD_SYSTEM (int, ppoll, (struct pollfd * fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask), (fds, count, timeout, mask))
CORIEL_FORWARD_SYSTEM (int, select, (int count, fd_set* in, fd_set* out, fd_set* failed, struct timeval* timeout), (count, in, out, failed, timeout))
CORIEL_FORWARD_SYSTEM (int, nanosleep, (const struct timespec* wanted, struct timespec* left), (wanted, left))
CORIEL_FORWARD_SYSTEM (int, clock_nanosleep, (clockid_t clock, int flags, const struct timespec* wanted, struct timespec* left), (clock, flags, wanted, left))
CORIEL_FORWARD_SYSTEM (int, usleep, (useconds_t microseconds), (microseconds))
CORIEL_FORWARD_SYSTEM (int, sched_yield, (), ())
CORIEL_FORWARD_SYSTEM (void*, mmap, (void* at, size_t size, int protection, int flags, int fd, off_t offset), (at, size, protection, flags, fd, offset))
CORIEL_FORWARD_SYSTEM (int, munmap, (void* at, size_t size), (at, size))
CORIEL_FORWARD_SYSTEM (int, close, (int fd), (fd))
CORIEL_FORWARD_SYSTEM (size_t, fwrite, (const void* data, size_t size, size_t count, FILE* file), (data, size, count, file))
CORIEL_FORWARD_SYSTEM (int, fputs, (const char* text, FILE* file), (text, file))
CORIEL_FORWARD_SYSTEM (int, fputc, (int c, FILE* file), (c, file))
CORIEL_FORWARD_SYSTEM (int, puts, (const char* text), (text))
CORIEL_FORWARD_SYSTEM (int, fflush, (FILE * file), (file))
CORIEL_FORWARD_SYSTEM (int, vfprintf, (FILE * file, const char* format, va_list arguments), (file, format, arguments))

// The variadic ones hand on what their callers can pass.
extern "C" int fprintf (FILE* file, const char* format, ...)
{
    // Variable arguments cannot be passed on to another variadic function, only as a va_list, so
    // the pointer has the type of vfprintf and not of fprintf.
    static int (*real) (FILE*, const char*, va_list) = nullptr;
    countSystem ("fprintf");
    va_list arguments;
    va_start (arguments, format);
    // Looked up through next, this is the C library's vfprintf and not the interposer above, so
    // one fprintf counts once and under its own name.
    const auto result = next (real, "vfprintf") (file, format, arguments);
    va_end (arguments);
    return result;
}

// Works as fprintf does, with stdout as the file.
extern "C" int printf (const char* format, ...)
{
    static int (*real) (FILE*, const char*, va_list) = nullptr;
    countSystem ("printf");
    va_list arguments;
    va_start (arguments, format);
    const auto result = next (real, "vfprintf") (stdout, format, arguments);
    va_end (arguments);
    return result;
}

extern "C" int ioctl (int fd, unsigned long request, ...)
{
    static int (*real) (int, unsigned long, void*) = nullptr;
    countSystem ("ioctl");
    va_list arguments;
    va_start (arguments, request);
    // Handed on as a pointer-sized value, whatever the request takes it to mean.
    void* argument = va_arg (arguments, void*);
    va_end (arguments);
    return next (real, "ioctl") (fd, request, argument);
}

extern "C" long syscall (long number, ...)
{
    static long (*real) (long, long, long, long, long, long, long) = nullptr;
    countSystem ("syscall");
    va_list arguments;
    va_start (arguments, number);
    // Six is the most arguments a Linux system call takes. They are passed on in order, and the
    // kernel looks only at those the call number uses.
    long a[6];
    for (auto& argument : a)
        argument = va_arg (arguments, long);
    va_end (arguments);
    return next (real, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif // CORIEL_INTERPOSE_C_LIBRARY

namespace coriel::test
{

// Takes its starting marks from the calling thread's counters, so a scope has to be closed and
// read on the thread that opened it; calls made by other threads do not show in it.
RealtimeScope::RealtimeScope()
    : heapAtStart (heapCount), locksAtStart (lockCount), systemAtStart (systemCount), wasCounting (counting)
{
    counting = true;
}

// Puts back the earlier state instead of switching counting off, so that closing an inner scope
// leaves the outer one counting.
RealtimeScope::~RealtimeScope() { counting = wasCounting; }

// With a total of 5 at the start and 8 now, the answer is 3. Calls made within a nested scope are
// included, as both scopes read the same totals.
std::size_t RealtimeScope::heapCalls() const { return heapCount - heapAtStart; }
std::size_t RealtimeScope::lockCalls() const { return lockCount - locksAtStart; }
std::size_t RealtimeScope::systemCalls() const { return systemCount - systemAtStart; }
// The name is not cleared when a scope opens, so it belongs to this scope only if one of its
// counts is above zero.
const char* RealtimeScope::lastCall() const { return lastName; }

std::string RealtimeScope::whatWasReached() const
{
    // The numbers are taken before any text is built, because building a string may allocate, and
    // in an open scope that would add to the very counts being reported.
    const auto heap = heapCalls(), locks = lockCalls(), system = systemCalls();

    if (heap + locks + system == 0)
        return {};

    return "made " + std::to_string (heap) + " heap calls, " + std::to_string (locks) + " lock calls and " + std::to_string (system)
         + " system calls (last: " + lastCall() + ")";
}

// Makes known calls of each kind and returns what was counted, so that a test can tell a guard
// that works from one that merely sees nothing.
RealtimeScope::Counts RealtimeScope::countsOfOneCallOfEachKind()
{
    Counts counts;
    {
        // A scope of its own keeps this pair apart from the malloc pair below. The new and the
        // delete count one each, giving 2; if they also passed through the malloc and free
        // interposers it would be 4.
        RealtimeScope scope;
        // Held through a volatile pointer, so the compiler cannot drop the pair.
        int* volatile held = new int (1);
        delete held;
        counts.operatorNew = scope.heapCalls();
    }

    RealtimeScope scope;
    // Called through volatile pointers, since a compiler that recognises malloc and free may
    // remove a pair whose memory is never used. With the interposers in place the pair counts 2;
    // without them it counts 0.
    void* (*volatile allocateFrom) (size_t) = std::malloc;
    void (*volatile releaseTo) (void*) = std::free;
    releaseTo (allocateFrom (256));
    // Read straight after the pair, before the mutex and the write, so that nothing they might
    // allocate can enter this number.
    counts.heap = scope.heapCalls();
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    ssize_t (*volatile writeTo) (int, const void*, size_t) = ::write;
    // Descriptor -1 is never open, so the call fails without writing anywhere, yet it is counted,
    // as the interposer counts before it forwards.
    writeTo (-1, "", 0);
    counts.locks = scope.lockCalls();
    counts.systemCalls = scope.systemCalls();
    return counts;
}

// Tells a test how much a zero means: where this is false, lock and system counts stay at zero
// whatever the code does, and heap counts cover operator new and delete alone.
bool RealtimeScope::interceptsCLibrary()
{
   #ifdef CORIEL_INTERPOSE_C_LIBRARY
    return true;
   #else
    return false;
   #endif
}

} // namespace coriel::test

// Built into the VST3 and LV2 plug-ins of a watch build (ORVA_REALTIME_WATCH)
// for runs in a real host: counts the heap allocations, the frees and the
// calls that can wait which the plug-in's own code (Orva's and the JUCE code
// linked into it) makes on the host's real-time threads, and reports them,
// with the first places that made them, when the plug-in is unloaded or the
// host exits. The plug-in binds its own calls to these stand-ins at link
// time; the host's calls never reach them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

// The C library's own allocator, under the names it exports beside the
// standard ones.
extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void __libc_free (void*) noexcept;
}

namespace
{
std::atomic<std::size_t> allocations { 0 };
std::atomic<std::size_t> releases { 0 };
std::atomic<std::size_t> blockingCalls { 0 };
std::array<std::atomic<void*>, 16> firstCallers {};

// Real-time is what the host asked for the thread: JACK's process thread and
// Ardour's graph workers run SCHED_FIFO. A thread keeps its policy, so it is
// looked up once.
bool onRealtimeThread() noexcept
{
    thread_local int realtime = -1;
    if (realtime < 0)
    {
        int policy = SCHED_OTHER;
        sched_param parameters {};
        realtime = pthread_getschedparam (pthread_self(), &policy, &parameters) == 0
                           && (policy == SCHED_FIFO || policy == SCHED_RR)
                       ? 1
                       : 0;
    }
    return realtime == 1;
}

void note (std::atomic<std::size_t>& counter, void* caller) noexcept
{
    if (! onRealtimeThread())
        return;

    counter.fetch_add (1, std::memory_order_relaxed);
    for (auto& slot : firstCallers)
    {
        void* expected = nullptr;
        if (slot.compare_exchange_strong (expected, caller) || expected == caller)
            return;
    }
}

void noteAllocation (void* caller) noexcept { note (allocations, caller); }
void noteRelease (void* caller) noexcept { note (releases, caller); }
void noteBlockingCall (void* caller) noexcept { note (blockingCalls, caller); }

void* rawMalloc (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAlignedAlloc (std::size_t alignment, std::size_t size) noexcept { return __libc_memalign (alignment, size); }
void rawFree (void* memory) noexcept { __libc_free (memory); }

// The places as offsets into the binary that holds them, for addr2line.
struct Report
{
    ~Report()
    {
        std::fprintf (stderr,
                      "Orva realtime watch: %zu allocations, %zu frees, %zu blocking calls on real-time threads\n",
                      allocations.load(), releases.load(), blockingCalls.load());
        for (auto& slot : firstCallers)
        {
            Dl_info info {};
            if (void* caller = slot.load(); caller != nullptr && dladdr (caller, &info) != 0)
                std::fprintf (stderr, "Orva realtime watch:   from %s+0x%zx\n", info.dli_fname,
                              static_cast<std::size_t> (static_cast<char*> (caller) - static_cast<char*> (info.dli_fbase)));
        }
    }
};

const Report report;
} // namespace

#include "support/AllocationHooks.inc"
#include "support/BlockingCallHooks.inc"

// JUCE's containers allocate with the C functions.
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_realloc (memory, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    *memory = __libc_memalign (alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}

void free (void* memory) noexcept
{
    if (memory != nullptr)
        noteRelease (__builtin_return_address (0));
    __libc_free (memory);
}
}

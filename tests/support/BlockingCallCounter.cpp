#include "support/BlockingCallCounter.h"

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define ORVA_UNDER_TSAN 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define ORVA_UNDER_TSAN 1
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t calls = 0;
} // namespace

ScopedBlockingCallCounter::ScopedBlockingCallCounter() noexcept
    : countAtStart (calls), wasCounting (counting)
{
    counting = true;
}

ScopedBlockingCallCounter::~ScopedBlockingCallCounter()
{
    counting = wasCounting;
}

std::size_t ScopedBlockingCallCounter::getCount() const noexcept
{
    return calls - countAtStart;
}

#if defined(ORVA_UNDER_TSAN)

bool ScopedBlockingCallCounter::isActive() noexcept { return false; }

#else

 #include <atomic>
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
 #include <time.h>
 #include <unistd.h>

bool ScopedBlockingCallCounter::isActive() noexcept { return true; }

namespace
{
// The next definition of a function in link order: the C library's. Looked
// up once into a constant-initialised slot: a guarded static could itself
// take a lock and come back here.
template <typename Function>
Function next (std::atomic<void*>& slot, const char* name) noexcept
{
    void* found = slot.load (std::memory_order_acquire);
    if (found == nullptr)
    {
        found = dlsym (RTLD_NEXT, name);
        slot.store (found, std::memory_order_release);
    }
    return reinterpret_cast<Function> (found);
}

void count() noexcept
{
    if (counting)
        ++calls;
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (pthread_mutex_t*)> (slot, "pthread_mutex_lock");
    count();
    return real (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (pthread_rwlock_t*)> (slot, "pthread_rwlock_rdlock");
    count();
    return real (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (pthread_rwlock_t*)> (slot, "pthread_rwlock_wrlock");
    count();
    return real (lock);
}

int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> (slot, "pthread_cond_wait");
    count();
    return real (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (slot, "pthread_cond_timedwait");
    count();
    return real (condition, mutex, until);
}

int sem_wait (sem_t* semaphore)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (sem_t*)> (slot, "sem_wait");
    count();
    return real (semaphore);
}

int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (const struct timespec*, struct timespec*)> (slot, "nanosleep");
    count();
    return real (duration, remaining);
}

int usleep (useconds_t microseconds)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = next<int (*) (useconds_t)> (slot, "usleep");
    count();
    return real (microseconds);
}
}

#endif

/*
 * Keeps a per-thread tally of blocking calls that grows only inside an open scope, each scope
 * reading its share as the difference from its starting value.
 */
#include "support/BlockingCallCounter.h"

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  // Clang answers through __has_feature, while GCC defines __SANITIZE_THREAD__ instead, so both
  // checks are needed.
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

bool ScopedBlockingCallCounter::isActive() noexcept { return true; }

namespace
{
void noteBlockingCall (void*) noexcept
{
    if (counting)
        ++calls;
}
} // namespace

 #include "support/BlockingCallHooks.inc"

#endif

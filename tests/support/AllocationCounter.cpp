/*
 * Keeps a per-thread tally of allocations that grows only while a scope is open; each counter
 * reports the difference since it opened, so nested counters can share the tally.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void noteAllocation (void*) noexcept
{
    if (counting)
        ++allocations;
}

void noteRelease (void*) noexcept {}

void* rawMalloc (std::size_t size) noexcept { return std::malloc (size); }
void* rawAlignedAlloc (std::size_t alignment, std::size_t size) noexcept { return std::aligned_alloc (alignment, size); }
void rawFree (void* memory) noexcept { std::free (memory); }
} // namespace

#include "support/AllocationHooks.inc"

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocations), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Puts back the earlier flag, so closing an inner scope leaves the outer one counting.
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocations - countAtStart;
}

#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is open,
// through the global operator new of the test binary.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    std::size_t getCount() const noexcept;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

#pragma once

#include <cstddef>

// Counts calls that can make the current thread wait (taking a mutex or a
// read-write lock, waiting on a condition or a semaphore, sleeping) while a
// scope is open, by standing in for those functions in the test binary and
// passing each call on. Under ThreadSanitizer, which stands in for the same
// functions itself, nothing is counted: isActive() says so.
class ScopedBlockingCallCounter
{
public:
    ScopedBlockingCallCounter() noexcept;
    ~ScopedBlockingCallCounter();

    std::size_t getCount() const noexcept;

    static bool isActive() noexcept;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace
{
int* volatile seen = nullptr;
} // namespace

// The no-allocation checks are only as good as this counter.
TEST (AllocationCounter, CountsAllocationsOfItsOwnThreadWhileOpen)
{
    auto before = std::make_unique<int> (1);
    seen = before.get();

    ScopedAllocationCounter counter;
    EXPECT_EQ (counter.getCount(), 0u);

    // Each allocation escapes into a volatile pointer: a compiler may drop an
    // allocation whose result is never looked at.
    auto counted = std::make_unique<int[]> (100);
    seen = counted.get();
    EXPECT_EQ (counter.getCount(), 1u);

    {
        ScopedAllocationCounter nested;
        auto alsoCounted = std::make_unique<int> (2);
        seen = alsoCounted.get();
        EXPECT_EQ (nested.getCount(), 1u);
    }
    EXPECT_EQ (counter.getCount(), 2u) << "a nested counter leaves the outer one counting";

    int* nothrow = new (std::nothrow) int (3);
    seen = nothrow;
    EXPECT_EQ (counter.getCount(), 3u) << "the nothrow form counts too";
    delete nothrow;
}

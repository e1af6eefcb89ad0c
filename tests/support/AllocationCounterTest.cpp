#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

// The no-allocation checks are only as good as this counter.
TEST (AllocationCounter, CountsAllocationsOfItsOwnThreadWhileOpen)
{
    auto before = std::make_unique<int> (1);

    ScopedAllocationCounter counter;
    EXPECT_EQ (counter.getCount(), 0u);

    auto counted = std::make_unique<int[]> (100);
    EXPECT_EQ (counter.getCount(), 1u);

    {
        ScopedAllocationCounter nested;
        auto alsoCounted = std::make_unique<int> (2);
        EXPECT_EQ (nested.getCount(), 1u);
    }
    EXPECT_EQ (counter.getCount(), 2u) << "a nested counter leaves the outer one counting";
}

#pragma once

#include "offline/KitLoops.h"

#include <gtest/gtest.h>

// The first installed hydrogen kit at 48 kHz, loaded once for the whole test
// run: reading and resampling it takes a moment.
inline const std::optional<kitloops::Kit>& installedKit()
{
    static const auto kit = kitloops::Kit::load (48000.0);
    return kit;
}

#define REQUIRE_KIT()                                                                                      \
    if (! installedKit())                                                                                   \
        GTEST_SKIP() << "no drum kit under " << kitloops::drumkitFolder                                     \
                     << ": install Debian's hydrogen-drumkits (scripts/setup.sh does)";

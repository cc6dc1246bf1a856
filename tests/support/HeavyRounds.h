#pragma once

#include <algorithm>
#include <cstdlib>

// How much of a heavy test a build runs. The races that run hundreds of rounds and the walks over every
// factory preset run whole in a plain build; a sanitizer build runs its code many times slower and looks for
// reports there, which a share of the rounds finds as well. GORVANTH_ROUNDS_PERCENT gives the share (the
// sanitizer builds' test environment sets it); without it every round runs.
namespace test_support
{

/** The share of the rounds to run, in percent: 1 to 100. */
inline int roundsPercent()
{
    const char* text = std::getenv("GORVANTH_ROUNDS_PERCENT");
    const int percent = text != nullptr ? std::atoi(text) : 0;
    return percent > 0 ? std::min(percent, 100) : 100;
}

/** The rounds to run of a race written for that many: at least one. */
inline int heavyRounds(int rounds)
{
    return std::max(1, (rounds * roundsPercent() + 99) / 100);
}

/** The step of a walk over cases: every case (1) in full, else every n-th, so that the walk still reaches
    from the first case towards the last. */
inline int heavyWalkStep()
{
    return std::max(1, 100 / roundsPercent());
}

} // namespace test_support

#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

/** A read of rise n of a parameter that answered a time. */
struct RiseRead
{
    std::uint64_t n;
    std::uint64_t answered;
};

/** How many reads answered a time older than their rise's own, or one no rise was set at, with the first of
    them told: ownTimes[n] is the time rise n was set. */
inline std::pair<std::uint64_t, std::string>
riseReadsOlderThanTheirOwn(const std::vector<RiseRead>& reads, const std::vector<std::uint64_t>& ownTimes)
{
    auto sorted = ownTimes;
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t wrong = 0;
    std::ostringstream told;
    for (const auto& read : reads)
    {
        const bool aRisesTime = std::binary_search(sorted.begin(), sorted.end(), read.answered);
        if ((read.n >= ownTimes.size() || read.answered < ownTimes[read.n] || !aRisesTime) && wrong++ == 0)
            told << "the first: rise " << read.n << " set at "
                 << (read.n < ownTimes.size() ? std::to_string(ownTimes[read.n]) : std::string("(none)"))
                 << " answered " << read.answered;
    }
    return {wrong, "of " + std::to_string(reads.size()) + " reads; " + told.str()};
}

} // namespace test_support

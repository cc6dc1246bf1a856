#pragma once

#include "support/BusyLoops.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace host_test
{

/** Runs the rounds of a race quiet, then beside that many busy loops; each round answers whether it held.
    Expects every round to hold; what a round that did not hold did completes the failure ("lost the host's
    value"). */
inline void quietAndBusy(int rounds, int busyLoops, const char* whatFailed,
                         const std::function<bool(int)>& round)
{
    for (const bool busy : {false, true})
    {
        SCOPED_TRACE(busy ? "beside busy loops" : "quiet");
        std::unique_ptr<test_support::BusyLoops> loops;
        if (busy)
            loops = std::make_unique<test_support::BusyLoops>(busyLoops);
        int failed = 0;
        for (int i = 0; i < rounds; ++i)
        {
            SCOPED_TRACE("round " + std::to_string(i));
            failed += round(i) ? 0 : 1;
        }
        EXPECT_EQ(failed, 0) << failed << " of " << rounds << " rounds " << whatFailed;
    }
}

} // namespace host_test

#pragma once

#include <atomic>
#include <thread>

namespace testsupport
{
/** Calls writer() on a thread of its own and reader() on the calling thread, each over and over
    until both have run at least `rounds` times, so that their calls overlap. Meant for data that
    crosses threads: a ThreadSanitizer build reports any access that the two sides make without
    synchronisation, and the reader's own checks catch values that were not whole. */
template <typename Writer, typename Reader>
void runTogether(int rounds, Writer&& writer, Reader&& reader)
{
    std::atomic<int> writes{0};
    std::atomic<int> reads{0};
    const auto bothDone = [&] { return writes.load() >= rounds && reads.load() >= rounds; };

    std::thread writing{[&]
                        {
                            while (!bothDone())
                            {
                                writer();
                                writes.fetch_add(1);
                            }
                        }};

    while (!bothDone())
    {
        reader();
        reads.fetch_add(1);
    }

    writing.join();
}
} // namespace testsupport

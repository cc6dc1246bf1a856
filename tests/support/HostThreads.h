#pragma once

#include <memory>
#include <thread>
#include <vector>

namespace test_support
{
/** Makes instances as a host opening a project does: on hostThreads threads of its own at once, each making
    instancesEach one after the other with make(), which may use the instance there at once (play its first
    block, say). Answers them, in the order of the threads, once every thread is done; the calling thread does
    nothing meanwhile (where it is the message thread, that thread comes round only afterwards). */
template <typename Make>
auto makeOnHostThreads(int hostThreads, int instancesEach, Make&& make)
{
    std::vector<decltype(make())> instances((size_t)(hostThreads * instancesEach));
    std::vector<std::thread> hosts;
    for (int t = 0; t < hostThreads; ++t)
        hosts.emplace_back(
            [&, t]
            {
                for (int i = 0; i < instancesEach; ++i)
                    instances[(size_t)(t * instancesEach + i)] = make();
            });
    for (auto& host : hosts)
        host.join();
    return instances;
}
} // namespace test_support

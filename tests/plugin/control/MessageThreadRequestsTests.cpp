#include "ControlTestSupport.h"
#include "plugin/MessageThreadRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using velkor::MessageThreadRequests;

namespace
{
struct CountingClient : MessageThreadRequests::Client
{
    void carryOutRequests() override
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        ++calls;
    }

    int calls = 0;
    bool onMessageThread = true;
};
} // namespace

// The instances share one; a request from another thread wakes the message loop, and every client carries
// out what waits, once for all the requests made before. Without a request nobody is called.
TEST(MessageThreadRequests, RequestsFromAnyThreadWakeTheMessageLoopOnceForAllClients)
{
    juce::SharedResourcePointer<MessageThreadRequests> one, two;
    ASSERT_EQ(&*one, &*two);

    CountingClient first, second;
    one->addClient(first);
    two->addClient(second);

    control_test::pumpMessagesFor(50);
    EXPECT_EQ(first.calls, 0);

    std::thread(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                two->request();
        })
        .join();

    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return first.calls == 1 && second.calls == 1; }));
    control_test::pumpMessagesFor(50);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(first.onMessageThread && second.onMessageThread);

    // A gone client is not called.
    two->removeClient(second);
    one->request();
    ASSERT_TRUE(control_test::pumpMessagesUntil([&] { return first.calls == 2; }));
    EXPECT_EQ(second.calls, 1);
    one->removeClient(first);
}

// Run by ctest in a thread sanitizer build only: shows what ThreadSanitizer makes of the single-producer
// queue's hand-over, one case per run (the case's name is the argument).
//
//   unrelated-queues  Two threads, each with a queue of its own that no other thread touches: one writes a
//                     plain int and then hands an item over on its queue, the other, once it has seen (on a
//                     relaxed flag, which orders nothing for the sanitizer) that the first did so, takes an
//                     item from its own queue and reads the int. Nothing orders the two accesses: the
//                     sanitizer must report the race on racyValue.
//   one-queue         A producer writes each item's data (in the item and beside it) before it enqueues the
//                     item, and a consumer reads the data and frees the item after it dequeues it, through
//                     try_dequeue and through peek and pop, on a queue of small blocks that fill, grow and
//                     are used again: the queue's hand-over orders every access, in both directions, and the
//                     sanitizer must report nothing.
#include "runtime/ReaderWriterQueue.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace
{

int racyValue = 0;
std::atomic<bool> handedOver{false};
volatile int sink = 0;

int unrelatedQueues()
{
    moodycamel::ReaderWriterQueue<int> writerQueue(4);
    moodycamel::ReaderWriterQueue<int> readerQueue(4);

    std::thread writer(
        [&]
        {
            racyValue = 1;
            writerQueue.enqueue(1);
            handedOver.store(true, std::memory_order_relaxed);
        });
    std::thread reader(
        [&]
        {
            while (!handedOver.load(std::memory_order_relaxed))
                std::this_thread::yield();
            readerQueue.enqueue(2);
            int item = 0;
            readerQueue.try_dequeue(item);
            sink = racyValue;
        });
    writer.join();
    reader.join();
    return 0;
}

struct Payload
{
    int index = 0;
    int values[8] = {};
};

constexpr int itemCount = 20000;
int besideItems[itemCount];

int oneQueue()
{
    moodycamel::ReaderWriterQueue<std::unique_ptr<Payload>> queue(1);
    int wrong = 0;

    std::thread producer(
        [&]
        {
            for (int i = 0; i < itemCount; ++i)
            {
                besideItems[i] = i;
                auto payload = std::make_unique<Payload>();
                payload->index = i;
                for (auto& value : payload->values)
                    value = i;
                queue.enqueue(std::move(payload));
            }
        });
    std::thread consumer(
        [&]
        {
            for (int i = 0; i < itemCount; ++i)
            {
                std::unique_ptr<Payload> payload;
                if (i % 2 == 0)
                {
                    while (!queue.try_dequeue(payload))
                        std::this_thread::yield();
                }
                else
                {
                    std::unique_ptr<Payload>* front = nullptr;
                    while ((front = queue.peek()) == nullptr)
                        std::this_thread::yield();
                    payload = std::move(*front);
                    queue.pop();
                }
                if (payload->index != i || payload->values[7] != i || besideItems[i] != i)
                    ++wrong;
            }
        });
    producer.join();
    consumer.join();
    if (wrong != 0)
    {
        std::printf("%d items came out wrong\n", wrong);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "unrelated-queues") == 0)
        return unrelatedQueues();
    if (argc == 2 && std::strcmp(argv[1], "one-queue") == 0)
        return oneQueue();
    std::printf("usage: %s unrelated-queues|one-queue\n", argv[0]);
    return 2;
}

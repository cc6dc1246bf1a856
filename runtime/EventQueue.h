#pragma once

#include "runtime/ReaderWriterQueue.h"

#include <concurrentqueue/concurrentqueue.h>

#include <utility>

namespace ORVA
{

/** A queue of events or requests between threads. */
template <typename E>
class EventQueueBase
{
public:
    virtual ~EventQueueBase() = default;
    /** Answers false only when a needed block could not be allocated. */
    virtual bool enqueue(E&& event) = 0;
    /** Answers false when the queue is empty. */
    virtual bool tryDequeue(E& event) = 0;
};

/** Single producer, single consumer: one first block of 256 slots (255 usable);
    a full block makes the producer add one twice as large, at most 512 slots. */
template <typename E>
using SingleProducerQueue = moodycamel::ReaderWriterQueue<E, 512>;

/** Any number of producers: room for 128 events at first, blocks of 32. */
template <typename E>
using MultiProducerQueue = moodycamel::ConcurrentQueue<E>;

template <typename E, typename Q>
struct QueueInitialSize;

template <typename E>
struct QueueInitialSize<E, SingleProducerQueue<E>>
{
    static constexpr std::size_t value = 255;
};

template <typename E>
struct QueueInitialSize<E, MultiProducerQueue<E>>
{
    static constexpr std::size_t value = 128;
};

template <typename E, typename Q>
class EventQueue : public EventQueueBase<E>
{
public:
    EventQueue() : queue(QueueInitialSize<E, Q>::value) {}
    ~EventQueue() override = default;

    bool enqueue(E&& event) override { return queue.enqueue(std::move(event)); }
    bool tryDequeue(E& event) override { return queue.try_dequeue(event); }

private:
    Q queue;
};

template <typename E>
using SingleProducerEventQueue = EventQueue<E, SingleProducerQueue<E>>;

template <typename E>
using MultiProducerEventQueue = EventQueue<E, MultiProducerQueue<E>>;

} // namespace ORVA

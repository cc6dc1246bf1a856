#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace fenwood
{

/** Hands objects that never change once made from the message thread to one audio thread.

    The message thread publishes a new object; the audio thread reads the current one for as long as it
    needs (a block) without waiting, locking or allocating. An object that a newer one replaced is freed on
    the message thread, and only once the audio thread no longer reads it: the audio thread marks the
    object it reads before it uses it (a hazard pointer), and the message thread frees replaced objects that
    are not marked, at the next publication and from a timer that runs while any wait.

    One audio thread reads at a time. The owner destroys the hand-over only when no thread reads any more. */
template <typename Object>
class RealtimeHandOver : private juce::Timer
{
public:
    static constexpr int collectIntervalMs = 50;

    RealtimeHandOver() = default;

    ~RealtimeHandOver() override
    {
        stopTimer();
        delete current.load();

        for (auto* old : replaced)
            delete old;
    }

    /** Message thread: makes the object (or none) the one the audio thread reads from its next read on. */
    void publish(std::unique_ptr<Object> next)
    {
        if (auto* old = current.exchange(next.release()); old != nullptr)
            replaced.push_back(old);

        collect();
    }

    /** Message thread: the object published last (none before any). */
    const Object* getPublished() const noexcept { return current.load(); }

    /** Message thread: frees the replaced objects the audio thread does not read; returns how many wait. */
    size_t collect()
    {
        const auto* read = reading.load();
        replaced.erase(std::remove_if(replaced.begin(), replaced.end(),
                                      [read](Object* old)
                                      {
                                          if (old == read)
                                              return false;

                                          delete old;
                                          return true;
                                      }),
                       replaced.end());

        if (replaced.empty())
            stopTimer();
        else if (!isTimerRunning())
            startTimer(collectIntervalMs);

        return replaced.size();
    }

    /** The audio thread's read of the current object, which stays allocated and unchanged while this
        lives. Never waits. */
    class Read
    {
    public:
        explicit Read(RealtimeHandOver& handOver) noexcept : owner(handOver)
        {
            auto* seen = owner.current.load();

            for (;;)
            {
                owner.reading.store(seen);
                auto* now = owner.current.load();

                if (now == seen)
                    break;

                seen = now; // a newer one came meanwhile: mark that one instead
            }

            object = seen;
        }

        ~Read() { owner.reading.store(nullptr); }

        const Object* get() const noexcept { return object; }
        const Object* operator->() const noexcept { return object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        RealtimeHandOver& owner;
        const Object* object = nullptr;

        JUCE_DECLARE_NON_COPYABLE(Read)
    };

private:
    void timerCallback() override { collect(); }

    // Sequentially consistent: the audio thread's mark and the message thread's exchange must be seen in one
    // order by both, or the message thread could free what the audio thread has just marked.
    std::atomic<Object*> current{nullptr};
    std::atomic<const Object*> reading{nullptr};
    std::vector<Object*> replaced; // message thread only

    JUCE_DECLARE_NON_COPYABLE(RealtimeHandOver)
};

} // namespace fenwood

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <type_traits>

namespace fenwood
{

/** Mirrors one GUI state property into an atomic, so that code off the message thread can read it.
    The property's value is converted the way juce::var converts to int or bool. */
template <typename T>
class AtomicValueAttachment : private juce::Value::Listener
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, bool>, "int or bool only");

public:
    AtomicValueAttachment() { value.addListener(this); }
    ~AtomicValueAttachment() override { value.removeListener(this); }

    /** Refers to the given value (message thread) and loads the atomic from it at once. */
    void attachToValue(const juce::Value& other)
    {
        value.referTo(other);
        store();
    }

    /** The mirrored value; any thread. */
    T get() const noexcept { return atomic.load(); }

    juce::Value& getValue() noexcept { return value; }

private:
    void valueChanged(juce::Value&) override { store(); }

    void store() { atomic.store(static_cast<T>(value.getValue())); }

    juce::Value value;
    std::atomic<T> atomic{T()};

    JUCE_DECLARE_NON_COPYABLE(AtomicValueAttachment)
};

} // namespace fenwood

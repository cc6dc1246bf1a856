// JUCE's parameter state made on a host thread, as a VST 3 host makes an instance: no timer of the state may
// run on the message thread before the instance is whole (cmake/juce-patches/juce_audio_processors/01). The
// state's timer would copy the parameters into the tree there while the host thread still adds them, binds
// them to the tree and builds the rest of the instance on it. A state made on the message thread starts its
// timer as JUCE does.

#include "PluginTestSupport.h"

#include "plugin/ParameterTreeFlush.h"
#include "support/BareProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace
{
using plugin_test::pumpMessagesUntil;

constexpr int parameterCount = 24;
/** The adapters the host thread is held at: with 17 made, as an instance of the plug-in has once its first
    parameters exist, and again with 20. */
constexpr int heldAtParameter = 18;
constexpr int heldAgainAtParameter = 21;
/** How long the test waits for what it waits on before it counts it as never coming. */
constexpr int patienceMs = 120000;

const juce::Identifier stateType{"Parameters"};
const juce::Identifier valueProperty{"value"};

juce::Timer& timerOf(juce::AudioProcessorValueTreeState& state)
{
    // The state's timer is a private base; a C-style cast is the one conversion the language allows to it.
    return (juce::Timer&)state;
}

/** A place in the making of an instance where the host thread stops until the message thread lets it go on.
    Each is passed once. */
class Stop
{
public:
    virtual ~Stop() = default;
    /** The host thread: waits here until released. */
    virtual void holdHere() = 0;
    virtual bool isReached() const = 0;
    virtual void release() = 0;
};

/** A stop through which each thread sees what the other did before it (a lock and a condition). */
class OrderedStop : public Stop
{
public:
    void holdHere() override
    {
        reached.signal();
        released.wait(-1);
    }

    bool isReached() const override { return reached.wait(0); }
    void release() override { released.signal(); }

    /** The message thread, doing nothing else meanwhile (busy, as with another instance's editor). */
    bool waitUntilReached() { return reached.wait(patienceMs); }

private:
    // Manual reset: a look at whether the host thread is there leaves the answer as it was.
    mutable juce::WaitableEvent reached{true};
    juce::WaitableEvent released{true};
};

/** A stop that orders nothing between the two threads, as where the system sets the host thread aside for a
    while: the flags are relaxed, so that a ThreadSanitizer build takes what each thread touches before and
    after it as unordered, and reports what the message thread reads of the state while the host thread wrote
    it since the last ordered stop. */
class UnorderedStop : public Stop
{
public:
    void holdHere() override
    {
        reached.store(true, std::memory_order_relaxed);
        while (!released.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }

    bool isReached() const override { return reached.load(std::memory_order_relaxed); }
    void release() override { released.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> reached{false}, released{false};
};

/** Where the host thread stops: inside JUCE's state, as it makes one parameter's adapter with the ones
    before already in its table (twice, the second time unordered), and in the instance's constructor, after
    the state and the first things built on its tree. The state made is noted for a look from the message
    thread while the host thread is held at the last. */
struct Stops
{
    OrderedStop inAdapters;
    UnorderedStop laterInAdapters;
    OrderedStop afterState;
    std::atomic<juce::AudioProcessorValueTreeState*> stateMade{nullptr};

    void releaseAll()
    {
        inAdapters.release();
        laterInAdapters.release();
        afterState.release();
    }
};

/** A parameter whose adapter stops the making thread, where it is given a stop: JUCE's adapter reads the
    parameter's default value as it is made, before it goes into the state's table. */
class HoldingParameter : public juce::RangedAudioParameter
{
public:
    HoldingParameter(const juce::String& id, Stop* stopAtAdapter)
        : juce::RangedAudioParameter(juce::ParameterID{id, 1}, id), stop(stopAtAdapter)
    {
    }

    float getValue() const override { return value.load(); }
    void setValue(float newValue) override { value.store(newValue); }
    float getDefaultValue() const override
    {
        if (auto* here = stop.exchange(nullptr))
            here->holdHere();
        return defaultValue;
    }
    float getValueForText(const juce::String& text) const override
    {
        return range.convertTo0to1(text.getFloatValue());
    }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    static constexpr float defaultValue = 0.25f;

private:
    juce::NormalisableRange<float> range{0.0f, 10.0f};
    std::atomic<float> value{defaultValue};
    mutable std::atomic<Stop*> stop;
};

juce::String idOf(int index)
{
    return "p" + juce::String(index);
}

/** An instance as the plug-in's processor makes one (VelkorPluginAudioProcessor): its parameter state as the
    first member, then, on the state's tree, its own properties and a first value, and last the flush that
    takes the state's timer over and starts it on the message thread when a value changes. With stops, the
    making thread is held at each. */
class Instance : public test_support::BareProcessor,
                 private juce::AsyncUpdater,
                 private juce::ValueTree::Listener
{
public:
    explicit Instance(Stops* stops = nullptr)
        : state(*this, nullptr, stateType, makeLayout(stops)), makingThread(std::this_thread::get_id())
    {
        state.state.addListener(this);
        state.state.setProperty("version", "1.0", nullptr);
        // As a preset loaded at once does: a value the state has yet to copy into its tree.
        state.getParameter(idOf(3))->setValueNotifyingHost(0.5f);

        if (stops != nullptr)
        {
            stops->stateMade.store(&state);
            stops->afterState.holdHere();
        }

        flush.emplace(state, [this] { triggerAsyncUpdate(); });
        made.store(true);
    }

    ~Instance() override
    {
        cancelPendingUpdate();
        flush.reset();
        state.state.removeListener(this);
    }

    /** The value the tree holds for the parameter of that index (void where it holds none). */
    juce::var valueInTree(int index) const
    {
        return state.state.getChildWithProperty("id", idOf(index))[valueProperty];
    }

    juce::AudioProcessorValueTreeState state;
    /** Whether the state's tree changed on another thread while this one was being made. */
    std::atomic<bool> changedElsewhereWhileMade{false};

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout(Stops* stops)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (int index = 1; index <= parameterCount; ++index)
        {
            Stop* stop = nullptr;
            if (stops != nullptr && index == heldAtParameter)
                stop = &stops->inAdapters;
            else if (stops != nullptr && index == heldAgainAtParameter)
                stop = &stops->laterInAdapters;
            layout.add(std::make_unique<HoldingParameter>(idOf(index), stop));
        }
        return layout;
    }

    void handleAsyncUpdate() override { flush->carryOutRequests(); }

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
    {
        if (!made.load() && std::this_thread::get_id() != makingThread)
            changedElsewhereWhileMade.store(true);
    }

    const std::thread::id makingThread;
    std::atomic<bool> made{false};
    std::optional<velkor::ParameterTreeFlush> flush;
};

/** The message thread: starts a timer and runs the message loop until it has run. JUCE's timers run in the
    order they fall due, every one that is due whenever the message thread calls them, so by then a timer
    started before this one, with a period as short or shorter (the state's: 100 ms), has run at least once,
    and a call of the timers that JUCE's timer thread queued while the message thread was busy has been
    taken. */
bool comeRoundPastATimerDueNow()
{
    struct Probe : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            ran = true;
        }
        bool ran = false;
    } probe;

    probe.startTimer(200);
    return pumpMessagesUntil([&] { return probe.ran; }, patienceMs);
}

// The host thread is held three times while it makes an instance: inside JUCE's state with 17 of 24
// parameters in its table (none bound to a tree yet), again there with 20, and in the instance's constructor
// after the state, with a value set that the state has yet to copy into its tree. The first time the message
// thread has been busy (waiting for the host thread), later it has run all along; each time it then comes
// round past a timer that fell due after the state's own would have, and no timer of the state has run
// meanwhile. Before the mend, the state started its timer as it was made, and the message thread copied the
// values of a half-made state (a JUCE assertion for each adapter made, whose value the tree then never got;
// in a ThreadSanitizer build, a report of its table read while the host thread added to it) and then changed
// the tree while the host thread was building on it. The instance, once made, holds every parameter in its
// tree and takes changes there once the message thread has run.
TEST(ParameterState, AStateMadeOnAHostThreadRunsNoTimerBeforeItsInstanceIsWhole)
{
    Stops stops;
    std::unique_ptr<Instance> instance;
    std::atomic<bool> made{false};
    std::thread host(
        [&]
        {
            instance = std::make_unique<Instance>(&stops);
            made.store(true);
        });
    // Whatever fails below, the host thread finishes.
    struct Finish
    {
        Stops& stops;
        std::thread& host;
        ~Finish()
        {
            stops.releaseAll();
            if (host.joinable())
                host.join();
        }
    } finish{stops, host};

    ASSERT_TRUE(stops.inAdapters.waitUntilReached());
    ASSERT_TRUE(comeRoundPastATimerDueNow());
    stops.inAdapters.release();

    // From here the message thread runs meanwhile, as it would with other instances to look after.
    ASSERT_TRUE(pumpMessagesUntil([&] { return stops.laterInAdapters.isReached(); }, patienceMs));
    ASSERT_TRUE(comeRoundPastATimerDueNow());
    stops.laterInAdapters.release();

    ASSERT_TRUE(pumpMessagesUntil([&] { return stops.afterState.isReached(); }, patienceMs));
    ASSERT_TRUE(comeRoundPastATimerDueNow());
    auto* state = stops.stateMade.load();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(timerOf(*state).isTimerRunning())
        << "the state started its timer before its instance was whole";
    stops.afterState.release();

    ASSERT_TRUE(pumpMessagesUntil([&] { return made.load(); }, patienceMs));
    host.join();

    EXPECT_FALSE(instance->changedElsewhereWhileMade.load()) << "a timer changed the tree while it was built";
    ASSERT_EQ(instance->state.state.getNumChildren(), parameterCount);
    for (int index = 1; index <= parameterCount; ++index)
    {
        SCOPED_TRACE(idOf(index));
        const auto value = instance->valueInTree(index);
        ASSERT_FALSE(value.isVoid()) << "the tree never got the parameter's value";
        const float expected = index == 3 ? 5.0f : 10.0f * HoldingParameter::defaultValue;
        EXPECT_NEAR((float)value, expected, 1.0e-5f);
    }

    // Changed on a host thread, as by a host's automation: the tree takes it once the message thread runs.
    std::thread([&] { instance->state.getParameter(idOf(heldAtParameter))->setValueNotifyingHost(0.75f); })
        .join();
    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return std::abs((float)instance->valueInTree(heldAtParameter) - 7.5f) < 1.0e-5f; },
        patienceMs));
    instance.reset();
}

// Made on the message thread, the state starts its own timer as JUCE does: with nothing else to start it,
// a value changed reaches the tree.
TEST(ParameterState, AStateMadeOnTheMessageThreadStartsItsOwnTimer)
{
    struct Plain : test_support::BareProcessor
    {
        static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout layout;
            for (int index = 1; index <= 3; ++index)
                layout.add(std::make_unique<HoldingParameter>(idOf(index), nullptr));
            return layout;
        }
        juce::AudioProcessorValueTreeState state{*this, nullptr, stateType, makeLayout()};
    } plain;

    auto& state = plain.state;
    EXPECT_TRUE(timerOf(state).isTimerRunning());
    state.getParameter(idOf(2))->setValueNotifyingHost(0.5f);
    EXPECT_TRUE(pumpMessagesUntil(
        [&] {
            return std::abs((float)state.state.getChildWithProperty("id", idOf(2))[valueProperty] - 5.0f) <
                   1.0e-5f;
        },
        patienceMs));
}

// A parameter kept out of the undo history (cmake/juce-patches/juce_audio_processors/02), as the trigger
// parameters are: its values reach the tree by every road without entering the history, and an undo or a redo
// never sets it; the other parameters' values are undone as ever.
TEST(ParameterState, AParameterKeptOutOfTheUndoHistoryReachesTheTreeWithoutEverBeingUndone)
{
    struct WithHistory : test_support::BareProcessor
    {
        static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout layout;
            for (const auto* id : {"press", "knob"})
                layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id, 0.0f,
                                                                       1.0f, 0.0f));
            return layout;
        }
        juce::UndoManager undo;
        juce::AudioProcessorValueTreeState state{*this, &undo, stateType, makeLayout()};
    } processor;

    auto& state = processor.state;
    state.keepOutOfUndoHistory("press");
    auto& press = *state.getParameter("press");
    auto& knob = *state.getParameter("knob");
    const auto inTree = [&](const char* id)
    { return (float)state.state.getChildWithProperty("id", id)[valueProperty]; };

    // Each road sets both parameters, as one step.
    const std::pair<const char*, std::function<void(float)>> roads[] = {
        {"the parameters, and a copy of the state",
         [&](float value)
         {
             press.setValueNotifyingHost(value);
             knob.setValueNotifyingHost(value);
             state.copyState();
         }},
        {"the values of the tree",
         [&](float value)
         {
             state.getParameterAsValue("press") = value;
             state.getParameterAsValue("knob") = value;
         }},
    };

    float knobBefore = 0.0f;
    for (const auto& [road, set] : roads)
    {
        SCOPED_TRACE(road);
        for (const auto value : {0.75f, 0.25f})
        {
            processor.undo.clearUndoHistory();
            knobBefore = knob.getValue();
            set(value);
            EXPECT_EQ(inTree("press"), value);
            EXPECT_EQ(press.getValue(), value);
            EXPECT_EQ(inTree("knob"), value);
            EXPECT_EQ(processor.undo.getNumActionsInCurrentTransaction(), 1) << "the knob's alone";

            press.setValueNotifyingHost(0.5f);
            state.copyState();
            EXPECT_EQ(processor.undo.getNumActionsInCurrentTransaction(), 1)
                << "a press's value is no action";

            ASSERT_TRUE(processor.undo.undo());
            EXPECT_EQ(knob.getValue(), knobBefore);
            EXPECT_EQ(press.getValue(), 0.5f) << "the undo left the press alone";
            EXPECT_FALSE(processor.undo.canUndo());
            ASSERT_TRUE(processor.undo.redo());
            EXPECT_EQ(knob.getValue(), value);
            EXPECT_EQ(press.getValue(), 0.5f) << "the redo left the press alone";
            EXPECT_EQ(inTree("press"), 0.5f);
        }
    }
}

} // namespace

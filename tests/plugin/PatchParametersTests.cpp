#include "plugin/PatchParameters.h"
#include "support/BareProcessor.h"
#include "support/BusyLoops.h"
#include "support/CollectedLog.h"
#include "support/JuceTestEnvironment.h"
#include "support/RiseReads.h"

#include "patch/Orvamatic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
/** A patch whose parameter descriptions a test writes itself. */
class DescribedPatch : public ORVA::ParameterInterface
{
public:
    struct Entry
    {
        const char* id;
        ORVA::ParameterInfo info;
    };

    explicit DescribedPatch(std::vector<Entry> entriesToUse) : entries(std::move(entriesToUse)) {}

    ORVA::ParameterIndex getNumParameters() const override { return entries.size(); }
    const char* getParameterName(ORVA::ParameterIndex i) const override { return entries[i].id; }
    const char* getParameterId(ORVA::ParameterIndex i) const override { return entries[i].id; }
    void getParameterInfo(ORVA::ParameterIndex i, ORVA::ParameterInfo* info) const override
    {
        *info = entries[i].info;
    }
    ORVA::ParameterValue getParameterValue(ORVA::ParameterIndex) override { return 0; }
    void setParameterValue(ORVA::ParameterIndex, ORVA::ParameterValue, ORVA::MillisecondTime) override {}
    ORVA::ParameterValue getParameterNormalized(ORVA::ParameterIndex) override { return 0; }
    void setParameterValueNormalized(ORVA::ParameterIndex, ORVA::ParameterValue,
                                     ORVA::MillisecondTime) override
    {
    }
    ORVA::ParameterValue convertToNormalizedParameterValue(ORVA::ParameterIndex,
                                                           ORVA::ParameterValue v) const override
    {
        return v;
    }
    ORVA::ParameterValue convertFromNormalizedParameterValue(ORVA::ParameterIndex,
                                                             ORVA::ParameterValue v) const override
    {
        return v;
    }
    ORVA::ParameterValue constrainParameterValue(ORVA::ParameterIndex, ORVA::ParameterValue v) const override
    {
        return v;
    }

private:
    std::vector<Entry> entries;
};

ORVA::ParameterInfo number(const char* name, double minimum, double maximum, double initial, int steps = 0,
                           double exponent = 1.0)
{
    auto info = PatchParameters::makeClearedInfo();
    info.displayName = name;
    info.minimum = minimum;
    info.maximum = maximum;
    info.initialValue = initial;
    info.steps = steps;
    info.exponent = exponent;
    info.saveable = info.transmittable = info.initialized = info.visible = true;
    return info;
}

/** A bare processor that takes a layout, so a test can walk the host parameters it makes. */
struct LayoutHost : test_support::BareProcessor
{
    explicit LayoutHost(const ORVA::ParameterInterface& patch)
        : state(*this, nullptr, "Parameters", PatchParameters::createLayout(patch, clock))
    {
    }

    PatchParameters::HostParameter& parameter(int index)
    {
        return *dynamic_cast<PatchParameters::HostParameter*>(getParameters()[index]);
    }

    const juce::String getName() const override { return {}; }

    PatchParameters::ChangeClock clock;
    juce::AudioProcessorValueTreeState state;
    PatchParameters::NoticeLook look{*this};
};

juce::String textOf(juce::AudioProcessorParameter& parameter, float normalised, int maximumLength)
{
    return parameter.getText(normalised, maximumLength);
}

const char* const modeLabels[] = {"Layer_Only", "Kick_&_Layer"};
} // namespace

TEST(PatchParameters, RangeFollowsStepsAndExponent)
{
    const struct
    {
        int steps;
        double exponent;
        float interval;
        float skew;
    } cases[] = {
        {0, 1.0, 0.0f, 1.0f},  // continuous
        {1, 1.0, 10.0f, 1.0f}, // one step spans the whole range
        {2, 1.0, 10.0f, 1.0f}, // two values: the ends
        {11, 1.0, 1.0f, 1.0f}, // eleven values, one apart
        {0, 2.0, 0.0f, 0.5f},  // exponent 2 gives skew 0.5
        {0, 0.0, 0.0f, 1.0f},  // no exponent: linear
        {0, -2.0, 0.0f, 1.0f}, // a negative exponent cannot curve the range: linear
    };

    for (auto& c : cases)
    {
        const auto range = PatchParameters::makeRange(number("x", 0.0, 10.0, 0.0, c.steps, c.exponent));
        EXPECT_EQ(range.start, 0.0f);
        EXPECT_EQ(range.end, 10.0f);
        EXPECT_FLOAT_EQ(range.interval, c.interval) << "steps " << c.steps;
        EXPECT_FLOAT_EQ(range.skew, c.skew) << "exponent " << c.exponent;
        EXPECT_FALSE(range.symmetricSkew);
    }
}

TEST(PatchParameters, LayoutSkipsNamelessNumbersAndShowsChoicesAsText)
{
    auto choice = number("Stereo Mode", 0, 1, 1, 2);
    choice.enumValues = modeLabels;
    choice.unit = "ignored";

    auto nameless = number("", 0, 1, 0);
    auto namelessChoice = number("", 0, 1, 0, 2);
    namelessChoice.enumValues = modeLabels;

    auto attack = number("Attack", 20, 10000, 1000, 0, 2);
    attack.unit = "ms";

    DescribedPatch patch({{"stereo_mode", choice},
                          {"hidden", nameless},
                          {"nameless_choice", namelessChoice},
                          {"attack_time", attack}});
    LayoutHost host(patch);

    ASSERT_EQ(host.getParameters().size(), 3);

    auto& mode = host.parameter(0);
    EXPECT_EQ(mode.getParameterID(), "stereo_mode");
    EXPECT_EQ(mode.getVersionHint(), 1);
    EXPECT_EQ(mode.getName(100), "Stereo Mode");
    EXPECT_EQ(mode.getLabel(), "");
    EXPECT_EQ(mode.getCurrentValueAsText(), "Kick & Layer");
    EXPECT_EQ(textOf(mode, 0.0f, 100), "Layer Only");
    EXPECT_EQ(textOf(mode, 0.0f, 3), "Layer Only"); // the host's length limit is not applied

    EXPECT_EQ(host.parameter(1).getParameterID(), "nameless_choice");
    EXPECT_EQ(host.parameter(1).getName(100), "");

    auto& time = host.parameter(2);
    EXPECT_EQ(time.getParameterID(), "attack_time");
    EXPECT_EQ(time.getLabel(), "ms");
    EXPECT_EQ(time.getCurrentValueAsText(), "1000.00");
    EXPECT_FLOAT_EQ(time.get(), 1000.0f);
    EXPECT_EQ(time.getCategory(), juce::AudioProcessorParameter::genericParameter);
}

TEST(PatchParameters, ChoiceTextPicksTheEntryOfTheValue)
{
    auto choice = number("Mode", 0, 4, 0, 5);
    const char* const labels[] = {"a_b", "c", "d", "e", "f"};
    choice.enumValues = labels;
    DescribedPatch patch({{"mode", choice}});
    LayoutHost host(patch);

    auto& mode = host.parameter(0);
    EXPECT_EQ(textOf(mode, 0.0f, 100), "a b");
    EXPECT_EQ(textOf(mode, 1.0f, 100), "f");
    EXPECT_EQ(textOf(mode, 0.25f, 100), "c");
    EXPECT_EQ(textOf(mode, 0.74f, 100), "e"); // the range snaps 2.96 to the step 3
}

TEST(PatchParameters, ClearedInfoLetsTheProcessorSeeWhatThePatchLeftUnset)
{
    const auto info = PatchParameters::makeClearedInfo();
    EXPECT_FALSE(info.saveable || info.transmittable || info.initialized || info.visible || info.debug);
    EXPECT_EQ(info.minimum, 0.0);
    EXPECT_EQ(info.maximum, 1.0);
    EXPECT_EQ(info.exponent, 1.0);
    EXPECT_EQ(info.enumValues, nullptr);
    EXPECT_STREQ(info.displayName, "");
    EXPECT_EQ(info.signalIndex, -1);

    EXPECT_FALSE(PatchParameters::isForwarded(info));
    EXPECT_TRUE(PatchParameters::isForwarded(number("Named", 0, 1, 0)));
    EXPECT_FALSE(PatchParameters::isForwarded(number("", 0, 1, 0)));
}

TEST(PatchParameters, TheSoundPatchGivesFortyOneHostParametersInItsOrder)
{
    ORVA::orvamatic patch;
    LayoutHost host(patch);

    ASSERT_EQ(host.getParameters().size(), 41);

    for (int i = 0; i < 41; ++i)
    {
        auto& p = host.parameter(i);
        EXPECT_EQ(p.getParameterID(), patch.getParameterId((ORVA::ParameterIndex)i));
        EXPECT_TRUE(PatchParameters::isForwarded(PatchParameters::describe(patch, (ORVA::ParameterIndex)i)))
            << i;
    }

    const struct
    {
        int index;
        const char* id;
        const char* name;
        const char* text;
        const char* label;
    } expected[] = {
        {0, "attack_time", "Attack", "1000.00", "ms"},
        {4, "legato", "Legato", "On", ""},
        {10, "stereo_mode", "Stereo Mode", "Kick & Layer", ""},
        {14, "master_volume", "Master Volume", "0.50", ""},
        {27, "layer_mode", "Layer Mode", "Fifth", ""},
        {35, "udp_port", "UDP Port", "0.00", ""},
        {37, "mono_note/stealmode", "MIDI Steal Mode", "last", ""},
        {38, "mono_note/voice/glidecurve", "Portamento Curve", "0.00", ""},
    };

    for (auto& e : expected)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(host.state.getParameter(e.id));
        ASSERT_NE(p, nullptr) << e.id;
        EXPECT_EQ(p, &host.parameter(e.index)) << e.id;
        EXPECT_EQ(p->getName(100), e.name);
        EXPECT_EQ(p->getCurrentValueAsText(), e.text) << e.id;
        EXPECT_EQ(p->getLabel(), e.label) << e.id;
    }
}

// Whatever sets a host parameter from outside a replacement of the whole state, the value takes effect at
// once, whatever it equals and however soon after a replacement it comes: a value a replacement displaced is
// taken again from the host as from the editor. Each such value is stamped with the instance's change clock
// (a load asked for before it then leaves it alone); a value set again, or set by a replacement, is not. A
// replacement asked for before a value set from outside never stores over it; one asked for after it stores
// its own value and clears the stamp.
TEST(PatchParameters, EveryValueSetTakesEffectAndOnlyChangesFromOutsideAReplacementAreStamped)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const test_support::CollectedLog log;
    PatchParameters::ChangeClock clock;
    PatchParameters::HostParameter parameter(clock, juce::ParameterID{"attack_time", 1}, "Attack",
                                             juce::NormalisableRange<float>(0.0f, 5000.0f), 100.0f);

    enum class By
    {
        editor,
        host,
        replacement,
        replacementAskedForFirst
    };
    constexpr auto noNumber = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        By by;
        float value;
        float held;
        bool stamped;
        bool markedNewer;
    } steps[] = {
        {"an edit", By::editor, 3000.0f, 3000.0f, true, true},
        {"the same value again", By::editor, 3000.0f, 3000.0f, false, true},
        {"a replacement asked for before the edit", By::replacementAskedForFirst, 1000.0f, 3000.0f, false,
         true},
        {"a replacement asked for after it", By::replacement, 4000.0f, 4000.0f, false, false},
        {"the displaced value from the host's thread", By::host, 3000.0f, 3000.0f, true, true},
        {"the same again, by the host's other road", By::host, 3000.0f, 3000.0f, false, true},
        {"another replacement", By::replacement, 2000.0f, 2000.0f, false, false},
        {"the displaced value from the editor", By::editor, 3000.0f, 3000.0f, true, true},
        {"a value that is no number, from the host", By::host, noNumber, 100.0f, true, true},
    };

    const auto start = clock.now();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const auto before = clock.now();
        const auto set = [&]
        {
            if (step.by == By::replacement || step.by == By::replacementAskedForFirst)
            {
                const PatchParameters::HostParameter::Replacement replacement(
                    step.by == By::replacement ? before : start);
                parameter.setValueNotifyingHost(parameter.convertTo0to1(step.value));
            }
            else
            {
                parameter.setValueNotifyingHost(std::isnan(step.value) ? step.value
                                                                       : parameter.convertTo0to1(step.value));
            }
        };
        if (step.by == By::host)
            std::thread(set).join();
        else
            set();

        EXPECT_NEAR(parameter.get(), step.held, 1.0e-3f);
        EXPECT_EQ(parameter.changedSince(before), step.stamped);
        EXPECT_EQ(parameter.changedSince(start), step.markedNewer);
    }
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

namespace
{
/** A host parameter that, on a thread that asks for it once, waits after the value is stored and before its
    listeners hear of it, as a thread that the system stops there would. */
class ParameterStoppedAfterItsStore : public PatchParameters::HostParameter
{
public:
    using HostParameter::HostParameter;

    std::atomic<std::thread::id> stopOn{};
    juce::WaitableEvent stored, resume;

protected:
    void valueChanged(float newValue) override
    {
        if (stopOn.load() == std::this_thread::get_id())
        {
            stopOn.store({});
            stored.signal();
            resume.wait();
        }
        HostParameter::valueChanged(newValue);
    }
};
} // namespace

// The host's thread has stored a value and stops before the parameter's listeners hear of it, while a
// replacement of the whole state sets its own value. A replacement asked for before the host's value leaves
// it: the host's value is the one held and stamped as newer. One asked for after it stores its own value,
// and the host's older value is not set again when its thread goes on. Either way, once the message thread
// has run, the listeners have last heard the value held.
TEST(PatchParameters, AValueSetFromOutsideWhileAReplacementSetsTheParameterIsTheOneHeld)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const test_support::CollectedLog log;
    struct LastHeard : juce::AudioProcessorParameter::Listener
    {
        std::atomic<float> value{-1.0f};
        void parameterValueChanged(int, float newValue) override { value.store(newValue); }
        void parameterGestureChanged(int, bool) override {}
    };

    for (const bool askedForFirst : {true, false})
    {
        SCOPED_TRACE(askedForFirst ? "replacement asked for before the host's value"
                                   : "replacement asked for after the host's value");
        PatchParameters::ChangeClock clock;
        ParameterStoppedAfterItsStore parameter(clock, juce::ParameterID{"attack_time", 1}, "Attack",
                                                juce::NormalisableRange<float>(0.0f, 5000.0f), 100.0f);
        parameter.setCorrectionRequest(
            [&parameter] { juce::MessageManager::callAsync([&parameter] { parameter.sendCorrection(); }); });
        LastHeard listener;
        parameter.addListener(&listener);

        const auto askedAt = clock.now();
        std::thread host(
            [&]
            {
                parameter.stopOn.store(std::this_thread::get_id());
                parameter.setValueNotifyingHost(parameter.convertTo0to1(3000.0f));
            });
        ASSERT_TRUE(parameter.stored.wait(30000));
        EXPECT_TRUE(parameter.changedSince(askedAt));
        {
            const PatchParameters::HostParameter::Replacement replacement(askedForFirst ? askedAt
                                                                                        : clock.now());
            parameter.setValueNotifyingHost(parameter.convertTo0to1(4000.0f));
        }
        parameter.resume.signal();
        host.join();

        const auto held = askedForFirst ? 3000.0f : 4000.0f;
        EXPECT_NEAR(parameter.get(), held, 1.0e-3f);
        EXPECT_EQ(parameter.changedSince(askedAt), askedForFirst);
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return std::abs(listener.value.load() - parameter.convertTo0to1(held)) < 1.0e-6f; }, 10000))
            << "the listeners last heard " << parameter.convertFrom0to1(listener.value.load());
        parameter.removeListener(&listener);
    }
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

namespace
{
/** Hears every notice of a parameter and keeps the value of the last. */
struct LastNotice : juce::AudioProcessorParameter::Listener
{
    std::atomic<float> value{-1.0f};
    void parameterValueChanged(int, float newValue) override { value.store(newValue); }
    void parameterGestureChanged(int, bool) override {}
};

/** A host parameter as the processor makes it, whose corrections the message thread carries out when a test
    lets it (as the processor's requests to the message thread do), with the value its listeners last heard
    (they all hear each notice in one go, under the parameter's listener lock). */
struct WatchedParameter
{
    WatchedParameter()
    {
        parameter.setCorrectionRequest([this] { correctionAsked = true; });
        parameter.addListener(&notices);
    }
    ~WatchedParameter() { parameter.removeListener(&notices); }

    /** The plain value a plain value is held as. */
    float heldAs(float plain) const { return parameter.convertFrom0to1(parameter.convertTo0to1(plain)); }
    /** Message thread: carries out a correction asked for, as the processor's message thread does. */
    void runTheMessageThread()
    {
        if (correctionAsked.exchange(false))
            parameter.sendCorrection();
    }
    /** Whether the listeners last heard the value held. */
    bool listenersHeardTheValueHeld() const
    {
        return parameter.convertFrom0to1(notices.value.load()) == parameter.get();
    }

    PatchParameters::ChangeClock clock;
    PatchParameters::HostParameter parameter{clock, juce::ParameterID{"attack_time", 1}, "Attack",
                                             juce::NormalisableRange<float>(0.0f, 5000.0f), 100.0f};
    LastNotice notices;
    std::atomic<bool> correctionAsked{false};
};

/** Runs a race on the parameter round after round, quiet and beside busy loops; each round ends with the
    message thread's turn. The race answers whether the parameter ended as it must; every round must, and its
    listeners must have last heard the value held. */
void expectEveryRoundToHold(WatchedParameter& watched, const char* failure,
                            const std::function<bool(int)>& race)
{
    // Beside busy loops a thread waits for a processor of its own often, and every such wait costs a round
    // a time slice: fewer rounds there.
    for (const auto& [busyLoops, rounds] : {std::pair{0, 4000}, std::pair{2, 1000}})
    {
        SCOPED_TRACE(juce::String(busyLoops) + " busy loops beside");
        const test_support::BusyLoops busy(busyLoops);
        int failed = 0, heardOther = 0;
        for (int round = 0; round < rounds; ++round)
        {
            failed += race(round) ? 0 : 1;
            watched.runTheMessageThread();
            heardOther += watched.listenersHeardTheValueHeld() ? 0 : 1;
        }
        std::cout << "[ rounds   ] " << rounds << " rounds, " << failed << " " << failure << ", "
                  << heardOther << " with listeners that last heard another value" << std::endl;
        EXPECT_EQ(failed, 0) << "of " << rounds << " rounds " << failure;
        EXPECT_EQ(heardOther, 0) << "of " << rounds << " rounds";
    }
}
} // namespace

// Two threads set one parameter within microseconds: one sets A, and the message thread sets B as soon as it
// sees A stored (before or after A's notice went out). B is the value stored last: it is the one held, never
// A again, and once the message thread has run, the listeners have last heard B. Many rounds, quiet and
// beside busy loops.
TEST(PatchParameters, OfTwoThreadsSettingOneParameterTheValueStoredLastIsHeldAndHeardLast)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const test_support::CollectedLog log;
    WatchedParameter watched;
    auto& parameter = watched.parameter;

    expectEveryRoundToHold(watched, "ending on the older value",
                           [&](int round)
                           {
                               const auto a = watched.heldAs(1000.0f + (float)(round % 7));
                               const auto b = watched.heldAs(3000.0f + (float)(round % 5));
                               std::thread other(
                                   [&] { parameter.setValueNotifyingHost(parameter.convertTo0to1(a)); });
                               while (parameter.get() != a)
                               {
                               }
                               parameter.setValueNotifyingHost(parameter.convertTo0to1(b));
                               other.join();
                               return parameter.get() == b;
                           });
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

/** Rounds in which the host sets a value on its own thread while this thread sets another one under the guard
    (a replacement, or a command's values) that counts as set at a time taken before: the host's value must be
    the one held, stamped after that time, and what every listener has last heard once the message thread has
    run. Quiet and beside busy loops. */
template <typename Guard>
void expectTheHostsLaterValueHeld(WatchedParameter& watched,
                                  const std::function<PatchParameters::ChangeClock::Time()>& takeTime)
{
    const test_support::CollectedLog log;
    auto& parameter = watched.parameter;

    expectEveryRoundToHold(watched, "losing the host's value",
                           [&](int round)
                           {
                               const auto hostValue = watched.heldAs(1000.0f + (float)(round % 7));
                               const auto guarded = watched.heldAs(3000.0f + (float)(round % 5));
                               const auto before = takeTime();
                               std::atomic<bool> go{false};
                               std::thread host(
                                   [&]
                                   {
                                       go = true;
                                       parameter.setValueNotifyingHost(parameter.convertTo0to1(hostValue));
                                   });
                               while (!go.load())
                               {
                               }
                               {
                                   const Guard guard(before);
                                   parameter.setValueNotifyingHost(parameter.convertTo0to1(guarded));
                               }
                               host.join();
                               return parameter.get() == hostValue && parameter.changedSince(before);
                           });
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

// A replacement of the whole state asked for before the host sets a value on its own thread sets the
// parameter at the same time: the host's value is newer, is the one held, and is what every listener has last
// heard once the message thread has run.
TEST(PatchParameters, AReplacementNeverStoresOverAValueSetFromOutsideAfterItWasAskedFor)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    WatchedParameter watched;
    expectTheHostsLaterValueHeld<PatchParameters::HostParameter::Replacement>(
        watched, [&] { return watched.clock.now(); });
}

// The same for a value set as of an earlier time (a command that began then, a controller played then): the
// host's value set after that time stays and keeps its stamp.
TEST(PatchParameters, AValueSetAsOfAnEarlierTimeNeverStoresOverOneSetFromOutsideAfterIt)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    WatchedParameter watched;
    expectTheHostsLaterValueHeld<PatchParameters::HostParameter::SetAsOf>(watched, [&]
                                                                          { return watched.clock.tick(); });
}

// Values set as of a time, one after another on one thread: each goes over a value set from outside before
// that time and never over one set after it, and the stamp it leaves never goes back in time.
// Every rise from 0 keeps the time it was set, and a rise read at any moment answers that time (or, once a
// later rise has taken its slot, that later rise's), or nothing while its thread is still storing it, never
// an older time: one thread sets 1 and 0 in turn while another reads the newest rise's time again and again;
// then rises long past.
TEST(PatchParameters, ARiseReadWhileItIsStoredAnswersItsOwnTime)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    PatchParameters::ChangeClock clock;
    PatchParameters::HostParameter parameter(clock, juce::ParameterID{"randomize", 1}, "Randomize",
                                             juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
    auto& asHostSets = static_cast<juce::AudioProcessorParameter&>(parameter);
    using Time = PatchParameters::ChangeClock::Time;

    constexpr std::uint64_t rises = 300000;
    std::vector<Time> setAt(rises);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            // Nothing else takes the clock's time: the rise's is the newest once it is set.
            for (std::uint64_t n = 0; n < rises; ++n)
            {
                asHostSets.setValue(1.0f);
                setAt[n] = clock.now();
                asHostSets.setValue(0.0f);
            }
            done = true;
        });

    struct Read
    {
        std::uint64_t n;
        Time stamp;
    };
    std::vector<Read> reads;
    reads.reserve(1 << 21);
    // A rise counted but not stored yet answers nothing, and is read again later.
    std::uint64_t unanswered = 0;
    while (!done.load() && reads.size() < reads.capacity())
        if (const auto count = parameter.riseCount(); count > 0)
        {
            if (const auto stamp = parameter.riseStamp(count - 1))
                reads.push_back({count - 1, *stamp});
            else
                ++unanswered;
        }
    writer.join();

    ASSERT_EQ(parameter.riseCount(), rises);
    const auto countWrong = [&](const std::vector<Read>& taken)
    {
        std::uint64_t wrong = 0;
        juce::String first;
        for (const auto& read : taken)
        {
            // The times rise in the order of the rises.
            const auto found = std::lower_bound(setAt.begin(), setAt.end(), read.stamp);
            const auto m = (std::uint64_t)(found - setAt.begin());
            const bool itsOwnOrLater = found != setAt.end() && *found == read.stamp && m >= read.n &&
                                       (m - read.n) % PatchParameters::RiseLog::kept == 0;
            if (!itsOwnOrLater && wrong++ == 0)
                first << "rise " << (juce::int64)read.n << " set at " << (juce::int64)setAt[read.n]
                      << " answered " << (juce::int64)read.stamp;
        }
        return std::make_pair(wrong, "of " + juce::String((juce::int64)taken.size()) +
                                         " reads; the first: " + first);
    };
    EXPECT_GT(reads.size(), 1000u);
    const auto [wrongWhileStored, whileStored] = countWrong(reads);
    EXPECT_EQ(wrongWhileStored, 0u) << whileStored << " (" << unanswered << " unanswered while stored)";

    // Read long after, once every rise is stored (a message thread that comes round late reads from the
    // oldest rise it has not seen), each answers at once, its own time or a later rise's from its slot.
    std::vector<Read> late;
    for (std::uint64_t n = 0; n < rises; n += 37)
    {
        const auto stamp = parameter.riseStamp(n);
        ASSERT_TRUE(stamp.has_value()) << "rise " << n;
        late.push_back({n, *stamp});
    }
    const auto [wrongLate, readLate] = countWrong(late);
    EXPECT_EQ(wrongLate, 0u) << readLate;

    // At rest every rise kept answers its own time.
    for (auto n = rises - PatchParameters::RiseLog::kept; n < rises; ++n)
        EXPECT_EQ(parameter.riseStamp(n), std::optional<Time>(setAt[n]));
}

// A thread that raises the parameter is held, as a preemption would hold it, once it has taken its rise's
// time and before it counts the rise, or once it has counted it and before it stores its time, while another
// thread makes 128 rises of the same parameter and a third reads the newest rises as they come. Then the held
// thread goes on, and every rise is read again. No read answers a time older than its rise's own: before, a
// rise held before its count was counted last, with the oldest time, and its slot's 16 earlier rises answered
// that time. Every rise answers once every thread is done, and those whose times came in their order their
// own time.
TEST(PatchParameters, ARiseHeldBetweenTakingItsTimeAndStoringItLeavesNoRiseAnOlderTime)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    using Time = PatchParameters::ChangeClock::Time;
    using Step = PatchParameters::HostParameter::RiseStep;
    constexpr std::uint64_t laterRises = 128;
    constexpr std::uint64_t total = laterRises + 1;

    for (const auto heldAt : {Step::timeTaken, Step::counted})
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(testing::Message()
                         << "held once "
                         << (heldAt == Step::timeTaken ? "its time is taken" : "it is counted") << ", round "
                         << round);
            PatchParameters::ChangeClock clock;
            PatchParameters::HostParameter parameter(clock, juce::ParameterID{"randomize", 1}, "Randomize",
                                                     juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
            auto& asHostSets = static_cast<juce::AudioProcessorParameter&>(parameter);

            // Each rise's own time, by its number; the first rise to reach the step is held there.
            std::vector<Time> ownTimes(total, 0);
            std::mutex lock;
            std::condition_variable wake;
            bool reached = false, released = false;
            std::atomic<bool> holdNext{true};
            parameter.setRiseStepWatcher(
                [&](Step step, Time setAt, std::optional<std::uint64_t> number)
                {
                    if (number.has_value() && *number < total)
                        ownTimes[*number] = setAt;
                    if (step != heldAt || !holdNext.exchange(false))
                        return;
                    std::unique_lock<std::mutex> hold(lock);
                    reached = true;
                    wake.notify_all();
                    wake.wait(hold, [&] { return released; });
                });

            std::thread held([&] { asHostSets.setValue(1.0f); });
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] { return reached; });
            }

            std::atomic<bool> done{false};
            std::vector<test_support::RiseRead> reads;
            reads.reserve(1 << 16);
            std::thread reader(
                [&]
                {
                    // The newest rises, each time one more is counted.
                    for (std::uint64_t seen = 0; !done.load() && reads.size() + 16 <= reads.capacity();)
                    {
                        const auto count = parameter.riseCount();
                        if (count == seen)
                            continue;
                        seen = count;
                        for (auto n = count > 16 ? count - 16 : 0; n < count; ++n)
                            if (const auto answered = parameter.riseStamp(n))
                                reads.push_back({n, *answered});
                    }
                });

            // The held thread's value is up: each later rise lowers it first.
            for (std::uint64_t m = 0; m < laterRises; ++m)
            {
                asHostSets.setValue(0.0f);
                asHostSets.setValue(1.0f);
            }
            {
                const std::lock_guard<std::mutex> hold(lock);
                released = true;
                wake.notify_all();
            }
            held.join();
            done = true;
            reader.join();

            ASSERT_EQ(parameter.riseCount(), total);
            for (std::uint64_t n = 0; n < total; ++n)
            {
                const auto answered = parameter.riseStamp(n);
                ASSERT_TRUE(answered.has_value()) << "rise " << n << " unanswered once every thread is done";
                reads.push_back({n, *answered});
            }
            const auto [wrong, told] = test_support::riseReadsOlderThanTheirOwn(reads, ownTimes);
            EXPECT_EQ(wrong, 0u) << told;

            // The held rise is counted first or last; the kept rises of the other thread answer their own
            // times.
            const auto heldRise = heldAt == Step::timeTaken ? total - 1 : 0;
            for (auto n = total - PatchParameters::RiseLog::kept; n < total; ++n)
            {
                if (n == heldRise)
                    continue;
                EXPECT_EQ(parameter.riseStamp(n), std::optional<Time>(ownTimes[n])) << "rise " << n;
            }
        }
}

TEST(PatchParameters, AValueSetAsOfATimeStampsThatTimeUnlessTheStampIsNewer)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    WatchedParameter watched;
    auto& parameter = watched.parameter;
    auto& clock = watched.clock;
    const auto setAsOf = [&](PatchParameters::ChangeClock::Time at, float value)
    {
        const PatchParameters::HostParameter::SetAsOf asOf(at);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
    };

    const auto early = clock.tick();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(2000.0f));
    const auto edited = clock.now();

    setAsOf(early, 3000.0f);
    EXPECT_FLOAT_EQ(parameter.get(), watched.heldAs(2000.0f)) << "stored over a value set after it";
    EXPECT_TRUE(parameter.changedSince(edited - 1)) << "the stamp went back in time";
    watched.runTheMessageThread();
    EXPECT_TRUE(watched.listenersHeardTheValueHeld());

    const auto late = clock.tick();
    setAsOf(late, 3000.0f);
    EXPECT_FLOAT_EQ(parameter.get(), watched.heldAs(3000.0f)) << "refused though nothing came after it";
    EXPECT_TRUE(parameter.changedSince(late - 1));
    EXPECT_FALSE(parameter.changedSince(late));

    setAsOf(early, 4000.0f);
    EXPECT_FLOAT_EQ(parameter.get(), watched.heldAs(3000.0f)) << "an earlier time went over a later one";
    EXPECT_TRUE(parameter.changedSince(late - 1)) << "the stamp went back in time";
}

// A value set as of a time that equals the value held (a controller played, or a command, that sends the
// value held) counts as set at that time all the same: a load asked for before it leaves it alone. The host's
// value equal to the one held is not stamped.
TEST(PatchParameters, AValueSetAsOfATimeEqualToTheOneHeldTakesThatTime)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    WatchedParameter watched;
    auto& parameter = watched.parameter;
    auto& clock = watched.clock;

    {
        const PatchParameters::HostParameter::Replacement load(clock.now());
        parameter.setValueNotifyingHost(parameter.convertTo0to1(2000.0f));
    }
    const auto askedAt = clock.now();
    const auto played = clock.tick();
    {
        const PatchParameters::HostParameter::SetAsOf asOf(played);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(2000.0f));
    }
    EXPECT_FLOAT_EQ(parameter.get(), watched.heldAs(2000.0f));
    EXPECT_TRUE(parameter.changedSince(askedAt)) << "a load asked for before it would go over it";
    EXPECT_FALSE(parameter.changedSince(played)) << "the stamp is later than the value";

    parameter.setValueNotifyingHost(parameter.convertTo0to1(2000.0f));
    EXPECT_FALSE(parameter.changedSince(played)) << "the host's value equal to the one held was stamped";
}

// The host keeps a copy of each value it was told (a report of the message thread) and may send that copy
// back later, also after the plug-in stored a value the host has not been told yet (a restore on the host's
// thread, a value from OSC). Nothing tells such a copy apart from a value the host set on purpose: every
// value the host sends is taken at once, and the listeners hear the value held last.
TEST(PatchParameters, EveryValueTheHostSendsIsTakenACopyOfOneItWasToldToo)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    WatchedParameter watched;
    auto& parameter = watched.parameter;
    const auto fromTheHost = [&](float plain)
    { std::thread([&] { parameter.setValueNotifyingHost(parameter.convertTo0to1(plain)); }).join(); };
    const auto told = watched.heldAs(1000.0f);

    const struct
    {
        const char* what;
        std::function<void()> storeTheHostIsNotToldOf;
    } roads[] = {
        {"a restore on the host's thread",
         [&]
         {
             std::thread(
                 [&]
                 {
                     const PatchParameters::HostParameter::Replacement restore(watched.clock.now());
                     parameter.setValueNotifyingHost(parameter.convertTo0to1(3000.0f));
                 })
                 .join();
         }},
        {"OSC, told from the message thread later",
         [&]
         {
             std::thread([&]
                         { parameter.setValueNotifyingFromMessageThread(parameter.convertTo0to1(3000.0f)); })
                 .join();
         }},
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.what);
        // A load on the message thread: the host is told its value.
        {
            const PatchParameters::HostParameter::Replacement load(watched.clock.now());
            parameter.setValueNotifyingHost(parameter.convertTo0to1(told));
        }
        watched.runTheMessageThread();
        ASSERT_FLOAT_EQ(parameter.get(), told);

        road.storeTheHostIsNotToldOf();
        fromTheHost(told);
        EXPECT_FLOAT_EQ(parameter.get(), told) << "the host's value was refused";
        watched.runTheMessageThread();
        EXPECT_TRUE(watched.listenersHeardTheValueHeld());

        fromTheHost(2000.0f);
        EXPECT_FLOAT_EQ(parameter.get(), watched.heldAs(2000.0f));
        fromTheHost(told);
        EXPECT_FLOAT_EQ(parameter.get(), told);
        watched.runTheMessageThread();
        EXPECT_TRUE(watched.listenersHeardTheValueHeld());
    }
}

// A value is told on the message thread, whatever set it (a load, a correction, a value told again after a
// restore, a command's value, a value an editor's control sets), and the library's wrapper, a listener of the
// processor, tells the host after the parameter's own listeners have heard it. The host's next value, stored
// from its audio thread in between, is the one held, and once the message thread has run the wrapper has last
// heard it: the host's lane does not go on showing the older value (which the host would hand back over its
// own). Every parameter of the sound patch.
TEST(PatchParameters, AHostValueStoredBeforeTheWrapperHearsAValueIsWhatTheWrapperHearsLast)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    ORVA::orvamatic patch;
    LayoutHost host(patch);

    struct Wrapper : juce::AudioProcessorListener
    {
        int index = -1;
        float told = -1.0f;
        std::function<void()> onNextNotice;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int changed, float value) override
        {
            if (changed != index)
                return;
            told = value;
            if (auto call = std::exchange(onNextNotice, nullptr))
                call();
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } wrapper;
    host.addListener(&wrapper);

    using Parameter = PatchParameters::HostParameter;
    const struct
    {
        const char* what;
        std::function<void(Parameter&, LayoutHost&)> before, tell;
    } roads[] = {
        {"a load's value", [](Parameter& p, LayoutHost&) { p.setValueNotifyingHost(0.0f); },
         [](Parameter& p, LayoutHost& h)
         {
             const Parameter::Replacement load(h.clock.now());
             ASSERT_TRUE(p.replaceValue(p.getNormalisableRange().end));
         }},
        {"a correction",
         [](Parameter& p, LayoutHost&)
         {
             p.setValueNotifyingHost(1.0f);
             p.sendValueChangedMessageToListeners(0.0f);
         },
         [](Parameter& p, LayoutHost&) { p.sendCorrection(); }},
        {"a value told again", [](Parameter& p, LayoutHost&) { p.setValueNotifyingHost(1.0f); },
         [](Parameter& p, LayoutHost&) { p.reportHeldValue(); }},
        {"a command's value", [](Parameter& p, LayoutHost&) { p.setValueNotifyingHost(0.5f); },
         [](Parameter& p, LayoutHost& h)
         {
             const Parameter::SetAsOf command(h.clock.tick());
             p.setValueNotifyingHost(1.0f);
         }},
        {"an editor control's value", [](Parameter& p, LayoutHost&) { p.setValueNotifyingHost(0.5f); },
         [](Parameter& p, LayoutHost&) { p.setValueNotifyingHost(1.0f); }},
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.what);
        for (int i = 0; i < host.getParameters().size(); ++i)
        {
            auto& parameter = host.parameter(i);
            SCOPED_TRACE(parameter.getParameterID());
            bool asked = false;
            parameter.setCorrectionRequest([&asked] { asked = true; });
            const auto range = parameter.getNormalisableRange();
            ASSERT_NE(range.start, range.end);

            wrapper.index = i;
            road.before(parameter, host);
            asked = false;
            wrapper.onNextNotice = [&] {
                std::thread([&] { static_cast<juce::AudioProcessorParameter&>(parameter).setValue(0.0f); })
                    .join();
            };
            road.tell(parameter, host);
            EXPECT_EQ(parameter.get(), range.start) << "the host's value is not the one held";
            if (asked)
                parameter.sendCorrection();
            EXPECT_EQ(wrapper.told, 0.0f)
                << "the wrapper last heard " << parameter.convertFrom0to1(wrapper.told);
            parameter.setCorrectionRequest(nullptr);
        }
    }
    host.removeListener(&wrapper);
}

// A correction tells the listeners the value held, normalised, and for some values the trip back from 0..1
// lands a float step away. The correction's own notice is the value held all the same and asks for no other:
// every parameter of the sound patch, values set from 0..1 and plain values restored across each range.
TEST(PatchParameters, ACorrectionsOwnNoticeAsksForNoOther)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    ORVA::orvamatic patch;
    LayoutHost host(patch);
    constexpr int steps = 4000;
    int moved = 0;

    for (int i = 0; i < host.getParameters().size(); ++i)
    {
        auto& parameter = host.parameter(i);
        SCOPED_TRACE(parameter.getParameterID());
        bool asked = false;
        parameter.setCorrectionRequest([&asked] { asked = true; });
        const auto range = parameter.getNormalisableRange();
        int endless = 0;
        juce::String first;

        const auto tryValue = [&](float normalised)
        {
            parameter.setValueNotifyingHost(normalised);
            const auto held = parameter.get();
            moved += parameter.convertFrom0to1(parameter.convertTo0to1(held)) != held;

            // A notice of another value (one refused, say) asks for a correction.
            asked = false;
            parameter.sendValueChangedMessageToListeners(parameter.convertFrom0to1(0.0f) == held ? 1.0f
                                                                                                 : 0.0f);
            // (A correction that asked for another is still pending, and asks nothing new.)
            if (endless == 0)
            {
                ASSERT_TRUE(asked) << "a notice of another value asked for no correction";
            }

            asked = false;
            parameter.sendCorrection();
            if (asked && endless++ == 0)
                first = juce::String(held, 9);
            parameter.sendCorrection();
        };

        for (int step = 0; step <= steps; ++step)
        {
            tryValue((float)step / (float)steps);
            tryValue(parameter.convertTo0to1(range.start +
                                             (range.end - range.start) * (float)step / (float)steps));
        }
        EXPECT_EQ(endless, 0) << "values whose correction asked for another, the first " << first;
        parameter.setCorrectionRequest(nullptr);
    }
    EXPECT_GT(moved, 0) << "no value tried is moved by the trip through 0..1";
}

// A value that is no number is held as the default; the listeners that were told the value handed in (an
// attached slider, the host) are told the value held afterwards, on the message thread, whichever thread set
// it.
TEST(PatchParameters, AnAttachedSliderShowsTheValueHeldWhenGivenNoNumber)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const test_support::CollectedLog log;
    PatchParameters::ChangeClock clock;
    PatchParameters::HostParameter parameter(clock, juce::ParameterID{"attack_time", 1}, "Attack",
                                             juce::NormalisableRange<float>(0.0f, 5000.0f), 450.0f);
    parameter.setCorrectionRequest(
        [&parameter] { juce::MessageManager::callAsync([&parameter] { parameter.sendCorrection(); }); });
    juce::Slider slider;
    juce::SliderParameterAttachment attachment(parameter, slider);

    for (const bool fromAnotherThread : {false, true})
    {
        SCOPED_TRACE(fromAnotherThread ? "set on another thread" : "set on the message thread");
        parameter.setValueNotifyingHost(parameter.convertTo0to1(3000.0f));
        test_support::pumpMessagesFor(20);
        ASSERT_NEAR(slider.getValue(), 3000.0, 1.0e-2);

        const auto setNoNumber = [&]
        { parameter.setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN()); };
        if (fromAnotherThread)
            std::thread(setNoNumber).join();
        else
            setNoNumber();

        EXPECT_NEAR(parameter.get(), 450.0f, 1.0e-3f);
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return std::abs(slider.getValue() - 450.0) < 1.0e-2; }, 10000))
            << "the slider shows " << slider.getValue();
    }
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

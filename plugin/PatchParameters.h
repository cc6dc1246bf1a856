#pragma once

#include "plugin/RiseLog.h"
#include "runtime/PatcherInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** The bridge between the patch's parameter descriptions and the host's parameters. */
namespace PatchParameters
{

/** The parameters whose value stands for an action, not a setting: each rise from 0 presses the momentary
    buttons that a layout binds to it (the dice to "randomize", the logo to "randomize_all"), whose command
    then runs. Their values are never an undo step: the state keeps them out of the undo history, so that an
    undo or a redo never sets them. */
inline constexpr const char* triggerParameterIds[] = {"randomize", "randomize_all"};

/** Counts the changes made to one instance's parameters from outside a replacement of the whole state (by the
    host, the editor, OSC, MIDI learn): each such change is a later time. A load or restore takes the time
    when it was asked for, and leaves alone every parameter changed after it. Any thread; atomics only. */
class ChangeClock
{
public:
    using Time = std::uint64_t;

    Time now() const noexcept { return count.load(); }
    Time tick() noexcept { return count.fetch_add(1) + 1; }

private:
    std::atomic<Time> count{0};
};

/** The host parameter of one patch parameter: a float parameter that never holds a value that is not a
    number. The host, a restore or any other caller that sets it to NaN gets its default instead (values
    beyond 0..1 are limited by the library already), so the patch and the next save see only finite values
    within the range.

    Every value it takes from outside a replacement of the whole state is stamped with the time of the
    instance's change clock, so that a load asked for earlier leaves it alone. The stamp is taken before the
    value is stored, and a replacement stores its own value only as one step with seeing no newer stamp: a
    value set from outside after the replacement was asked for is never stored over, whatever the threads,
    and the value stored last is the one held. Nothing ever sets an older value again.

    The value lives here, with the count of its stores, not in the library's field of the base class:
    getValue, get and the conversion to float read it; the base's own get is hidden, and never to be called
    through the base.

    Whichever thread sets it, the listeners (the editor's attachments, the host through the library's
    wrapper) hear the value held last: a notice of another value (one handed in that is not a number, one a
    replacement was refused, one overtaken by another thread's store before its notice went out, or before
    the host heard it) has the message thread tell them the value held. The last of its own listeners looks at
    every notice, unless a processor's NoticeLook does so once all the processor's listeners have heard it
    too; the setting thread only stores atomics and asks. */
class HostParameter : public juce::AudioParameterFloat
{
public:
    template <typename... Arguments>
    explicit HostParameter(ChangeClock& changeClock, Arguments&&... arguments)
        : juce::AudioParameterFloat(std::forward<Arguments>(arguments)...), clock(changeClock),
          held(pack(juce::AudioParameterFloat::get(), 0))
    {
        addListener(&noticeWatcher);
    }

    ~HostParameter() override { removeListener(&noticeWatcher); }

    /** The value held, in the parameter's own units. Any thread. */
    float get() const noexcept { return unpack(held.load()).value; }
    operator float() const noexcept { return get(); }
    /** The base's assignment compares with the base's own value, which this parameter never keeps. */
    HostParameter& operator=(float newValue) = delete;

    /** Whether a normalised value, as a notice or the host carries it, is the value held: either it maps to
        the value held, or the value held maps to it. Any thread. */
    bool holds(float normalised) const noexcept;

    /** While one exists on a thread, the values set there on host parameters replace the whole state,
        which was asked for at that time of the clock: they are not stamped, and none is stored over a value
        set from outside after that time (such a value stays, and the notice of the refused one is followed
        by one of the value held). Storing one clears the stamp of the value it replaces. A state's own values
        are set with replaceValue, as they were saved. */
    class Replacement
    {
    public:
        explicit Replacement(ChangeClock::Time askedAt);
        ~Replacement();

        /** Whether one exists on this thread. */
        static bool isUnderWay() noexcept;

    private:
        const bool outer;
        const ChangeClock::Time outerAskedAt;
        JUCE_DECLARE_NON_COPYABLE(Replacement)
    };

    /** While one exists on a thread, the values set there from outside a replacement count as set at that one
        time of the clock, which may lie in the past: a command that sets many values (a randomize) counts as
        made at once, when it began, and a controller's value as set when it was played. Such a value is
        never stored over a value set from outside after that time (it stays, and the notice of the refused
        one is followed by one of the value held), and the stamp it leaves never goes back in time. A value
        equal to the one held is set all the same: the value held takes its stamp. A restore asked for later
        goes over it. */
    class SetAsOf
    {
    public:
        explicit SetAsOf(ChangeClock::Time at);
        ~SetAsOf();

    private:
        const ChangeClock::Time outerAt;
        JUCE_DECLARE_NON_COPYABLE(SetAsOf)
    };

    /** While one exists on a thread, the values set there are given back by the undo history (an undo or a
        redo): they are stored, stamped and told as any other, but a rise from 0 among them presses no button
        bound to the parameter. The history takes back or makes again an edit, never a press. */
    class UndoOrRedo
    {
    public:
        UndoOrRedo();
        ~UndoOrRedo();

    private:
        const bool outer;
        JUCE_DECLARE_NON_COPYABLE(UndoOrRedo)
    };

    /** Sets a value of the state that a Replacement on this thread installs, in the parameter's own units
        and as it is: not through 0..1, whose trip back may land a float step away, so that a state restored
        and saved again holds the very values it held. A value that is not a number is taken as the default
        and one beyond the range as the end it passed, and a stepped parameter's as the step it lies on, as
        through 0..1. Stored, as any replacement's value, unless one set from outside after the replacement
        was asked for is held or on its way; compared with the value held exactly. The listeners hear its
        normalised value when that changed. Answers whether it stored. */
    bool replaceValue(float newValue);

    /** Whether the value held was set from outside a replacement after that time, or is about to be: the
        stamp goes before the store. Any thread. */
    bool changedSince(ChangeClock::Time time) const noexcept { return lastOutsideChange.load() > time; }

    /** How many stores have taken the normalised value from 0 to another so far, outside an UndoOrRedo: each
        such rise presses a momentary button bound to the parameter once, also when the value is back at 0
        before anyone looks. Any thread. */
    std::uint64_t riseCount() const noexcept { return rises.size(); }

    /** The time rise number n (counted from 0, below riseCount()) was set, when from outside a replacement,
        else 0, or a later one, never an earlier: a button that the rise presses runs its command as sent
        then. A rise counted after rises set later than it keeps the newest of their times (its thread was
        held since it stored its value, or it was set as of an earlier time). The parameter keeps the times of
        its last RiseLog::kept rises; an older one answers the time of the later rise kept in its place. None
        while the rise is counted but its thread has not stored its time yet: that thread asks the message
        thread to look again once it has (setRiseRequest). Any thread; never waits. */
    std::optional<ChangeClock::Time> riseStamp(std::uint64_t n) const noexcept { return rises.timeOf(n); }

    /** Notes that the host has been told a value of this parameter that it may still hand back: one a load
        or a command set on the message thread, or one told again after a restore (the library's wrapper
        reports it as an edit). Any thread. */
    void markReported() noexcept { reported.store(true); }
    /** Whether the host was told a value since this was last asked, and forgets it. Any thread. */
    bool takeReported() noexcept { return reported.exchange(false); }

    /** Tells the listeners, the host among them, the value held again without changing it once a restore is
        over, and notes that the host was told (it may hand this copy back after the next restore). Message
        thread. */
    void reportHeldValue();

    /** Sets the value from outside, as setValueNotifyingHost does, on a thread other than the message
        thread that must keep the value's report to the host in order with the message thread's own (the OSC
        receiver's): the value is held at once and the forwarder hears it at once, but the listeners (the
        editor, and the host through the library's wrapper) are told the value held by the message thread.
        The wrapper would hand a notice from this thread to the host after its next block, behind any value
        the message thread reported meanwhile, and the host would hand that older value back over the newer.
        Any thread; never locks or allocates. */
    void setValueNotifyingFromMessageThread(float newNormalisedValue);

    /** How the parameter asks for sendCorrection to run on the message thread; it must never lock, allocate
        or wait. Set once, before the parameter is shared. */
    void setCorrectionRequest(std::function<void()> request) { correctionRequest = std::move(request); }
    /** How the parameter tells the message thread that it rose from 0, on the thread that set it; it must
        never lock, allocate or wait. Set once, before the parameter is shared. */
    void setRiseRequest(std::function<void()> request) { riseRequest = std::move(request); }
    /** The two points of a rise's road on the thread that sets it where a test holds that thread, as a
        preemption would: once the rise's time is taken (its value stored) and before it is counted, and once
        it is counted and before its time is stored. */
    enum class RiseStep
    {
        timeTaken,
        counted
    };
    /** What hears each rise at each RiseStep, on the thread that sets it, with the time the rise was set and,
        once it is counted, its number; it may hold the thread there. For tests: the plug-in sets none. Set
        once, before the parameter is shared. */
    using RiseStepWatcher =
        std::function<void(RiseStep, ChangeClock::Time setAt, std::optional<std::uint64_t> number)>;
    void setRiseStepWatcher(RiseStepWatcher watcher) { riseStepWatcher = std::move(watcher); }
    /** What hears a value set by setValueNotifyingFromMessageThread at once, on the thread that set it, with
        the value held in the parameter's own units (the patch's copy of the value); it must never lock,
        allocate or wait. Set once, before the parameter is shared. */
    void setValueForwarder(std::function<void(float)> forwarder) { valueForwarder = std::move(forwarder); }
    /** Tells the listeners the value held, when a notice handed them another or one is owed them. Message
        thread. */
    void sendCorrection();

    /** Looks at a notice once every listener has heard it: when the value held is another (a value stored
        meanwhile, from another thread, or one that is not a number), the message thread tells them the value
        held. Any thread; never locks, allocates or waits. */
    void lookAgain(float noticed);

private:
    float getValue() const override;
    void setValue(float newNormalisedValue) override;

    /** The value held with the number of stores made so far, in one atomic word: a replacement stores its
        value only over the store it saw. */
    struct Held
    {
        float value;
        std::uint32_t stores;
    };
    static std::uint64_t pack(float value, std::uint32_t stores) noexcept;
    static Held unpack(std::uint64_t word) noexcept;

    /** Whether the value held is this one, given in both forms: in the parameter's own units and normalised.
        The trip through 0..1 and back may move a value by a float step; a value sent as it is held, in
        either form, is that value. */
    bool isHeld(float held, float newValue, float newNormalised) const noexcept;

    /** Stores the value from outside a replacement, stamped first with a new time; answers that time, or 0
        when the value was held already. */
    ChangeClock::Time storeFromOutside(float newValue, float newNormalised) noexcept;
    /** Counts a rise from 0 that was set at that time, and tells the message thread. */
    void countRise(ChangeClock::Time setAt) noexcept;
    /** Stores a value from outside a replacement that counts as set at that time, unless one set from
        outside after it is held or on its way; then the stamp is that time unless it is newer already, also
        when the value was held already. Answers whether it stored. */
    bool storeAsOf(float newValue, float newNormalised, ChangeClock::Time at) noexcept;
    /** Stores a replacement's value unless one set from outside after it was asked for is held or on its
        way, or the value held is this one: given a normalised form, also where the trip through 0..1 moves
        it (isHeld), without one only the very same value. Answers whether it stored, and gives the value it
        stored over. */
    bool storeReplacing(float newValue, std::optional<float> newNormalised, ChangeClock::Time askedAt,
                        float* replaced = nullptr) noexcept;

    /** Tells the listeners a value the parameter itself sends (a replacement's, a correction, a value told
        again); the notice is looked at as any other. */
    void tellListeners(float normalised);

    /** The last of the parameter's own listeners: looks at each notice after the others, unless a processor's
        NoticeLook looks at it later (lookedAtByProcessor). */
    struct NoticeWatcher : public juce::AudioProcessorParameter::Listener
    {
        explicit NoticeWatcher(HostParameter& owner) : parameter(owner) {}
        void parameterValueChanged(int, float noticed) override;
        void parameterGestureChanged(int, bool) override {}
        HostParameter& parameter;
    };

    ChangeClock& clock;
    std::atomic<std::uint64_t> held;
    std::atomic<ChangeClock::Time> lastOutsideChange{0}; // the stamp of the value held, 0 for none
    RiseLog rises;
    std::atomic<bool> correctionPending{false};
    std::atomic<bool> reported{false};
    std::function<void()> correctionRequest;
    std::function<void()> riseRequest;
    RiseStepWatcher riseStepWatcher;
    std::function<void(float)> valueForwarder;
    std::atomic<bool> lookedAtByProcessor{false};
    NoticeWatcher noticeWatcher{*this};

    friend class NoticeLook;
};

/** Looks at every notice of a host parameter again once all the processor's listeners have heard it (the
    host's wrapper among them, which tells the host): a value stored between the parameter's own listeners and
    the host's hearing, from another thread, is then told after it, whichever road the notice came by (a
    load, a command, a learned controller, OSC, a correction). The one place every notice passes.

    The processor calls its listeners in the opposite order of their adding: add this one in the processor's
    constructor, before any host's wrapper listens. Any thread; never locks, allocates or waits. */
class NoticeLook : public juce::AudioProcessorListener
{
public:
    /** Looks at the notices of the processor's host parameters. */
    explicit NoticeLook(juce::AudioProcessor& processor);
    ~NoticeLook() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float noticed) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    juce::AudioProcessor& processor;
    std::vector<HostParameter*> byIndex; // by the processor's parameter index; null for other parameters

    JUCE_DECLARE_NON_COPYABLE(NoticeLook)
};

/** A description record as the processor fills it before each query: everything cleared, so that a field
    the patch leaves alone reads as unset. */
ORVA::ParameterInfo makeClearedInfo();

/** The description of one parameter of the patch. */
ORVA::ParameterInfo describe(const ORVA::ParameterInterface& patch, ORVA::ParameterIndex index);

/** The host range of a description: interval from the step count, skew from the exponent. */
juce::NormalisableRange<float> makeRange(const ORVA::ParameterInfo& info);

/** Whether the patch wants changes of this parameter forwarded to it. */
bool isForwarded(const ORVA::ParameterInfo& info);

/** One host parameter per patch parameter that has choice texts or a display name, in patch index order,
    with the patch's id (version hint 1), name, range, default and text conversion, each stamping its changes
    with the clock. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout(const ORVA::ParameterInterface& patch,
                                                                 ChangeClock& clock);

} // namespace PatchParameters

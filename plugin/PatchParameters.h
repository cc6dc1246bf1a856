#pragma once

#include "runtime/PatcherInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

/** The bridge between the patch's parameter descriptions and the host's parameters. */
namespace PatchParameters
{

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
    within the range; the listeners that were told the value handed in (the editor, the host) are told the
    value held afterwards, on the message thread.

    Every value it takes from outside a replacement of the whole state is stamped with the time of the
    instance's change clock, so that a load asked for earlier leaves it alone. */
class HostParameter : public juce::AudioParameterFloat
{
public:
    template <typename... Arguments>
    explicit HostParameter(ChangeClock& changeClock, Arguments&&... arguments)
        : juce::AudioParameterFloat(std::forward<Arguments>(arguments)...), clock(changeClock), held(get()),
          lastOutsideValue(get())
    {
        addListener(&noticeWatcher);
    }

    ~HostParameter() override { removeListener(&noticeWatcher); }

    /** While one exists on a thread, the values set there on host parameters replace the whole state: they
        are not stamped, and a value set from outside until readAt (the time of the clock when the
        replacement read the parameters) is history once the replacement sets another. One set from outside
        after readAt came while the replacement ran: it stays marked as newer, for the replacement to put
        back. */
    class Replacement
    {
    public:
        explicit Replacement(ChangeClock::Time readAt);
        ~Replacement();

        /** Whether one exists on this thread. */
        static bool isUnderWay() noexcept;

    private:
        const bool outer;
        const ChangeClock::Time outerReadAt;
        JUCE_DECLARE_NON_COPYABLE(Replacement)
    };

    /** Whether a value was set from outside a replacement after that time of the clock. Any thread. */
    bool changedSince(ChangeClock::Time time) const noexcept { return lastOutsideChange.load() > time; }
    /** Takes a value set from outside after that time for one set before it, which a replacement asked for
        after that time sets over. On the message thread the host was told the value, and may hand it back
        (see markReported). Any thread. */
    void forgetChangesSince(ChangeClock::Time time) noexcept;
    /** The value last set from outside a replacement. Any thread. */
    float getLastOutsideValue() const noexcept { return lastOutsideValue.load(); }

    /** Notes that the host has been told a value of this parameter that it may still hand back: one a load
        set on the message thread (JUCE's wrapper reports it as an edit). Any thread. */
    void markReported() noexcept { reported.store(true); }
    /** Whether the host was told a value since this was last asked, and forgets it. Any thread. */
    bool takeReported() noexcept { return reported.exchange(false); }

    /** How the parameter asks for sendCorrection to run on the message thread; it must never lock, allocate
        or wait. Set once, before the parameter is shared. */
    void setCorrectionRequest(std::function<void()> request) { correctionRequest = std::move(request); }
    /** Tells the listeners the value held, when a notice handed them another. Message thread. */
    void sendCorrection();

protected:
    void valueChanged(float newValue) override;

private:
    /** The last of the parameter's own listeners: sees each notice after the others, under the library's
        listener lock, so a correction asked for here reaches every listener after that notice. */
    struct NoticeWatcher : public juce::AudioProcessorParameter::Listener
    {
        explicit NoticeWatcher(HostParameter& owner) : parameter(owner) {}
        void parameterValueChanged(int, float noticed) override;
        void parameterGestureChanged(int, bool) override {}
        HostParameter& parameter;
    };

    ChangeClock& clock;
    std::atomic<float> held;             // the value last stored
    std::atomic<float> lastOutsideValue; // the value last set from outside a replacement
    std::atomic<ChangeClock::Time> lastOutsideChange{0};
    std::atomic<bool> correctionPending{false};
    std::atomic<bool> reported{false};
    std::function<void()> correctionRequest;
    NoticeWatcher noticeWatcher{*this};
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

#pragma once

#include "plugin/ChangeTicket.h"
#include "plugin/PatchParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace velkor
{

/** The state tree as a host saves and restores it, from whichever thread the host likes, without a turn
    of the message thread (a host may save on a worker while its message thread waits for that worker). A
    save or restore does wait for a replacement, a command or a learned controller's value under way on the
    instance (the replacement lock below), and one on the message thread holds that lock while it reports
    its values to the host: a host thread that holds a lock the host's reports take, and saves or restores
    this instance meanwhile, waits for the message thread, which waits for it (see plugin/ValueRules.md).

    The state tree itself is the message thread's: the envelopes, the preset manager, the undo history and
    the editor change it and listen to it there. So this keeps a copy of it, taken on the message thread
    after every change, under a lock of its own; a save on another thread takes that copy and writes the
    parameters' current values into it. A restore on another thread sets the parameters at once (they are
    atomic, and the host reads them back right away) and hands the tree over to the message thread, which
    installs it; until then a save answers the restored tree. Installing it sets no parameter: a value set
    after the restore, by the host's automation, OSC, MIDI learn or the editor, is newer than the restored
    one and stays.

    A replacement of the whole state (a restore, or a preset load made through replaceState) sets the
    parameters one after another. Saves and replacements wait for one under way: a save never holds half
    of one, and a restore from another thread that comes while a preset loads on the message thread
    follows the load and wins over it.

    Restores are counted. A load takes the count (its ticket) before it reads its request or its file, and
    whether it still applies is decided under the lock, just before it sets anything: a restore counted
    since has overtaken it, whatever the timing, and the load changes nothing. */
class HostStateExchange : private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    /** What a load or restore takes when it is asked for: the number of restores counted then, and the time
        of the parameters' change clock. */
    using Ticket = ChangeTicket;

    /** On the thread that makes the state, before any other thread can reach either. The parameters are
        HostParameters that stamp their changes with the clock. */
    HostStateExchange(juce::AudioProcessorValueTreeState& parameters, PatchParameters::ChangeClock& clock);
    ~HostStateExchange() override;

    /** A copy of the state with the parameters' current values; the caller owns it. Waits only for a
        replacement already under way. Any thread. */
    juce::ValueTree copyState();

    /** Makes the tree the state. On the message thread at once; from another thread the parameters take
        the tree's values at once and the tree is installed on the message thread. The tree must hold a
        value for every parameter. A parameter set from outside a replacement after the ticket was taken
        (now, without one) keeps that value, in the tree installed too. Waits only for a replacement already
        under way. Given a ticket, changes nothing and answers false when a restore was counted after the
        ticket was taken. keptChanges, when given, tells whether a value set from outside was kept. Any
        thread. */
    bool replaceState(const juce::ValueTree& tree, std::optional<Ticket> ticket = std::nullopt,
                      bool* keptChanges = nullptr);

    /** Installs a restore from another thread that waits for the message thread, if any (one is posted for
        it anyway). Message thread. */
    void installWaitingRestore();

    /** Whether a restore from another thread waits to be installed on the message thread. Any thread. */
    bool isRestoreWaiting();

    /** The ticket of a load about to begin. Any thread; never locks. */
    Ticket takeTicket() const noexcept { return {restores.load(), clock.now()}; }

    /** Counts a restore about to begin and answers its ticket: every load or restore that holds an earlier
        ticket is overtaken from now on. Any thread; never locks. */
    Ticket countRestore() noexcept { return {restores.fetch_add(1) + 1, clock.now()}; }

    /** Whether a restore was counted after the ticket was taken. Any thread; never locks. */
    bool isOvertaken(const Ticket& ticket) const noexcept { return ticket.restores != restores.load(); }

    /** Runs the change (values set on the parameters one by one, as a randomize makes them, or a
        controller's value) as made at once at the ticket's time (a time the ticket took from the clock for
       it, or the time a controller was played): a value set from outside after that time stays. A save or
        restore that comes meanwhile waits for it, and a restore follows it and wins. Does nothing and answers
        false when a restore was counted after the ticket was taken, or a load or restore asked for at the
        ticket's time or later was carried out by now. Any thread. */
    bool changeUnlessOvertaken(const Ticket& ticket, const std::function<void()>& change);

    /** Runs the callable on the message thread: at once when called there, else posted; a posted call
        that finds this object gone does nothing. Any thread. */
    void onMessageThread(std::function<void()> call);

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override;
    void valueTreeRedirected(juce::ValueTree&) override;
    void handleAsyncUpdate() override;

    /** Writes into each PARAM child the value its parameter holds now: a host parameter's own, not the one
        the library's state took from its last notice, which comes later and through 0..1. */
    void writeHeldValues(juce::ValueTree& tree) const;
    /** The host parameter of a PARAM child with a value, or null. */
    PatchParameters::HostParameter* hostParameter(const juce::ValueTree& child) const;
    /** The tree, or a copy of it whose PARAM values are those the parameters set from outside since then
        hold. */
    juce::ValueTree keepingLaterChanges(const juce::ValueTree& tree,
                                        PatchParameters::ChangeClock::Time since) const;
    /** Whether a parameter of the tree was set from outside since then. */
    bool anyChangedSince(const juce::ValueTree& tree, PatchParameters::ChangeClock::Time since) const;
    /** Sets each parameter to the tree's value, as it is (HostParameter::replaceValue), where it holds
        another one, unless it was set from outside since then. Under the replacement lock, as a replacement
        asked for then. */
    void setParametersFrom(const juce::ValueTree& tree, PatchParameters::ChangeClock::Time since);
    /** The tree, with each PARAM child of a host parameter given the value the parameter holds as the
        library's parameter state holds it, so that the library installs it without setting a parameter. */
    juce::ValueTree withValuesAsTheStateHoldsThem(juce::ValueTree tree) const;
    /** Copies the live tree unless a restore waits to be installed. Message thread. */
    void refreshCopy();
    /** Makes the tree the state without setting any parameter: they keep the values they hold. Message
        thread. */
    void installKeepingParameterValues(juce::ValueTree tree);

    juce::AudioProcessorValueTreeState& parameters;
    PatchParameters::ChangeClock& clock;

    std::atomic<juce::uint32> restores{0};

    juce::SpinLock lock;
    juce::ValueTree copy;           // never changed once taken: only ever replaced as a whole
    juce::ValueTree waitingRestore; // a restore from another thread not yet installed

    // Held for a whole replacement and for a save; recursive, as a listener may load a preset while a
    // tree is installed.
    juce::CriticalSection replacementLock;
    /** The latest time a replacement carried out so far was asked for; under the replacement lock. */
    PatchParameters::ChangeClock::Time lastReplacementAskedAt = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(HostStateExchange)
    JUCE_DECLARE_NON_COPYABLE(HostStateExchange)
};

} // namespace velkor

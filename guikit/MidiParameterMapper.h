#pragma once

#include "guikit/ApplicationSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace fenwood
{

class CanvasProcessorState;

/** MIDI learn: controller numbers bound to parameters.

    The bindings are stored in the shared settings ("mappings" / "mapping" with "cc", "parameter" and the
    time it was learned, "made-at"; "mappings" keeps the time of the last reset, "reset-at"), so they hold for
    every instance in the process and across sessions. The table is rebuilt on the message
    thread after every settings change and whenever the processor state's parameter lookup is refreshed, so
    bindings loaded at start-up act as soon as the parameters exist. A mapper made on another thread (a host
    that makes the instance on a thread of its own) has its table built on the message thread once that
    thread comes round, after the settings file its processor state named is read. Until the first table
    built once that read is done (whatever other instances name meanwhile), the audio thread notes every
    controller, bound or not, and the values noted are played under that table, in order, each as of when it
    was played: a learned controller in the first blocks of an instance is not lost however late the message
    thread is. A value held plays under the bindings there were when it was played: those the file
    held count as made before, and a binding learned, unlearned or reset in this process (on any instance)
    while values are held counts from when that was done (a reset made before the file was read takes the
    file's bindings away from then on). A value noted then for a controller that table does not bind is
   dropped: it never acts under a binding made later.

    The audio thread does not touch the parameters: a parameter change there would post a message for every
    attachment listening to it, and hosts drop gestures made off the message thread. It keeps the newest
    value of each bound controller in a fixed table of atomics, stamped in order of arrival; the message
    thread applies them in that order, each as one gesture (begin, value, end), applyHz times a second
    while any binding exists or values are held. Nothing is lost when the message thread is late: a
    controller's later values replace its earlier ones, which is where the parameter would end anyway, except
    where a value crosses 0 (a press from 0, or a release to 0): the value before the crossing is kept too, in
    a fixed queue, so that a press and its release within one turn of the message thread both reach the
    parameter, and a momentary button bound to it is pressed.

    A value counts as set when it was played, not when the message thread applies it: given a timing, the
    audio thread takes a time for each value it notes, and the message thread sets the value as of that
    time, so that whatever came in between (a program loaded, a value set by the host) is judged against
    it. */
class MidiParameterMapper : private juce::ValueTree::Listener, private juce::Timer
{
public:
    static constexpr float controllerScale = 0.007874016f; // 1 / 127
    static constexpr int applyHz = 50;

    explicit MidiParameterMapper(CanvasProcessorState& state);
    ~MidiParameterMapper() override;

    /** How the values of bound controllers are dated. Without one, each is set as of when it is applied. */
    struct Timing
    {
        /** A new time, later than any taken before, for a value played now (audio thread: never locks,
            allocates or waits); never 0, and below 2^56. */
        std::function<juce::uint64()> takeTime;
        /** Runs set, which sets the parameters of one value, as of the time the value was played (message
            thread). */
        std::function<void(juce::uint64 playedAt, const std::function<void()>& set)> setAsOf;
    };

    /** Gives the mapper its timing, or takes it away with an empty one. Only while no block is processed and
        no value is applied: as the processor is made, on whichever thread makes it, before any block, or as
        it goes. */
    void setTiming(Timing newTiming) { timing = std::move(newTiming); }

    /** Stores a binding (message thread). Duplicates and unknown ids are stored as given. The values every
        mapper of the process holds were played before it: none of them plays under it. */
    void mapMidiController(int controllerNumber, const juce::String& parameterID);

    /** Removes every binding of the controller number that the settings hold here (message thread). A
        binding another process stored meanwhile stays. */
    void unmapMidiController(int controllerNumber);

    /** Removes every binding, in the settings file too: also those another process stored, and those of a
       file not read yet; but none learned after it in another process, whenever that one's write lands
       (message thread). */
    void unmapAllMidiControllers();

    /** The number of the last controller message seen, -1 before any. Any thread. */
    int getLastController() const noexcept { return lastController.load(); }

    /** Notes the block's controller values for the bound parameters (audio thread); they are applied on
        the message thread. Never waits, allocates or posts. */
    void processMidiBuffer(const juce::MidiBuffer& buffer);

    /** Notes one message of a block, the messages in order (audio thread), for a feeder that hands each
        message to others too: a value takes its time as it comes. Never waits, allocates or posts. */
    void noteMessage(const juce::uint8* data, int numBytes) noexcept;

    /** Applies the noted controller values, oldest first, each to its parameters within a gesture (message
        thread; the timer does it by itself). */
    void applyPendingValues();

    /** Rebuilds the table from the stored bindings (message thread), and from then on follows the settings.
        Without a "mappings" node the table stays as it is. */
    void rebuildMappings();

    /** Rebuilds at once on the message thread; from any other thread the rebuild is posted there, behind
        whatever that thread posted before (a settings file to read, say). */
    void requestRebuild();

    /** The controllers noted from the start are held until the settings file named by the call with that
        ticket has been read (ApplicationSettings::isReadOwed); then a rebuild, requested here, plays them.
        Any thread, before the message thread comes round to the mapper. */
    void holdUntilRead(ApplicationSettings::ReadTicket named);

    /** Whether the values noted still wait for the settings to be read (see holdUntilRead). Any thread. */
    bool isHoldingValues() const noexcept { return holding.load(); }

    /** The parameters bound to a controller number, as the table holds them now (message thread). */
    std::vector<juce::RangedAudioParameter*> getBoundParameters(int controllerNumber);

private:
    using Table = std::map<int, std::vector<juce::RangedAudioParameter*>>;

    void timerCallback() override;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { rebuildMappings(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { rebuildMappings(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { rebuildMappings(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override {}

    static constexpr int numControllers = 128;
    static constexpr int maxCrossings = 256;

    bool isBound(int number) const noexcept;
    /** Builds the table from the stored bindings, unless there is no "mappings" node. Message thread. */
    void buildTable();
    /** Keeps a value whose controller crossed 0 right after it for the message thread (audio thread). A full
        queue drops it: the newest value still arrives. */
    void keepCrossing(int number, juce::uint64 noted) noexcept;
    /** Joins the listeners of the settings tree, once. Message thread. */
    void listenToSettings();
    /** Ends the holding once the settings named are read, and plays the values held under the table. The
        table follows every change of the tree from its first build on, so it is the one of the read
        settings. Message thread, after the first build. */
    void endHoldingOnceRead();
    /** Runs the timer while values are held or bindings exist. Message thread. */
    void updateTimer();

    /** A change of the bindings made in this process while this mapper held values, and the arrival of the
        last value it had noted then: that value and those before it were played before the change. */
    struct BindingChange
    {
        enum Kind
        {
            learned,
            unlearned,
            fileUnlearned // every binding of the file, not read yet: a reset
        };
        Kind kind;
        int number;
        juce::String parameterID;
        juce::uint64 after = 0;
    };
    /** Joins or leaves the mappers of the process that hold values, which every change of the bindings
        tells. Any thread. */
    static void joinHolders(MidiParameterMapper& mapper);
    static void leaveHolders(MidiParameterMapper& mapper);
    /** Tells every mapper that holds values of a change of the bindings made now. Message thread. */
    static void tellHolders(const BindingChange& change);
    /** Tells them of the removal of every binding of the number (of all numbers when it is negative) that
        the settings hold. Message thread. */
    void tellHoldersOfRemovals(int controllerNumber);
    /** The parameters a value noted at that arrival plays under: those bound now (bound), with the changes
        made since it was played taken back. Message thread. */
    std::vector<juce::RangedAudioParameter*> boundWhenPlayed(std::vector<juce::RangedAudioParameter*> bound,
                                                             int number, juce::uint64 arrival) const;

    std::shared_ptr<ApplicationSettings> settings;
    CanvasProcessorState& processorState;
    std::atomic<int> lastController{-1};
    Table table;            // message thread only
    bool listening = false; // message thread only

    Timing timing;

    // Audio thread to message thread: which controllers are bound (one bit each), and per controller its
    // newest value (low 8 bits) with the arrival stamp above them (the time the timing took, else a count of
    // its own); 0 when nothing waits.
    std::atomic<juce::uint64> boundControllers[numControllers / 64] = {};
    std::atomic<juce::uint64> pendingValues[numControllers] = {};
    std::atomic<bool> anyPending{false};
    /** Until the first table built from settings read: every controller is noted. */
    std::atomic<bool> holding{true};
    /** The ticket of the settings file whose read ends the holding (see holdUntilRead). */
    std::atomic<ApplicationSettings::ReadTicket> settingsNamed{0};
    juce::uint64 arrivals = 0;                      // audio thread only
    std::atomic<juce::uint64> lastArrival{0};       // of the last value noted: written by the audio thread
    std::vector<BindingChange> changedWhileHolding; // message thread, or under the holders' lock
    juce::uint64 lastNoted[numControllers] = {};    // audio thread only, as pendingValues holds them
    juce::uint64 lastApplied[numControllers] = {};  // message thread only: the stamp applied (or passed) last

    // The values kept at a crossing, in order: one writer (the audio thread), one reader (the message
    // thread).
    struct Crossing
    {
        juce::uint64 noted;
        int number;
    };
    Crossing crossings[maxCrossings] = {};
    std::atomic<juce::uint32> crossingsWritten{0};
    std::atomic<juce::uint32> crossingsRead{0};

    JUCE_DECLARE_WEAK_REFERENCEABLE(MidiParameterMapper)
    JUCE_DECLARE_NON_COPYABLE(MidiParameterMapper)
};

} // namespace fenwood

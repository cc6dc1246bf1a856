#pragma once

#include "plugin/ChangeTicket.h"
#include "plugin/MessageThreadRequests.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace velkor
{

/** Turns MIDI program changes and five configurable controllers into preset commands.

    A program change, or any value of the load-preset controller, asks for the preset whose menu id is the
    program number or the controller value. The previous, next, randomize and randomize-all controllers act
    when their value rises from 63 or less to 64 or more. A controller number of -1 is off.

    The audio thread only compares numbers, stores the requested menu id in the program field (after the
    time of the request in the request time field), queues the commands in a lock-free queue and asks the
    process's MessageThreadRequests to wake the message thread, which carries them out in the order they
    arrived. A load reads both fields when it runs, so it loads the newest request, whoever made it: the
    fields may be shared with the host's program changes. Loads queued one after another with nothing
    between them come to one. Every other command carries the stamp taken when it was queued. Nothing is
    posted that could outlive this object. */
class MidiPresetControl : private MessageThreadRequests::Client
{
public:
    enum class Controller
    {
        loadPreset,
        previousPreset,
        nextPreset,
        randomizePreset,
        randomizeAll
    };

    static constexpr int numControllers = 5;
    static constexpr int off = -1;

    /** The settings node that holds the controller numbers. */
    static constexpr const char* settingsNode = "midi-control";

    struct ControllerKey
    {
        Controller controller;
        const char* settingsKey;
    };

    /** Every controller with its settings key, in the order the controllers are checked. */
    static const std::array<ControllerKey, numControllers>& getControllerKeys();

    /** A mark the feeding thread takes when it plays a command, handed to the command when it runs: the
        command can tell from it what happened in between (the restores counted, the values set). */
    using Stamp = ChangeTicket;

    /** The commands, each run on the message thread with the stamp taken when it was queued. Empty ones
        are skipped. */
    struct Actions
    {
        std::function<void(int menuId)> loadPresetById;
        std::function<void(Stamp)> previousPreset;
        std::function<void(Stamp)> nextPreset;
        std::function<void(Stamp)> randomizePreset;
        std::function<void(Stamp)> randomizeAll;
        /** Takes the stamp, on the feeding thread: it must never lock, allocate or wait. Empty: every stamp
            is all 0. */
        std::function<Stamp()> stamp;
        /** Takes the stamp of a randomize, a command that sets values itself, on the feeding thread: its time
            a new one, later than that of any value set before it was played. It must never lock, allocate or
            wait. Empty: the stamp above. */
        std::function<Stamp()> commandStamp;
    };

    /** Message thread. The control keeps the requested menu id and its time in fields of its own. */
    explicit MidiPresetControl(Actions actionsToRun);
    /** Message thread. The control keeps the requested menu id in programField and the time of the change
        clock when it was requested (the stamp's) in requestTimeField, which must outlive it; whoever else
        writes the fields (the host's program changes) makes the loads still waiting load the newer id. */
    MidiPresetControl(std::atomic<int>& programField, std::atomic<std::uint64_t>& requestTimeField,
                      Actions actionsToRun);
    ~MidiPresetControl() override;

    /** Message thread: replaces the commands; requests already waiting run the new ones. */
    void setActions(Actions actionsToRun) { actions = std::move(actionsToRun); }

    /** Any thread. */
    void setControllerNumber(Controller controller, int number) noexcept;
    int getControllerNumber(Controller controller) const noexcept;

    /** Audio thread: scans one block's MIDI in order. Never allocates, locks or waits. */
    void handleMIDIMessages(const juce::MidiBuffer& midi) noexcept;

    /** Audio thread: one message of a block, in the order of the block's messages (a feeder that hands each
        message to others too). Never allocates, locks or waits. */
    void handleMessage(const juce::uint8* data, int numBytes) noexcept;

    /** The thread that feeds handleMIDIMessages (never two threads at once): asks for a preset load by
        menu id, at the time of the stamp taken now. The loads waiting read the newest id and time when they
        run. */
    void requestPresetLoad(int menuId) noexcept;

    /** The menu id of the newest load request. */
    int getProgramToLoad() const noexcept { return programToLoad.load(); }

    /** Message thread: carries out what is waiting now (the woken message thread does this by itself). */
    void dispatchPending();

private:
    bool postCommand(Controller controller) noexcept;
    Stamp takeStamp() const noexcept { return actions.stamp ? actions.stamp() : Stamp{}; }
    void run(Controller controller, Stamp stamp);
    void carryOutRequests() override { dispatchPending(); }

    static constexpr int commandCapacity = 1024;

    Actions actions;
    std::array<std::atomic<int>, numControllers> controllerNumbers;
    std::array<int, numControllers> lastValues{}; // audio thread only; the load slot is unused
    std::atomic<int> ownProgramToLoad{0};
    std::atomic<std::uint64_t> ownProgramRequestTime{0};
    std::atomic<int>& programToLoad;
    std::atomic<std::uint64_t>& programRequestTime;
    /** The load last queued has not run yet: a request that follows it with nothing between needs no other
        load. Written by both sides; lastQueuedWasLoad is the feeding thread's own. */
    std::atomic<bool> queuedLoadWaiting{false};
    bool lastQueuedWasLoad = false;
    /** A load that found the queue full; carried out after what the queue holds. */
    std::atomic<bool> overflowLoad{false};
    struct Command
    {
        Controller controller;
        Stamp stamp;
    };

    juce::AbstractFifo commandFifo{commandCapacity};
    std::array<Command, commandCapacity> commands{};
    juce::SharedResourcePointer<MessageThreadRequests> messageThread;

    JUCE_DECLARE_NON_COPYABLE(MidiPresetControl)
};

} // namespace velkor

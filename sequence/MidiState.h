#pragma once

#include "guikit/RealtimeHandOver.h"
#include "sequence/SequencePlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

namespace Harnwick
{
/** One editable note sequence with the state its playback needs.

    Times are in beats (quarter notes); a bar is 4 beats. The notes live in `sequence` as
    note-on and note-off messages, sorted by time, with the note-offs linked to their note-ons.

    The stored element is a child of the "Parameters" tree whose type is `id`, holding one
    "Section" child with the attributes "midiSequence", "muted", "bars", "loopEnabled",
    "loopStart" and "loopEnd", in that order. Sequence presets and the clipboard text use the
    same element.

    Threads: the message thread edits and stores `sequence`, which only it touches; the audio
    thread calls passInNextMidiBuffer and plays a copy of the notes that the message thread hands
    over after every change (storeInState, loadFromXml, clearSequence and publishSequence do), so
    that an edit never keeps a block from playing. `lock` (re-entrant) guards the three request
    lists; the other shared members are atomics. Every replacement of the content sends a change
    message.
*/
class MidiState : public juce::ChangeBroadcaster
{
public:
    /** The editor container listens to playback through this. */
    class MidiStateListener
    {
    public:
        virtual ~MidiStateListener() = default;
        virtual void stateChanged() = 0;
        virtual void playbackChanged() = 0;
        virtual void playbackStopped() = 0;
    };

    /** stateTree is the live "Parameters" tree object itself (for the processor, the
        AudioProcessorValueTreeState's `state` member), so that a replaced tree is followed.
        Tree and undo manager must outlive the model. `name` must be a valid XML element name.
        The new sequence is empty: 4 bars, loop over the whole of it (off), 120 bpm, 4/4. */
    MidiState(const juce::String& name, int index, juce::ValueTree& stateTree,
              juce::UndoManager* undoManager);
    ~MidiState() override;

    double bpm = 120.0;
    juce::MidiMessageSequence sequence;
    int index = 0;
    std::atomic<bool> isPlaying{false};
    std::atomic<bool> isPreviewing{false};
    std::atomic<double> playPosition{0.0};
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
    std::atomic<int> bars{4};
    std::atomic<bool> needsReset{false};
    juce::String id;
    std::vector<int> noteOnRequests;
    std::vector<int> noteOnVelocities;
    std::vector<int> noteOffRequests;
    std::atomic<bool> muted{false};
    std::atomic<bool> playheadDragging{false};
    std::atomic<bool> loopEnabled{false};
    std::atomic<double> loopStart{0.0};
    std::atomic<double> loopEnd{16.0};
    std::atomic<bool> loopFlag{false};
    juce::ValueTree* valueTreeState = nullptr;
    juce::UndoManager* undoManager = nullptr;
    MidiStateListener* listener = nullptr;
    juce::CriticalSection lock;
    bool keepView = false;

    /** The stored element: type `id`, one "Section" child. */
    juce::ValueTree toValueTree() const;
    /** Writes the stored element into its child of the "Parameters" tree through the undo manager, and
        hands the notes to playback. */
    void storeInState();
    /** Hands the notes as they are now to playback (message thread). */
    void publishSequence();
    /** Replaces the content from a stored element; an element of another type is ignored. */
    void loadFromXml(const juce::XmlElement& element, bool store);
    /** The same for a tree (stored as well); an invalid tree changes nothing. */
    void loadFromValueTree(const juce::ValueTree& tree);

    /** The "midiSequence" text of `sequence`; call with `lock` held. */
    juce::String encodeSequence() const;
    /** Replaces `sequence` from such a text; a text not in the base-64 form leaves it as it is.
        Call with `lock` held. */
    void decodeSequence(const juce::String& text);

    /** Empties the sequence, resets the loop to the whole length (off) and asks playback to reset;
        does not store. */
    void clearSequence();
    /** Requests note-offs for notes 0 to 127, note n after n milliseconds. */
    void requestAllNotesOff();

    /** The playback routine, for the audio thread: renders the notes of this block into `midi`,
        answers the request lists and `needsReset`. hostBpm is empty when the host reports no
        tempo (then `bpm` is used). Never waits: when `lock` is busy the requests wait for a later
        block; the notes play all the same. */
    void passInNextMidiBuffer(juce::MidiBuffer& midi, juce::Optional<double> hostBpm,
                              const PlaybackTransport& transport);

    /** Tells the listener that playback started (run on the message thread). */
    std::function<void()> makeNotificationTask();
    /** Tells the listener that playback stopped, then silences every note (message thread). */
    std::function<void()> makeStopTask();

    /** The largest bar count the model takes (the largest power of two in an int). */
    static constexpr int maximumBars = 1 << 30;

private:
    friend class SequencePlayer;

    /** Runs the tasks that the audio thread raised. */
    class TaskTimer : public juce::Timer
    {
    public:
        explicit TaskTimer(MidiState& owner) : state(owner) {}
        void timerCallback() override;

    private:
        MidiState& state;
    };

    SequencePlayer player;
    fenwood::RealtimeHandOver<PlaybackNotes> playbackNotes;
    std::atomic<bool> notificationRaised{false};
    std::atomic<bool> stopRaised{false};
    TaskTimer taskTimer{*this};

    JUCE_DECLARE_WEAK_REFERENCEABLE(MidiState)
    JUCE_DECLARE_NON_COPYABLE(MidiState)
};

} // namespace Harnwick

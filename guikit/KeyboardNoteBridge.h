#pragma once

#include "guikit/FrameTimer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace fenwood
{

/** Carries notes between the keyboard state that the on-screen keyboard and drum pads play and show (message
    thread) and the audio thread, both ways, through two fixed queues made with it: neither side ever waits
    for the other, and the audio thread neither locks nor allocates.

    - Notes played on the keyboard state (noteOn, noteOff, allNotesOff, on the message thread) go to the audio
      thread, which adds them to its next block, spread over the block by the times they were played, as the
      keyboard state itself spreads them. Notes older than half a second before the newest are dropped, as it
      drops them.
    - The host's note-ons, note-offs and all-notes-off go to the message thread, which shows them on the
      keyboard state without sending them back. They are shown at every frame of the window given to
      showOn, and at once when it is given. Should the queue overflow (no window shows them for long), the
      keyboard state is set to the notes the host holds once the queue is read again.

    One audio thread at a time; the keyboard state is played from one thread at a time (the message thread).
 */
class KeyboardNoteBridge : private juce::MidiKeyboardState::Listener, private FrameTimer
{
public:
    /** Notes each queue holds. */
    static constexpr int capacity = 1024;
    /** Keyboard notes one block takes at most; the rest wait for the next block. */
    static constexpr int notesPerBlock = 128;
    /** Notes played this long before the newest one waiting are dropped. */
    static constexpr int staleMilliseconds = 500;

    explicit KeyboardNoteBridge(juce::MidiKeyboardState& keyboardState);
    ~KeyboardNoteBridge() override;

    /** Audio thread: passes the host's note messages of the block on to the keyboard state, and adds the
       notes played on it since the last block to the buffer (or drops them when not injecting). */
    void exchange(juce::MidiBuffer& buffer, int numSamples, bool injectKeyboardNotes);

    /** Message thread: shows the host's notes that arrived since the last call on the keyboard state. */
    void showHostNotes();

    /** Message thread: shows the host's notes at every frame of the window this component is in, and now;
        none stops showing them (they wait in the queue). */
    void showOn(juce::Component* component);

private:
    struct Note
    {
        juce::uint8 bytes[3];
        juce::uint8 size;
        int time;
    };

    /** A single-producer, single-consumer queue of notes with a fixed room. */
    struct NoteQueue
    {
        bool push(const Note& note) noexcept;
        bool pop(Note& note) noexcept;

        juce::AbstractFifo fifo{capacity};
        std::array<Note, capacity> notes{};
    };

    void handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                       float velocity) override;
    void timerCallback() override { showHostNotes(); }

    void sendToAudio(const juce::MidiMessage& message);
    void takeHostNotes(const juce::MidiBuffer& buffer) noexcept;
    void addKeyboardNotes(juce::MidiBuffer& buffer, int numSamples, bool inject);
    void showWhatTheHostHolds();

    juce::MidiKeyboardState& state;
    NoteQueue toAudio, toKeys;

    /** The host's held notes, one bit per channel (audio thread writes, message thread reads). */
    std::array<std::atomic<juce::uint16>, 128> hostHeld{};
    std::atomic<bool> hostNotesLost{false};

    /** The keyboard state's notes played on it (message thread). */
    std::array<juce::uint16, 128> keyboardHeld{};
    /** Set while the host's notes are shown, so that the keyboard state's calls are not sent back. */
    bool showingHostNotes = false;
};

} // namespace fenwood

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Harnwick
{
class MidiState;

/** What the host says about one audio block, as the playback routine needs it. */
struct PlaybackTransport
{
    double sampleRate = 44100.0;
    int numSamples = 0;
    /** The host's position at the block's first sample, in beats; empty when it reports none. */
    juce::Optional<double> ppqPosition;
    bool hostPlaying = false;
};

/** The notes as the audio thread plays them: a copy of a MidiState's note-ons and note-offs, made on the
    message thread whenever the notes changed and never changed afterwards. */
struct PlaybackNotes
{
    struct Event
    {
        double time = 0.0; // beats
        juce::uint8 status = 0;
        juce::uint8 note = 0;
        juce::uint8 velocity = 0;
        bool endsAtOnce = false; // a note-on whose note-off lies at its own time

        bool isNoteOn() const noexcept { return (status & 0xf0) == 0x90 && velocity > 0; }
        bool isNoteOff() const noexcept { return !isNoteOn(); }
        int getChannel() const noexcept { return (status & 0x0f) + 1; }
    };

    /** Sorted by time, in the sequence's order. */
    std::vector<Event> events;

    /** The copy of a sequence's three-byte note-ons and note-offs. */
    static std::unique_ptr<PlaybackNotes> of(const juce::MidiMessageSequence& sequence);
};

/** The audio-thread side of a MidiState: renders its notes into each block.

    The sequence repeats along the host's timeline every `bars` × 4 beats. With the loop on,
    it plays up to the loop end once and then repeats the loop region. Without a host position
    (and for a preview started from the ruler) it runs on from `playPosition`. Notes are placed
    at the first sample at or after their time. Every note that it starts is remembered, so a
    stop, a jump, a loop wrap, mute or a reset ends exactly the notes that sound.

    It never waits and never allocates. The notes come from the copy the model last handed over
    (PlaybackNotes), so an edit on the message thread never keeps a block from playing; the request
    lists are answered when the model's lock is free, else in a later block. The only heap it could
    touch is the MidiBuffer's own, which the host sizes. Only the owning MidiState calls it, on the
    audio thread.
*/
class SequencePlayer
{
public:
    void render(MidiState& state, juce::MidiBuffer& midi, juce::Optional<double> hostBpm,
                const PlaybackTransport& transport);

private:
    struct Window
    {
        double from = 0.0;
        double to = 0.0;
        double firstSample = 0.0;
        double samplesPerBeat = 1.0;
    };

    void playWindow(const PlaybackNotes* notes, juce::MidiBuffer& midi, const Window& window, int numSamples,
                    bool muted);
    void answerRequests(MidiState& state, juce::MidiBuffer& midi);
    void releaseAll(juce::MidiBuffer& midi, int sampleOffset);
    void noteOn(juce::MidiBuffer& midi, int channel, int note, juce::uint8 velocity, int sampleOffset);
    void noteOff(juce::MidiBuffer& midi, int channel, int note, int sampleOffset);

    std::array<std::array<bool, 128>, 16> sounding{};
    int soundingCount = 0;
    bool wasRunning = false;
    bool wasHostPlaying = false;
    double expectedPosition = 0.0;
};

} // namespace Harnwick

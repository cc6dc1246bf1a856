#pragma once

#include "sequence/MidiState.h"
#include "support/JuceTestEnvironment.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace sequence_test
{
using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** A "Parameters" tree, an undo manager and a model stored into them, as the processor has. */
struct Model
{
    explicit Model(const juce::String& id = "seq1") : state(id, 0, tree, &undo) {}

    juce::ValueTree tree{"Parameters"};
    juce::UndoManager undo;
    Harnwick::MidiState state;
};

/** Adds a note (channel 1) from start to end, in beats, and matches the pairs. */
inline void addNote(juce::MidiMessageSequence& sequence, int note, double start, double end,
                    juce::uint8 velocity = 100)
{
    sequence.addEvent(juce::MidiMessage::noteOn(1, note, velocity).withTimeStamp(start));
    sequence.addEvent(juce::MidiMessage::noteOff(1, note).withTimeStamp(end));
    sequence.updateMatchedPairs();
}

/** Counts the change messages of one broadcaster. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter(juce::ChangeBroadcaster& source) : broadcaster(source)
    {
        broadcaster.addChangeListener(this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

/** One MIDI event as a test compares it. */
struct Event
{
    bool on = false;
    int note = 0;
    int channel = 1;
    double time = 0.0;

    bool operator==(const Event& other) const
    {
        return on == other.on && note == other.note && channel == other.channel && time == other.time;
    }
};

inline std::vector<Event> eventsOf(const juce::MidiMessageSequence& sequence)
{
    std::vector<Event> events;

    for (const auto* holder : sequence)
        events.push_back({holder->message.isNoteOn(), holder->message.getNoteNumber(),
                          holder->message.getChannel(), holder->message.getTimeStamp()});

    return events;
}

} // namespace sequence_test

/*
 * Checks both directions of the MIDI conversion between a JUCE buffer, which places messages by
 * sample, and the engine's event list, which places them by time in milliseconds.
 * PatchMidi::collect refills a list whose capacity the caller has reserved beforehand, and returns
 * how many messages found no room. PatchMidi::emit goes the other way, turning event times back
 * into sample positions relative to the block's start and emptying the list.
 */
#include "plugin/PatchMidi.h"

#include <gtest/gtest.h>

TEST(PatchMidi, EventsAreStampedOnTheEngineClock)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 480);
    // Added second but at sample 0, so the buffer, which keeps its messages in sample order, hands
    // it over first. Channel 2 gives the status byte 0xB1, as channels count from 0 on the wire.
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 7, 99), 0);

    ORVA::MidiEventList events;
    events.reserve(PatchMidi::maxEventsPerBlock);
    EXPECT_EQ(PatchMidi::collect(midi, 250.0, 48000.0, events), 0u);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].time, 250.0);
    EXPECT_EQ(events[0].data[0], 0xB1);
    EXPECT_DOUBLE_EQ(events[1].time, 260.0); // sample 480 of 48 kHz: 10 ms later
    EXPECT_EQ(events[1].port, 0);
    EXPECT_EQ(events[1].length, 3u);
    EXPECT_EQ(events[1].data[0], 0x90);
    EXPECT_EQ(events[1].data[1], 60);
    EXPECT_EQ(events[1].data[2], 100);
    EXPECT_EQ(events[1].target, nullptr);
}

TEST(PatchMidi, EqualTimesKeepTheirBufferOrder)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, (juce::uint8)90), 64);
    midi.addEvent(juce::MidiMessage::noteOff(1, 62), 64);

    ORVA::MidiEventList events;
    events.reserve(256);
    events.push_back({}); // what a previous block left is dropped
    PatchMidi::collect(midi, 0.0, 44100.0, events);

    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].data[0], 0x90);
    EXPECT_EQ(events[1].data[0], 0x80);
    EXPECT_EQ(events[0].time, events[1].time);
    EXPECT_EQ(events[2].data[0], 0x90);
    EXPECT_EQ(events[3].data[0], 0x80);
    // Dropping the old event must not give up the reserved storage.
    EXPECT_GE(events.capacity(), 256u);
}

TEST(PatchMidi, MessagesPastTheListsRoomAreDroppedAndCountedNeverAllocated)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 5; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, i), i * 10);

    ORVA::MidiEventList events;
    events.reserve(3);
    // Compared again after collect to show that the list did not grow: of five messages three are
    // kept and two counted.
    const auto room = events.capacity();
    EXPECT_EQ(PatchMidi::collect(midi, 0.0, 48000.0, events), 2u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.capacity(), room);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events[(size_t)i].data[2], i); // the earliest stay, in order
}

TEST(PatchMidi, ShortAndLongMessagesKeepAtMostThreeBytes)
{
    juce::MidiBuffer midi;
    const juce::uint8 sysex[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // JUCE wraps the five bytes in 0xF0 and 0xF7, so seven arrive and only 0xF0, 0x01, 0x02 are
    // kept.
    midi.addEvent(juce::MidiMessage::createSysExMessage(sysex, (int)sizeof(sysex)), 10);
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 20);

    ORVA::MidiEventList events;
    events.reserve(PatchMidi::maxEventsPerBlock);
    PatchMidi::collect(midi, 0.0, 48000.0, events);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].length, 3u);
    EXPECT_EQ(events[0].data[0], 0xF0);
    EXPECT_EQ(events[0].data[2], 0x02);
    EXPECT_EQ(events[1].length, 2u);
    EXPECT_EQ(events[1].data[1], 5);
    // The byte past a two-byte message's length reads as zero.
    EXPECT_EQ(events[1].data[2], 0);
}

TEST(PatchMidi, PatchOutputLandsAtItsSamplePosition)
{
    ORVA::MidiEventList out;
    ORVA::MidiEvent note;
    note.time = 110.0;
    note.length = 3;
    note.data[0] = 0x90;
    note.data[1] = 64;
    note.data[2] = 1;
    out.push_back(note);

    ORVA::MidiEvent early = note; // before the block: placed at its start
    early.time = 90.0;
    out.push_back(early);

    juce::MidiBuffer midi;
    // The rate here is samples per millisecond, where collect takes samples per second: (110 -
    // 100) * 48 = 480, while 90 would give -480 and is raised to 0.
    PatchMidi::emit(out, 100.0, 48.0, midi);

    EXPECT_TRUE(out.empty());
    std::vector<int> positions;
    for (const auto m : midi)
        positions.push_back(m.samplePosition);
    EXPECT_EQ(positions, (std::vector<int>{0, 480}));
}

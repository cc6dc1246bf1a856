// Dropping a MIDI file: which drags are taken, how a file's notes are read, and what a drop changes.

#include "SequenceTestSupport.h"
#include "sequence/DragToImportMidiComponent.h"

#include "support/Fifo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

using namespace sequence_test;

namespace
{
struct DropTarget : juce::Component, Harnwick::DragToImportMidiComponent
{
    void dragStateChanged() override { ++stateChanges; }
    int stateChanges = 0;
};

// The folder is made on every call, so a test can write into it without depending on which test
// ran before.
juce::File scratchFolder()
{
    auto folder = test_support::getTestHome().getChildFile("midi-import");
    folder.createDirectory();
    return folder;
}

using Track = std::vector<juce::MidiMessage>;

/** Writes a MIDI file with the given tracks (times in ticks) for the test to drop. */
juce::File writeMidiFile(const juce::String& name, int ticksPerQuarter, const std::vector<Track>& tracks,
                         int type = 1)
{
    // The notes are written as given, without pairing them, so a track can hold stray note-offs or
    // repeated note-ons for the importer to sort out.
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(ticksPerQuarter);

    for (const auto& track : tracks)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& message : track)
            sequence.addEvent(message);
        midi.addTrack(sequence);
    }

    const auto file = scratchFolder().getChildFile(name);
    // The old file is deleted because a juce::FileOutputStream would otherwise add to its end. The
    // stream closes when this function returns, so the caller gets a complete file.
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(midi.writeTo(out, type));
    return file;
}

juce::MidiMessage on(int note, double tick, int channel = 1, juce::uint8 velocity = 100)
{
    return juce::MidiMessage::noteOn(channel, note, velocity).withTimeStamp(tick);
}

juce::MidiMessage off(int note, double tick, int channel = 1)
{
    return juce::MidiMessage::noteOff(channel, note).withTimeStamp(tick);
}

void expectEvents(const juce::MidiMessageSequence& sequence, const std::vector<Event>& expected,
                  const juce::String& name)
{
    const auto events = eventsOf(sequence);
    // The count is asserted first because the loop indexes both lists. An ASSERT inside a helper
    // leaves only the helper, so the caller's test goes on after a mismatch.
    ASSERT_EQ(events.size(), expected.size()) << name;

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].on, expected[i].on) << name << " event " << i;
        EXPECT_EQ(events[i].note, expected[i].note) << name << " event " << i;
        EXPECT_EQ(events[i].channel, expected[i].channel) << name << " event " << i;
        // The times come from a division by the ticks per quarter and a subtraction, so they are
        // compared with a small tolerance and not for equality.
        EXPECT_NEAR(events[i].time, expected[i].time, 1.0e-12) << name << " event " << i;
    }
}
} // namespace

TEST(MidiImport, ReadsTrackZeroFromTheFirstEventWithNoteOffsEarlier)
{
    // The file is a function and not a path, so each file is written only when its case runs.
    struct Case
    {
        juce::String name;
        std::function<juce::File()> file;
        std::vector<Event> events;
        int bars;
    };

    const std::vector<Case> cases = {
        {"type 0, first event at tick 480 of 480 per quarter",
         [] {
             // The first event, at tick 480, becomes beat 0. The note-off at 960 is then at beat 1
             // and moves 0.00025 earlier to 0.99975, and the note-on at 1440 lands on beat 2.
             return writeMidiFile("late.mid", 480, {{on(60, 480), off(60, 960), on(62, 1440), off(62, 1920)}},
                                  0);
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 0.99975}, {true, 62, 1, 2.0}, {false, 62, 1, 2.99975}},
         1},
        {"type 1 whose track 0 holds only tempo and time signature",
         []
         {
             // The notes in track 1 are not read, yet the import succeeds: a file whose track 0
             // has no notes gives an empty sequence of one bar, not a failure.
             return writeMidiFile("tempo.mid", 960,
                                  {{juce::MidiMessage::tempoMetaEvent(500000).withTimeStamp(0),
                                    juce::MidiMessage::timeSignatureMetaEvent(3, 4).withTimeStamp(0)},
                                   {on(60, 0), off(60, 960)}});
         },
         {},
         1},
        {"two note-ons and three note-offs of one note",
         []
         {
             // The second note-on at tick 480 ends the first note at beat 1, and the note-off at
             // 960 ends the second at beat 2, both less the shift.
             return writeMidiFile("extra.mid", 480,
                                  {{on(60, 0), on(60, 480), off(60, 960), off(60, 1440), off(60, 1920)}});
         },
         // JUCE ends the first note where the second starts; the two note-offs left over go.
         {{true, 60, 1, 0.0}, {false, 60, 1, 0.99975}, {true, 60, 1, 1.0}, {false, 60, 1, 1.99975}},
         1},
        {"a note-off with no note held is dropped",
         [] {
             // The stray note-off at tick 0 is dropped, and so is the one for note 62, which never
             // started.
             return writeMidiFile("stray.mid", 480, {{off(64, 0), on(60, 0), off(60, 480), off(62, 600)}});
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 0.99975}},
         1},
        {"ends at beat 4.0",
         [] {
             // Four beats fill one bar exactly. Though the stored note-off is at 3.99975, the
             // length must not tip over into a second bar.
             return writeMidiFile("b1.mid", 480, {{on(60, 0), off(60, 4 * 480)}});
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 3.99975}},
         1},
        {"ends at beat 4.5",
         [] {
             return writeMidiFile("b2.mid", 480, {{on(60, 0), off(60, 4.5 * 480)}});
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 4.49975}},
         2},
        {"ends at beat 17",
         [] {
             // 17 beats need five bars of four beats, which are rounded up to the next power of
             // two, 8.
             return writeMidiFile("b8.mid", 480, {{on(60, 0), off(60, 17 * 480)}});
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 16.99975}},
         8},
        {"note-off at beat 2.0",
         [] {
             // With 96 ticks per quarter, tick 192 is beat 2, so the conversion has to use the
             // file's own resolution.
             return writeMidiFile("two.mid", 96, {{on(60, 0), off(60, 192)}});
         },
         {{true, 60, 1, 0.0}, {false, 60, 1, 1.99975}},
         1},
        {"controllers and pitch bend go, channels stay",
         []
         {
             return writeMidiFile(
                 "mixed.mid", 480,
                 {{on(60, 0, 3), juce::MidiMessage::controllerEvent(3, 7, 90).withTimeStamp(10),
                   juce::MidiMessage::pitchWheel(3, 9000).withTimeStamp(20), off(60, 480, 3)}});
         },
         {{true, 60, 3, 0.0}, {false, 60, 3, 0.99975}},
         1},
        {"a note shorter than the shift ends where it starts",
         [] {
             // At 9600 ticks per quarter one tick is about 0.0001 beats, less than the shift of
             // 0.00025. The last note-off would land near 1.99985, before its note-on at 2.0, so
             // it is held at 2.0.
             return writeMidiFile("fine.mid", 9600,
                                  {{on(62, 0), off(62, 9600), on(60, 19200), off(60, 19201)}});
         },
         {{true, 62, 1, 0.0}, {false, 62, 1, 0.99975}, {true, 60, 1, 2.0}, {false, 60, 1, 2.0}},
         1},
    };

    for (const auto& c : cases)
    {
        Model model;
        DropTarget target;
        // Having a model is what makes the import move the note-offs earlier; a target without one
        // leaves them in place.
        target.midiState = &model.state;

        const auto sequence = target.loadMidiFile(c.file());
        ASSERT_TRUE(sequence.has_value()) << c.name;
        expectEvents(*sequence, c.events, c.name);
        EXPECT_EQ(target.importedBars, c.bars) << c.name;
        EXPECT_EQ(model.state.bars.load(), c.bars) << c.name;
        // Asking for the flag also clears it, so one import is reported once and the second call
        // returns false.
        EXPECT_TRUE(target.consumeImportedFlag()) << c.name;
        EXPECT_FALSE(target.consumeImportedFlag()) << c.name;

        // Every note-on has its note-off, never before it.
        for (int i = 0; i < sequence->getNumEvents(); ++i)
        {
            if (!sequence->getEventPointer(i)->message.isNoteOn())
                continue;

            // The index is -1 when a note has no note-off, so this also catches unpaired notes. It
            // has to be greater even when both times are equal, as in the last case.
            EXPECT_GT(sequence->getIndexOfMatchingKeyUp(i), i) << c.name << " event " << i;
            EXPECT_GE(sequence->getTimeOfMatchingKeyUp(i), sequence->getEventTime(i))
                << c.name << " event " << i;
        }
    }
}

TEST(MidiImport, WithoutAModelNoteOffsStayWhereTheFileHasThem)
{
    DropTarget target;
    // Tick 960 at 480 per quarter is beat 2.0 exactly, without the 0.00025 taken off.
    const auto sequence = target.loadMidiFile(writeMidiFile("plain.mid", 480, {{on(60, 0), off(60, 960)}}));
    ASSERT_TRUE(sequence.has_value());
    expectEvents(*sequence, {{true, 60, 1, 0.0}, {false, 60, 1, 2.0}}, "no model");
    EXPECT_EQ(target.importedBars, 1);
}

TEST(MidiImport, BarCountIsAPowerOfTwoUpToTheLargestInAnInt)
{
    // Bars have four beats, are rounded up to a power of two, and are at least 1, also for a zero
    // or negative length. 80 beats are 20 bars, hence 32. Huge lengths stop at 1 << 30, the
    // largest power of two an int can hold, before the conversion could overflow.
    const std::vector<std::pair<double, int>> cases = {
        {-1.0, 1}, {0.0, 1},   {4.0, 1},          {4.001, 2},         {8.0, 2},
        {17.0, 8}, {80.0, 32}, {1.0e12, 1 << 30}, {1.0e300, 1 << 30},
    };

    for (const auto& [lastNoteOff, bars] : cases)
        EXPECT_EQ(Harnwick::DragToImportMidiComponent::barsForLength(lastNoteOff), bars) << lastNoteOff;
}

TEST(MidiImport, TakesOneFileWithAnAcceptedExtension)
{
    // The song files are not created here: the extension decides, in any case of letters, and
    // .midi is not accepted. Only the folder itself has to exist.
    const auto folder = scratchFolder().getFullPathName();
    const std::vector<std::pair<juce::StringArray, bool>> cases = {
        {{folder + "/Song.MID"}, true},
        {{folder + "/song.mid"}, true},
        {{folder + "/song.midi"}, false},
        {{folder + "/song"}, false},
        {{folder + "/a.mid", folder + "/b.mid"}, false},
        {{folder}, false}, // folders are not taken unless asked for
    };

    for (const auto& [files, taken] : cases)
    {
        // A new target for each case, because the question itself sets the hover flags and an
        // earlier answer would otherwise carry over.
        DropTarget target;
        EXPECT_EQ(target.isInterestedInFileDrag(files), taken) << files.joinIntoString(", ");
        EXPECT_EQ(target.midiFileHovering.load(), taken) << files.joinIntoString(", ");
        EXPECT_FALSE(target.folderHovering);
    }

    DropTarget folders;
    folders.acceptFolders = true;
    EXPECT_TRUE(folders.isInterestedInFileDrag({folder}));
    EXPECT_TRUE(folders.folderHovering);
}

TEST(MidiImport, HoverStateGoesToTheOwner)
{
    DropTarget target;
    const juce::StringArray files{scratchFolder().getChildFile("a.mid").getFullPathName()};

    // This question has to come before fileDragEnter, since it is what sets the hover flag. It
    // does not notify the owner: the count is 1 only after the enter.
    ASSERT_TRUE(target.isInterestedInFileDrag(files));
    target.fileDragEnter(files, 1, 1);
    EXPECT_EQ(target.stateChanges, 1);
    target.fileDragExit(files);
    EXPECT_FALSE(target.midiFileHovering);
    EXPECT_EQ(target.stateChanges, 2);

    // A drop without a model only ends the hover.
    ASSERT_TRUE(target.isInterestedInFileDrag(files));
    // The notification count goes up by one for the drop, but with no model nothing is imported
    // and the imported flag stays unset.
    target.filesDropped(files, 1, 1);
    EXPECT_FALSE(target.midiFileHovering);
    EXPECT_EQ(target.stateChanges, 3);
    EXPECT_FALSE(target.consumeImportedFlag());
}

TEST(MidiImport, DropReplacesTheNotesAndStoresThem)
{
    Model model;
    // The old note and loop are there to be replaced: the checks below would notice a drop that
    // merged its notes or kept the loop.
    addNote(model.state.sequence, 40, 0.0, 1.0);
    model.state.loopEnabled = true;
    model.state.loopStart = 4.0;
    ChangeCounter changes(model.state);
    DropTarget target;
    target.midiState = &model.state;

    const auto file = writeMidiFile("drop.mid", 480, {{on(60, 0), off(60, 4.5 * 480)}});
    ASSERT_TRUE(target.isInterestedInFileDrag({file.getFullPathName()}));
    target.filesDropped({file.getFullPathName()}, 5, 5);

    expectEvents(model.state.sequence, {{true, 60, 1, 0.0}, {false, 60, 1, 4.49975}}, "drop");
    EXPECT_EQ(model.state.bars.load(), 2);
    EXPECT_FALSE(model.state.loopEnabled);
    EXPECT_EQ(model.state.loopStart.load(), 0.0);
    // 16 beats are the four bars the model had before the drop, though the file makes it two bars.
    // The loop is thus reset before the new bar count is stored, and changing that order would
    // change this value.
    EXPECT_EQ(model.state.loopEnd.load(), 16.0) << "the loop is reset over the bars from before the drop";
    EXPECT_TRUE(model.state.needsReset);
    EXPECT_FALSE(target.midiFileHovering);
    EXPECT_EQ(target.stateChanges, 1);
    EXPECT_TRUE(target.consumeImportedFlag());
    EXPECT_EQ(target.importedBars, 2);
    // The stored element must equal the state as it is now, so the sequence is stored after the
    // notes, bars and loop have all changed.
    EXPECT_TRUE(model.tree.getChildWithName("seq1").isEquivalentTo(model.state.toValueTree()));
    // Listeners are told through the message loop, so the test has to run it before counting; the
    // check allows more than one notice for a drop.
    EXPECT_TRUE(pumpMessagesUntil([&] { return changes.count >= 1; }));
}

TEST(MidiImport, AFileThatGivesNothingKeepsTheNotes)
{
    const auto folder = scratchFolder();
    const auto broken = folder.getChildFile("broken.mid");
    broken.replaceWithText("MThd this is no MIDI file");

    auto cut = writeMidiFile("cut.mid", 480, {{on(60, 0), off(60, 480)}});
    {
        juce::MemoryBlock bytes;
        cut.loadFileAsData(bytes);
        // Without its last 6 bytes the file ends before the length its track header declares.
        cut.replaceWithData(bytes.getData(), bytes.getSize() - 6);
    }

    juce::MidiFile smpte;
    // An SMPTE time format counts frames and parts of frames, not ticks per quarter note, so the
    // events have no position in beats.
    smpte.setSmpteTimeFormat(25, 40);
    juce::MidiMessageSequence notes;
    notes.addEvent(on(60, 0));
    notes.addEvent(off(60, 100));
    smpte.addTrack(notes);
    const auto smpteFile = folder.getChildFile("smpte.mid");
    smpteFile.deleteFile();
    {
        juce::FileOutputStream out(smpteFile);
        smpte.writeTo(out);
    }

    // A file far larger than any MIDI file (a sparse file: its size costs no disk).
    const auto huge = folder.getChildFile("huge.mid");
    huge.deleteFile();
    {
        juce::FileOutputStream out(huge);
        out.write("MThd", 4);
        // Moving past the end and writing one byte gives a length of 64 MiB plus 1.
        out.setPosition(64 * 1024 * 1024);
        out.writeByte(0);
    }

    // A FIFO named like a MIDI file would hold the message thread in its open until something writes.
    const test_support::Fifo fifo(folder.getChildFile("fifo.mid"));
    // If the FIFO could not be made, its path would merely be a missing file and the case would
    // pass without testing anything.
    ASSERT_TRUE(fifo.isMade());

    for (const auto& file :
         {broken, cut, smpteFile, huge, folder.getChildFile("missing.mid"), fifo.getFile()})
    {
        Model model;
        addNote(model.state.sequence, 40, 0.0, 1.0);
        // Eight differs from the single bar that these short files would give, so a bar count
        // changed by a failed drop shows up.
        model.state.bars = 8;
        DropTarget target;
        target.midiState = &model.state;

        // These files are all taken while hovering, even the missing one, since only the name is
        // judged there. The refusal has to come when the drop reads the file.
        ASSERT_TRUE(target.isInterestedInFileDrag({file.getFullPathName()}));
        target.filesDropped({file.getFullPathName()}, 1, 1);

        EXPECT_EQ(model.state.sequence.getNumEvents(), 2) << file.getFileName();
        EXPECT_EQ(model.state.bars.load(), 8) << file.getFileName();
        EXPECT_FALSE(model.state.needsReset) << file.getFileName();
        // A failed drop does not store the sequence either; the tree stays without children
        // although the model holds a note.
        EXPECT_EQ(model.tree.getNumChildren(), 0) << file.getFileName();
        EXPECT_FALSE(target.consumeImportedFlag()) << file.getFileName();
        EXPECT_FALSE(target.loadMidiFile(file).has_value()) << file.getFileName();
    }
    // Checked after both the drop and the direct load: the importer has to turn the FIFO down
    // before opening it, because the open itself would block.
    EXPECT_FALSE(fifo.wasOpenedForReading());
}

namespace
{
/** How notes were paired before they were paired in one pass: JUCE's matching when the file is read,
    the note-offs without a held note dropped, JUCE's matching again, then the note-offs moved earlier and
    matched once more. */
juce::MidiMessageSequence pairedAsJuceWould(const juce::File& file)
{
    // Passing true makes JUCE pair the notes while reading, which also adds a note-off wherever a
    // note-on repeats a note still sounding.
    juce::FileInputStream input(file);
    juce::MidiFile midi;
    midi.readFrom(input, true);
    const auto ticks = (double)midi.getTimeFormat();
    const auto* track = midi.getTrack(0);
    juce::MidiMessageSequence sequence;
    // Held notes are counted by note number alone, not by channel, so a note-off on channel 2 is
    // kept while the same note is held on channel 1.
    std::array<int, 128> held{};

    for (const auto* holder : *track)
    {
        const auto& message = holder->message;
        // JUCE treats a note-on of velocity 0 as a note-off in both of these questions, so such
        // events lower the count below.
        if (!message.isNoteOn() && !message.isNoteOff())
            continue;
        auto& count = held[(size_t)message.getNoteNumber()];
        if (message.isNoteOn())
            ++count;
        else if (count <= 0)
            continue;
        else
            --count;
        // Times are taken from the track's first event, whatever its kind, and turned into beats;
        // the message bytes are copied unchanged.
        sequence.addEvent(
            juce::MidiMessage(message, (message.getTimeStamp() - track->getEventTime(0)) / ticks));
    }

    sequence.updateMatchedPairs();
    // All note-offs move first, but never below 0. The loop after this pulls back those that
    // passed their own note-on, which needs the pairs made just above.
    for (auto* holder : sequence)
        if (holder->message.isNoteOff())
            holder->message.setTimeStamp(juce::jmax(0.0, holder->message.getTimeStamp() - 0.00025));
    for (auto* holder : sequence)
        if (holder->message.isNoteOn() && holder->noteOffObject != nullptr &&
            holder->noteOffObject->message.getTimeStamp() < holder->message.getTimeStamp())
            holder->noteOffObject->message.setTimeStamp(holder->message.getTimeStamp());
    // Moving the note-offs can leave events out of order, and matching searches forward from each
    // note-on, so the sort has to come before the last pairing.
    sequence.sort();
    sequence.updateMatchedPairs();
    return sequence;
}
} // namespace

// Random tracks of a few notes on a few channels, with repeated note-ons, stray note-offs, note-ons of
// velocity 0 and events at one time: the notes pair exactly as JUCE's matching paired them.
TEST(MidiImport, NotesPairInOnePassAsJucesMatchingPairsThem)
{
    // The fixed seed gives the same tracks on every run, so a failing round can be reproduced.
    juce::Random random(48);

    for (int round = 0; round < 150; ++round)
    {
        Track track;
        double tick = 0;
        for (int i = 0; i < 300; ++i)
        {
            // Steps of 0 to 3 ticks put many events on one tick. At 9600 ticks per quarter the
            // shift equals 2.4 ticks, so there many notes are also shorter than it.
            tick += random.nextInt(4);
            const int note = 60 + random.nextInt(4);
            const int channel = 1 + random.nextInt(3);
            const int kind = random.nextInt(5);
            // Of five kinds, two are note-ons, two are note-offs and one is a note-on of velocity
            // 0. Four notes on three channels make only twelve combinations, so repeats and strays
            // are frequent.
            track.push_back(kind < 2   ? on(note, tick, channel, (juce::uint8)(1 + random.nextInt(127)))
                            : kind < 4 ? off(note, tick, channel)
                                       : on(note, tick, channel, 0));
        }
        const int ticks[] = {96, 480, 9600};
        const auto file = writeMidiFile("random.mid", ticks[round % 3], {track});

        const auto expected = pairedAsJuceWould(file);
        const auto result = Harnwick::DragToImportMidiComponent::readMidiFile(file, true);
        ASSERT_TRUE(result.has_value());
        const auto& sequence = result->sequence;
        ASSERT_EQ(sequence.getNumEvents(), expected.getNumEvents()) << "round " << round;

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& got = sequence.getEventPointer(i)->message;
            const auto& want = expected.getEventPointer(i)->message;
            // Bytes and times must be identical, with no tolerance, so the importer has to do its
            // arithmetic in the same order as the reference: subtract the start, divide by the
            // ticks, then subtract the shift.
            ASSERT_TRUE(got.getRawDataSize() == want.getRawDataSize() &&
                        std::memcmp(got.getRawData(), want.getRawData(), (size_t)got.getRawDataSize()) == 0 &&
                        got.getTimeStamp() == want.getTimeStamp())
                << "round " << round << " event " << i;
            // Equal events can still be linked differently, so the pairing is compared on its own.
            ASSERT_EQ(sequence.getIndexOfMatchingKeyUp(i), expected.getIndexOfMatchingKeyUp(i))
                << "round " << round << " event " << i;
        }
    }
}

// 100,000 note-ons of one note without a note-off: each ends the one before. The import takes no more than
// its cap of events, and every note but the last has its end.
TEST(MidiImport, RepeatedNoteOnsWithoutNoteOffsStopAtTheCap)
{
    constexpr int cap = Harnwick::DragToImportMidiComponent::maximumImportedEvents;
    Track track;
    for (int i = 0; i < 100000; ++i)
        track.push_back(on(60, i * 10.0));
    const auto file = writeMidiFile("repeated.mid", 480, {track});

    const auto result = Harnwick::DragToImportMidiComponent::readMidiFile(file, true);
    ASSERT_TRUE(result.has_value());
    const auto& sequence = result->sequence;
    ASSERT_LE(sequence.getNumEvents(), cap);
    // Every note-on after the first also adds the end of the note before it, so n notes make 2n -
    // 1 events. The total can therefore stop one short of the cap.
    ASSERT_GE(sequence.getNumEvents(), cap - 1);

    int notes = 0;
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        if (!sequence.getEventPointer(i)->message.isNoteOn())
            continue;
        // The old value of notes is the index of this note, so the first starts at 0 and the
        // second at 10 / 480, about 0.0208 beats.
        const auto start = notes++ * 10.0 / 480.0;
        ASSERT_DOUBLE_EQ(sequence.getEventTime(i), start) << i;
        // A note-on that is the very last event has no successor to end it, so it is left out; any
        // other must end 0.00025 beats before the next one starts.
        if (i + 1 < sequence.getNumEvents())
            ASSERT_DOUBLE_EQ(sequence.getTimeOfMatchingKeyUp(i), start + 10.0 / 480.0 - 0.00025) << i;
    }
    EXPECT_EQ(notes, cap / 2);
}

// The model's stored element, its "midiSequence" text and the requests it schedules.

#include "SequenceTestSupport.h"
#include "sequence/SequenceCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace sequence_test;

namespace
{
/** One record of the "midiSequence" block. */
void appendRecord(juce::MemoryBlock& block, std::initializer_list<juce::uint8> bytes, double time)
{
    // The length byte counts the message bytes and leaves out the eight bytes of time. {0x90, 60,
    // 100} therefore becomes 3, 0x90, 60, 100 and then the double, 12 bytes in all.
    const auto length = (juce::uint8)bytes.size();
    block.append(&length, 1);

    for (auto byte : bytes)
        block.append(&byte, 1);

    // The time goes through an integer because the byte swap works on integers. swapIfBigEndian
    // leaves the bits alone on a little-endian host, so the record has the same bytes on either
    // kind of machine.
    juce::uint64 bits;
    std::memcpy(&bits, &time, 8);
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    block.append(&bits, 8);
}

// The attributes are pasted in as they stand, so the caller must pass well-formed attribute text.
// parseXML returns null on malformed text, and the tests dereference the result without a check.
std::unique_ptr<juce::XmlElement> element(const juce::String& id, const juce::String& sectionAttributes)
{
    return juce::parseXML("<" + id + "><Section " + sectionAttributes + "/></" + id + ">");
}

/** A model with notes, muted, 8 bars and a loop from 1.5 to 6.25 that is on. */
void fill(Harnwick::MidiState& state)
{
    // 0.1 and 1.0 / 3.0 have no exact binary form, so storing the times as shortened decimal text
    // would change them and show up in a comparison.
    addNote(state.sequence, 60, 0.1, 1.0 / 3.0);
    addNote(state.sequence, 64, 1.0 / 3.0, 2.99975, 1);
    addNote(state.sequence, 127, 12345.678901234567, 12346.0, 127);
    // These settings all differ from those of a new model (unmuted, 4 bars, loop off, 0 to 16), so
    // a setting lost on the way shows as its default.
    state.muted = true;
    state.bars = 8;
    state.loopEnabled = true;
    state.loopStart = 1.5;
    state.loopEnd = 6.25;
}
} // namespace

// The state travels from value tree to XML and into a second model, which must then equal the
// first. Nothing is compared as text, so the test doesn't depend on the encoding.
TEST(MidiStateStoredForm, RoundTripKeepsNotesTimesToTheBitAndEverySetting)
{
    Model source;
    fill(source.state);

    const auto xml = source.state.toValueTree().createXml();
    ASSERT_NE(xml, nullptr);

    Model target;
    ChangeCounter changes(target.state);
    target.state.loadFromXml(*xml, false);

    EXPECT_EQ(eventsOf(target.state.sequence), eventsOf(source.state.sequence));
    // The records carry message bytes and a time but no links between notes, so the link from a
    // note-on to its note-off has to be rebuilt on loading.
    EXPECT_EQ(target.state.sequence.getIndexOfMatchingKeyUp(0),
              source.state.sequence.getIndexOfMatchingKeyUp(0));
    EXPECT_TRUE(target.state.muted);
    EXPECT_EQ(target.state.bars.load(), 8);
    EXPECT_TRUE(target.state.loopEnabled);
    EXPECT_EQ(target.state.loopStart.load(), 1.5);
    EXPECT_EQ(target.state.loopEnd.load(), 6.25);
    EXPECT_TRUE(target.state.needsReset);
    EXPECT_FALSE(target.tree.getChildWithName("seq1").isValid()) << "store was false";
    // The message loop has to run before the counter can move, hence the wait instead of a plain
    // comparison.
    EXPECT_TRUE(pumpMessagesUntil([&] { return changes.count == 1; }));
}

TEST(MidiStateStoredForm, ElementHasTheSectionAttributesInOrderAndRecordsAsWritten)
{
    Model model;
    // A lone note-on gives exactly one record, which keeps the expected block short enough to
    // build by hand.
    model.state.sequence.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100).withTimeStamp(1.0));

    const auto xml = model.state.toValueTree().createXml();
    ASSERT_EQ(xml->getTagName(), "seq1");
    ASSERT_EQ(xml->getNumChildElements(), 1);
    const auto* section = xml->getChildElement(0);
    ASSERT_EQ(section->getTagName(), "Section");

    juce::StringArray names;
    for (int i = 0; i < section->getNumAttributes(); ++i)
        names.add(section->getAttributeName(i));
    // Joining the names in index order makes one comparison that fails on a missing, an extra or a
    // moved attribute.
    EXPECT_EQ(names.joinIntoString(" "), "midiSequence muted bars loopEnabled loopStart loopEnd");
    EXPECT_EQ(section->getStringAttribute("muted"), "0");
    EXPECT_EQ(section->getStringAttribute("bars"), "4");
    EXPECT_EQ(section->getStringAttribute("loopEnabled"), "0");
    // Four bars of four beats end at beat 16. The loop points are doubles, so their text has a
    // decimal point, unlike the bar count.
    EXPECT_EQ(section->getStringAttribute("loopEnd"), "16.0");

    // JUCE's own base-64 of: length 3, the three bytes, 1.0 as a little-endian double.
    juce::MemoryBlock expected;
    appendRecord(expected, {0x90, 60, 100}, 1.0);
    EXPECT_EQ(section->getStringAttribute("midiSequence"), expected.toBase64Encoding());

    model.state.sequence.clear();
    // JUCE's text is the byte count, a dot and then the characters, so an empty block leaves just
    // the count and the dot.
    EXPECT_EQ(model.state.encodeSequence(), "0.");
}

TEST(MidiStateStoredForm, StoreWritesTheChildThroughTheUndoManager)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 1.0);
    model.state.storeInState();

    auto child = model.tree.getChildWithName("seq1");
    ASSERT_TRUE(child.isValid());
    EXPECT_TRUE(child.isEquivalentTo(model.state.toValueTree()));

    // The new transaction keeps the first store out of the undo below. With both stores in one
    // transaction, the undo would also take back the creation of the child.
    model.undo.beginNewTransaction();
    model.state.bars = 2;
    model.state.storeInState();
    // The handle was taken before the second store, so reading 2 through it shows that the
    // existing child was updated and not replaced by a new one.
    EXPECT_EQ((int)child.getChildWithName("Section")["bars"], 2);

    model.undo.undo();
    EXPECT_EQ((int)model.tree.getChildWithName("seq1").getChildWithName("Section")["bars"], 4);
    // Two stores and an undo must still leave a single child; a store that appended would have
    // left more.
    EXPECT_EQ(model.tree.getNumChildren(), 1);
}

TEST(MidiStateStoredForm, LoadFromValueTreeStoresAndAnInvalidTreeChangesNothing)
{
    Model source;
    fill(source.state);

    Model target;
    addNote(target.state.sequence, 50, 0.0, 1.0);
    // The invalid tree has to be turned away before the sequence is emptied: the note already
    // there keeps its two events, and no child is written.
    target.state.loadFromValueTree(juce::ValueTree());
    EXPECT_EQ(target.state.sequence.getNumEvents(), 2);
    EXPECT_FALSE(target.tree.getChildWithName("seq1").isValid());

    target.state.loadFromValueTree(source.state.toValueTree());
    EXPECT_EQ(eventsOf(target.state.sequence), eventsOf(source.state.sequence));
    EXPECT_TRUE(target.tree.getChildWithName("seq1").isEquivalentTo(source.state.toValueTree()));
}

TEST(MidiStateStoredForm, AnotherIdIsIgnoredWithoutAChangeMessage)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 1.0);
    ChangeCounter changes(model.state);

    // The id becomes the tag name, so this element is called "seq2" and doesn't match the model's
    // "seq1". Storing is requested, so the empty tree at the end shows that the refusal covers the
    // store too.
    Model other("seq2");
    model.state.loadFromXml(*other.state.toValueTree().createXml(), true);
    // There is no event to wait for, so the loop runs for a fixed time in which an unwanted change
    // message could arrive.
    pumpMessagesFor(50);

    EXPECT_EQ(model.state.sequence.getNumEvents(), 2);
    EXPECT_FALSE(model.state.needsReset);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(model.tree.getNumChildren(), 0);
}

TEST(MidiStateStoredForm, MissingAttributesKeepTheirValuesButUnmuteAndEmpty)
{
    Model model;
    fill(model.state);

    // A "Section" without attributes splits the settings in two: the notes and the mute flag fall
    // back to empty and off, while the bar count and the loop keep what fill() set.
    model.state.loadFromXml(*element("seq1", ""), false);
    EXPECT_EQ(model.state.sequence.getNumEvents(), 0);
    EXPECT_FALSE(model.state.muted);
    EXPECT_EQ(model.state.bars.load(), 8);
    EXPECT_TRUE(model.state.loopEnabled);
    EXPECT_EQ(model.state.loopStart.load(), 1.5);
    EXPECT_EQ(model.state.loopEnd.load(), 6.25);

    // Without a "Section" only the sequence is emptied.
    fill(model.state);
    model.state.loadFromXml(*juce::parseXML("<seq1/>"), false);
    EXPECT_EQ(model.state.sequence.getNumEvents(), 0);
    EXPECT_TRUE(model.state.muted);
}

TEST(MidiStateStoredForm, BarsAndLoopTextsFromOutside)
{
    struct Case
    {
        const char* attributes;
        int bars;
        double loopStart;
        double loopEnd;
    };
    // The model holds 8 bars and a loop from 1.5 to 6.25 before each load, so those numbers in a
    // row mean that the old value stands. "8.9" must not round up to 9, and "0.5" must not end as
    // zero bars. "1e12" is beyond an int and ends at the maximum.
    const Case cases[] = {
        {"bars=\"8.9\"", 8, 1.5, 6.25},
        {"bars=\"16\" loopStart=\"0\" loopEnd=\"64\"", 16, 0.0, 64.0},
        {"bars=\"0\"", 8, 1.5, 6.25},
        {"bars=\"-4\"", 8, 1.5, 6.25},
        {"bars=\"0.5\"", 8, 1.5, 6.25},
        {"bars=\"abc\"", 8, 1.5, 6.25},
        {"bars=\"1e12\"", Harnwick::MidiState::maximumBars, 1.5, 6.25},
        {"bars=\"\" loopStart=\"\" loopEnd=\"\"", 8, 1.5, 6.25},
        {"loopStart=\"nan\" loopEnd=\"inf\"", 8, 1.5, 6.25},
    };

    for (const auto& c : cases)
    {
        Model model;
        fill(model.state);
        model.state.loadFromXml(*element("seq1", c.attributes), false);
        EXPECT_EQ(model.state.bars.load(), c.bars) << c.attributes;
        EXPECT_EQ(model.state.loopStart.load(), c.loopStart) << c.attributes;
        EXPECT_EQ(model.state.loopEnd.load(), c.loopEnd) << c.attributes;
    }
}

TEST(MidiStateStoredForm, SequenceTexts)
{
    juce::MemoryBlock zeroThenNote;
    const juce::uint8 zero = 0;
    // A zero length byte is a whole record by itself, with no time after it, so the reader must go
    // on at the very next byte.
    zeroThenNote.append(&zero, 1);
    appendRecord(zeroThenNote, {0x90, 60, 100}, 0.5);
    appendRecord(zeroThenNote, {0x80, 60, 0}, 1.5);

    juce::MemoryBlock cutShort;
    appendRecord(cutShort, {0x90, 62, 100}, 0.25);
    appendRecord(cutShort, {0x80, 62, 0}, 1.0);
    // Two records of 12 bytes make 24. Cutting 3 leaves the second with 5 of its 8 time bytes, so
    // only the first can be read.
    cutShort.setSize(cutShort.getSize() - 3);

    juce::MemoryBlock badRecords;
    // Seven bad records stand before one good one. Note 67 is found only if the reader drops a bad
    // record and still steps over it by its length, instead of giving up.
    appendRecord(badRecords, {0x90, 61, 100}, std::numeric_limits<double>::quiet_NaN());
    appendRecord(badRecords, {0x90, 62, 100}, -1.0);
    appendRecord(badRecords, {0x90, 63, 100}, std::numeric_limits<double>::infinity());
    appendRecord(badRecords, {0x90, 64}, 1.0);                  // too short for its status byte
    appendRecord(badRecords, {0x40, 65, 100}, 1.0);             // no status byte
    appendRecord(badRecords, {0x90, 66, 100, 1, 2, 3, 4}, 1.0); // too long for its status byte
    appendRecord(badRecords, {0x90, 200, 100}, 1.0);            // a data byte with the top bit set
    appendRecord(badRecords, {0x90, 67, 100}, 2.0);

    juce::MemoryBlock unsorted;
    appendRecord(unsorted, {0x80, 60, 0}, 3.0);
    appendRecord(unsorted, {0x90, 60, 100}, 1.0);

    struct Case
    {
        juce::String name;
        juce::String text;
        std::vector<Event> events;
    };
    // An expected event lists note-on or note-off, the note, the channel and the time. Status
    // bytes 0x90 and 0x80 both mean channel 1.
    const std::vector<Case> cases = {
        {"empty text", "", {}},
        {"0.", "0.", {}},
        {"no base-64", "hello", {}},
        {"length-0 record skipped",
         zeroThenNote.toBase64Encoding(),
         {{true, 60, 1, 0.5}, {false, 60, 1, 1.5}}},
        {"cut short", cutShort.toBase64Encoding(), {{true, 62, 1, 0.25}}},
        {"records from outside", badRecords.toBase64Encoding(), {{true, 67, 1, 2.0}}},
        {"sorted on reading", unsorted.toBase64Encoding(), {{true, 60, 1, 1.0}, {false, 60, 1, 3.0}}},
        {"negative count", "-8.ABCDEFGHIJKL", {}},
        {"count the text cannot carry", "2000000000.ABCD", {}},
        {"count with a sign", "+1.AB", {}},
    };

    for (const auto& c : cases)
    {
        Model model;
        // Note 40 is there beforehand, so an empty result shows that the load cleared the old
        // notes even when the text couldn't be decoded.
        addNote(model.state.sequence, 40, 0.0, 1.0);
        model.state.loadFromXml(*element("seq1", "midiSequence=\"" + c.text + "\""), false);
        EXPECT_EQ(eventsOf(model.state.sequence), c.events) << c.name;
    }
}

// On failure decode() returns false and keeps the sequence as it was; the emptying seen after a
// load of bad text is therefore done by the loading code.
TEST(MidiStateStoredForm, DecodeRefusesWhatIsNotBase64AndLeavesTheSequence)
{
    juce::MidiMessageSequence sequence;
    addNote(sequence, 40, 0.0, 1.0);

    EXPECT_FALSE(Harnwick::SequenceCodec::decode("no dot", sequence));
    // This count is larger than a 64-bit integer can hold, so it must be refused and not wrap
    // round to some smaller size.
    EXPECT_FALSE(Harnwick::SequenceCodec::decode("99999999999999999999.AAAA", sequence));
    EXPECT_FALSE(Harnwick::SequenceCodec::decode("4.A", sequence)); // four bytes in six bits
    EXPECT_EQ(sequence.getNumEvents(), 2);

    // A count of zero is valid text for no events, so it succeeds and empties the sequence, unlike
    // the refusals above.
    EXPECT_TRUE(Harnwick::SequenceCodec::decode("0.", sequence));
    EXPECT_EQ(sequence.getNumEvents(), 0);
}

TEST(MidiStateStoredForm, MatchesNotePairsAfterReading)
{
    Model source;
    addNote(source.state.sequence, 60, 0.0, 2.0);
    addNote(source.state.sequence, 62, 1.0, 1.5);

    Model target;
    target.state.loadFromXml(*source.state.toValueTree().createXml(), false);

    // In time order the events are on 60 at 0, on 62 at 1, off 62 at 1.5 and off 60 at 2. Indexes
    // 0 and 1 are thus the note-ons, and the nested pair shows that matching goes by pitch, not by
    // order.
    ASSERT_EQ(target.state.sequence.getNumEvents(), 4);
    EXPECT_EQ(target.state.sequence.getTimeOfMatchingKeyUp(0), 2.0);
    EXPECT_EQ(target.state.sequence.getTimeOfMatchingKeyUp(1), 1.5);
}

TEST(MidiStateModel, ClearSequenceResetsTheLoopOverTheWholeLength)
{
    Model model;
    fill(model.state);
    model.state.isPreviewing = true;
    ChangeCounter changes(model.state);

    model.state.clearSequence();

    EXPECT_EQ(model.state.sequence.getNumEvents(), 0);
    EXPECT_TRUE(model.state.needsReset);
    EXPECT_FALSE(model.state.isPreviewing);
    EXPECT_FALSE(model.state.loopEnabled);
    EXPECT_EQ(model.state.loopStart.load(), 0.0);
    // The bar count survives the clearing: 8 bars of 4 beats give 32, in place of the old loop end
    // of 6.25.
    EXPECT_EQ(model.state.loopEnd.load(), 32.0);
    EXPECT_FALSE(model.tree.getChildWithName("seq1").isValid());
    EXPECT_TRUE(pumpMessagesUntil([&] { return changes.count == 1; }));
}

TEST(MidiStateModel, NewModelIsFourEmptyBarsLoopedWhole)
{
    Model model;
    EXPECT_EQ(model.state.bars.load(), 4);
    EXPECT_EQ(model.state.loopStart.load(), 0.0);
    // The default loop end follows from the bars and the time signature: 4 bars of 4 beats are 16.
    EXPECT_EQ(model.state.loopEnd.load(), 16.0);
    EXPECT_EQ(model.state.bpm, 120.0);
    EXPECT_EQ(model.state.timeSignatureNumerator, 4);
    EXPECT_EQ(model.state.timeSignatureDenominator, 4);
    EXPECT_EQ(model.state.sequence.getNumEvents(), 0);
}

TEST(MidiStateModel, RequestAllNotesOffLeavesEveryNoteInOrder)
{
    Model model;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    model.state.requestAllNotesOff();

    ASSERT_TRUE(pumpMessagesUntil(
        [&]
        {
            // The request list is shared state, so it is read under the model's lock. Waiting for
            // 128 or more lets a surplus request end the wait and fail the comparison below.
            const juce::ScopedLock sl(model.state.lock);
            return model.state.noteOffRequests.size() >= 128;
        }));
    // The lower bound shows that the requests are spread over time and not queued in one go.
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - start, 120.0);

    std::vector<int> expected(128);
    for (int i = 0; i < 128; ++i)
        expected[(size_t)i] = i;
    EXPECT_EQ(model.state.noteOffRequests, expected);
}

TEST(MidiStateModel, NoteOffCallbacksFindTheModelGone)
{
    // The model lives on the heap so that it can be destroyed in the middle: after 20 ms of a run
    // that takes at least 120, callbacks are still outstanding.
    auto model = std::make_unique<Model>();
    model->state.requestAllNotesOff();
    pumpMessagesFor(20);
    model.reset();
    pumpMessagesFor(150); // the remaining callbacks run and must not touch the freed model
    SUCCEED();
}

namespace
{
// Counts the playback calls. stateChanged() is pure plumbing here, as no test looks at it.
struct RecordingListener : Harnwick::MidiState::MidiStateListener
{
    void stateChanged() override {}
    void playbackChanged() override { ++changed; }
    void playbackStopped() override { ++stopped; }
    int changed = 0;
    int stopped = 0;
};
} // namespace

TEST(MidiStateModel, TasksReachTheListenerAndTheStopTaskSilencesEverything)
{
    Model model;
    RecordingListener listener;
    model.state.listener = &listener;

    // The factory returns a function, and the second pair of parentheses runs it at once on this
    // thread.
    model.state.makeNotificationTask()();
    EXPECT_EQ(listener.changed, 1);

    // The flag is cleared first, so that finding it set later can only come from the stop task.
    model.state.needsReset = false;
    model.state.makeStopTask()();
    EXPECT_EQ(listener.stopped, 1);
    EXPECT_TRUE(pumpMessagesUntil([&] { return model.state.needsReset.load(); }, 30000));
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        {
            const juce::ScopedLock sl(model.state.lock);
            return model.state.noteOffRequests.size() == 128;
        }));

    // A task that outlives its model does nothing.
    std::function<void()> task;
    {
        // The model ends with this block while the task made from it lives on. The listener
        // outlives both, so a call that still got through would raise its count to 2.
        Model gone;
        gone.state.listener = &listener;
        task = gone.state.makeStopTask();
    }
    task();
    EXPECT_EQ(listener.stopped, 1);
    // Locals are destroyed in reverse order, so the listener goes before the model; clearing the
    // pointer keeps the model from holding a dangling one.
    model.state.listener = nullptr;
}

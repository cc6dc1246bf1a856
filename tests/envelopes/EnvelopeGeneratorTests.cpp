/*
 * Drives envelope generators through edits, pastes, preset loads, undo and state replacement, and
 * compares up to three views of the result: the generator's own segment list, the child stored
 * under its id in the shared state tree, and the rendered float table. The fixture owns the tree,
 * the undo manager and one table. A test usually takes a generator from makeGenerator and gives it
 * a shape through setSegments, whose rebuild writes the state and renders the table. Undo changes
 * only the tree, so a test has to reload the generator before looking at its list or table.
 */
#include "envelopes/EnvelopeGenerator.h"
#include "envelopes/EnvelopeSerializer.h"
#include "envelopes/EnvelopeTable.h"
#include "support/ThreadWakeUps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Harnwick::EnvelopeGenerator;
using Segments = std::vector<EnvelopeSegment>;

// Sample i of a table this long stands for time i / 1999, so the first sample lies at time 0 and
// the last exactly at time 1.
constexpr int tableSize = 2000;

// Takes the times first and reorders them for the constructor, which wants initial, final, length,
// start, curve. For example, seg(0.3f, 0.7f, 0.9f, 0.2f) runs from time 0.3 to 1.0 and falls from
// 0.9 to 0.2. All arguments are floats, so a swapped pair would still compile.
EnvelopeSegment seg(float start, float length, float initial, float final, float curve = 0.0f)
{
    return EnvelopeSegment{initial, final, length, start, curve};
}

// Reads what the tree holds, not what the generator holds. A missing child gives an empty list,
// which differs from the single default segment of a flat envelope, so a child that was never
// written cannot pass for a flat one.
Segments segmentsInState(const juce::ValueTree& state, const juce::String& id)
{
    const auto child = state.getChildWithName(id);
    if (!child.isValid())
        return {};
    // An invalid tree would give a null element here, so the validity check has to come before the
    // dereference below.
    const auto xml = child.createXml();
    return EnvelopeSerializer::readSegments(*xml);
}

/** A "Parameters" tree with its undo manager and the patch tables, as the processor holds them. */
class GeneratorTest : public testing::Test
{
protected:
    GeneratorTest()
    {
        // An ordinary parameter comes first in the tree, so tests can tell envelope children from
        // other children and check that they are appended behind it.
        state.appendChild(juce::ValueTree{"PARAM"}.setProperty("id", "volume", nullptr), nullptr);
    }

    // The generator keeps writing to the table's memory, so the vector must not be resized while
    // the generator is in use. Clearing the history drops anything recorded during set-up, so the
    // first undo in a test reverts the test's own edit.
    std::unique_ptr<EnvelopeGenerator> makeGenerator(const juce::String& id, std::vector<float>& table)
    {
        auto generator = std::make_unique<EnvelopeGenerator>(state, &undo, id, false);
        generator->attachOutputBuffer(table.data(), int(table.size()));
        undo.clearUndoHistory();
        return generator;
    }

    // Replaces the list under the generator's lock, then rebuilds so that state and table follow.
    // The new transaction keeps the next edit apart: without it, two calls in a row would be
    // reverted by a single undo.
    void setSegments(EnvelopeGenerator& generator, const Segments& segments)
    {
        {
            const juce::ScopedLock sl(generator.getLock());
            generator.getSegments() = segments;
        }
        generator.rebuild();
        undo.beginNewTransaction();
    }

    // Generators are locals of the test bodies, so the tree, the undo manager and the table
    // outlive them.
    juce::ValueTree state{"Parameters"};
    juce::UndoManager undo{30000, 30};
    // Filled with a value outside the envelope's range of 0 to 1, so a sample that was never
    // rendered fails the comparison.
    std::vector<float> table = std::vector<float>(tableSize, -7.0f);
};

TEST_F(GeneratorTest, StartsFlatInStateAndTable)
{
    // Made directly, not through makeGenerator, so the state and the dirty flag can be checked
    // before any table is attached.
    EnvelopeGenerator generator{state, &undo, "envBuffer1", false};

    const auto child = state.getChildWithName("envBuffer1");
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(state.indexOf(child), state.getNumChildren() - 1);
    ASSERT_EQ(child.getNumChildren(), 1);
    EXPECT_EQ(child.getChild(0).getType().toString(), "Segment");
    EXPECT_EQ(segmentsInState(state, "envBuffer1"), Segments{EnvelopeSegment{}});
    // Taking the flag also resets it: construction leaves it set, and the second call finds it
    // cleared.
    EXPECT_TRUE(generator.takeDirtyFlag());
    EXPECT_FALSE(generator.takeDirtyFlag());

    // Attaching renders at once, so the fill value is gone without any edit.
    generator.attachOutputBuffer(table.data(), tableSize);
    EXPECT_EQ(table, std::vector<float>(tableSize, 0.0f));
    EXPECT_EQ(generator.getVoicePositionX(0), 0.0f);
}

TEST_F(GeneratorTest, FallingSegmentFillsTheTableFromExactlyOneToExactlyZero)
{
    auto generator = makeGenerator("envBuffer5", table);
    generator->setSingleSegment(1.0f, 0.0f);

    // The two ends are compared exactly because rounding must not leave the table just short of 1
    // or 0. The samples between them only have to lie near the line, such as 1 - 999 / 1999 =
    // 0.50025 at sample 999.
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_EQ(table[tableSize - 1], 0.0f);
    for (int i = 0; i < tableSize; ++i)
        EXPECT_NEAR(table[size_t(i)], 1.0 - i / 1999.0, 1e-6);
    EXPECT_EQ(segmentsInState(state, "envBuffer5"), Segments{seg(0.0f, 1.0f, 1.0f, 0.0f)});
}

TEST_F(GeneratorTest, OnlyTheFirstAttachedTableIsRendered)
{
    auto generator = makeGenerator("envBuffer1", table);
    std::vector<float> other(tableSize, -7.0f);

    generator->setSingleSegment(0.5f, 0.5f);
    // The second attach must neither move the binding nor write to the new memory: the 0.25 that
    // follows still lands in the first table, and the other keeps its fill value.
    generator->attachOutputBuffer(other.data(), tableSize);
    generator->setSingleSegment(0.25f, 0.25f);

    EXPECT_EQ(table, std::vector<float>(tableSize, 0.25f));
    EXPECT_EQ(other, std::vector<float>(tableSize, -7.0f));
}

TEST_F(GeneratorTest, SecondTargetHoldsThePatchTablesValuesInEveryChannel)
{
    auto generator = makeGenerator("envBuffer1", table);
    setSegments(*generator, {seg(0.0f, 0.3f, 0.1f, 0.9f), seg(0.3f, 0.7f, 0.9f, 0.2f)});

    juce::AudioBuffer<float> second(2, tableSize);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(second.getWritePointer(channel), -7.0f, tableSize);

    // Copies one channel so that it can be compared with the whole patch table. The buffer is
    // captured by reference, so each call reads the samples as they are at that moment.
    auto channel = [&second](int c)
    { return std::vector<float>(second.getReadPointer(c), second.getReadPointer(c) + tableSize); };

    // Bound, it is rendered at once; then it follows every change.
    generator->attachSecondOutputBuffer(&second);
    EXPECT_TRUE(generator->getRenderer().isSecondTargetBound());
    EXPECT_EQ(channel(0), table);
    EXPECT_EQ(channel(1), table);

    // Reversing puts the old end value, 0.2, at time 0. The check on the patch table proves that a
    // new render took place before the channels are compared with it.
    generator->reverseEnvelope();
    ASSERT_NEAR(table[0], 0.2f, 1e-6);
    EXPECT_EQ(channel(0), table);
    EXPECT_EQ(channel(1), table);

    // Only the buffer bound first is rendered.
    juce::AudioBuffer<float> other(2, tableSize);
    // Cleared to zero so that a magnitude of zero at the end proves that nothing was rendered into
    // it.
    other.clear();
    generator->attachSecondOutputBuffer(&other);
    generator->setSingleSegment(0.5f, 0.5f);
    EXPECT_EQ(channel(0), std::vector<float>(tableSize, 0.5f));
    EXPECT_EQ(channel(1), std::vector<float>(tableSize, 0.5f));
    EXPECT_EQ(other.getMagnitude(0, tableSize), 0.0f);
}

TEST_F(GeneratorTest, SecondTargetOfItsOwnSizeAndBindsOfNothing)
{
    auto generator = makeGenerator("envBuffer2", table);

    juce::AudioBuffer<float> empty;
    juce::AudioBuffer<float> noFrames(2, 0);
    // A null pointer, a buffer without channels and one without frames are all ignored, and they
    // leave the binding free for the usable buffer attached further down.
    generator->attachSecondOutputBuffer(nullptr);
    generator->attachSecondOutputBuffer(&empty);
    generator->attachSecondOutputBuffer(&noFrames);
    EXPECT_FALSE(generator->getRenderer().isSecondTargetBound());

    // Three channels of 500 frames: frame i shows time i / 499, from the first frame at 0 to the last at 1.
    juce::AudioBuffer<float> second(3, 500);
    second.clear();
    generator->attachSecondOutputBuffer(&second);
    ASSERT_TRUE(generator->getRenderer().isSecondTargetBound());
    EXPECT_EQ(generator->getRenderer().getSecondTargetSize(), 500);
    setSegments(*generator, {seg(0.0f, 1.0f, 1.0f, 0.0f)});

    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(second.getSample(c, 0), 1.0f) << c;
        EXPECT_EQ(second.getSample(c, 499), 0.0f) << c;
        // Steps through frames 0, 7, 14 and so on up to 497. The last frame, 499, is not among
        // them and is checked exactly above.
        for (int i = 0; i < 500; i += 7)
            ASSERT_NEAR(second.getSample(c, i), generator->getValueAt((float)i / 499.0f), 1e-6)
                << c << " " << i;
    }
    EXPECT_NEAR(table[1999], 0.0f, 1e-7) << "the patch table keeps its own size";

    // Shrunk by its owner, it gets the frames it still holds, at the times they had.
    const auto before = second.getSample(1, 40);
    // Frame 40 must keep time 40 / 499 = 0.0802 although only 50 frames remain. The falling line
    // holds 0.9198 there, and the flip makes it 0.0802; stretching the envelope over the 50 frames
    // would give 40 / 49 = 0.8163 instead. Resizing may also move the samples, so pointers kept
    // from before cannot be relied on.
    second.setSize(3, 50, true);
    generator->flipEnvelope();
    EXPECT_NEAR(second.getSample(1, 40), 1.0f - before, 1e-6);
    EXPECT_EQ(second.getNumSamples(), 50);
}

TEST_F(GeneratorTest, EightGeneratorsInPatchOrderEachKeepTheirOwnChildAndTable)
{
    // The patch's data refs list the envelope tables in this order.
    const juce::StringArray ids{"envBuffer6", "envBuffer1", "envBuffer5", "envBuffer2",
                                "envBuffer8", "envBuffer7", "envBuffer4", "envBuffer3"};
    // All tables exist before the first one is attached, so the outer vector does not grow later
    // and the attached pointers stay valid.
    std::vector<std::vector<float>> tables(size_t(ids.size()), std::vector<float>(tableSize, -7.0f));
    std::vector<std::unique_ptr<EnvelopeGenerator>> generators;
    for (int k = 0; k < ids.size(); ++k)
    {
        generators.push_back(std::make_unique<EnvelopeGenerator>(state, &undo, ids[k], true));
        generators.back()->attachOutputBuffer(tables[size_t(k)].data(), tableSize);
    }

    // The children follow the order in which the generators were made, not the numbers in their
    // ids. The offset of 1 skips the parameter child.
    ASSERT_EQ(state.getNumChildren(), 1 + ids.size());
    for (int k = 0; k < ids.size(); ++k)
        EXPECT_EQ(state.getChild(1 + k).getType().toString(), ids[k]);

    generators[4]->setSingleSegment(1.0f, 0.0f); // "envBuffer8"
    for (int k = 0; k < ids.size(); ++k)
        EXPECT_EQ(tables[size_t(k)][0], k == 4 ? 1.0f : 0.0f) << ids[k];
    EXPECT_EQ(segmentsInState(state, "envBuffer8"), Segments{seg(0.0f, 1.0f, 1.0f, 0.0f)});
}

// Null memory or a size of zero must not use up the one binding a generator accepts, so the proper
// attach afterwards still takes effect and renders.
TEST_F(GeneratorTest, AttachingNoMemoryBindsNothing)
{
    EnvelopeGenerator generator{state, &undo, "envBuffer1", false};
    generator.attachOutputBuffer(nullptr, tableSize);
    generator.attachOutputBuffer(table.data(), 0);
    EXPECT_FALSE(generator.getRenderer().isPatchTargetBound());

    generator.attachOutputBuffer(table.data(), tableSize);
    EXPECT_EQ(table, std::vector<float>(tableSize, 0.0f));
}

TEST_F(GeneratorTest, EveryChangeIsOneUndoableStateWrite)
{
    auto generator = makeGenerator("envBuffer2", table);
    const Segments shape{seg(0.0f, 0.5f, 0.1f, 0.9f), seg(0.5f, 0.5f, 0.9f, 0.2f)};
    setSegments(*generator, shape);

    // The flip turns the first value from 0.1 into 0.9, and list and state must agree on it
    // straight away.
    generator->flipEnvelope();
    undo.beginNewTransaction();
    EXPECT_EQ(segmentsInState(state, "envBuffer2"), generator->getSegmentsCopy());
    EXPECT_NEAR(generator->getSegmentsCopy()[0].getInitial(), 0.9f, 1e-6);

    // A single undo has to bring back the whole shape, both segments included, so the flip may not
    // be spread over several transactions. The reload then carries the restored tree into the list
    // and the table.
    ASSERT_TRUE(undo.undo());
    generator->reloadFromState();
    EXPECT_EQ(generator->getSegmentsCopy(), shape);
    EXPECT_NEAR(table[0], 0.1f, 1e-6);
}

TEST_F(GeneratorTest, QuietReadingAfterUndoKeepsTheRedoHistory)
{
    auto generator = makeGenerator("envBuffer3", table);
    const Segments first{seg(0.0f, 1.0f, 0.3f, 0.6f)};
    const Segments second{seg(0.0f, 0.4f, 0.8f, 0.1f), seg(0.4f, 0.6f, 0.1f, 0.5f)};
    setSegments(*generator, first);
    // Two shapes in two transactions: undoing the second must lead back to the first and leave one
    // step to redo.
    setSegments(*generator, second);

    ASSERT_TRUE(undo.undo());
    generator->reloadFromState();
    EXPECT_EQ(generator->getSegmentsCopy(), first);
    EXPECT_NEAR(table[0], 0.3f, 1e-6);
    // The reload must not record anything, because a new action in the undo manager would discard
    // the redo step checked next.
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), 0);
    ASSERT_TRUE(undo.canRedo());

    // An element without segments read quietly flattens the envelope, still without writing.
    generator->loadFromXmlQuietly(juce::XmlElement{"envBuffer3"});
    EXPECT_EQ(generator->getSegmentsCopy(), Segments{EnvelopeSegment{}});
    EXPECT_EQ(segmentsInState(state, "envBuffer3"), first);
    ASSERT_TRUE(undo.canRedo());

    // Redo works on the tree alone, so it restores the second shape there even though the
    // generator was flattened in the meantime.
    ASSERT_TRUE(undo.redo());
    generator->reloadFromState();
    EXPECT_EQ(generator->getSegmentsCopy(), second);
    EXPECT_FALSE(undo.canRedo());
}

// The text has to carry enough digits for every float to come back unchanged, whether it is pasted
// as text or passes through a value tree.
TEST_F(GeneratorTest, ClipboardTextRoundTripIsExact)
{
    auto source = makeGenerator("envBuffer1", table);
    std::vector<float> otherTable(tableSize);
    auto target = makeGenerator("envBuffer2", otherTable);

    // Awkward floats: thirds, tiny and huge-exponent values, the smallest normal float.
    const std::vector<float> values{1.0f / 3.0f, 1.0e-7f, 0.1f, 0.999999940f, 1.17549435e-38f, 2.0f / 7.0f};
    Segments shape;
    float start = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // Five segments of one seventh each, then a last one that takes whatever remains up to 1,
        // so rounding in the running start leaves no gap at the end.
        const float length = i + 1 < values.size() ? 1.0f / 7.0f : 1.0f - start;
        // Each segment ends at the value where the next one starts, and the last wraps round to
        // the first value, going from 2/7 to 1/3. Subtracting 0.5 gives curves between -0.5 and
        // 0.5, inside the range the constructor accepts, so none is altered before the round trip.
        shape.push_back(seg(start, length, values[i], values[(i + 1) % values.size()], values[i] - 0.5f));
        start += length;
    }
    setSegments(*source, shape);

    ASSERT_TRUE(target->pasteFromClipboardText(source->copyToClipboardText()));
    EXPECT_EQ(target->getSegmentsCopy(), shape);

    // The same through the tree path of loadFromValueTree.
    target->clearEnvelope();
    // The envelope was cleared first, so the equality below cannot be left over from the paste
    // above.
    target->loadFromValueTree(juce::ValueTree::fromXml(source->copyToClipboardText()));
    EXPECT_EQ(target->getSegmentsCopy(), shape);
}

TEST_F(GeneratorTest, PasteFromEnvelopeThreeIntoEnvelopeOne)
{
    auto one = makeGenerator("envBuffer1", table);
    std::vector<float> tableThree(tableSize);
    auto three = makeGenerator("envBuffer3", tableThree);
    const Segments shape{seg(0.0f, 0.25f, 0.0f, 1.0f), seg(0.25f, 0.75f, 1.0f, 0.2f)};
    setSegments(*three, shape);

    const auto text = three->copyToClipboardText();
    EXPECT_TRUE(text.contains("<envBuffer3>"));
    // The text's root element names another envelope. Paste takes its segments but stores them
    // under the receiving generator's own id, leaving the source's child as it was.
    ASSERT_TRUE(one->pasteFromClipboardText(text));

    EXPECT_EQ(one->getSegmentsCopy(), shape);
    EXPECT_EQ(segmentsInState(state, "envBuffer1"), shape);
    EXPECT_EQ(segmentsInState(state, "envBuffer3"), shape);
    EXPECT_EQ(table, tableThree);

    // Exactly two children may remain: a third would mean that the paste added a tree instead of
    // rewriting the existing child.
    int envelopeChildren = 0;
    for (const auto& child : state)
        envelopeChildren += child.getType().toString().startsWith("envBuffer") ? 1 : 0;
    EXPECT_EQ(envelopeChildren, 2);
}

TEST_F(GeneratorTest, PasteThatYieldsNoSegmentChangesNothing)
{
    auto generator = makeGenerator("envBuffer1", table);
    const Segments shape{seg(0.0f, 1.0f, 0.4f, 0.6f)};
    setSegments(*generator, shape);
    const auto tableBefore = table;

    // Covers empty text, text that is not XML, the right element without segments, foreign markup
    // and XML that breaks off. Each must return false and leave list, table and undo history
    // alone; loading an empty element from a value tree, by contrast, flattens the envelope.
    for (const char* text : {"", "not xml at all", "<envBuffer1/>", "<envBuffer1></envBuffer1>",
                             "<html><body class=\"page\"><p>some text</p></body></html>",
                             "<a><b c=\"x\"/></a>", "<?xml version=\"1.0\"?><broken"})
    {
        EXPECT_FALSE(generator->pasteFromClipboardText(text)) << text;
        EXPECT_EQ(generator->getSegmentsCopy(), shape) << text;
        EXPECT_EQ(table, tableBefore) << text;
        EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), 0) << text;
    }
}

TEST_F(GeneratorTest, PasteOfHostileTextGivesAUsableEnvelope)
{
    auto generator = makeGenerator("envBuffer1", table);

    juce::MemoryOutputStream text;
    text << "<envBuffer1>";
    // The starts run backwards from 0.9 down to 0.9 - 3999 * 0.0002 = 0.1002, so the reader has to
    // put them in order, and none of them begins at 0. The list is also far longer than a
    // generator keeps.
    for (int i = 0; i < 4000; ++i)
        text << "<Segment initial=\"nan\" final=\"inf\" length=\"0.5\" start=\"" << (0.9 - i * 0.0002)
             << "\" curve=\"0\"/>";
    text << "</envBuffer1>";

    ASSERT_TRUE(generator->pasteFromClipboardText(text.toString()));
    const auto segments = generator->getSegmentsCopy();
    // Of the 4000 segments 99 remain, the first is moved to time 0, and the values come out as 0
    // for "nan" and 1 for "inf".
    ASSERT_EQ(segments.size(), 99u);
    EXPECT_EQ(segments.front().getStart(), 0.0f);
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        EXPECT_EQ(segments[i].getInitial(), 0.0f);
        EXPECT_EQ(segments[i].getFinal(), 1.0f);
        if (i + 1 < segments.size())
        {
            EXPECT_LE(segments[i].getStart(), segments[i + 1].getStart());
        }
    }
    // Both comparisons are false for a NaN, so this also catches a sample that is not a number.
    for (const float v : table)
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST_F(GeneratorTest, EmptyElementLoadsAsFlatAndIsWrittenBack)
{
    auto generator = makeGenerator("envBuffer1", table);
    setSegments(*generator, {seg(0.0f, 1.0f, 0.7f, 0.7f)});

    // An element without segments is a valid load, not a refused one: the default segment replaces
    // the old shape, in the state as well.
    generator->loadFromValueTree(juce::ValueTree{"envBuffer1"});
    EXPECT_EQ(generator->getSegmentsCopy(), Segments{EnvelopeSegment{}});
    EXPECT_EQ(segmentsInState(state, "envBuffer1"), Segments{EnvelopeSegment{}});
    EXPECT_EQ(table, std::vector<float>(tableSize, 0.0f));
}

TEST_F(GeneratorTest, ReplacedStateIsReadAndMissingEnvelopesAreAdded)
{
    auto one = makeGenerator("envBuffer1", table);
    std::vector<float> tableTwo(tableSize);
    auto two = makeGenerator("envBuffer2", tableTwo);
    const Segments shapeOne{seg(0.0f, 0.6f, 0.2f, 0.9f), seg(0.6f, 0.4f, 0.9f, 0.0f)};
    const Segments shapeTwo{seg(0.0f, 1.0f, 0.5f, 0.1f)};
    setSegments(*one, shapeOne);
    setSegments(*two, shapeTwo);

    // Save the state as a host does and change the envelopes afterwards.
    const auto saved = state.createXml()->toString();
    one->clearEnvelope();
    two->flipEnvelope();

    // Restore: the live tree object is given the saved tree.
    state = juce::ValueTree::fromXml(saved);
    // No reload is called. Assigning to a value tree object notifies the listeners registered on
    // that object, and the generators must have read the new tree and rendered by the time the
    // assignment returns.
    EXPECT_EQ(one->getSegmentsCopy(), shapeOne);
    EXPECT_EQ(two->getSegmentsCopy(), shapeTwo);
    EXPECT_NEAR(table[0], 0.2f, 1e-6);
    EXPECT_NEAR(tableTwo[0], 0.5f, 1e-6);

    // A tree without "envBuffer2": envelope 2 ends flat and its child is added.
    juce::ValueTree withoutTwo{"Parameters"};
    withoutTwo.appendChild(EnvelopeSerializer::toValueTree("envBuffer1", shapeOne), nullptr);
    state = withoutTwo;
    EXPECT_EQ(one->getSegmentsCopy(), shapeOne);
    EXPECT_EQ(two->getSegmentsCopy(), Segments{EnvelopeSegment{}});
    // Both tree objects share the same underlying node after the assignment, so the child that the
    // generator adds can be seen through this one too.
    EXPECT_EQ(segmentsInState(withoutTwo, "envBuffer2"), Segments{EnvelopeSegment{}});
    EXPECT_EQ(tableTwo, std::vector<float>(tableSize, 0.0f));
}

TEST_F(GeneratorTest, PresetLoadTakesOnlyThisEnvelopesChild)
{
    auto generator = makeGenerator("envBuffer6", table);
    const Segments before{seg(0.0f, 1.0f, 0.3f, 0.3f)};
    setSegments(*generator, before);

    juce::ValueTree unrelated{"Preset"};
    unrelated.appendChild(EnvelopeSerializer::toValueTree("envBuffer7", {seg(0.0f, 1.0f, 1.0f, 1.0f)}),
                          nullptr);
    // The preset holds only another envelope's child, so this generator keeps its shape. That
    // differs from replacing the state, where a missing child leaves the envelope flat.
    generator->loadFromPreset(unrelated);
    EXPECT_EQ(generator->getSegmentsCopy(), before);

    const Segments shape{seg(0.0f, 0.5f, 0.0f, 0.8f), seg(0.5f, 0.5f, 0.8f, 0.4f)};
    juce::ValueTree preset{"Preset"};
    preset.appendChild(EnvelopeSerializer::toValueTree("envBuffer6", shape), nullptr);
    generator->loadFromPreset(preset);
    EXPECT_EQ(generator->getSegmentsCopy(), shape);
    EXPECT_EQ(segmentsInState(state, "envBuffer6"), shape);
}

TEST_F(GeneratorTest, RandomizeMovesByTheAmountOrDrawsAfresh)
{
    auto generator = makeGenerator("envBuffer1", table);
    Segments shape;
    // Initial values alternate between 1 and 0, the limits of the range, so about half of all
    // random moves would leave it unless they are held back. The last length is written as 1.0f -
    // 0.9f so that the segment ends at 1.
    for (int i = 0; i < 10; ++i)
        shape.push_back(seg(i / 10.0f, i < 9 ? 0.1f : 1.0f - 0.9f, i % 2 ? 0.0f : 1.0f, 0.5f));
    setSegments(*generator, shape);

    generator->randomAmount = 0.03f;
    generator->randomizeEnvelope();
    auto mutated = generator->getSegmentsCopy();
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        // Below an amount of 1 a value may move by at most that amount from where it was; the
        // extra 1e-6 allows for float rounding. Starts must not move at all.
        EXPECT_LE(std::abs(mutated[i].getInitial() - shape[i].getInitial()), 0.03f + 1e-6f);
        EXPECT_LE(std::abs(mutated[i].getFinal() - shape[i].getFinal()), 0.03f + 1e-6f);
        EXPECT_TRUE(mutated[i].getInitial() >= 0.0f && mutated[i].getInitial() <= 1.0f);
        EXPECT_EQ(mutated[i].getStart(), shape[i].getStart());
    }
    EXPECT_EQ(segmentsInState(state, "envBuffer1"), mutated);

    generator->randomAmount = 1.0f;
    generator->randomizeEnvelope();
    int changed = 0;
    // With the full amount the values are drawn afresh, so nearly all should differ from the
    // earlier ones. Asking for more than 5 of 10 leaves room for a chance match.
    for (std::size_t i = 0; i < shape.size(); ++i)
        changed += generator->getSegmentsCopy()[i].getFinal() != mutated[i].getFinal() ? 1 : 0;
    EXPECT_GT(changed, 5);
}

TEST_F(GeneratorTest, ReverseThroughTheGeneratorIsWrittenAndRendered)
{
    auto generator = makeGenerator("envBuffer1", table);
    setSegments(*generator, {seg(0.0f, 0.25f, 1.0f, 0.5f), seg(0.25f, 0.75f, 0.5f, 0.0f)});

    generator->reverseEnvelope();
    // Each segment is mirrored in time and its two values trade places. The first one, starting at
    // 0 with length 0.25, now starts at 1 - 0 - 0.25 = 0.75 and rises from 0.5 to 1; the order of
    // the list turns round with it.
    const Segments expected{seg(0.0f, 0.75f, 0.0f, 0.5f), seg(0.75f, 0.25f, 0.5f, 1.0f)};
    EXPECT_EQ(generator->getSegmentsCopy(), expected);
    EXPECT_EQ(segmentsInState(state, "envBuffer1"), expected);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[tableSize - 1], 1.0f);
    // Time 0.8 lies in the second segment, which begins at 0.75, so the index counts in the new
    // order.
    EXPECT_EQ(generator->findSegmentAt(0.8f), 1);
}

TEST_F(GeneratorTest, SnappingReachesOnlyAnAttachedEditor)
{
    // Records each call in order. It is declared before the generator and so outlives it, and the
    // generator only borrows the pointer until null detaches it.
    struct Editor : Harnwick::AttachedEnvelopeEditor
    {
        void setHorizontalSnappingDefault(bool enabled) override { received.push_back(enabled); }
        std::vector<bool> received;
    } editor;

    auto generator = makeGenerator("envBuffer1", table);
    generator->setSnappingEnabled(true); // no editor: nothing happens

    generator->setAttachedEditor(&editor);
    generator->setSnappingEnabled(true);
    generator->setSnappingEnabled(false);
    generator->setAttachedEditor(nullptr);
    generator->setSnappingEnabled(true);

    // Of the four calls only the two made while the editor was attached arrive; the earlier one is
    // not delivered late.
    EXPECT_EQ(editor.received, (std::vector<bool>{true, false}));
}

TEST_F(GeneratorTest, EvaluationServesTheEditor)
{
    auto generator = makeGenerator("envBuffer1", table);
    setSegments(*generator, {seg(0.0f, 0.5f, 0.2f, 1.0f), seg(0.5f, 0.5f, 1.0f, 0.0f)});

    EXPECT_EQ(generator->getCurveMode(), CurveMode::Spline);
    // Time 0.5 is where the segments meet at the peak, and the spline has to pass through it
    // exactly. At 0.25, halfway along the first segment, the linear reading is 0.2 + 0.5 * 0.8 =
    // 0.6.
    EXPECT_EQ(generator->getValueAt(0.5f), 1.0f);
    EXPECT_NEAR(generator->getLinearValueAt(0.25f), 0.6f, 1e-6);
    // Sample 999 stands for time 999 / 1999, so the table and a direct evaluation must agree
    // there.
    EXPECT_NEAR(EnvelopeTable::load(&table[999]), generator->getValueAt(999.0f / 1999.0f), 1e-7);
}

// Rendered once, the display table is rendered by the first render (the new generator's flat start), on the
// calling thread: no thread of the generator is made, and later changes leave the table alone while the
// patch table follows each. The kernel's list of the process's threads tells.
TEST_F(GeneratorTest, DisplayTableIsRenderedOnceByTheFirstRenderWithoutAThread)
{
    // Taken before the generator exists, so that a thread started by its constructor would count
    // as new while those already running do not.
    const auto threadsBefore = test_support::wakeUpsByThread();
    juce::ValueTree ownState{"Parameters"};
    auto generator = std::make_unique<EnvelopeGenerator>(ownState, &undo, "envBuffer8", true);
    generator->attachOutputBuffer(table.data(), tableSize);

    auto& renderer = generator->getRenderer();
    ASSERT_TRUE(renderer.displayReady);
    EXPECT_FALSE(generator->isRendering());
    const auto& display = renderer.getDisplayTable();
    ASSERT_EQ(display.getNumChannels(), 1);
    ASSERT_EQ(display.getNumSamples(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(display.getSample(0, i), 0.0f) << i;

    // The last of the nine changes starts at 0.9. The patch table must show that value, while the
    // display table still holds the zeros of the flat start.
    for (int i = 1; i < 10; ++i)
        generator->setSingleSegment(0.1f * (float)i, 0.0f);
    EXPECT_EQ(display.getSample(0, 0), 0.0f);
    EXPECT_EQ(display.getSample(0, 500), 0.0f);
    EXPECT_NEAR(EnvelopeTable::load(&table[0]), 0.9f, 1e-6) << "the patch table follows every change";

    const auto started = test_support::threadsStartedBetween(threadsBefore, test_support::wakeUpsByThread());
    EXPECT_TRUE(started.empty()) << "no thread of the generator is made";
}
} // namespace

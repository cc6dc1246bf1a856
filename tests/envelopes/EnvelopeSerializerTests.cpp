/*
 * Checks how envelope segments become XML and how XML becomes segments again. Some tests go from
 * segments through toValueTree to a tree element, and from there to clipboard text or into a
 * parent state tree; the others hand an XML element to readSegments, which takes attributes by
 * position and repairs what it reads. The parameterised cases share the read helper, which parses
 * their text first. Comparisons are exact except where recomputed lengths are summed, which get a
 * small tolerance.
 */
#include "envelopes/EnvelopeSerializer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{
using Segments = std::vector<EnvelopeSegment>;

// Parses the text and passes its root element to readSegments. Text that doesn't parse fails the
// calling test and yields an empty list.
Segments read(const juce::String& xmlText)
{
    const auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr);
    // EXPECT_NE records a failure but carries on, and an ASSERT macro can't be used in a function
    // that returns a value, so the null check has to guard the dereference here.
    return xml != nullptr ? EnvelopeSerializer::readSegments(*xml) : Segments{};
}

TEST(EnvelopeSerializer, ClipboardTextIsJuceXmlWithAttributesInStoredOrder)
{
    // Values of a stored factory envelope: floats widened to doubles.
    const Segments segments{
        EnvelopeSegment{0.1628788113594055f, 0.4318181872367859f, 0.2492668628692627f, 0.0f, 0.0f},
        EnvelopeSegment{0.4318181872367859f, 1.0f, 1.0f - 0.2492668628692627f, 0.2492668628692627f, -0.5f}};

    const auto text =
        EnvelopeSerializer::toClipboardText(EnvelopeSerializer::toValueTree("envBuffer2", segments));

    // The digits are those of a float held as a double: 1.0f - 0.2492668628692627f is written as
    // 0.7507331371307373. Lines end in carriage return plus line feed, and the attributes wrap
    // after length, with start aligned under initial. The whole text is compared, so a change to
    // any of these fails the test.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<envBuffer2>\r\n"
        "  <Segment initial=\"0.1628788113594055\" final=\"0.4318181872367859\" "
        "length=\"0.2492668628692627\"\r\n"
        "           start=\"0.0\" curve=\"0.0\"/>\r\n"
        "  <Segment initial=\"0.4318181872367859\" final=\"1.0\" length=\"0.7507331371307373\"\r\n"
        "           start=\"0.2492668628692627\" curve=\"-0.5\"/>\r\n"
        "</envBuffer2>\r\n";
    EXPECT_EQ(text.toStdString(), expected.toStdString());
}

TEST(EnvelopeSerializer, ElementHoldsDoublePropertiesInStoredOrder)
{
    const auto element =
        EnvelopeSerializer::toValueTree("envBuffer7", {EnvelopeSegment{0.25f, 0.5f, 1.0f, 0.0f, 0.0f}});

    ASSERT_EQ(element.getType().toString(), "envBuffer7");
    ASSERT_EQ(element.getNumChildren(), 1);
    const auto child = element.getChild(0);
    EXPECT_EQ(child.getType().toString(), "Segment");

    // This order is the storage format itself, because reading goes by position and not by name.
    const std::vector<std::string> names{"initial", "final", "length", "start", "curve"};
    // Stops the test on a wrong count, so the loop below can't ask for a property that isn't
    // there.
    ASSERT_EQ(child.getNumProperties(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(child.getPropertyName(i).toString().toStdString(), names[size_t(i)]);
        // A value stored as text or as an integer would fail here even if it converted to the same
        // number.
        EXPECT_TRUE(child[child.getPropertyName(i)].isDouble());
    }
    // 0.25 has an exact binary form, so widening it from float to double permits an exact
    // comparison.
    EXPECT_EQ(double(child["initial"]), 0.25);
}

struct ReadCase
{
    // Becomes the suffix of the generated test's name, so it must be unique within the suite and
    // hold only characters GoogleTest accepts there.
    const char* name;
    const char* xml;
    // The segments after repair, not the raw numbers. OtherOrder, for example, is first read as
    // initial 0, final 1, length 0.3, start 0.6, and then ends up at start 0 with length 1.
    Segments expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failure messages in place of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadByPosition : public testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadByPosition, TakesTheFirstFiveAttributesWhateverTheirNames)
{
    // Compares the count as well as the fields, so a child wrongly kept or dropped fails too.
    EXPECT_EQ(read(GetParam().xml), GetParam().expected);
}

// Expected segments are written (initial, final, length, start, curve).
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadByPosition,
    testing::Values(
        ReadCase{
            "AllFive",
            R"(<envBuffer1><Segment initial="0.25" final="0.75" length="1.0" start="0.0" curve="0.5"/></envBuffer1>)",
            {EnvelopeSegment{0.25f, 0.75f, 1.0f, 0.0f, 0.5f}}},
        // Missing attributes read as 0; the zero length is then stretched to cover the envelope.
        ReadCase{"OnlyValues",
                 R"(<e><Segment initial="0.5" final="0.25"/></e>)",
                 {EnvelopeSegment{0.5f, 0.25f, 1.0f, 0.0f, 0.0f}}},
        // Written start, length, initial, final: read as initial, final, length, start.
        ReadCase{"OtherOrder",
                 R"(<e><Segment start="0.0" length="1.0" initial="0.3" final="0.6" curve="0.0"/></e>)",
                 {EnvelopeSegment{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}}},
        ReadCase{"AnyChildName",
                 R"(<other><Foo a="0.1" b="0.2" c="1" d="0" e="-0.25"/></other>)",
                 {EnvelopeSegment{0.1f, 0.2f, 1.0f, 0.0f, -0.25f}}},
        ReadCase{"Clamped",
                 R"(<e><Segment initial="1.7" final="0" length="1" start="0" curve="-3"/></e>)",
                 {EnvelopeSegment{1.0f, 0.0f, 1.0f, 0.0f, -1.0f}}},
        ReadCase{"NotANumber",
                 R"(<e><Segment initial="nan" final="NaN" length="1" start="0" curve="nan"/></e>)",
                 {EnvelopeSegment{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}},
        ReadCase{
            "TextAndSixthAttributeIgnored",
            R"(<e>hello<Segment initial="0.5" final="0.5" length="1" start="0" curve="0" sixth="0.9"/></e>)",
            {EnvelopeSegment{0.5f, 0.5f, 1.0f, 0.0f, 0.0f}}},
        ReadCase{
            "OutOfOrderSegments",
            R"(<e><S a="0.6" b="0.9" c="0.5" d="0.5" e="0"/><S a="0.1" b="0.6" c="0.5" d="0" e="0"/></e>)",
            {EnvelopeSegment{0.1f, 0.6f, 0.5f, 0.0f, 0.0f}, EnvelopeSegment{0.6f, 0.9f, 0.5f, 0.5f, 0.0f}}},
        // Children without a number in their first five attributes are no segments: the others close up.
        ReadCase{
            "ChildrenWithoutNumbersSkipped",
            R"(<e><S a="0.2" b="0.8" c="0.5" d="0" e="0"/><br/><p class="x" id="y"/><S a="0.8" b="0.1" c="0.5" d="0.5" e="0"/></e>)",
            {EnvelopeSegment{0.2f, 0.8f, 0.5f, 0.0f, 0.0f}, EnvelopeSegment{0.8f, 0.1f, 0.5f, 0.5f, 0.0f}}},
        ReadCase{"Empty", R"(<envBuffer1/>)", {}},
        ReadCase{"UnrelatedXml", R"(<html><body class="x"><p>text</p></body><br/></html>)", {}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The input already covers 0 to 1 in 3000 equal steps. Its first 99 steps alone would end at 99 /
// 3000 = 0.033, so the check on the last end shows that the shortened list is stretched to cover
// the envelope again.
TEST(EnvelopeSerializer, ThousandsOfSegmentsAreCutToNinetyNine)
{
    juce::XmlElement element{"envBuffer1"};
    for (int i = 0; i < 3000; ++i)
    {
        // The parent element owns the new child, so the pointer is not deleted here.
        auto* child = element.createNewChildElement("Segment");
        child->setAttribute("initial", 0.5);
        child->setAttribute("final", 0.5);
        child->setAttribute("length", 1.0 / 3000.0);
        // The double divisor avoids integer division, which would give 0 for each i below 3000.
        child->setAttribute("start", i / 3000.0);
        child->setAttribute("curve", 0.0);
    }

    const auto segments = EnvelopeSerializer::readSegments(element);
    ASSERT_EQ(segments.size(), 99u);
    EXPECT_EQ(segments.front().getStart(), 0.0f);
    // The tolerance allows for float rounding in the sum of start and length.
    EXPECT_NEAR(segments.back().getStart() + segments.back().getLength(), 1.0f, 1e-6);
}

TEST(EnvelopeSerializer, WriteToStateAppendsQuietlyThenReplacesThroughUndo)
{
    juce::ValueTree state{"Parameters"};
    // A child of another type comes first, so the test also shows that writing an envelope leaves
    // its siblings in place. The null undo manager keeps this set-up out of the history.
    state.appendChild(juce::ValueTree{"PARAM"}, nullptr);
    juce::UndoManager undo;

    const auto first =
        EnvelopeSerializer::toValueTree("envBuffer4", {EnvelopeSegment{0.1f, 0.2f, 1.0f, 0.0f, 0.0f}});
    EnvelopeSerializer::writeToState(state, first, &undo);
    ASSERT_EQ(state.getNumChildren(), 2);
    // isEquivalentTo compares type, properties and children, so it holds for a copy as well as for
    // the same tree.
    EXPECT_TRUE(state.getChild(1).isEquivalentTo(first));

    // Starts a separate transaction, so the single undo below takes back the second write and
    // nothing recorded before it.
    undo.beginNewTransaction();
    const auto second =
        EnvelopeSerializer::toValueTree("envBuffer4", {EnvelopeSegment{0.3f, 0.4f, 0.5f, 0.0f, 0.0f},
                                                       EnvelopeSegment{0.4f, 0.6f, 0.5f, 0.5f, 0.0f}});
    EnvelopeSerializer::writeToState(state, second, &undo);
    // Still two children: an element of the same type is replaced, not added beside the old one.
    EXPECT_EQ(state.getNumChildren(), 2);
    EXPECT_TRUE(state.getChildWithName("envBuffer4").isEquivalentTo(second));

    ASSERT_TRUE(undo.undo());
    EXPECT_TRUE(state.getChildWithName("envBuffer4").isEquivalentTo(first));
}
} // namespace

/*
 * Checks how a style sheet resolves properties, media limits, colours, look-and-feels, images and
 * justification names for the nodes of an XML layout. Many cases share one layout whose rules
 * overlap on purpose, so the value that comes back tells which rule supplied it; the others load a
 * small layout of their own or call the code directly. Lookups react to the state and the size at
 * once, whereas change listeners are told through the message loop, so those checks have to pump
 * messages. The valid window is worked out by a separate call made after the size is set.
 */
#include "GuikitTestSupport.h"
#include "LayoutFixture.h"

#include "guikit/Stylesheet.h"

#include <gtest/gtest.h>

#include <cstring>

using fenwood::Stylesheet;
using guikit_test::LayoutFixture;

namespace
{
// Each source gives "border" a different number, so a result names its origin: 1 is the id rule, 3
// and 4 are classes, 5 is the type. The empty style "spare" stands first, so a sheet that ignored
// "selected" and took the first style would find no rules at all. The tests below quote these
// numbers, limits and the order of the class names, so a change here must be carried over to their
// tables.
const char* const styledLayout = R"(
<canvas>
  <Styles selected="main">
    <Style name="spare"/>
    <Style name="main">
      <Nodes>
        <knob caption="from id" border="1"/>
        <knob tooltip="second id rule" caption="second id rule"/>
      </Nodes>
      <Classes>
        <first border="3" radius="7" tab-caption="first"/>
        <second border="4" radius="8" padding="9"/>
        <inherited recursive="1" font-size="20"/>
        <highlight active="looks:highlight" border-color="red"/>
        <wide border="30"><media min-width="800"/></wide>
        <narrow border="31"><media max-width="800"/></narrow>
        <tall border="32"><media min-height="300" max-height="600"/></tall>
        <unlimited border="33"><media/></unlimited>
      </Classes>
      <Types>
        <Slider border="5" radius="6" padding="2" margin="1" caption-size="11"/>
        <Slider border="50" tooltip="second rule"/>
      </Types>
      <Palettes>
        <dark entry="ff102030" echo="$entry"/>
        <light entry="ffffffff"/>
      </Palettes>
    </Style>
  </Styles>
  <View id="parent" class="inherited first" caption="parent own">
    <Slider id="knob" class="second undefined first" flex-grow="2"/>
    <Label id="label"/>
    <Slider id="plainSlider"/>
    <Label id="lit" class="highlight"/>
    <Label id="sized" class="wide narrow"/>
    <Label id="heightBound" class="tall"/>
    <Label id="free" class="unlimited"/>
    <View id="inner">
      <Label id="deep"/>
    </View>
  </View>
</canvas>)";

// GoogleTest builds a new fixture for each test, so a size or state property set in one test does
// not reach the next.
class StyledLayout : public ::testing::Test
{
protected:
    StyledLayout() : layout(styledLayout) {}

    // Takes the property first and the id second, while the case table of the lookup order test
    // lists the id first. Both are plain C strings, so swapped arguments would still compile.
    juce::var lookup(const char* property, const char* id)
    {
        return layout.stylesheet().getStyleProperty(property, layout.node(id));
    }

    LayoutFixture layout;
};

// Counts notifications. JUCE's change broadcasters merge messages that are still pending, so the
// count matches the number of changes only if the message loop runs between them.
class ChangeCounter : public juce::ChangeListener
{
public:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// Walks down the chain of sources with one property per step. For "border" on "knob" the node
// itself has no value, so the id rule's 1 is returned and hides 4 from "second", 3 from "first"
// and 5 from the Slider type.
TEST_F(StyledLayout, LookupOrderIsNodeThenIdRuleThenClassesThenTypeThenRecursiveAncestorsThenBuiltIn)
{
    struct Case
    {
        const char* id;
        const char* property;
        // Void means that no source has the property. Values from the XML are strings and the
        // numeric built-ins are numbers, so the type also shows where a value came from.
        juce::var expected;
    };

    const Case cases[] = {
        {"knob", "flex-grow", "2"},            // the node's own value beats the built-in
        {"knob", "caption", "from id"},        // "Nodes" entry of its id
        {"knob", "border", "1"},               // "Nodes" over classes and "Types"
        {"knob", "radius", "8"},               // first listed class wins ("second" before "first")
        {"knob", "tab-caption", "first"},      // a later class still gives what earlier ones lack
        {"knob", "padding", "9"},              // class over "Types"
        {"knob", "margin", "1"},               // "Types"
        {"plainSlider", "caption-size", "11"}, // "Types" applies without any "class"
        {"plainSlider", "border", "5"},        // the first rule of a type counts ...
        {"plainSlider", "tooltip", {}},        // ... and a repeated one is never read
        {"knob", "tooltip", {}},               // nor is a repeated rule of an id
        {"knob", "font-size", "20"},           // the parent's recursive class reaches the child
        {"label", "font-size", "20"},
        {"deep", "font-size", "20"},  // ... and every level below
        {"label", "caption", {}},     // the parent's own property is not inherited
        {"label", "tab-caption", {}}, // nor its non-recursive class
        {"label", "border", {}},      // "Types" of another type
        {"label", "lookAndFeel", "FenwoodFinest"},
        {"label", "caption-placement", "centred-top"},
        {"label", "flex-order", 0},
        {"label", "slider-textbox", {}}, // no built-in at all
        {"free", "border", "33"},        // a "media" child without limits never restricts
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + c.property);
        const auto value = lookup(c.property, c.id);
        // A plain comparison of vars converts between types and would let the string "0" pass for
        // the number 0; this one also requires the same type.
        EXPECT_TRUE(value.equalsWithSameType(c.expected)) << value.toString();
    }

    EXPECT_TRUE(Stylesheet::getBuiltInDefault("flex-grow").equalsWithSameType(1.0));
    EXPECT_TRUE(Stylesheet::getBuiltInDefault("font-size").equalsWithSameType(12.0));
    EXPECT_TRUE(Stylesheet::getBuiltInDefault("min-height").equalsWithSameType(0.0));
    // An invalid node has no own value, id, class or type to match, which leaves the built-in.
    EXPECT_TRUE(layout.stylesheet().getStyleProperty("font-size", {}).equalsWithSameType(12.0));
}

// The lookup sees a change of the state property immediately, but the listener hears of it only
// once messages are pumped.
TEST_F(StyledLayout, ActiveClassFollowsItsStatePropertyAndTellsItsListeners)
{
    auto* highlight = layout.stylesheet().getStyleClass("highlight");
    ASSERT_NE(highlight, nullptr);
    ChangeCounter counter;
    highlight->addChangeListener(&counter);

    // The state property is made on first use, void, so the class starts inactive.
    EXPECT_TRUE(layout.state.getPropertyRoot().getChildWithName("looks").hasProperty("highlight"));
    EXPECT_TRUE(lookup("border-color", "lit").isVoid());

    // This Value refers to the property in the state's tree, so assigning to it writes the
    // property that the class watches.
    auto state = layout.state.getPropertyAsValue("looks:highlight");
    state = true;
    EXPECT_EQ(lookup("border-color", "lit").toString(), "red");
    // Waiting here keeps the two changes apart; without it both could arrive as a single callback
    // and the count would never reach 2.
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter.count == 1; }));

    state = false;
    EXPECT_TRUE(lookup("border-color", "lit").isVoid());
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter.count == 2; }));

    // The broadcast list keeps a raw pointer and the fixture outlives this local counter, so it
    // has to be removed here. The checks after the registration are EXPECTs, which do not return
    // early, so this line is reached even when one fails.
    highlight->removeChangeListener(&counter);
}

// The limits of "wide" and "narrow" meet at 800, so exactly one of the two applies at each width
// and "border" shows which: 31 at 799, 30 at 800.
TEST_F(StyledLayout, MediaLimitsAreMinInclusiveMaxExclusive)
{
    auto& sheet = layout.stylesheet();

    struct Case
    {
        int width, height;
        // Void where "tall" does not apply, since a Label has no other source for "border" in this
        // layout.
        juce::var border, heightBorder;
    };

    const Case cases[] = {
        {799, 0, "31", {}},   // max-width 800 applies below 800
        {800, 0, "30", {}},   // min-width 800 applies from 800
        {800, 299, "30", {}}, // min-height 300 not yet
        {800, 300, "30", "32"}, {800, 599, "30", "32"}, {800, 600, "30", {}}, // max-height 600 excluded
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // Setting the size is enough for lookups to follow; the valid ranges are not needed for
        // them.
        sheet.setCurrentSize(c.width, c.height);
        EXPECT_TRUE(lookup("border", "sized").equalsWithSameType(c.border));
        EXPECT_TRUE(lookup("border", "heightBound").equalsWithSameType(c.heightBorder));
    }
}

// The window lies between the limits nearest to the current size on either side. This layout has
// one width limit, 800, and two height limits, 300 and 600, so 500 x 400 gives widths 0 to 800 and
// heights 300 to 600. No class starts or stops applying while the size stays inside.
TEST_F(StyledLayout, ValidWindowIsTheLargestRangeWithoutMediaChange)
{
    auto& sheet = layout.stylesheet();
    EXPECT_TRUE(sheet.isInsideValidRanges(0, 0)); // before any size: width 0 lies below every limit

    struct Case
    {
        int width, height;
        // Half-open: the start belongs to the range and the end does not. INT_MAX stands for no
        // further limit above.
        juce::Range<int> widths, heights;
    };

    const Case cases[] = {
        {500, 400, {0, 800}, {300, 600}},
        {799, 100, {0, 800}, {0, 300}},
        {800, 600, {800, INT_MAX}, {600, INT_MAX}},
        {2000, 299, {800, INT_MAX}, {0, 300}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        sheet.setCurrentSize(c.width, c.height);
        // Takes no size itself, so the current size must be set first.
        sheet.updateValidRanges();
        EXPECT_EQ(sheet.getValidWidths(), c.widths);
        EXPECT_EQ(sheet.getValidHeights(), c.heights);
        EXPECT_TRUE(sheet.isInsideValidRanges(c.width, c.height));
        // The end of the width range is already outside: for 500 x 400 that is width 800, where
        // "wide" takes over from "narrow".
        EXPECT_FALSE(sheet.isInsideValidRanges(c.widths.getEnd(), c.height));
    }
}

// A minimum of 900 with a maximum of 700 becomes 700 for both. As the maximum is exclusive, that
// range is empty and the class applies at no width.
TEST(StyleClass, MediaLimitsThatCrossCollapseOntoTheMaximum)
{
    juce::ValueTree entry("odd");
    juce::ValueTree media("media");
    media.setProperty("min-width", 900, nullptr);
    media.setProperty("max-width", 700, nullptr);
    // Given as text, the form in which XML attributes arrive, and read as the number 50.
    media.setProperty("min-height", "50", nullptr);
    entry.appendChild(media, nullptr);

    Stylesheet::StyleClass styleClass(entry);
    EXPECT_EQ(styleClass.minWidth, 700);
    EXPECT_EQ(styleClass.maxWidth, 700);
    EXPECT_EQ(styleClass.minHeight, 50);
    EXPECT_EQ(styleClass.maxHeight, INT_MAX);
    EXPECT_FALSE(styleClass.recursive);
    // Height 60 satisfies the minimum of 50, so the width alone rules the class out: 700 reaches
    // the minimum but is not below the maximum.
    EXPECT_FALSE(styleClass.appliesAt(700, 60));
}

TEST_F(StyledLayout, ColourTextsAndPaletteReferences)
{
    auto& sheet = layout.stylesheet();
    EXPECT_EQ(sheet.getCurrentPalette().getType().toString(), "dark"); // only the first palette counts

    struct Case
    {
        const char* text;
        juce::uint32 argb;
    };

    // Names match regardless of case and surrounding spaces. Six hex digits become opaque, while
    // eight bring their own alpha. Characters that are not hex digits are skipped: "nonsense"
    // leaves two e's, 0xee. "$echo" yields the text "$entry", whose only hex digit is e; with ff
    // in front that reads as 0xffe.
    const Case cases[] = {
        {"", 0x00000000},
        {"Transparent", 0x00000000},
        {"transparentblack", 0x00000000},
        {"TRANSPARENT white", 0x00000000},
        {"black", 0xff000000},
        {" Silver ", 0xffc0c0c0},
        {"FF7F86", 0xffff7f86},
        {"00000000", 0x00000000},
        {"80ff0000", 0x80ff0000},
        {"#12ab34", 0xff12ab34},
        {"abc", 0x000ffabc}, // fewer than six digits keep alpha 0
        {"nonsense", 0x000000ee},
        {"$entry", 0xff102030},
        {"$missing", 0x00000000},
        {"$", 0x00000000},
        {"$echo", 0x00000ffe}, // a palette value is not looked up again
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sheet.getColour(c.text).getARGB(), c.argb);

        // parseColour is static and has no palette to resolve a "$" reference with, so those texts
        // are tried only through the sheet, as is the empty one.
        if (c.text[0] != '$' && c.text[0] != 0)
        {
            EXPECT_EQ(Stylesheet::parseColour(c.text).getARGB(), c.argb);
        }
    }
}

// An unknown name in "selected" does not fall back to the first style, so the class and the type
// rule of "main" stay without effect although both match the label.
TEST(Stylesheet, StyleNamedBySelectedThatDoesNotExistLeavesOwnAndBuiltInValuesOnly)
{
    LayoutFixture layout(R"(
<canvas>
  <Styles selected="gone">
    <Style name="main">
      <Classes><blue background-color="blue"/></Classes>
      <Types><Label border="5"/></Types>
    </Style>
  </Styles>
  <View><Label id="a" class="blue" radius="2"/></View>
</canvas>)");

    auto& sheet = layout.stylesheet();
    const auto node = layout.node("a");
    EXPECT_FALSE(sheet.getCurrentStyle().isValid());
    EXPECT_FALSE(sheet.getCurrentPalette().isValid());
    EXPECT_EQ(sheet.getStyleClass("blue"), nullptr);
    EXPECT_EQ(sheet.getStyleProperty("radius", node).toString(), "2");
    EXPECT_TRUE(sheet.getStyleProperty("border", node).isVoid());
    EXPECT_TRUE(sheet.getStyleProperty("background-color", node).isVoid());
    EXPECT_EQ(sheet.getStyleProperty("lookAndFeel", node).toString(), "FenwoodFinest");
    EXPECT_EQ(sheet.getColour("$anything").getARGB(), 0u);
    // The lookups above must not alter the loaded tree: "main" came without palettes and still has
    // none.
    EXPECT_FALSE(layout.state.getGuiTree()
                     .getChildWithName("Styles")
                     .getChild(0)
                     .getChildWithName("Palettes")
                     .isValid());
}

// With no style selected no palette colours the layout: the palette of a style selected before, perhaps
// of a layout no longer loaded, stays out of it.
TEST(Stylesheet, APaletteOfAStyleNoLongerSelectedColoursNothing)
{
    LayoutFixture layout(R"(
<canvas>
  <Styles><Style name="main"><Palettes><p accent="ffff0000"/></Palettes></Style></Styles>
  <View/>
</canvas>)");
    auto& sheet = layout.stylesheet();
    // Establishes that the palette is in use at first; otherwise the zero at the end would prove
    // nothing.
    ASSERT_EQ(sheet.getColour("$accent").getARGB(), 0xffff0000u);

    const char* const another =
        R"(<canvas><Styles selected="gone"><Style name="other"/></Styles><View/></canvas>)";
    layout.state.setGuiValueTree(another, std::strlen(another));
    // Loading a tree into the state comes first, then this call makes the sheet pick its style and
    // palette anew. The sheet stays the same object, so the reference taken above remains usable.
    layout.builder->updateStylesheet();
    EXPECT_FALSE(sheet.getCurrentStyle().isValid());
    EXPECT_FALSE(sheet.getCurrentPalette().isValid());
    EXPECT_EQ(sheet.getColour("$accent").getARGB(), 0u);
}

namespace
{
// Reports its destruction through a counter owned by the test, which shows when ownership ends.
// The counter must outlive each instance.
struct CountedLookAndFeel : juce::LookAndFeel_V4
{
    explicit CountedLookAndFeel(int& destroyedCount) : destroyed(destroyedCount) {}
    ~CountedLookAndFeel() override { ++destroyed; }
    int& destroyed;
};
} // namespace

TEST(Stylesheet, LookAndFeelsByExactNameFirstRegistrationStays)
{
    LayoutFixture layout(R"(<canvas><View><Label id="plain"/><Label id="named" lookAndFeel="fenwoodfinest"/>
                            <Label id="empty" lookAndFeel=""/></View></canvas>)");
    auto& sheet = layout.stylesheet();
    int destroyed = 0;

    auto first = std::make_unique<CountedLookAndFeel>(destroyed);
    // Taken before the move below, which leaves the unique_ptr empty.
    auto* firstPointer = first.get();
    layout.builder->registerLookAndFeel("FenwoodFinest", std::move(first));
    layout.builder->registerLookAndFeel("FenwoodFinest", std::make_unique<CountedLookAndFeel>(destroyed));
    EXPECT_EQ(destroyed, 1); // the second one is gone at once

    EXPECT_EQ(sheet.getLookAndFeel(layout.node("plain")), firstPointer); // the built-in name
    EXPECT_EQ(sheet.getLookAndFeel(layout.node("named")), nullptr);      // case matters
    // An empty attribute still counts as the node's own value, so the built-in name does not step
    // in as it does for "plain".
    EXPECT_EQ(sheet.getLookAndFeel(layout.node("empty")), nullptr);

    // The counter is declared after the layout and would go out of scope before it, so the builder
    // is destroyed here, while the count can still be written and read. The sheet reference must
    // not be used from here on.
    layout.builder.reset();
    EXPECT_EQ(destroyed, 2); // the style sheet owned the first one
}

// A name ending in "svg", in either case, is handed back as written by getBackgroundSvgName and
// gives no bitmap; the PNG does the reverse. An unknown resource and an absent property both end
// in an invalid image.
TEST(Stylesheet, BackgroundImagesComeFromTheEmbeddedResources)
{
    LayoutFixture layout(R"(<canvas><View>
        <Label id="svg" background-image="Icon_Attack_svg"/>
        <Label id="upperSvg" background-image="Icon_Attack_SVG"/>
        <Label id="png" background-image="Knob_Panel_png"/>
        <Label id="missing" background-image="No_Such_Picture_png"/>
        <Label id="none"/></View></canvas>)");
    auto& sheet = layout.stylesheet();

    EXPECT_FALSE(sheet.getBackgroundImage(layout.node("svg")).isValid());
    EXPECT_EQ(sheet.getBackgroundSvgName(layout.node("svg")), "Icon_Attack_svg");
    EXPECT_EQ(sheet.getBackgroundSvgName(layout.node("upperSvg")), "Icon_Attack_SVG");

    const auto image = sheet.getBackgroundImage(layout.node("png"));
    EXPECT_TRUE(image.isValid());
    EXPECT_GT(image.getWidth(), 0);
    EXPECT_TRUE(sheet.getBackgroundSvgName(layout.node("png")).isEmpty());

    EXPECT_FALSE(sheet.getBackgroundImage(layout.node("missing")).isValid());
    EXPECT_FALSE(sheet.getBackgroundImage(layout.node("none")).isValid());
}

TEST(Stylesheet, JustificationChoicesCarryJuceFlags)
{
    const auto choices = fenwood::makeJustificationChoices();
    // The loop below looks only at the names it lists, so the size is what would reveal an extra
    // choice.
    EXPECT_EQ(choices.size(), 9);

    // Each number is a sum of JUCE's flags: left 1, right 2, horizontally centred 4, top 8, bottom
    // 16, vertically centred 32. So "centred" is 4 + 32 = 36 and "top-right" is 8 + 2 = 10.
    const std::pair<const char*, int> expected[] = {
        {"centred", 36},     {"top-left", 9},       {"centred-left", 33},
        {"bottom-left", 17}, {"centred-top", 12},   {"centred-bottom", 20},
        {"top-right", 10},   {"centred-right", 34}, {"bottom-right", 18},
    };

    for (auto& [name, flags] : expected)
        EXPECT_TRUE(choices[name].equalsWithSameType(flags)) << name;
}

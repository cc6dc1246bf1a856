/*
 * Builds a small layout around one label-like item, changes the processor's shared state or a
 * canvas property, and then compares the text, colours, font and placement of the wrapped label
 * with what is expected. The information label reads its source when it is refreshed, so a test
 * that changes a value calls the refresh by hand before it looks. Captions are checked without a
 * refresh, because a changed node property reaches them directly. The last test needs no layout
 * and checks the table of justification names alone.
 */
#include "ProgramItemFixture.h"

#include "gui/items/LabelStyle.h"
#include "gui/items/SystemInfoLabelItem.h"
#include "gui/items/TextItem.h"
#include "gui/look/ResourceUtilities.h"
#include "support/ProcessLocale.h"

using namespace items_test;
using velkor::SystemInfoLabelItem;
using velkor::textItem;

namespace
{
// Expected text colours when the layout sets none: grey marks a placeholder such as "Default" or
// "None", white any other text.
const juce::Colour white(0xffffffff);
const juce::Colour grey(211, 211, 211);
} // namespace

class SystemInfoLabelItemTest : public ProgramItemTest
{
protected:
    // The attributes are pasted into the XML as they are, so they must be complete name="value"
    // pairs. The height of 24 matters to the stretch check, which expects the font to take it.
    void buildInfo(const juce::String& attributes)
    {
        build(R"(<SystemInfoLabel id="info" class="nomargin" )" + attributes + "/>", 200, 24);
    }

    // Looked up on each call instead of being kept, because several tests build a second layout
    // and then need the item of that one.
    SystemInfoLabelItem& info() { return item<SystemInfoLabelItem>("info"); }
    juce::Label& label() { return info().getLabel(); }
    juce::String shown() { return label().getText(); }
    juce::Colour textColour() { return label().findColour(juce::Label::textColourId); }

    /** One tick of the 20 Hz refresh. */
    void tick() { info().refreshText(); }

    // A value written here shows in the label after the next tick(), not at once.
    ProcessorSharedState& shared() { return *processor.sharedState; }
};

TEST_F(SystemInfoLabelItemTest, ThePresetNameDefaultIsGreyAndItalicANamedPresetWhite)
{
    buildInfo(R"(value-source="current-preset" upper-case-label="1" font="NunitoBlack_ttf")"
              R"( font-italic="NunitoBlackItalic_ttf" justification="centred")");
    // The faces are loaded separately and compared by name and style, so the checks do not depend
    // on which typeface object the label holds.
    const auto black = velkor::getTypefaceFromResource("NunitoBlack_ttf");
    const auto blackItalic = velkor::getTypefaceFromResource("NunitoBlackItalic_ttf");
    ASSERT_NE(black, nullptr);
    ASSERT_NE(blackItalic, nullptr);

    // The processor starts with the default preset.
    EXPECT_EQ(shown(), "DEFAULT");
    EXPECT_EQ(textColour(), grey);
    EXPECT_EQ(label().getFont().getTypefaceStyle(), blackItalic->getStyle());
    EXPECT_EQ(label().getJustificationType().getFlags(), juce::Justification::centred);

    // The preset panel writes the loaded preset's name.
    shared().currentPresetName = "Deep Kick";
    tick();
    EXPECT_EQ(shown(), "DEEP KICK");
    EXPECT_EQ(textColour(), white);
    EXPECT_EQ(label().getFont().getTypefaceName(), black->getName());
    EXPECT_EQ(label().getFont().getTypefaceStyle(), black->getStyle());

    // Grey and italic depend on the current name, not on whether a preset was ever loaded: going
    // back to "Default" restores them, even though the label shows it in capitals.
    shared().currentPresetName = "Default";
    tick();
    EXPECT_EQ(shown(), "DEFAULT");
    EXPECT_EQ(textColour(), grey);
}

TEST_F(SystemInfoLabelItemTest, PresetNamesInCapitalsOfEveryAlphabetWhateverTheLocale)
{
    buildInfo(R"(value-source="current-preset" upper-case-label="1")");
    struct Case
    {
        const char* name;
        const char* shown;
    };
    // The pairs include letters that a plain ASCII conversion would leave alone. "Große Trommel"
    // also grows from 13 to 14 characters, since ß becomes SS, so a conversion that swaps one
    // character for one would fail.
    const Case cases[] = {
        {"Kick é 808", "KICK É 808"},        {"Çà et là", "ÇÀ ET LÀ"},
        {"Große Trommel", "GROSSE TROMMEL"}, {"Ήχος κρουστός", "ΉΧΟΣ ΚΡΟΥΣΤΌΣ"},
        {"Бочка ёж 808", "БОЧКА ЁЖ 808"},    {"Łódź ŋ", "ŁÓDŹ Ŋ"},
    };
    // The names hold bytes outside ASCII, which juce::String does not decode from a bare char
    // pointer, so they are marked as UTF-8.
    const auto utf8 = [](const char* text) { return juce::String(juce::CharPointer_UTF8(text)); };

    for (const auto& locale : test_support::localesToTry())
    {
        test_support::ScopedProcessLocale scoped(locale);
        // A locale that could not be set is skipped, not counted as a failure.
        if (!scoped.isSet())
            continue;

        for (const auto& c : cases)
        {
            // Each name differs from the one before it, also where the next locale starts over, so
            // every tick has a changed text to convert.
            shared().currentPresetName = utf8(c.name);
            tick();
            EXPECT_EQ(shown(), utf8(c.shown)) << locale << ", " << c.name;
        }
    }
}

TEST_F(SystemInfoLabelItemTest, EachValueSourceShowsItsText)
{
    // Set before the build, because the loop below reads the sample rate from the fresh label
    // without a tick.
    processor.setRateAndBufferSizeDetails(44100.0, 512);

    struct Case
    {
        const char* source;
        const char* expected;
        juce::Colour colour;
    };

    // Source names are case-sensitive: "Current-Preset" gets neither the text "Default" nor the
    // grey that "current-preset" gives for the same state.
    const Case cases[] = {
        {"version-number", "Version: 2.0.0020", white},
        {"sample-rate", "44100", white},
        {"osc-port", "OSC Port: No Connection", white},
        {"current-sample", "None", grey},
        {"current-sub-preset", "Default", grey},
        {"current-sequence", "Default", grey},
        {"Current-Preset", "", white},
        {"", "", white},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        buildInfo(juce::String("value-source=\"") + c.source + "\"");
        EXPECT_EQ(shown(), c.expected);
        EXPECT_EQ(textColour(), c.colour);
        EXPECT_TRUE(info().isTimerRunning());
        // The interval is in milliseconds, so 20 refreshes a second give 1000 / 20 = 50.
        EXPECT_EQ(info().getTimerInterval(), 1000 / SystemInfoLabelItem::refreshHz);
    }

    buildInfo(R"(value-source="osc-port")");
    shared().oscPort = 9000;
    tick();
    EXPECT_EQ(shown(), "OSC Port: 9000");
    // A port of -1 stands for no connection and must not be printed as a number.
    shared().oscPort = -1;
    tick();
    EXPECT_EQ(shown(), "OSC Port: No Connection");

    buildInfo(R"(value-source="sample-rate")");
    // The fraction is kept when there is one: 48000.5 stays whole, while 44100.0 above is shown as
    // "44100".
    processor.setRateAndBufferSizeDetails(48000.5, 512);
    tick();
    EXPECT_EQ(shown(), "48000.5");
}

TEST_F(SystemInfoLabelItemTest, ThePublishedSubPresetNameOfTheIndexIsShown)
{
    // The index is appended to the property name, so 2 makes the label read "current-sub-preset2"
    // under "system".
    buildInfo(R"(value-source="current-sub-preset" sub-preset-index="2")");
    EXPECT_EQ(shown(), "Default");
    EXPECT_EQ(textColour(), grey);

    // The property of index 2 exists now, empty, as the sub-preset panel will find it.
    auto published = processor.canvasState.getPropertyRoot().getChildWithName("system");
    ASSERT_TRUE(published.hasProperty("current-sub-preset2"));

    // Slot 1 gets a name too, so a label that ignored its index would show "Other Slot".
    processor.canvasState.getPropertyAsValue("system:current-sub-preset1") = "Other Slot";
    processor.canvasState.getPropertyAsValue("system:current-sub-preset2") = "Snare Body";
    tick();
    EXPECT_EQ(shown(), "Snare Body");
    EXPECT_EQ(textColour(), white);
    EXPECT_EQ(label().getFont().getTypefaceName(), info().getNormalFont().getTypefaceName());

    // Clearing the name brings the placeholder back instead of leaving the label blank.
    processor.canvasState.getPropertyAsValue("system:current-sub-preset2") = "";
    tick();
    EXPECT_EQ(shown(), "Default");
    EXPECT_EQ(textColour(), grey);

    // Sequences take their index from another attribute, and their property is
    // "current-sequence-preset1", not the source name plus the index.
    buildInfo(R"(value-source="current-sequence" midi-state-index="1" upper-case-label="1")");
    processor.canvasState.getPropertyAsValue("system:current-sequence-preset1") = "Four On Floor";
    tick();
    EXPECT_EQ(shown(), "FOUR ON FLOOR");
}

TEST_F(SystemInfoLabelItemTest, AnUnchangedTextLeavesTheLabelUntouched)
{
    buildInfo(R"(value-source="current-preset")");
    shared().currentPresetName = "Deep Kick";
    tick();
    ASSERT_EQ(textColour(), white);

    // New layout colours reach the label only with the next change of the text.
    label().setColour(SystemInfoLabelItem::normalTextColourId, juce::Colours::red);
    // Blue is put on the label directly as a marker: it survives the tick if the refresh stops at
    // an unchanged text, and a refresh that set the colour again would overwrite it.
    label().setColour(juce::Label::textColourId, juce::Colours::blue);
    tick();
    EXPECT_EQ(textColour(), juce::Colours::blue);

    shared().currentPresetName = "Deep Kick 2";
    tick();
    EXPECT_EQ(textColour(), juce::Colours::red);
}

TEST_F(SystemInfoLabelItemTest, LayoutColoursAndFontsReachTheLabel)
{
    buildInfo(R"(value-source="version-number" preset-text-normal="ff336699" font-size="20")"
              R"( pass-mouse-clicks="1")");
    const auto bold = velkor::getTypefaceFromResource("NunitoBold_ttf");

    EXPECT_EQ(textColour(), juce::Colour(0xff336699));
    EXPECT_EQ(label().getFont().getTypefaceName(), bold->getName());
    EXPECT_EQ(label().getFont().getTypefaceStyle(), bold->getStyle());
    EXPECT_EQ(label().getFont().getHeight(), 20.0f);
    EXPECT_EQ(label().getJustificationType().getFlags(), juce::Justification::centredLeft);
    // Both start as true, so the check passes only if the label reports false for each.
    bool clicks = true, childClicks = true;
    label().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);

    // Stretched, the fonts take the label's height.
    buildInfo(R"(value-source="version-number" stretch="1")");
    EXPECT_EQ(label().getFont().getHeight(), static_cast<float>(label().getHeight()));
    EXPECT_EQ(label().getHeight(), 24);
}

TEST_F(SystemInfoLabelItemTest, ACaptionIsItsTextInTheItemFont)
{
    const auto bold = velkor::getTypefaceFromResource("NunitoBold_ttf");

    // Font size and stretch, which change the information label's font, must leave a caption at
    // the fixed item height.
    for (const auto* attributes : {"", R"(font-size="30")", R"(stretch="1")"})
    {
        SCOPED_TRACE(attributes);
        build(R"(<Text id="caption" class="nomargin" text="VELOCITY TO VOLUME" )" + juce::String(attributes) +
                  "/>",
              200, 30);
        auto& caption = item<textItem>("caption").getLabel();

        EXPECT_EQ(caption.getText(), "VELOCITY TO VOLUME");
        EXPECT_EQ(caption.getJustificationType().getFlags(), juce::Justification::centredLeft);
        EXPECT_EQ(caption.getFont().getTypefaceName(), bold->getName());
        EXPECT_EQ(caption.getFont().getTypefaceStyle(), bold->getStyle());
        EXPECT_EQ(caption.getFont().getHeight(), velkor::LabelStyle::itemFontHeight);
        EXPECT_FALSE(caption.isEditableOnSingleClick() || caption.isEditableOnDoubleClick());
    }

    // The node is changed in place, with no new build, and the label must follow at once.
    nodeOf("caption").setProperty("text", "MODE:", nullptr);
    nodeOf("caption").setProperty("justification", "centred-right", nullptr);
    auto& caption = item<textItem>("caption").getLabel();
    EXPECT_EQ(caption.getText(), "MODE:");
    EXPECT_EQ(caption.getJustificationType().getFlags(), juce::Justification::centredRight);
}

TEST_F(SystemInfoLabelItemTest, EveryLabelLikeItemHandsTheLayoutsLabelColoursAndPlacementToItsLabel)
{
    const std::pair<const char*, int> colours[] = {
        {"label-background", juce::Label::backgroundColourId},
        {"label-outline", juce::Label::outlineColourId},
        {"label-text", juce::Label::textColourId},
        {"label-editing-background", juce::Label::backgroundWhenEditingColourId},
        {"label-editing-outline", juce::Label::outlineWhenEditingColourId},
        {"label-editing-text", juce::Label::textWhenEditingColourId},
    };
    // Gives each colour its own value, ff102030 for the first up to ff102035 for the sixth, so two
    // swapped colour ids would be noticed.
    const auto colourOf = [](size_t i) { return juce::Colour(0xff102030u + static_cast<juce::uint32>(i)); };

    juce::String attributes = R"(justification="centred-right")";
    for (size_t i = 0; i < std::size(colours); ++i)
        attributes << " " << colours[i].first << "=\"" << colourOf(i).toString() << "\"";

    // The information label paints its text in its own two colours, whatever "label-text" says.
    for (const juce::String type : {"Label", "Text", "ParameterLabel", "SystemInfoLabel"})
    {
        SCOPED_TRACE(type);
        build("<" + type + R"( id="x" class="nomargin" value-source="version-number" )" + attributes + "/>",
              200, 24);
        // The cast demands that the wrapped component is itself a label, not a component that
        // contains one.
        auto* label =
            dynamic_cast<juce::Label*>(builder->getRootItem()->findGuiItemWithId("x")->getWrappedComponent());
        ASSERT_NE(label, nullptr);

        EXPECT_EQ(label->getJustificationType().getFlags(), juce::Justification::centredRight);

        for (size_t i = 0; i < std::size(colours); ++i)
        {
            if (!(type == "SystemInfoLabel" && colours[i].second == juce::Label::textColourId))
            {
                EXPECT_EQ(label->findColour(colours[i].second), colourOf(i)) << colours[i].first;
            }
        }
    }
}

TEST(LabelStyle, JustificationNamesGiveTheirFlagsAndAnythingElseCentredLeft)
{
    // The numbers are sums of JUCE's flags: left 1, right 2, horizontally centred 4, top 8, bottom
    // 16, vertically centred 32. So "bottom-right" is 16 + 2 = 18, and the fallback for unknown
    // names, "Centred" with a capital included, is 1 + 32 = 33.
    const std::pair<const char*, int> cases[] = {
        {"centred", 36},      {"top-left", 9},
        {"centred-left", 33}, {"bottom-left", 17},
        {"centred-top", 12},  {"centred-bottom", 20},
        {"top-right", 10},    {"centred-right", 34},
        {"bottom-right", 18}, {"", 33},
        {"Centred", 33},      {"middle", 33},
    };

    for (const auto& [name, flags] : cases)
        EXPECT_EQ(velkor::LabelStyle::justificationFor(name), flags) << name;

    // Matches the nine valid names in the table above; a name added to the list needs a row there
    // and a new count here.
    EXPECT_EQ(velkor::LabelStyle::justificationNames().size(), 9);
}

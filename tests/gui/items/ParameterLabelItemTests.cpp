#include "ProgramItemFixture.h"

#include "gui/items/LabelStyle.h"
#include "gui/items/ParameterLabelItem.h"
#include "gui/look/ResourceUtilities.h"
#include "support/GestureCounter.h"
#include "support/ProcessLocale.h"

#include <cmath>

using namespace items_test;
using test_support::GestureCounter;
using velkor::ParameterLabelItem;

namespace
{
// A knob parameter from 0 to 1 named "Glide", and the layer mode with twelve steps.
const char* const knob = "glide";
const char* const layerMode = "layer_mode";

// The detune knob's label list: "Detune" ten times, then "Static" and "Feedback".
const char* const detuneLabels = "Detune_Knob_Labels_txt";

/** The same mouse event a component receives, for handlers called directly. */
juce::MouseEvent mouseEventFor(juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &component, &component, now, {}, now, 1, false);
}

} // namespace

class ParameterLabelItemTest : public ProgramItemTest
{
protected:
    /** One parameter label filling the editor, with the attributes given. */
    void buildLabel(const juce::String& attributes, int width = 120, int height = 20)
    {
        build(R"(<ParameterLabel id="label" class="nomargin" )" + attributes + "/>", width, height);
    }

    ParameterLabelItem& labelItem() { return item<ParameterLabelItem>("label"); }
    juce::Label& label() { return labelItem().getLabel(); }
    juce::String shown() { return label().getText(); }

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* found = processor.canvasState.getParameter(id);
        if (found == nullptr)
            throw std::runtime_error("no parameter " + id.toStdString());
        return *found;
    }

    /** Sets a parameter to a value of its own range, as a host would. */
    void setParameter(const juce::String& id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    /** Opens the label's editor as a click would; the editor takes the keyboard focus, so the label must
        be on screen. False without a display. */
    bool startEditing()
    {
        if (!parent.isOnDesktop() && !showOnDesktop())
            return false;

        label().showEditor();
        return label().getCurrentTextEditor() != nullptr;
    }

    /** Lets the hold time run out. */
    void endHold() { labelItem().timerCallback(); }

    /** Sets the GUI state property and waits for its asynchronous notice to reach the label. */
    void setProperty(const juce::String& path, const juce::var& newValue)
    {
        auto property = processor.canvasState.getPropertyAsValue(path);
        const auto before = shown();
        property = newValue;
        pumpMessagesUntil([&] { return shown() != before; }, 500);
    }
};

TEST(ParameterLabelLines, ResponseCurvesPickTheirLine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* scale;
        double value;
        int lines;
        int expected;
    };

    const Case cases[] = {
        {"X^2", 0.0, 5, 0},          {"X^2", 0.5, 5, 1},          {"X^2", 0.9, 5, 3},
        {"X^2", 1.0, 5, 4},          {"X^2 inverted", 0.5, 5, 3}, {"X^3", 0.5, 9, 1},
        {"X^3 inverted", 0.5, 9, 7}, {"linear", 0.5, 5, 2},       {"", 0.99, 5, 3},
        {"x^2", 0.5, 5, 2},          {"linear", 1.5, 5, 4},       {"linear", -0.5, 5, 0},
        {"X^2", nan, 5, 0},          {"linear", infinity, 5, 0},  {"linear", -infinity, 5, 0},
        {"linear", 0.7, 1, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ(ParameterLabelItem::pickLine(c.value, c.scale, c.lines), c.expected)
            << c.scale << " " << c.value << " of " << c.lines;
}

TEST_F(ParameterLabelItemTest, AtRestTheParametersNameAndAChangeShowsItsTextForTheHold)
{
    buildLabel(juce::String("parameter=\"") + knob + "\"");
    auto& p = parameter(knob);

    EXPECT_EQ(shown(), p.getName(24));
    EXPECT_EQ(labelItem().getLabelText(), "Glide");

    setParameter(knob, 0.25f);
    EXPECT_EQ(shown(), p.getText(p.getValue(), 0));
    EXPECT_NE(shown(), "Glide");
    EXPECT_TRUE(labelItem().isTimerRunning());
    EXPECT_EQ(labelItem().getTimerInterval(), ParameterLabelItem::holdTimeMs);

    endHold();
    EXPECT_EQ(shown(), "Glide");
    EXPECT_FALSE(labelItem().isTimerRunning());

    // The layout's own text replaces the name.
    nodeOf("label").setProperty("text", "GLIDE TIME", nullptr);
    EXPECT_EQ(shown(), "GLIDE TIME");
}

TEST_F(ParameterLabelItemTest, ASecondChangeDuringTheHoldKeepsTheValueAnotherHold)
{
    buildLabel(juce::String("parameter=\"") + knob + "\"");
    setParameter(knob, 0.2f);
    endHold();
    ASSERT_EQ(shown(), "Glide");

    setParameter(knob, 0.3f);
    pumpMessagesFor(500);
    setParameter(knob, 0.6f);
    const auto secondChange = juce::Time::getMillisecondCounter();
    EXPECT_NE(shown(), "Glide");

    // The name returns a hold after the second change, not with the first change's hold, which would end
    // 300 ms after the second. The name is watched for from the second change on, so a busy machine can
    // only make it look later. JUCE's timer thread takes the time since its last pass off a timer started
    // in between, so under load a hold may end some 50 ms early: half a hold tells the two apart.
    ASSERT_TRUE(pumpMessagesUntil([&] { return shown() == "Glide"; }, 30000));
    EXPECT_GE(juce::Time::getMillisecondCounter() - secondChange,
              juce::uint32(ParameterLabelItem::holdTimeMs / 2));
}

TEST_F(ParameterLabelItemTest, ValueListsArePickedThroughTheResponseCurve)
{
    // Twelve lines: 0.95 is line 10 ("Static") straight, line 9 through "X^2", line 10 through "X^2
    // inverted".
    struct Case
    {
        const char* scale;
        float value;
        const char* expected;
    };
    const Case cases[] = {{"linear", 0.95f, "Static"},
                          {"X^2", 0.95f, "Detune"},
                          {"X^2 inverted", 0.95f, "Static"},
                          {"linear", 1.0f, "Feedback"},
                          {"X^3", 1.0f, "Feedback"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        buildLabel(juce::String("parameter=\"") + knob + "\" value-file=\"" + detuneLabels +
                   "\" value-scale=\"" + c.scale + "\"");
        setParameter(knob, c.value);
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(ParameterLabelItemTest, CustomLabelsFormatTheNumberBetweenPrefixAndPostfix)
{
    buildLabel(R"(parameter="attack_time" custom-label="1" prefix="x" decimal-places="0" postfix=" Hz")");
    setParameter("attack_time", 440.4f);
    EXPECT_EQ(shown(), "x440 Hz");

    nodeOf("label").setProperty("decimal-places", 2, nullptr);
    setParameter("attack_time", 1234.5f);
    EXPECT_EQ(shown(), "x1234.50 Hz");

    // A layout's odd place counts: none for no number or fewer than none, at most 17 for a billion.
    const std::pair<juce::var, int> odd[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-3, 0},
        {1.0e9, 17},
    };
    for (const auto& [places, decimals] : odd)
    {
        nodeOf("label").setProperty("decimal-places", places, nullptr);
        setParameter("attack_time", 1234.0f);
        setParameter("attack_time", 1234.5f);
        const auto number =
            shown().fromFirstOccurrenceOf("x", false, false).upToFirstOccurrenceOf(" ", false, false);
        EXPECT_EQ(number.fromFirstOccurrenceOf(".", false, false).length(), decimals) << places.toString();
    }
}

TEST_F(ParameterLabelItemTest, AValuePropertyShowsItsLineOrNumberAndANonNumberPicksTheFirstLine)
{
    const juce::String path = "labels:shown";
    buildLabel("value=\"" + path + "\" value-file=\"" + detuneLabels + "\"");

    setProperty(path, 1.5);
    EXPECT_EQ(shown(), "Feedback");
    EXPECT_FALSE(labelItem().isTimerRunning());

    setProperty(path, 0.95);
    EXPECT_EQ(shown(), "Static");

    // What a layout expression may leave in a property: no number at all.
    for (const double odd :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
    {
        setProperty(path, 0.95);
        setProperty(path, odd);
        EXPECT_EQ(shown(), "Detune") << odd;
    }

    buildLabel("value=\"" + path + "\"");
    setProperty(path, 1.5);
    EXPECT_EQ(shown(), "1.50");

    buildLabel("value=\"" + path + R"(" custom-label="1" prefix="x" decimal-places="0" postfix=" Hz")");
    setProperty(path, 440.4);
    EXPECT_EQ(shown(), "x440 Hz");
}

TEST_F(ParameterLabelItemTest, TheLabelParameterPicksTheLabelLineRoundingHalvesToEven)
{
    buildLabel(juce::String("parameter=\"") + knob + "\" label-file=\"" + detuneLabels +
               "\" label-parameter=\"" + layerMode + "\"");
    EXPECT_EQ(shown(), "Detune");

    const std::pair<float, const char*> cases[] = {
        {10.0f, "Static"},   {11.4f, "Feedback"}, {13.0f, "Feedback"}, {10.5f, "Static"},
        {11.5f, "Feedback"}, {9.5f, "Static"},    {-3.0f, "Detune"},   {std::nanf(""), "Detune"}};

    for (const auto& [value, expected] : cases)
    {
        labelItem().labelParameterValueChanged(value);
        EXPECT_EQ(shown(), expected) << value;
    }

    // Through the parameter itself, as a host or a knob moves it.
    setParameter(layerMode, 11.0f);
    EXPECT_EQ(shown(), "Feedback");
    setParameter(layerMode, 10.0f);
    EXPECT_EQ(shown(), "Static");
}

TEST_F(ParameterLabelItemTest, ValueBanksFollowTheLabelParameter)
{
    // The detune list as twelve banks of one value each: the bank of the layer mode is the value shown.
    buildLabel(juce::String("parameter=\"") + knob + "\" label-file=\"" + detuneLabels +
               "\" label-parameter=\"" + layerMode + "\" value-file=\"" + detuneLabels +
               "\" value-banks=\"1\" value-only=\"1\"");

    setParameter(layerMode, 10.0f);
    EXPECT_EQ(shown(), "Static");
    setParameter(layerMode, 11.0f);
    EXPECT_EQ(shown(), "Feedback");
}

TEST_F(ParameterLabelItemTest, UpperCaseOptionsApplyToTheirModeOnly)
{
    buildLabel(juce::String("parameter=\"") + knob +
               R"(" text="Glide" custom-label="1" decimal-places="1" postfix=" ms" upper-case-label="1")");
    EXPECT_EQ(shown(), "GLIDE");
    setParameter(knob, 0.5f);
    EXPECT_EQ(shown(), "0.5 ms");

    nodeOf("label").setProperty("upper-case-value", true, nullptr);
    setParameter(knob, 0.66f);
    EXPECT_EQ(shown(), "0.7 MS");
    endHold();
    EXPECT_EQ(shown(), "GLIDE");
}

TEST_F(ParameterLabelItemTest, CapitalsOfEveryAlphabetWhateverTheLocale)
{
    // The name, the value and the typing box, with letters beyond ASCII.
    struct Case
    {
        const char* text;
        const char* postfix;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Décalage é", " é", "DÉCALAGE É", "0.5 É"},
        {"Ήχος", " σς", "ΉΧΟΣ", "0.5 ΣΣ"},
        {"Гудение ёж", " ёж", "ГУДЕНИЕ ЁЖ", "0.5 ЁЖ"},
    };
    const auto utf8 = [](const char* text) { return juce::String(juce::CharPointer_UTF8(text)); };

    for (const auto& locale : test_support::localesToTry())
    {
        test_support::ScopedProcessLocale scoped(locale);
        if (!scoped.isSet())
            continue;

        for (const auto& c : cases)
        {
            SCOPED_TRACE(locale + ", " + c.text);
            buildLabel(juce::String("parameter=\"") + knob + "\" text=\"" + utf8(c.text) + "\" postfix=\"" +
                       utf8(c.postfix) +
                       R"(" custom-label="1" decimal-places="1" upper-case-label="1" upper-case-value="1")"
                       R"( editable="1")");
            EXPECT_EQ(shown(), utf8(c.name));
            setParameter(knob, 0.5f);
            EXPECT_EQ(shown(), utf8(c.value));

            if (!startEditing())
                GTEST_SKIP() << "no display";
            EXPECT_EQ(label().getCurrentTextEditor()->getText(), utf8(c.value));
            label().hideEditor(true);
            endHold();
            EXPECT_EQ(shown(), utf8(c.name));
        }
    }
}

TEST_F(ParameterLabelItemTest, HiddenModesAndValueOnly)
{
    struct Case
    {
        const char* attributes;
        float alphaAtRest;
        float alphaWithValue;
        bool nameAtRest;
    };

    const Case cases[] = {
        {"", 1.0f, 1.0f, true},
        {R"(hide-label="1")", 0.0f, 1.0f, true},
        {R"(hide-value="1")", 1.0f, 0.0f, true},
        {R"(hide-label="1" hide-value="1")", 0.0f, 0.0f, true},
        {R"(value-only="1")", 1.0f, 1.0f, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        buildLabel(juce::String("parameter=\"") + knob + "\" " + c.attributes);
        endHold();
        EXPECT_EQ(label().getAlpha(), c.alphaAtRest);
        EXPECT_EQ(shown() == "Glide", c.nameAtRest);

        setParameter(knob, 0.4f);
        EXPECT_EQ(label().getAlpha(), c.alphaWithValue);
        EXPECT_NE(shown(), "Glide");

        // The mouse leaving and the hold ending bring the name back, except with "value-only".
        labelItem().mouseExit(mouseEventFor(label()));
        endHold();
        EXPECT_EQ(label().getAlpha(), c.alphaAtRest);
        EXPECT_EQ(shown() == "Glide", c.nameAtRest);
    }
}

TEST_F(ParameterLabelItemTest, HidingKeepsTheOpacityTheLabelHad)
{
    buildLabel(juce::String("parameter=\"") + knob + R"(" hide-value="1")");
    endHold();
    label().setAlpha(0.5f);
    const auto half = label().getAlpha();

    setParameter(knob, 0.4f);
    EXPECT_EQ(label().getAlpha(), 0.0f);
    endHold();
    EXPECT_EQ(label().getAlpha(), half);
}

TEST_F(ParameterLabelItemTest, TheMouseOverTheLabelShowsTheValueUnlessClicksPassThrough)
{
    if (!showOnDesktop())
        GTEST_SKIP() << "no display";

    const auto layout = juce::String(R"(<ParameterLabel id="label" class="nomargin" pos-x="20" pos-y="20")"
                                     R"( pos-width="100" pos-height="20" parameter=")") +
                        knob + "\" ";

    for (const bool passClicks : {false, true})
    {
        SCOPED_TRACE(passClicks);
        build(layout + (passClicks ? R"(pass-mouse-clicks="1"/>)" : "/>"), 160, 60, R"(display="contents")");
        parent.setTopLeftPosition(40, 40);
        pumpMessagesFor(50);
        endHold();
        ASSERT_EQ(label().getBounds().getWidth(), 100);

        mouseAt(label(), {50, 10}, false);
        EXPECT_EQ(shown() == "Glide", passClicks) << "entering";
        mouseAt(label(), {50, 10}, true);
        mouseAt(label(), {50, 10}, false);
        EXPECT_EQ(shown() == "Glide", passClicks) << "pressing";
        mouseAt(label(), {50, 40}, false);
        EXPECT_EQ(shown(), "Glide") << "leaving";

        // A parameter change shows its value either way.
        setParameter(knob, passClicks ? 0.8f : 0.7f);
        EXPECT_NE(shown(), "Glide");
    }
}

TEST_F(ParameterLabelItemTest, TypingAValueSetsTheParameterAsOneGestureAndOneUndoStep)
{
    buildLabel(juce::String("parameter=\"") + knob +
               R"(" editable="1" single-click="1" upper-case-value="1")");
    EXPECT_TRUE(label().isEditableOnSingleClick());
    EXPECT_TRUE(label().isEditableOnDoubleClick());

    auto& p = parameter(knob);
    setParameter(knob, 0.2f);
    endHold();
    pumpMessagesFor(400); // the processor closes the undo step of that change
    processor.undoManager.clearUndoHistory();
    const auto before = p.getValue();

    GestureCounter gestures(p.getParameterIndex());
    processor.addListener(&gestures);

    if (!startEditing())
        GTEST_SKIP() << "no display";
    auto* editor = label().getCurrentTextEditor();
    EXPECT_EQ(editor->getText(), "0.20");
    EXPECT_EQ(editor->getFont().getHeight(), static_cast<float>(label().getHeight()));

    editor->setText("0.5");
    label().hideEditor(false);
    processor.removeListener(&gestures);

    EXPECT_FLOAT_EQ(p.getValue(), p.getValueForText("0.5"));
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_TRUE(labelItem().isTimerRunning());

    // One step undoes it all.
    ASSERT_TRUE(pumpMessagesUntil([&] { return processor.undoManager.canUndo(); }));
    pumpMessagesFor(400);
    processor.undoManager.undo();
    pumpMessagesFor(50);
    EXPECT_FLOAT_EQ(p.getValue(), before);
    EXPECT_FALSE(processor.undoManager.canUndo());
}

TEST_F(ParameterLabelItemTest, TheTypingBoxOpensOnTheValueAsShownAndAnUntouchedBoxKeepsIt)
{
    // The label shows a number rounded to its decimal places, and the box opens on that text; closing the
    // box untouched must not set the rounded number, whether the label showed the value or its name.
    struct Case
    {
        int places;
        float value;
        const char* shown;
    };
    const Case cases[] = {{0, 0.59f, "1"},          {0, 0.1234567f, "0"}, {1, 0.33333334f, "0.3"},
                          {2, 0.74859375f, "0.75"}, {2, 0.5f, "0.50"},    {0, 1.0f, "1"}};

    for (const auto& c : cases)
    {
        for (const bool nameShown : {false, true})
        {
            SCOPED_TRACE(juce::String(c.places) + " places, " + juce::String(c.value, 9) +
                         (nameShown ? ", name shown" : ", value shown"));
            buildLabel(juce::String("parameter=\"") + knob +
                       R"(" editable="1" custom-label="1" decimal-places=")" + juce::String(c.places) + "\"");
            auto& p = parameter(knob);
            setParameter(knob, c.value);
            const auto before = p.getValue();
            if (nameShown)
                endHold();

            if (!startEditing())
                GTEST_SKIP() << "no display";
            const auto text = label().getCurrentTextEditor()->getText();
            EXPECT_EQ(text, c.shown);
            EXPECT_EQ(text, labelItem().getValueText());
            EXPECT_EQ(label().getCurrentTextEditor()->getHighlightedRegion(),
                      juce::Range<int>(0, text.length()));

            label().hideEditor(false);
            EXPECT_EQ(p.getValue(), before) << "closed untouched on " << text;

            // Another text typed sets the parameter to its reading of it exactly.
            ASSERT_TRUE(startEditing());
            label().getCurrentTextEditor()->setText("0.125");
            label().hideEditor(false);
            EXPECT_EQ(p.getValue(), p.getValueForText("0.125"));
        }
    }

    // A typing overlay over a knob hides its own value, a whole number here: the box opens on the
    // parameter's own text, which the knob's label and the host show.
    buildLabel(juce::String("parameter=\"") + knob +
               R"(" text=" " custom-label="1" hide-label="1" hide-value="1" editable="1")");
    auto& p = parameter(knob);
    setParameter(knob, 0.74859375f);
    const auto before = p.getValue();
    EXPECT_EQ(labelItem().getValueText(), "1");
    ASSERT_TRUE(startEditing());
    EXPECT_EQ(label().getCurrentTextEditor()->getText(), "0.75");
    EXPECT_EQ(label().getCurrentTextEditor()->getText(), p.getText(before, 0));
    label().hideEditor(false);
    EXPECT_EQ(p.getValue(), before);
}

TEST_F(ParameterLabelItemTest, TypingIntoALabelOfAPropertyChangesNothing)
{
    const juce::String path = "labels:typed";
    auto property = processor.canvasState.getPropertyAsValue(path);
    property = 0.25;
    buildLabel("value=\"" + path + R"(" editable="1")");
    pumpMessagesFor(50);

    if (!startEditing())
        GTEST_SKIP() << "no display";
    label().getCurrentTextEditor()->setText("0.5");
    label().hideEditor(false);
    pumpMessagesFor(50);

    EXPECT_EQ(shown(), "0.5");
    EXPECT_EQ(static_cast<double>(property.getValue()), 0.25);
}

TEST_F(ParameterLabelItemTest, BothHiddenTheLabelShowsOnlyWhileEdited)
{
    buildLabel(juce::String("parameter=\"") + knob + R"(" editable="1" hide-label="1" hide-value="1")");
    endHold();
    EXPECT_EQ(label().getAlpha(), 0.0f);

    if (!startEditing())
        GTEST_SKIP() << "no display";
    EXPECT_EQ(label().getAlpha(), 1.0f);
    label().hideEditor(true);
    EXPECT_TRUE(labelItem().isTimerRunning());
    endHold();
    EXPECT_EQ(label().getAlpha(), 0.0f);
}

TEST_F(ParameterLabelItemTest, TheItemFontReplacesTheLayoutsSizeInEveryMode)
{
    const auto bold = velkor::getTypefaceFromResource("NunitoBold_ttf");
    const auto black = velkor::getTypefaceFromResource("NunitoBlack_ttf");
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(black, nullptr);

    struct Case
    {
        const char* attributes;
        juce::Typeface::Ptr typeface;
    };
    const Case cases[] = {{R"(font-size="30")", bold},
                          {R"(stretch="1" justification="centred")", bold},
                          {R"(font="NunitoBlack_ttf" justification="top-right")", black}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        buildLabel(juce::String("parameter=\"") + knob + "\" " + c.attributes, 120, 40);

        for (int mode = 0; mode < 2; ++mode)
        {
            const auto font = label().getFont();
            EXPECT_EQ(font.getTypefaceName(), c.typeface->getName());
            EXPECT_EQ(font.getTypefaceStyle(), c.typeface->getStyle());
            EXPECT_EQ(font.getHeight(), velkor::LabelStyle::itemFontHeight);
            setParameter(knob, mode == 0 ? 0.9f : 0.1f);
        }
    }

    EXPECT_EQ(label().getJustificationType().getFlags(), juce::Justification::topRight);

    // A font that is not embedded leaves a font of the same height; the texts still show.
    buildLabel(juce::String("parameter=\"") + knob + R"(" font="Missing_ttf" justification="sideways")");
    EXPECT_EQ(label().getFont().getHeight(), velkor::LabelStyle::itemFontHeight);
    EXPECT_EQ(shown(), "Glide");
    EXPECT_EQ(label().getJustificationType().getFlags(), juce::Justification::centredLeft);
}

TEST_F(ParameterLabelItemTest, TheLayoutEditorOffersTheAttributesInOrder)
{
    buildLabel("");
    const auto properties = labelItem().getSettableProperties();
    juce::StringArray names;
    for (const auto& property : properties)
        names.add(property.name.toString());

    EXPECT_EQ(
        names.joinIntoString(","),
        "text,parameter,justification,font,font-size,stretch,editable,single-click,pass-mouse-clicks,value,"
        "value-only,value-file,value-banks,value-scale,label-file,label-parameter,custom-label,"
        "decimal-places,prefix,postfix,upper-case-label,upper-case-value,hide-value,hide-label");
    EXPECT_EQ(properties[13].defaultValue.toString(), "linear");

    // Without a parameter the label is empty and nothing follows.
    EXPECT_EQ(shown(), "");
}

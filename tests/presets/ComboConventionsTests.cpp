// The conventions every menu of the editor shares: the press rule of the combo box, the colour names and
// the mouse-value protocol.

#include "presets/ComboConventions.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using velkor::MenuComboBox;
using velkor::MouseValueTracker;

namespace
{
/** A press, drag or release on the component, as JUCE would deliver it. */
juce::MouseEvent mouseEvent(juce::Component& component, juce::ModifierKeys modifiers)
{
    // One point serves as both the current and the press position, and the event claims a single
    // click without movement, so a drag made here differs from a press only in the handler that
    // receives it.
    const juce::Point<float> position(5.0f, 5.0f);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component,
                            juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
}

/** A menu box whose popup never shows on screen: it only counts as open, as from a user's press. */
class CountingBox : public MenuComboBox
{
public:
    // Without the base call no real menu window is made. JUCE marks the box active at the press
    // and calls showPopup later from the message loop, so the counter rises only after messages
    // are pumped.
    void showPopup() override { ++shown; }
    int shown = 0;
};

const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto ctrl = juce::ModifierKeys::ctrlModifier;
} // namespace

TEST(MenuComboBox, OnlyAPlainLeftPressOpensTheMenu)
{
    struct Case
    {
        int modifiers;
        bool opens;
    };
    // The modifiers are bit flags: left | shift is a left press with Shift held. Only the first
    // row may open the menu; one added modifier, or the right button, is enough to refuse it.
    const Case cases[] = {
        {left, true},   {left | shift, false},  {left | ctrl, false}, {left | shift | ctrl, false},
        {right, false}, {right | shift, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.modifiers);
        // Each case needs a fresh box, because an active popup or a count left by the case before
        // would decide the next result.
        CountingBox box;
        box.setSize(100, 20);
        box.addItem("One", 1);
        const juce::ModifierKeys mods(c.modifiers);

        // The release drops the mouse buttons but keeps Shift or Ctrl, as when the user still
        // holds the key.
        box.mouseDown(mouseEvent(box, mods));
        box.mouseDrag(mouseEvent(box, mods));
        box.mouseUp(mouseEvent(box, mods.withoutMouseButtons()));
        // The active flag is set during the press itself, so it is read before any message runs,
        // while the count below has to wait for the queued call.
        EXPECT_EQ(box.isPopupActive(), c.opens);

        test_support::pumpMessagesFor(20);
        EXPECT_EQ(box.shown, c.opens ? 1 : 0);
        EXPECT_EQ(box.getSelectedId(), 0);
    }
}

TEST(MenuComboBox, TheTenColourNamesSetTheBoxAndItsMenu)
{
    // The comparison covers the order of the pairs as well as the names and ids, so reordering the
    // table fails here too.
    const std::vector<std::pair<juce::String, int>> expected{
        {"combo-background", 0x1000b00},      {"combo-text", 0x1000a00},
        {"combo-outline", 0x1000c00},         {"combo-button", 0x1000d00},
        {"combo-arrow", 0x1000e00},           {"combo-focused-outline", 0x1000f00},
        {"combo-menu-background", 0x1000700}, {"combo-menu-background-highlight", 0x1000900},
        {"combo-menu-text", 0x1000600},       {"combo-menu-text-highlight", 0x1000800},
    };
    EXPECT_EQ(velkor::getComboColourTranslation(), expected);
}

TEST(MenuComboBox, ItsTextLabelShowsWhatJuceWouldAndIsMadeAnewOnlyForAnotherLook)
{
    const auto labelOf = [](juce::ComboBox& box) -> juce::Label*
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };

    // Each step is done to JUCE's own box and to ours: their labels must read the same after each.
    juce::Component parent;
    juce::LookAndFeel_V4 otherLook;
    // The steps build on each other, as neither box is reset between them: the text colour set in
    // the second step is still in force when the box enters the parent, and the last step runs
    // after the look has changed.
    const std::vector<std::pair<const char*, std::function<void(juce::ComboBox&)>>> steps{
        {"text", [](auto& box) { box.setText("Kick", juce::dontSendNotification); }},
        {"text colour", [](auto& box) { box.setColour(juce::ComboBox::textColourId, juce::Colours::red); }},
        {"another colour",
         [](auto& box) { box.setColour(juce::ComboBox::arrowColourId, juce::Colours::blue); }},
        {"into a parent", [&](auto& box) { parent.addAndMakeVisible(box); }},
        {"parent's highlight",
         [&](auto& box)
         {
             // Setting a colour on a parent does not notify its children, so the box is told by
             // hand to read its colours again. The step runs once for each box; the second
             // setColour repeats the same value.
             parent.setColour(juce::TextEditor::highlightColourId, juce::Colours::green);
             box.sendLookAndFeelChange();
         }},
        {"another look", [&](auto& box) { box.setLookAndFeel(&otherLook); }},
        {"text colour again",
         [](auto& box) { box.setColour(juce::ComboBox::textColourId, juce::Colours::yellow); }},
        {"out of the parent", [&](auto& box) { parent.removeChildComponent(&box); }},
    };

    juce::ComboBox juceBox;
    MenuComboBox box;
    juceBox.setJustificationType(juce::Justification::centred);
    box.setJustificationType(juce::Justification::centred);

    for (const auto& [name, step] : steps)
    {
        SCOPED_TRACE(name);
        // Taken before the step, so that comparing pointers afterwards tells whether the label was
        // kept or replaced.
        auto* before = labelOf(box);
        step(juceBox);
        step(box);
        auto* expected = labelOf(juceBox);
        auto* label = labelOf(box);
        ASSERT_NE(label, nullptr);

        // The right side is true for each step but "another look": after "text" the label must be
        // the same object, after "another look" it must be a different one.
        EXPECT_EQ(label == before, juce::String(name) != "another look");
        EXPECT_EQ(label->getText(), expected->getText());
        EXPECT_EQ(label->getJustificationType(), expected->getJustificationType());
        for (const int colour :
             {(int)juce::Label::textColourId, (int)juce::Label::backgroundColourId,
              (int)juce::TextEditor::textColourId, (int)juce::TextEditor::highlightColourId,
              (int)juce::TextEditor::backgroundColourId, (int)juce::TextEditor::outlineColourId})
            EXPECT_EQ(label->findColour(colour), expected->findColour(colour))
                << juce::String::toHexString(colour);
    }

    // Both boxes let go of the local look before the locals of the test are destroyed.
    juceBox.setLookAndFeel(nullptr);
    box.setLookAndFeel(nullptr);
}

class MouseValue : public testing::Test
{
protected:
    MouseValue()
    {
        item.addAndMakeVisible(box);
        item.setSize(100, 20);
        box.setBounds(item.getLocalBounds());
        box.addItem("One", 1);
    }

    double value() const { return property.getValue(); }

    // The press alone makes the box count as open, and since showPopup is overridden it stays so
    // until hidePopup is called.
    void open() { box.mouseDown(mouseEvent(box, juce::ModifierKeys(left))); }

    juce::Component item;
    CountingBox box;
    // Built from the item and the box, so it is declared after them and destroyed before them.
    MouseValueTracker tracker{item, box};
    // The tests expect the tracker to write 0, 1, 2 or 3, so -1 shows that nothing has been
    // written.
    juce::Value property{juce::var(-1)};
};

TEST_F(MouseValue, ClosedMenuGivesOverPressedAndAway)
{
    tracker.publishTo(property);
    const auto e = mouseEvent(box, {});

    tracker.mouseEnter(e);
    EXPECT_EQ(value(), 2.0);
    tracker.mouseDown(e);
    EXPECT_EQ(value(), 1.0);
    tracker.mouseUp(e);
    EXPECT_EQ(value(), 2.0);
    tracker.mouseExit(e);
    EXPECT_EQ(value(), 0.0);
}

TEST_F(MouseValue, OpenMenuHoldsThreeUntilThePollSeesItClosed)
{
    tracker.publishTo(property);
    const auto e = mouseEvent(box, {});

    open();
    for (auto event :
         {&MouseValueTracker::mouseDown, &MouseValueTracker::mouseUp, &MouseValueTracker::mouseExit})
    {
        // Reset before each event, so that a 3 must come from this event and not from the one
        // before.
        property = -1;
        (tracker.*event)(e);
        EXPECT_EQ(value(), 3.0);
    }

    // Entering over an open menu is hover, as with a closed one.
    tracker.mouseEnter(e);
    EXPECT_EQ(value(), 2.0);

    // While the menu stays open the poll keeps writing 3 (at its next turn, however late a busy machine
    // lets it come); once it closes it writes 0, once.
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return value() == 3.0; }, 30000));
    EXPECT_TRUE(box.isPopupActive());
    box.hidePopup();
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return value() == 0.0; }, 30000));
    // A marker: if the poll still wrote after the menu closed, this 2 would become 0 during the
    // wait below.
    property = 2;
    test_support::pumpMessagesFor(120);
    EXPECT_EQ(value(), 2.0);
}

TEST_F(MouseValue, NothingIsWrittenUnlessBound)
{
    const auto e = mouseEvent(box, {});
    tracker.mouseEnter(e);
    tracker.mouseDown(e);
    EXPECT_EQ(value(), -1.0);

    tracker.publishTo(property);
    tracker.stopPublishing();
    // With the menu open, a bound tracker would write 3 both on the exit and from its poll, so
    // this is where a leftover binding would show.
    open();
    tracker.mouseExit(e);
    test_support::pumpMessagesFor(120);
    EXPECT_EQ(value(), -1.0);
    EXPECT_FALSE(tracker.isPublishing());
    box.hidePopup();
}

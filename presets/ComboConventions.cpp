/*
 * Filters the presses that reach a combo box, keeps its text label in step with its colours, and
 * reports the mouse state of a menu. A press sets one flag, which the drag and release that follow
 * obey. In the tracker, exit, press and release events go through publish, which also remembers
 * that the menu was seen open; the timer acts only on that memory and writes the closing value.
 */
#include "presets/ComboConventions.h"

namespace velkor
{

MenuComboBox::MenuComboBox(const juce::String& componentName)
    : juce::ComboBox(componentName), labelLook(&getLookAndFeel()),
      labelText(findColour(juce::ComboBox::textColourId)),
      labelHighlight(findColour(juce::TextEditor::highlightColourId))
{
}

bool MenuComboBox::isSteppingPress(const juce::ModifierKeys& modifiers) noexcept
{
    return modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isRightButtonDown();
}

void MenuComboBox::mouseDown(const juce::MouseEvent& e)
{
    // Decided once per press, so releasing Shift halfway cannot hand JUCE a drag or release
    // without its press. This overwrites the flag, so ignorePress() has effect only when called
    // after it.
    ignoringPress = isSteppingPress(e.mods);

    if (!ignoringPress)
        juce::ComboBox::mouseDown(e);
}

void MenuComboBox::mouseDrag(const juce::MouseEvent& e)
{
    if (!ignoringPress)
        juce::ComboBox::mouseDrag(e);
}

void MenuComboBox::mouseUp(const juce::MouseEvent& e)
{
    if (!ignoringPress)
        juce::ComboBox::mouseUp(e);

    ignoringPress = false;
}

void MenuComboBox::lookAndFeelChanged()
{
    auto& look = getLookAndFeel();
    const auto text = findColour(juce::ComboBox::textColourId);
    const auto highlight = findColour(juce::TextEditor::highlightColourId);

    // The weak reference reads null once its look-and-feel is deleted, so a new one at the same
    // address still counts as another.
    if (labelLook.get() != &look)
    {
        labelLook = &look;
        labelText = text;
        labelHighlight = highlight;
        juce::ComboBox::lookAndFeelChanged();
        return;
    }

    // The label JUCE's box would make anew, with the same look-and-feel: only its colours can differ.
    repaint();

    // The repaint comes before this check because the box may have changed in a colour the label
    // does not use, such as its outline.
    if (text == labelText && highlight == labelHighlight)
        return;

    labelText = text;
    labelHighlight = highlight;

    for (auto* child : getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*>(child))
        {
            label->setColour(juce::Label::textColourId, text);
            label->setColour(juce::TextEditor::textColourId, text);
            label->setColour(juce::TextEditor::highlightColourId, highlight);
            return;
        }
    }
}

std::vector<std::pair<juce::String, int>> getComboColourTranslation()
{
    using juce::ComboBox;
    using juce::PopupMenu;

    return {
        {"combo-background", ComboBox::backgroundColourId},
        {"combo-text", ComboBox::textColourId},
        {"combo-outline", ComboBox::outlineColourId},
        {"combo-button", ComboBox::buttonColourId},
        {"combo-arrow", ComboBox::arrowColourId},
        {"combo-focused-outline", ComboBox::focusedOutlineColourId},
        {"combo-menu-background", PopupMenu::backgroundColourId},
        {"combo-menu-background-highlight", PopupMenu::highlightedBackgroundColourId},
        {"combo-menu-text", PopupMenu::textColourId},
        {"combo-menu-text-highlight", PopupMenu::highlightedTextColourId},
    };
}

MouseValueTracker::MouseValueTracker(juce::Component& ownerItem, juce::ComboBox& box)
    : item(ownerItem), comboBox(box)
{
    // True includes nested children, so events on the text label inside the box arrive too.
    comboBox.addMouseListener(this, true);
}

MouseValueTracker::~MouseValueTracker()
{
    comboBox.removeMouseListener(this);
}

void MouseValueTracker::publishTo(const juce::Value& newProperty)
{
    // After referTo, assigning to property writes into the shared value that the caller's Value
    // refers to.
    property.referTo(newProperty);
    publishing = true;
    startTimerHz(pollRateHz);
}

void MouseValueTracker::stopPublishing()
{
    stopTimer();
    publishing = false;
    menuWasOpen = false;
    // Referring to a fresh Value detaches the old one, which keeps the last number written.
    property.referTo(juce::Value());
}

void MouseValueTracker::publish(int valueWhileClosed)
{
    if (!publishing)
        return;

    if (comboBox.isPopupActive())
    {
        property = menuOpen;
        menuWasOpen = true;
    }
    else
    {
        property = valueWhileClosed;
    }
}

void MouseValueTracker::mouseEnter(const juce::MouseEvent&)
{
    // A press held on the item itself keeps its value while the mouse wanders back in.
    if (!comboBox.isPopupActive() && item.isMouseButtonDown())
        return;

    if (publishing)
        property = over;
}

void MouseValueTracker::mouseExit(const juce::MouseEvent&)
{
    publish(away);
}

void MouseValueTracker::mouseDown(const juce::MouseEvent&)
{
    publish(pressed);
}

void MouseValueTracker::mouseUp(const juce::MouseEvent&)
{
    publish(over);
}

void MouseValueTracker::timerCallback()
{
    // Only publish sets menuWasOpen, so the poll leaves hover and press values alone.
    if (!menuWasOpen)
        return;

    if (comboBox.isPopupActive())
    {
        property = menuOpen;
    }
    else
    {
        // Written once per closing, even with the mouse still over the box; clearing the flag
        // keeps later ticks from overwriting a new hover.
        property = away;
        menuWasOpen = false;
    }
}

} // namespace velkor

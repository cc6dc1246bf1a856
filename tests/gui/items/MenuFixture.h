#pragma once

#include "ProgramItemFixture.h"

namespace items_test
{

/** A synthetic mouse event on a component, with the modifiers given. */
inline juce::MouseEvent mouseEventOn(juce::Component& component, juce::ModifierKeys modifiers)
{
    const juce::Point<float> position(4.0f, 4.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

/** The elements of a menu as texts: "text:id" for entries, "-" for separators, "[title]" opening and "]"
    closing a sub-menu (with "!" when disabled), "|" after an element that ends a column. */
inline juce::StringArray describeMenu(const juce::PopupMenu& menu)
{
    juce::StringArray out;

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            out.add("-");
        else if (item.subMenu != nullptr)
        {
            out.add("[" + item.text + (item.isEnabled ? "" : "!"));
            out.addArray(describeMenu(*item.subMenu));
            out.add("]");
        }
        else
            out.add(item.text + ":" + juce::String(item.itemID));

        if (item.shouldBreakAfter)
            out.add("|");
    }

    return out;
}

/** A list of texts as one readable text, for comparisons that print well. */
inline std::string joined(const juce::StringArray& texts)
{
    return texts.joinIntoString(", ").toStdString();
}

/** The id of the entry with that text anywhere in the menu, or 0. */
inline int idOfEntry(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().itemID;

    return 0;
}

/** The open menu window that JUCE put on the desktop last, or null. */
inline juce::Component* findOpenMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i))
            if (window->isShowing() && juce::String(typeid(*window).name()).contains("MenuWindow"))
                return window;

    return nullptr;
}

/** The texts of a menu window's elements as its accessibility reports them, top to bottom. */
inline juce::StringArray menuWindowTexts(juce::Component& window)
{
    juce::StringArray texts;

    // The menu window comes up hidden from accessibility here; its entries report their texts once it is not.
    window.setAccessible(true);

    for (auto* child : window.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            texts.add(handler->getTitle());

    return texts;
}

const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton(juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys shiftKey(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrlKey(juce::ModifierKeys::ctrlModifier);

} // namespace items_test

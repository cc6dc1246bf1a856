#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fenwood
{

/** The colour of a popup menu: the colour of the component that opened the menu when the options name one
    (its own setting, else its look-and-feel's; parents are not asked), otherwise the drawing look-and-feel's
    own colour. */
juce::Colour findPopupColour(const juce::LookAndFeel& lookAndFeel, const juce::PopupMenu::Options& options,
                             int colourId);

/** Draws a popup item the classic way (filled sub-menu triangle, 0.3 opacity when disabled). The item's
    background is always painted and every colour comes from findPopupColour; the item's own colour is
    ignored. An arrow appears only for a sub-menu with items or an item id of 0. */
void drawClassicPopupMenuItem(juce::LookAndFeel& lookAndFeel, juce::Graphics& g,
                              const juce::Rectangle<int>& area, bool isHighlighted,
                              const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options);

/** Draws a popup item the flat way (open chevron for every sub-menu, half alpha when disabled, no
    highlight box for a disabled item). Background and colours as for the classic drawing. */
void drawFlatPopupMenuItem(juce::LookAndFeel& lookAndFeel, juce::Graphics& g,
                           const juce::Rectangle<int>& area, bool isHighlighted,
                           const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options);

/** JUCE's version-2 look with popup items in the colours of the component that opened the menu. */
class JuceLookAndFeel_V2 : public juce::LookAndFeel_V2
{
public:
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                      const juce::PopupMenu::Item& item,
                                      const juce::PopupMenu::Options& options) override;
};

/** JUCE's version-3 look with popup items in the colours of the component that opened the menu. */
class JuceLookAndFeel_V3 : public juce::LookAndFeel_V3
{
public:
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                      const juce::PopupMenu::Item& item,
                                      const juce::PopupMenu::Options& options) override;
};

/** JUCE's version-4 look with popup items in the colours of the component that opened the menu; the base
    of the kit's own looks. */
class JuceLookAndFeel_V4 : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                      const juce::PopupMenu::Item& item,
                                      const juce::PopupMenu::Options& options) override;
};

} // namespace fenwood

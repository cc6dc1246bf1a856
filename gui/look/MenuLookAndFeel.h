#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** What the four menu-drawing looks share: dark rounded menu panels whose colours follow the component
    that opened the menu, items with a rounded highlight, an image arrow for sub-menus and text in Nunito
    Bold at half the item height, and combo boxes without a body of their own. The tick of an item, its
    dimming and the label rules are each look's own. Message thread only; one instance is shared by every
    component given it, so the colours that a menu brings are kept for the menus after it. */
class MenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MenuLookAndFeel();
    ~MenuLookAndFeel() override;

    /** Refreshes the five menu colours from the opening component (transparent ones keep the colour
        before), then paints a faint shadow over the window and the rounded panel. */
    void drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                            const juce::PopupMenu::Options& options) override;

    /** One item into its area; the shortcut, icon and item colour are not drawn. */
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;

    /** The font the menu sizes its items with (the default sans-serif face); items draw in Nunito. */
    juce::Font getPopupMenuFont() override;

    /** The list a combo box opens: under the box as the user sees it and at least as wide (see
        getVisibleBox), with rows whose text (drawn at half the row) is as high as the box's own text, or,
        for a box that shows no text of its own, rows as high as its label; never so high that a column of
        the menu would not fit the screen that shows the box (see getRowHeight). A sub-menu that fits the
        screen opens whole with its selected row where it lies, never scrolled to that row. */
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;

    /** The box of a combo box as the user sees it: the combo box together with every enclosing component
        that shows nothing else (a framed area the layout draws around a menu), up to but not including the
        window. */
    static juce::Component& getVisibleBox(juce::ComboBox& box);

    /** The row height of the box's list as described above, for a screen of the given height (in the
        box's own units); at least smallestCappedRowHeight when the screen caps it. */
    static int getRowHeight(juce::ComboBox& box, juce::Label& label, int screenHeight);

    /** The most rows any column of the menu or of its sub-menus has, a separator counting a tenth of a row
        (JUCE's separators are a tenth of the row high). */
    static float getLongestColumn(const juce::PopupMenu& menu);

    /** The menu, or the sub-menu at any depth, whose own entries hold the item with the id; null when none
        does (or for id 0). */
    static const juce::PopupMenu* findMenuHolding(const juce::PopupMenu& menu, int itemId);

    /** Columns taller than the screen shrink their rows no further than this; beyond it the menu scrolls. */
    static constexpr int smallestCappedRowHeight = 24;

    /** Nothing: a combo box shows only its label. */
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;

    // Layout of menu items, in pixels at the reference item height.
    int itemPadding = 24;
    int highlightInset = 3;
    int cornerSize = 5;
    int arrowSize = 15;
    int popupMenuFontHeight = 16;

    /** Made from the embedded font on the first item drawn, then kept. */
    juce::Typeface::Ptr itemTypeface;

    // The menu colours: the last menu painted may have replaced them.
    juce::Colour backgroundColour{0xff464646};
    juce::Colour highlightColour{0xff2a2a2a};
    juce::Colour highlightedTextColour{0xffffffff};
    juce::Colour textColour{0xffe1e1e1};
    juce::Colour separatorColour{0xff696969};

    juce::Image arrowImage;

    /** Where an item of that area draws its tick. */
    static juce::Rectangle<int> getTickBox(const juce::Rectangle<int>& area, int itemPadding);

protected:
    /** The tick step: draws the item's tick, if it has one, into the tick box, and answers the text that
        the item shows. */
    virtual juce::String drawTick(juce::Graphics& g, juce::Rectangle<int> tickBox, bool isTicked,
                                  bool hasSubMenu, const juce::String& text);

    /** The dimming step, before the text is drawn. */
    virtual void dimItem(juce::Graphics& g, bool isActive);

    /** The label with its text as high as the label, fitted into its border with the given least
        horizontal scale; the outline in the label's outline colour. */
    void drawLabelAtItsHeight(juce::Graphics& g, juce::Label& label, float minimumHorizontalScale);

    /** The combo box's text for no selection at half its text alpha, in the label's font; at the label's
        height when asked. */
    void drawNothingSelectedText(juce::Graphics& g, juce::ComboBox& box, juce::Label& label,
                                 bool atLabelHeight);

    /** Draws the image scaled into the box, its proportions kept, flush left and centred vertically. */
    static void drawImageInBox(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> box);

    JUCE_DECLARE_NON_COPYABLE(MenuLookAndFeel)
};

/** "CustomLookAndFeel": labels drawn at their full height and squeezed as far as needed, picture increment
    and decrement buttons for sliders, plain menu items without ticks. */
class CustomLookAndFeel : public MenuLookAndFeel
{
public:
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    /** An image button with the "Increment_*" or "Decrement_*" pictures, which scale with the button. */
    juce::Button* createSliderButton(juce::Slider& slider, bool isIncrement) override;
};

/** "PopupMenuLookAndFeel": menus with picture ticks ("Check_Line_png" on a sub-menu entry,
    "Check_Mark_png" otherwise) and inactive entries at half opacity; labels at their full height. */
class PopupMenuLookAndFeel : public MenuLookAndFeel
{
public:
    PopupMenuLookAndFeel();

    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                             juce::Label& label) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    juce::Image tickImage;
    juce::Image subMenuTickImage;

protected:
    juce::String drawTick(juce::Graphics& g, juce::Rectangle<int> tickBox, bool isTicked, bool hasSubMenu,
                          const juce::String& text) override;
    void dimItem(juce::Graphics& g, bool isActive) override;
};

/** "FileMenuLookAndFeel": the preset menu's look, the same as the popup menus'. */
class FileMenuLookAndFeel : public PopupMenuLookAndFeel
{
};

/** "SettingsMenuLookAndFeel": the settings menu, whose entries say their ticked state in their text: an
    entry ending in "IS_TICKED" shows the text before it with a tick, whatever the item's flag. Its combo
    box draws no label. */
class SettingsMenuLookAndFeel : public MenuLookAndFeel
{
public:
    /** The ending of a menu text that marks a ticked entry. */
    static constexpr const char* tickedSuffix = "IS_TICKED";

    /** The text an entry shows: without its ending "IS_TICKED" when it has one. */
    static juce::String withoutTickedSuffix(const juce::String& text);

    SettingsMenuLookAndFeel();

    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                             juce::Label& label) override;

    /** Nothing: the settings button's picture lies under the combo box. */
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    juce::Colour tickColour{0xffffffff};
    juce::Image tickImage;

protected:
    juce::String drawTick(juce::Graphics& g, juce::Rectangle<int> tickBox, bool isTicked, bool hasSubMenu,
                          const juce::String& text) override;
};

} // namespace velkor

/*
 * Draws the program's menus and the labels of its combo boxes, and fits a combo box's menu to its
 * box and the screen. getOptionsForComboBoxPopupMenu() picks the place, width and row height;
 * painting the background then refreshes the colour members, and the items are drawn from these.
 * The base class holds the shared drawing and calls drawTick() and dimItem(), which a derived look
 * replaces to add ticks or fade inactive entries. A row's text is half as high as the row, so the
 * row height is worked out as twice the label's.
 */
#include "gui/look/MenuLookAndFeel.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/look/JuceLookAndFeels.h"
#include "resources/BinaryData.h"

#include <cstring>

namespace velkor
{

namespace
{
const char* const itemFontResource = "NunitoBold_ttf";

/** An embedded picture decoded for this look alone. JUCE's shared image cache keeps a purge timer running
    for as long as it holds a picture, and a host that unloads the plug-in from its own thread then tears
    that running timer down off the message thread; the looks exist in every editor, so they keep their
    few pictures themselves. An invalid image when the resource is missing or no picture. */
juce::Image decodeResource(const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name, size);
    return data != nullptr && size > 0 ? juce::ImageFileFormat::loadFrom(data, (size_t)size) : juce::Image();
}
} // namespace

MenuLookAndFeel::MenuLookAndFeel() : arrowImage(decodeResource("Preset_Next_Normal_png"))
{
    // A transparent menu background makes the menu window see-through, so its rounded corners show.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentWhite);
    // Copies the members' starting colours into the look's colour table, so that a lookup by
    // JUCE's ids agrees with what the item drawing takes from the members. backgroundColour is
    // left out: the table holds a transparent colour for it, while the member keeps the one that
    // is painted.
    setColour(juce::PopupMenu::highlightedBackgroundColourId, highlightColour);
    setColour(juce::ComboBox::focusedOutlineColourId, separatorColour);
    setColour(juce::PopupMenu::textColourId, textColour);
    setColour(juce::PopupMenu::highlightedTextColourId, highlightedTextColour);
}

MenuLookAndFeel::~MenuLookAndFeel() = default;

// drawPopupMenuItem() is not given the menu's options, so the colours are looked up here, where
// the options are at hand, and kept in the members for it. A fully transparent result counts as no
// colour and leaves the member as it was.
void MenuLookAndFeel::drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                         const juce::PopupMenu::Options& options)
{
    const std::pair<int, juce::Colour*> colours[] = {
        {juce::PopupMenu::backgroundColourId, &backgroundColour},
        {juce::PopupMenu::highlightedBackgroundColourId, &highlightColour},
        {juce::PopupMenu::textColourId, &textColour},
        {juce::PopupMenu::highlightedTextColourId, &highlightedTextColour},
        {juce::ComboBox::focusedOutlineColourId, &separatorColour}};

    for (const auto& [colourId, member] : colours)
        if (const auto colour = fenwood::findPopupColour(*this, options, colourId); colour.getAlpha() != 0)
            *member = colour;

    const juce::Rectangle<float> window(0.0f, 0.0f, (float)width, (float)height);
    // 0x33 is an alpha of 51 out of 255, so this is black at 20%. It fills the whole rectangle,
    // and the rounded background painted over it leaves the tint showing at the corners.
    g.setColour(juce::Colour(0x33000000));
    g.fillRoundedRectangle(window, 0.0f);
    g.setColour(backgroundColour);
    g.fillRoundedRectangle(window, (float)cornerSize);
}

// The place of the tick, in proportion to the row's height. A row at 0, 0 that is 200 wide and 20
// high, with a padding of 10, gives x = 2 (2.4 cut down), y = 8, a width of 50 and a height of 5.
juce::Rectangle<int> MenuLookAndFeel::getTickBox(const juce::Rectangle<int>& area, int padding)
{
    const auto h = area.getHeight();
    return {(int)(area.getX() + padding * 0.012 * h), (int)(area.getY() + 0.4 * h), area.getWidth() / 4,
            h / 4};
}

void MenuLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String&, const juce::Drawable*,
                                        const juce::Colour*)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour(textColour);

    if (isHighlighted && !isSeparator)
    {
        g.setColour(highlightColour);
        g.fillRoundedRectangle(juce::Rectangle<int>(x + highlightInset, y + highlightInset,
                                                    w - 2 * highlightInset, h - 2 * highlightInset)
                                   .toFloat(),
                               (float)cornerSize);
        g.setColour(highlightedTextColour);
    }

    // drawTick() runs before the text is drawn because it also returns the text to show, from
    // which a look may strip a marker. A colour it sets stays current for the text.
    const auto shownText = drawTick(g, getTickBox(area, itemPadding), isTicked, hasSubMenu, text);

    if (hasSubMenu)
    {
        // Placed from the area's width: menu items always start at x = 0 in their own window.
        const auto side = (int)((double)arrowSize * 0.03 * (double)h);
        // The side follows the row's height: an arrow size of 12 in a row 20 high gives 12 * 0.03
        // * 20 = 7.2, cut to 7. The distance from the right edge does not change with the row.
        drawImageInBox(g, arrowImage,
                       {w - (arrowSize + itemPadding / 3), y + h / 2 - arrowSize / 2, side, side});
    }

    // Called after the tick and the arrow are drawn, so that it acts on the text and not on them.
    dimItem(g, isActive);

    // Loaded when the first item is drawn and then kept. If the resource gives no typeface, JUCE's
    // default font is used and the next item tries again.
    if (itemTypeface == nullptr)
        itemTypeface = getTypefaceFromResource(itemFontResource);

    auto font = itemTypeface != nullptr ? juce::Font(itemTypeface) : juce::Font();
    font.setHeight((float)h * 0.5f);
    g.setFont(font);
    g.drawText(shownText, juce::Rectangle<int>((int)(x + itemPadding * 0.03 * h), y, w, h),
               juce::Justification::left, true);

    if (isSeparator)
    {
        // The line's height comes from the item's height alone, which is right in item coordinates.
        const auto lineY = (float)(h / 2);
        g.setColour(separatorColour);
        g.drawLine((float)(x + itemPadding / 2 - 1), lineY, (float)(w - itemPadding / 2), lineY,
                   0.3f * (float)h);
    }
}

juce::Font MenuLookAndFeel::getPopupMenuFont()
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), (float)popupMenuFontHeight,
                      juce::Font::plain);
}

juce::PopupMenu::Options MenuLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                         juce::Label& label)
{
    auto& visible = getVisibleBox(box);
    const auto scale = juce::Component::getApproximateScaleFactorForComponent(&box);
    const auto centre = box.getScreenBounds().getCentre();
    // Without a display the screen height below becomes 0, which means unknown and switches off
    // both the cap on the row height and the sub-menu test. Otherwise the height is converted to
    // the box's own scale: 1080 at a scale of 1.5 is 720, less 24 gives 696.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre);

    // JUCE keeps a menu 24 pixels and its border clear of the screen's edges.
    const auto screenHeight =
        display != nullptr ? juce::roundToInt((float)display->userArea.getHeight() / scale) - 24 : 0;

    const auto rowHeight = getRowHeight(box, label, screenHeight);
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label)
                       .withTargetScreenArea(visible.getScreenBounds())
                       .withMinimumWidth(visible.getWidth())
                       .withStandardItemHeight(rowHeight);

    // Every window of the menu scrolls its selected row into view, and a sub-menu does that by lining the row
    // up with the entry that opened it: a sub-menu that fits the screen whole would open cut down to the rows
    // from its selected one on, behind a scroll arrow. Only a sub-menu too long for the screen needs it.
    const auto* root = box.getRootMenu();
    // holder is null when there is no root menu, nothing is selected or no entry has the selected
    // id; then, as for an entry of the root menu itself, the options stay as they are. A sub-menu
    // of 10 rows at 24 pixels with a border of 2 needs 244 pixels, fits a height of 696 and so
    // opens without a row to scroll to.
    const auto* holder = root != nullptr ? findMenuHolding(*root, box.getSelectedId()) : nullptr;
    if (holder != nullptr && holder != root && screenHeight > 0 &&
        getLongestColumn(*holder) * (float)rowHeight +
                (float)(2 * box.getLookAndFeel().getPopupMenuBorderSize()) <=
            (float)screenHeight)
        options = options.withItemThatMustBeVisible(0);

    return options;
}

// Searches depth first for the menu whose own entry has the id, and returns the first match. An
// entry that opens a sub-menu is searched through but does not match by its own id. Id 0 is JUCE's
// value for nothing selected, so it finds nothing. The result points into the given menu and holds
// as long as that menu is not changed.
const juce::PopupMenu* MenuLookAndFeel::findMenuHolding(const juce::PopupMenu& menu, int itemId)
{
    if (itemId == 0)
        return nullptr;

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            if (const auto* found = findMenuHolding(*item.subMenu, itemId))
                return found;
        }
        else if (item.itemID == itemId && !item.isSeparator)
            return &menu;
    }

    return nullptr;
}

// Climbs from the box as long as the parent has exactly one visible child, and stops below the
// top-level component. A box alone in a frame that sits among other controls gives the frame, so
// the menu takes the frame's place and width rather than the box's.
juce::Component& MenuLookAndFeel::getVisibleBox(juce::ComboBox& box)
{
    juce::Component* visible = &box;

    for (auto* parent = box.getParentComponent();
         parent != nullptr && parent->getParentComponent() != nullptr; parent = parent->getParentComponent())
    {
        int shown = 0;
        for (auto* child : parent->getChildren())
            shown += child->isVisible() ? 1 : 0;

        if (shown != 1)
            break;

        visible = parent;
    }

    return *visible;
}

int MenuLookAndFeel::getRowHeight(juce::ComboBox& box, juce::Label& label, int screenHeight)
{
    // Every look here draws the box's text at its label's height, and a row's text at half the row.
    const bool showsText = box.findColour(juce::ComboBox::textColourId).getAlpha() != 0;
    const int natural = showsText ? 2 * label.getHeight() : label.getHeight();

    const auto* menu = box.getRootMenu();
    const auto longest = menu != nullptr ? getLongestColumn(*menu) : 0.0f;

    // Without entries or a known screen height there is nothing to fit, and an empty menu would
    // make the division below divide by 0.
    if (longest <= 0.0f || screenHeight <= 0)
        return juce::jmax(1, natural);

    const auto border = 2 * box.getLookAndFeel().getPopupMenuBorderSize();
    const auto fitting = (int)((float)(screenHeight - border) / longest);
    // A label 15 high asks for rows of 30. On a screen height of 696 with a border of 4 in all, 40
    // rows leave 692 / 40 = 17 each, so the row becomes 17, or smallestCappedRowHeight if that is
    // larger. The natural height remains the upper bound, and the outer limit of 1 covers a label
    // without height.
    return juce::jmax(1, juce::jmin(natural, juce::jmax(smallestCappedRowHeight, fitting)));
}

// Counts rows, with a separator as a tenth of one. A sub-menu opens in its own window, so its
// longest column is compared and not added. Five entries with a separator, a break and then eight
// entries give 5.1 and 8, so 8. The item carrying the break belongs to the column it ends, and the
// last column is counted at the return.
float MenuLookAndFeel::getLongestColumn(const juce::PopupMenu& menu)
{
    float longest = 0.0f, column = 0.0f;

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        column += item.isSeparator ? 0.1f : 1.0f;

        if (item.subMenu != nullptr)
            longest = juce::jmax(longest, getLongestColumn(*item.subMenu));

        if (item.shouldBreakAfter)
        {
            longest = juce::jmax(longest, column);
            column = 0.0f;
        }
    }

    return juce::jmax(longest, column);
}

// Empty in place of JUCE's drawing, so this look gives a box no frame or arrow.
void MenuLookAndFeel::drawComboBox(juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

// The base look draws no tick and shows the text unchanged; a replacement must return the text to
// be drawn, even when it draws nothing.
juce::String MenuLookAndFeel::drawTick(juce::Graphics&, juce::Rectangle<int>, bool, bool,
                                       const juce::String& text)
{
    return text;
}

void MenuLookAndFeel::dimItem(juce::Graphics&, bool) {}

// Draws the text as high as the whole label, whatever size the label's font has. While the label
// is being edited its text is left to the editor, which is centred, and just the background and
// outline are drawn here.
void MenuLookAndFeel::drawLabelAtItsHeight(juce::Graphics& g, juce::Label& label,
                                           float minimumHorizontalScale)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont(label);

        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);

        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        g.setFont(font.withHeight((float)label.getHeight()));

        // The number of lines still follows the label's own font, not the enlarged one.
        const auto lines = juce::jmax(1, (int)((float)textArea.getHeight() / font.getHeight()));
        g.drawFittedText(label.getText(), textArea, label.getJustificationType(), lines,
                         minimumHorizontalScale);

        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        if (auto* editor = label.getCurrentTextEditor())
            editor->setJustification(juce::Justification::centred);

        g.setColour(label.findColour(juce::Label::outlineColourId));
    }

    g.drawRect(label.getLocalBounds());
}

// Draws the box's placeholder at half strength in the label's text area. The line count follows
// the label's own font in both cases: an area 28 high with a font of 14 allows 2 lines, and one
// lower than the font still gets 1.
void MenuLookAndFeel::drawNothingSelectedText(juce::Graphics& g, juce::ComboBox& box, juce::Label& label,
                                              bool atLabelHeight)
{
    g.setColour(box.findColour(juce::ComboBox::textColourId, false).withMultipliedAlpha(0.5f));

    const auto font = label.getLookAndFeel().getLabelFont(label);
    g.setFont(atLabelHeight ? font.withHeight((float)label.getHeight()) : font);

    const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    const auto lines = juce::jmax(1, (int)((float)textArea.getHeight() / font.getHeight()));
    g.drawFittedText(box.getTextWhenNothingSelected(), textArea, label.getJustificationType(), lines,
                     label.getMinimumHorizontalScale());
}

// Keeps the picture's proportions and sets it at the box's left edge. An invalid image, as
// decodeResource() gives for a missing resource, draws nothing.
void MenuLookAndFeel::drawImageInBox(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> box)
{
    if (image.isValid())
        g.drawImageWithin(image, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          juce::RectanglePlacement::xLeft, false);
}

//======================================================================================================
void CustomLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // The text may be squeezed to a tenth of its width before it is cut short, whatever minimum
    // the label itself has.
    drawLabelAtItsHeight(g, label, 0.1f);
}

juce::Button* CustomLookAndFeel::createSliderButton(juce::Slider&, bool isIncrement)
{
    const juce::String prefix = isIncrement ? "Increment_" : "Decrement_";
    const auto clear = juce::Colours::transparentWhite;

    // Returned as a plain pointer because JUCE's slider takes ownership of the button.
    auto* button = new juce::ImageButton();
    // The button keeps its size and scales the pictures in proportion. Clear overlay colours leave
    // the pictures untinted, and the alpha threshold of 0 makes the transparent parts clickable
    // too.
    button->setImages(false, true, true, getImageFromResource(prefix + "Normal_png"), 1.0f, clear,
                      getImageFromResource(prefix + "Over_png"), 1.0f, clear,
                      getImageFromResource(prefix + "Down_png"), 1.0f, clear, 0.0f);
    return button;
}

//======================================================================================================
PopupMenuLookAndFeel::PopupMenuLookAndFeel()
    : tickImage(decodeResource("Check_Mark_png")), subMenuTickImage(decodeResource("Check_Line_png"))
{
}

void PopupMenuLookAndFeel::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                               juce::Label& label)
{
    drawNothingSelectedText(g, box, label, true);
}

void PopupMenuLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    drawLabelAtItsHeight(g, label, label.getMinimumHorizontalScale());
}

juce::String PopupMenuLookAndFeel::drawTick(juce::Graphics& g, juce::Rectangle<int> tickBox, bool isTicked,
                                            bool hasSubMenu, const juce::String& text)
{
    if (isTicked)
        drawImageInBox(g, hasSubMenu ? subMenuTickImage : tickImage, tickBox);

    return text;
}

void PopupMenuLookAndFeel::dimItem(juce::Graphics& g, bool isActive)
{
    // Changes the opacity of the current colour, so it lasts until the next setColour(), such as
    // the one for a separator's line.
    g.setOpacity(isActive ? 1.0f : 0.5f);
}

//======================================================================================================
SettingsMenuLookAndFeel::SettingsMenuLookAndFeel() : tickImage(decodeResource("Check_Mark_png")) {}

void SettingsMenuLookAndFeel::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                                  juce::Label& label)
{
    drawNothingSelectedText(g, box, label, false);
}

// The chosen entry's text is not drawn in this look; getRowHeight() has a separate case for boxes
// whose text is transparent.
void SettingsMenuLookAndFeel::drawLabel(juce::Graphics&, juce::Label&) {}

juce::String SettingsMenuLookAndFeel::drawTick(juce::Graphics& g, juce::Rectangle<int> tickBox, bool, bool,
                                               const juce::String& text)
{
    // The entry's text, not the item's flag, says whether it is ticked.
    if (!text.endsWith(tickedSuffix))
        return text;

    // The tick picture keeps its own colours; this colour carries over to the entry's text, which
    // drawPopupMenuItem() draws next.
    g.setColour(tickColour);
    drawImageInBox(g, tickImage, tickBox);
    return withoutTickedSuffix(text);
}

juce::String SettingsMenuLookAndFeel::withoutTickedSuffix(const juce::String& text)
{
    // strlen() counts bytes while dropLastCharacters() counts characters, so the suffix has to
    // stay plain ASCII. One suffix is removed, and a text without it comes back unchanged.
    return text.endsWith(tickedSuffix) ? text.dropLastCharacters((int)std::strlen(tickedSuffix)) : text;
}

} // namespace velkor

/*
 * Draws popup menu items in a classic and a flat style for three look-and-feel classes, whose
 * overrides only forward to one of the two. Both styles run in the same order: background, then
 * either a separator and an early return, or highlight box, text colour, icon or tick, sub-menu
 * arrow and texts. One rectangle travels down this path and each step cuts its share off it, so
 * the order of the steps decides the layout. The current colour travels the same way, in the
 * graphics context: tick, arrow and texts are drawn in whatever was set before them.
 */
#include "guikit/look/JuceLookAndFeels.h"

namespace fenwood
{

namespace
{
using PM = juce::PopupMenu;

void fillItemBackground(const juce::LookAndFeel& lookAndFeel, juce::Graphics& g,
                        const juce::Rectangle<int>& area, bool isHighlighted, const PM::Options& options)
{
    const auto colour = findPopupColour(
        lookAndFeel, options, isHighlighted ? PM::highlightedBackgroundColourId : PM::backgroundColourId);

    // A fully transparent colour would paint nothing, so the fill is skipped; a partly transparent
    // one is blended over what is already there.
    if (!colour.isTransparent())
    {
        g.setColour(colour);
        g.fillRect(area);
    }
}

// Only ever lowers the font. For a 26-pixel item the classic style passes 26 / 1.3 = 20, so a font
// of height 17 stays as it is and one of 24 becomes 20.
juce::Font cappedPopupFont(juce::LookAndFeel& lookAndFeel, float maxHeight)
{
    auto font = lookAndFeel.getPopupMenuFont();

    if (font.getHeight() > maxHeight)
        font.setHeight(maxHeight);

    return font;
}

// The item's text uses the font already set in the context, so callers must call setFont first;
// the font argument only serves to derive the shortcut's. The rectangle is a copy, so trimming it
// does not affect the caller, and text and shortcut share it from opposite ends.
void drawTexts(juce::Graphics& g, const juce::Font& font, juce::Rectangle<int> r, const PM::Item& item)
{
    r.removeFromRight(3);
    g.drawFittedText(item.text, r, juce::Justification::centredLeft, 1);

    if (item.shortcutKeyDescription.isNotEmpty())
    {
        auto small = font;
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(item.shortcutKeyDescription, r, juce::Justification::centredRight, true);
    }
}
} // namespace

juce::Colour findPopupColour(const juce::LookAndFeel& lookAndFeel, const juce::PopupMenu::Options& options,
                             int colourId)
{
    // The target may use another look-and-feel than the one drawing, so colours and fonts of one
    // item can come from different looks.
    if (const auto* target = options.getTargetComponent())
        return target->findColour(colourId, false);

    return lookAndFeel.findColour(colourId);
}

void drawClassicPopupMenuItem(juce::LookAndFeel& lookAndFeel, juce::Graphics& g,
                              const juce::Rectangle<int>& area, bool isHighlighted,
                              const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options)
{
    fillItemBackground(lookAndFeel, g, area, isHighlighted, options);

    if (item.isSeparator)
    {
        auto r = area.reduced(5, 0);
        // Leaves the dark and the light line next to each other in the middle: at height 10, four
        // rows are cut off and rows 4 and 5 are filled.
        r.removeFromTop(r.getHeight() / 2 - 1);

        g.setColour(juce::Colour(0x33000000));
        g.fillRect(r.removeFromTop(1));
        g.setColour(juce::Colour(0x66ffffff));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    auto r = area.reduced(1);

    if (isHighlighted)
    {
        g.setColour(findPopupColour(lookAndFeel, options, PM::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findPopupColour(lookAndFeel, options, PM::highlightedTextColourId));
    }
    else
    {
        g.setColour(findPopupColour(lookAndFeel, options, PM::textColourId));
    }

    // Replaces the alpha of the current colour instead of scaling it, so a text colour of alpha
    // 0.8 also ends at 0.3. Tick, arrow and texts take it over; an image is drawn with its own
    // opacity of 1.
    if (!item.isEnabled)
        g.setOpacity(0.3f);

    const auto font = cappedPopupFont(lookAndFeel, (float)area.getHeight() / 1.3f);
    g.setFont(font);

    // The column is cut off even without an image or tick, so that the texts of all items line up.
    // A 22-pixel item leaves a height of 20, hence a column 25 wide and an icon area of 19 by 14.
    const auto iconArea = r.removeFromLeft((r.getHeight() * 5) / 4).reduced(3).toFloat();

    // An image takes precedence: a ticked item that has one shows no tick.
    if (item.image != nullptr)
    {
        item.image->drawWithin(g, iconArea,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                               1.0f);
    }
    else if (item.isTicked)
    {
        const auto tick = lookAndFeel.getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(iconArea, true));
    }

    const auto hasArrow = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);

    if (hasArrow)
    {
        // Measured from the uncapped popup font, so the arrow keeps its size in low items. An
        // ascent of 15 gives an arrow 9 high and 5.4 wide. Its strip is removed from the rectangle
        // before the texts are drawn, which keeps them clear of it.
        const auto arrowH = 0.6f * lookAndFeel.getPopupMenuFont().getAscent();
        const auto x = (float)r.removeFromRight((int)arrowH).getX();
        const auto centreY = (float)r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle(x, centreY - arrowH * 0.5f, x, centreY + arrowH * 0.5f, x + arrowH * 0.6f, centreY);
        g.fillPath(arrow);
    }

    drawTexts(g, font, r, item);
}

void drawFlatPopupMenuItem(juce::LookAndFeel& lookAndFeel, juce::Graphics& g,
                           const juce::Rectangle<int>& area, bool isHighlighted,
                           const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options)
{
    fillItemBackground(lookAndFeel, g, area, isHighlighted, options);

    if (item.isSeparator)
    {
        auto r = area.reduced(5, 0);
        r.removeFromTop(juce::roundToInt((float)r.getHeight() * 0.5f - 0.5f));

        g.setColour(findPopupColour(lookAndFeel, options, PM::textColourId).withAlpha(0.3f));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    auto r = area.reduced(1);

    if (isHighlighted && item.isEnabled)
    {
        g.setColour(findPopupColour(lookAndFeel, options, PM::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findPopupColour(lookAndFeel, options, PM::highlightedTextColourId));
    }
    else
    {
        // Scales the colour's own alpha, unlike the classic style: 0.8 becomes 0.4 for a disabled
        // item.
        g.setColour(findPopupColour(lookAndFeel, options, PM::textColourId)
                        .withMultipliedAlpha(item.isEnabled ? 1.0f : 0.5f));
    }

    // The side margin is a twentieth of the width, up to 5 pixels: 3 at width 60, 5 from width 100
    // on.
    r.reduce(juce::jmin(5, area.getWidth() / 20), 0);

    // Both the font limit and the width of the icon column: a 28-pixel item leaves 26, and 26 /
    // 1.3 gives 20 for each.
    const auto maxHeight = (float)r.getHeight() / 1.3f;
    const auto font = cappedPopupFont(lookAndFeel, maxHeight);
    g.setFont(font);

    const auto iconArea = r.removeFromLeft(juce::roundToInt(maxHeight)).toFloat();

    if (item.image != nullptr)
    {
        item.image->drawWithin(g, iconArea,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                               1.0f);
        // Only an image is followed by this gap, so its text starts half a column further right
        // than that of a ticked or plain item.
        r.removeFromLeft(juce::roundToInt(maxHeight * 0.5f));
    }
    else if (item.isTicked)
    {
        const auto tick = lookAndFeel.getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(iconArea.reduced(iconArea.getWidth() / 5, 0), true));
    }

    if (item.subMenu != nullptr)
    {
        const auto arrowH = 0.6f * lookAndFeel.getPopupMenuFont().getAscent();
        const auto x = (float)r.removeFromRight((int)arrowH).getX();
        const auto centreY = (float)r.getCentreY();

        juce::Path arrow;
        arrow.startNewSubPath(x, centreY - arrowH * 0.5f);
        arrow.lineTo(x + arrowH * 0.6f, centreY);
        arrow.lineTo(x, centreY + arrowH * 0.5f);
        g.strokePath(arrow, juce::PathStrokeType(2.0f));
    }

    drawTexts(g, font, r, item);
}

// Passes itself on, so popup font and tick shape come from this object, including what a derived
// class overrides.
void JuceLookAndFeel_V2::drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isHighlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options& options)
{
    drawClassicPopupMenuItem(*this, g, area, isHighlighted, item, options);
}

void JuceLookAndFeel_V3::drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isHighlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options& options)
{
    drawClassicPopupMenuItem(*this, g, area, isHighlighted, item, options);
}

void JuceLookAndFeel_V4::drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isHighlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options& options)
{
    drawFlatPopupMenuItem(*this, g, area, isHighlighted, item, options);
}

} // namespace fenwood

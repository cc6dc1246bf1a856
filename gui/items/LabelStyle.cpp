/*
 * Turns a layout item's font settings into the typeface and font its label draws with. loadFont
 * chains loadTypeface and fontOf, and applyItemStyle calls it last, so the caller's two references
 * end up matching what the label holds.
 */
#include "gui/items/LabelStyle.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

juce::Typeface::Ptr LabelStyle::loadTypeface(const juce::String& fontName)
{
    return getTypefaceFromResource(fontName.isEmpty() ? juce::String(defaultFontName) : fontName);
}

juce::Font LabelStyle::fontOf(const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font(height);

    // A font built from a typeface alone starts at JUCE's default height, so the wanted height is
    // applied afterwards.
    return juce::Font(typeface).withHeight(height);
}

juce::Font LabelStyle::loadFont(const juce::String& fontName, float height, juce::Typeface::Ptr& typeface)
{
    // Overwritten even when no resource has the name: the reference is then null while the
    // returned font still draws.
    typeface = loadTypeface(fontName);
    return fontOf(typeface, height);
}

fenwood::SettableProperty LabelStyle::fontProperty(const juce::ValueTree& node, const juce::Identifier& name,
                                                   const juce::var& offeredDefault)
{
    return {node, name, fenwood::SettableProperty::choice, offeredDefault,
            fenwood::CanvasGUIBuilder::createChoicesMenuLambda(getFontResourceNames())};
}

void LabelStyle::applyItemStyle(const fenwood::GuiItem& item, juce::Label& label,
                                juce::Typeface::Ptr& typeface, juce::Font& itemFont)
{
    static const juce::Identifier font("font"), stretch("stretch");
    applyJustification(item, label);

    // The size the layout asks for is set first (with "stretch" only once the label has a height); the
    // label is drawn in the item font that replaces it.
    if (const auto stretched = static_cast<bool>(item.getProperty(stretch));
        !stretched || label.getHeight() > 0)
        label.setFont(juce::Font(layoutFontHeight(item, label, stretched)));

    // An item without "font" yields an empty string here, which loadTypeface turns into the
    // default font.
    itemFont = loadFont(item.getProperty(font).toString(), itemFontHeight, typeface);
    label.setFont(itemFont);
}

} // namespace velkor

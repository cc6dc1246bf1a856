/*
 * Looks up embedded resources by name and turns layout values into text and placement flags. Both
 * name queries run one scan over the BinaryData list and differ only in the test they pass to it.
 * Text lines are decoded from the embedded bytes at each call, whereas images, drawables and
 * typefaces are requested from fenwood::ResourceCache. Nothing is kept between calls here, so they
 * can come in any order.
 */
#include "gui/look/ResourceUtilities.h"

#include "guikit/ResourceCache.h"
#include "resources/BinaryData.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace velkor
{

namespace
{
template <typename Predicate>
juce::StringArray resourceNamesWhere(Predicate matches)
{
    juce::StringArray names;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name(juce::CharPointer_UTF8(BinaryData::namedResourceList[i]));

        if (matches(name))
            names.add(name);
    }

    // Natural order compares runs of digits as numbers, so a name with 2 comes before the same
    // name with 10, whatever the order of the embedded list.
    names.sortNatural();
    return names;
}
} // namespace

juce::StringArray getFontResourceNames()
{
    return resourceNamesWhere([](const juce::String& name)
                              { return name.endsWith("_ttf") || name.endsWith("_otf"); });
}

juce::StringArray getResourceNamesWithSuffix(const juce::String& suffix)
{
    // With the underscore in the ending, "txt" matches "notes_txt" but not "notestxt".
    const auto ending = "_" + suffix;
    return resourceNamesWhere([&ending](const juce::String& name) { return name.endsWith(ending); });
}

juce::StringArray getResourceLines(const juce::String& resourceName)
{
    juce::StringArray lines;
    int size = 0;

    // The condition runs the lookup that sets size, so the byte count is ready when the body
    // decodes the text.
    if (const auto* data =
            resourceName.isEmpty() ? nullptr : BinaryData::getNamedResource(resourceName.toRawUTF8(), size))
        lines.addLines(juce::String::fromUTF8(data, size));

    return lines;
}

juce::Image getImageFromResource(const juce::String& resourceName)
{
    return fenwood::ResourceCache::getImage(resourceName);
}

std::shared_ptr<const juce::Drawable> getDrawableFromResource(const juce::String& resourceName)
{
    return fenwood::ResourceCache::getDrawable(resourceName);
}

juce::Typeface::Ptr getTypefaceFromResource(const juce::String& resourceName)
{
    return fenwood::ResourceCache::getTypeface(resourceName);
}

juce::String formatNumber(double value, int decimals)
{
    constexpr int maximumDecimals = 17;
    std::ostringstream text;
    // The classic locale keeps the decimal point and leaves thousands ungrouped even where the
    // program's global locale says otherwise.
    text.imbue(std::locale::classic());

    if (decimals > 0)
    {
        // A double holds no more than 17 significant digits; a layout's "decimal-places" of a billion
        // would otherwise build a gigabyte of zeros.
        text << std::fixed << std::setprecision(std::min(decimals, maximumDecimals)) << value;
    }
    else
    {
        // remainder() rounds its quotient to the nearest integer with ties to the even one, whatever the
        // floating-point rounding mode; adding 0.0 turns a rounded -0 into 0.
        const auto whole = value - std::remainder(value, 1.0) + 0.0;
        // 2.5 becomes 2 and 3.5 becomes 4; 1234567 comes out as 1.23457e+06.
        text << std::defaultfloat << std::setprecision(6) << whole;
    }

    return juce::String(text.str());
}

int toImagePlacement(const juce::String& horizontal, const juce::String& vertical,
                     const juce::String& stretchMode)
{
    using Placement = juce::RectanglePlacement;

    const int h = horizontal == "left"    ? Placement::xLeft
                  : horizontal == "right" ? Placement::xRight
                                          : Placement::xMid;

    const int v = vertical == "top"      ? Placement::yTop
                  : vertical == "bottom" ? Placement::yBottom
                                         : Placement::yMid;

    int mode = h | v;

    if (stretchMode == "original-size")
        mode = Placement::doNotResize;
    else if (stretchMode == "stretch-to-fit")
        mode = Placement::stretchToFit;
    else if (stretchMode == "fill")
        mode = Placement::fillDestination;
    else if (stretchMode == "only-reduce")
        mode = Placement::onlyReduceInSize;
    else if (stretchMode == "only-increase")
        mode = Placement::onlyIncreaseInSize;

    // A named stretch mode has replaced the justification held in mode, so it is joined again
    // here: "left", "top" and "fill" give 1 | 8 | 128 = 137.
    return h | v | mode;
}

} // namespace velkor

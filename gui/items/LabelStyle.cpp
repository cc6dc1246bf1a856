#include "gui/items/LabelStyle.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/Stylesheet.h"

namespace velkor
{

int LabelStyle::justificationFor(const juce::String& name)
{
    if (name.isNotEmpty())
    {
        static const auto choices = fenwood::makeJustificationChoices();

        if (const auto* flags = choices.getVarPointer(name))
            return static_cast<int>(*flags);
    }

    return juce::Justification::centredLeft;
}

juce::StringArray LabelStyle::justificationNames()
{
    const auto choices = fenwood::makeJustificationChoices();
    juce::StringArray names;

    for (int i = 0; i < choices.size(); ++i)
        names.add(choices.getName(i).toString());

    return names;
}

juce::Typeface::Ptr LabelStyle::loadTypeface(const juce::String& fontName)
{
    return getTypefaceFromResource(fontName.isEmpty() ? juce::String(defaultFontName) : fontName);
}

juce::Font LabelStyle::fontOf(const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font(height);

    return juce::Font(typeface).withHeight(height);
}

} // namespace velkor

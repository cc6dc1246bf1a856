#include "plugin/DefaultLookAndFeel.h"

#include "resources/BinaryData.h"

namespace velkor
{

juce::Font DefaultLookAndFeel::getAlertWindowFont()
{
    // The processor's library lies below the editor's resource helpers, so it reads the font's bytes
    // itself, the same way they do.
    int size = 0;
    const auto* data = BinaryData::getNamedResource("NunitoBold_ttf", size);
    const auto typeface =
        data != nullptr && size > 0 ? juce::Typeface::createSystemTypefaceFor(data, (size_t)size) : nullptr;

    return (typeface != nullptr ? juce::Font(typeface) : juce::Font()).withHeight(14.0f);
}

} // namespace velkor

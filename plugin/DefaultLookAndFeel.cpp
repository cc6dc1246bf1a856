#include "plugin/DefaultLookAndFeel.h"

#include "guikit/ResourceCache.h"

namespace velkor
{

juce::Font DefaultLookAndFeel::getAlertWindowFont()
{
    // The processor's library lies below the editor's resource helpers; both take the typeface from the
    // kit's shared cache.
    const auto typeface = fenwood::ResourceCache::getTypeface("NunitoBold_ttf");

    return (typeface != nullptr ? juce::Font(typeface) : juce::Font()).withHeight(14.0f);
}

} // namespace velkor

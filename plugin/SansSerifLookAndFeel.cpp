#include "plugin/SansSerifLookAndFeel.h"

#include "guikit/ResourceCache.h"

#include <memory>

namespace velkor
{

namespace
{
/** The shared look and the number of installations that hold it; message thread only. */
struct SharedLook
{
    std::unique_ptr<SansSerifLookAndFeel> look;
    int installations = 0;
};

SharedLook& sharedLook()
{
    static SharedLook shared;
    return shared;
}
} // namespace

juce::Typeface::Ptr SansSerifLookAndFeel::getEmbeddedTypefaceFor(const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return nullptr;

    // Only the book and bold faces are carried: an italic font is drawn upright, as JUCE draws it where
    // DejaVu Sans is the machine's face (whose slanted faces are named "Oblique", not "Italic").
    return fenwood::ResourceCache::getFaceTypeface(font.isBold() ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
}

juce::Typeface::Ptr SansSerifLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    if (auto typeface = getEmbeddedTypefaceFor(font))
        return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

SansSerifLookAndFeel::Installation::Installation()
{
    auto& shared = sharedLook();

    if (shared.installations++ > 0)
        return;

    shared.look = std::make_unique<SansSerifLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(shared.look.get());
    juce::Typeface::clearTypefaceCache();
}

SansSerifLookAndFeel::Installation::~Installation()
{
    auto& shared = sharedLook();

    if (--shared.installations > 0)
        return;

    if (isDefault())
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    shared.look.reset();
}

bool SansSerifLookAndFeel::Installation::isDefault()
{
    const auto& shared = sharedLook();
    return shared.look != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == shared.look.get();
}

} // namespace velkor

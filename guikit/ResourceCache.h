#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace fenwood
{

/** The embedded pictures, drawings and typefaces, each made from its resource once per process and shared
    by every editor of every instance: a picture is decoded once, a drawing parsed once, a font's face made
    once with one glyph cache. They stay until JUCE shuts down. A name that no resource has, or bytes that
    are no picture, drawing or font, give a null result (and are asked for again next time). Thread-safe;
    a drawing is drawn on the message thread only. */
class ResourceCache : public juce::DeletedAtShutdown
{
public:
    /** The decoded picture of the resource (PNG, JPEG or GIF). */
    static juce::Image getImage(const juce::String& resourceName);

    /** Whether every pixel of the picture is fully opaque; worked out once per picture of this cache. */
    static bool isOpaque(const juce::Image& picture);

    /** The drawing of the resource: a drawable tree for SVG text, a drawable image for a picture. Shared:
        draw it with drawWithin or draw, never change or show it as a component. */
    static std::shared_ptr<const juce::Drawable> getDrawable(const juce::String& resourceName);

    /** The typeface of the font resource (TTF or OTF). */
    static juce::Typeface::Ptr getTypeface(const juce::String& resourceName);

    /** The typeface of a face embedded for the program's own drawing, by the name of the file it was made
        from ("DejaVuSans.ttf"; see getEmbeddedFace), which is no named resource. */
    static juce::Typeface::Ptr getFaceTypeface(const juce::String& fileName);

    ~ResourceCache() override;

    JUCE_DECLARE_SINGLETON(ResourceCache, false)

private:
    ResourceCache() = default;

    juce::CriticalSection lock;
    std::map<juce::String, juce::Image> images;
    std::map<const juce::ImagePixelData*, bool> opacity;
    std::map<juce::String, std::shared_ptr<const juce::Drawable>> drawables;
    std::map<juce::String, juce::Typeface::Ptr> typefaces;
    std::map<juce::String, juce::Typeface::Ptr> faces;

    JUCE_DECLARE_NON_COPYABLE(ResourceCache)
};

} // namespace fenwood

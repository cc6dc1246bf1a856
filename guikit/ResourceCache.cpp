/*
 * Makes pictures, drawings and typefaces from embedded bytes and hands out shared copies by name.
 * The getters take the cache's one lock and go through findOrMake, which runs the caller's lambda
 * only when the map has no entry yet. What could not be made is returned but not stored. Opacity
 * answers are kept beside the pictures, keyed by their pixel data, so isOpaque recognises a
 * picture that getImage gave out.
 */
#include "guikit/ResourceCache.h"

#include "resources/BinaryData.h"

namespace fenwood
{

JUCE_IMPLEMENT_SINGLETON(ResourceCache)

namespace
{
const char* findResource(const juce::String& name, int& size)
{
    // An empty name skips the lookup, so the size has to be set here for the test below. A
    // resource of no bytes counts as missing.
    size = 0;
    const char* data = name.isEmpty() ? nullptr : BinaryData::getNamedResource(name.toRawUTF8(), size);
    return size > 0 ? data : nullptr;
}

// Stops at the first pixel with an alpha below 255, so only a fully opaque picture is read to its
// end.
bool everyPixelOpaque(const juce::Image& picture)
{
    if (!picture.hasAlphaChannel())
        return true;

    const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour(x, y).getAlpha() != 255)
                return false;

    return true;
}

// An image tells by itself whether it holds pixels; this plain overload is chosen over the
// template below for it.
bool isMade(const juce::Image& picture)
{
    return picture.isValid();
}

template <typename Pointer>
bool isMade(const Pointer& pointer)
{
    return pointer != nullptr;
}

/** Looks the name up in the map, or makes the entry under the cache's lock (kept only when made). */
template <typename Map, typename Make>
typename Map::mapped_type findOrMake(Map& map, const juce::String& name, Make&& make)
{
    if (const auto found = map.find(name); found != map.end())
        return found->second;

    // The callers hold the lock while this runs, so two threads asking for one name cannot both
    // decode it.
    auto made = make();

    if (isMade(made))
        map.emplace(name, made);

    return made;
}
} // namespace

ResourceCache::~ResourceCache()
{
    // Without this the singleton pointer would still point at the deleted object.
    clearSingletonInstance();
}

juce::Image ResourceCache::getImage(const juce::String& resourceName)
{
    // The instance comes first because the lock is a member of it.
    auto& cache = *getInstance();
    const juce::ScopedLock sl(cache.lock);

    return findOrMake(cache.images, resourceName,
                      [&resourceName]
                      {
                          int size = 0;
                          const auto* data = findResource(resourceName, size);
                          return data != nullptr ? juce::ImageFileFormat::loadFrom(data, (size_t)size)
                                                 : juce::Image();
                      });
}

bool ResourceCache::isOpaque(const juce::Image& picture)
{
    // An invalid picture has no pixel data to serve as a key.
    if (!picture.isValid())
        return false;

    auto& cache = *getInstance();
    const juce::ScopedLock sl(cache.lock);
    // Copies of an image share their pixel data, so each copy of a cached picture leads to the
    // same answer.
    const auto* key = picture.getPixelData();

    if (const auto found = cache.opacity.find(key); found != cache.opacity.end())
        return found->second;

    const bool opaque = everyPixelOpaque(picture);

    // Only the cache's own pictures are remembered: their pixel data lives as long as the cache.
    for (const auto& [name, image] : cache.images)
        if (image.getPixelData() == key)
            cache.opacity.emplace(key, opaque);

    return opaque;
}

std::shared_ptr<const juce::Drawable> ResourceCache::getDrawable(const juce::String& resourceName)
{
    auto& cache = *getInstance();
    const juce::ScopedLock sl(cache.lock);

    // The stated return type turns JUCE's unique_ptr into the shared_ptr of the map; findOrMake
    // copies the value into the map and also returns it, which a unique_ptr would not allow.
    return findOrMake(cache.drawables, resourceName,
                      [&resourceName]() -> std::shared_ptr<const juce::Drawable>
                      {
                          int size = 0;
                          const auto* data = findResource(resourceName, size);
                          return data != nullptr ? juce::Drawable::createFromImageData(data, (size_t)size)
                                                 : nullptr;
                      });
}

juce::Typeface::Ptr ResourceCache::getTypeface(const juce::String& resourceName)
{
    auto& cache = *getInstance();
    const juce::ScopedLock sl(cache.lock);

    return findOrMake(cache.typefaces, resourceName,
                      [&resourceName]() -> juce::Typeface::Ptr
                      {
                          int size = 0;
                          const auto* data = findResource(resourceName, size);
                          return data != nullptr ? juce::Typeface::createSystemTypefaceFor(data, (size_t)size)
                                                 : nullptr;
                      });
}

juce::Typeface::Ptr ResourceCache::getFaceTypeface(const juce::String& fileName)
{
    auto& cache = *getInstance();
    const juce::ScopedLock sl(cache.lock);

    // Faces have a map of their own, so a file name that equals a resource name cannot bring back
    // the wrong font.
    return findOrMake(cache.faces, fileName,
                      [&fileName]() -> juce::Typeface::Ptr
                      {
                          int size = 0;
                          const auto* data =
                              fileName.isEmpty() ? nullptr : getEmbeddedFace(fileName.toRawUTF8(), size);
                          return data != nullptr && size > 0
                                     ? juce::Typeface::createSystemTypefaceFor(data, (size_t)size)
                                     : nullptr;
                      });
}

} // namespace fenwood

/*
 * Checks that the cache hands out one shared object per resource name, answers unusable names with
 * an empty result, and can tell opaque pictures from see-through ones. Sharing is tested by
 * comparing raw addresses, which hold no reference and so keep nothing alive themselves.
 */
#include "guikit/ResourceCache.h"

#include <gtest/gtest.h>

using fenwood::ResourceCache;

TEST(ResourceCache, EachResourceIsMadeOnceAndSharedByEveryCaller)
{
    // Held by nobody else between the calls: the cache keeps them, and JUCE's own image cache letting go
    // of unused pictures changes nothing.
    const auto* picture = ResourceCache::getImage("Background_Main_png").getPixelData();
    const auto* drawing = ResourceCache::getDrawable("Icon_Attack_svg").get();
    const auto* typeface = ResourceCache::getTypeface("NunitoBold_ttf").get();
    // Two null pointers would compare equal below and pass for a shared object, so the first
    // results must exist.
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(drawing, nullptr);
    ASSERT_NE(typeface, nullptr);

    juce::ImageCache::releaseUnusedImages();
    EXPECT_EQ(ResourceCache::getImage("Background_Main_png").getPixelData(), picture);
    EXPECT_EQ(ResourceCache::getDrawable("Icon_Attack_svg").get(), drawing);
    EXPECT_EQ(ResourceCache::getTypeface("NunitoBold_ttf").get(), typeface);

    // Another resource is another object; a picture can be had as a drawing too.
    EXPECT_NE(ResourceCache::getTypeface("NunitoBlack_ttf").get(), typeface);
    EXPECT_NE(
        dynamic_cast<const juce::DrawableImage*>(ResourceCache::getDrawable("Hamburger_Icon_png").get()),
        nullptr);
}

TEST(ResourceCache, NamesWithoutAResourceOrOfTheWrongKindGiveNothing)
{
    for (const juce::String name : {"", "No_Such_Picture_png", "canvas_xml"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ResourceCache::getImage(name).isValid());
        EXPECT_EQ(ResourceCache::getDrawable(name), nullptr);
    }

    EXPECT_EQ(ResourceCache::getTypeface(""), nullptr);
    EXPECT_EQ(ResourceCache::getTypeface("No_Such_Font_ttf"), nullptr);
    // A null image counts as not opaque, although it has no see-through pixel either.
    EXPECT_FALSE(ResourceCache::isOpaque({}));
}

TEST(ResourceCache, TellsOpaquePicturesFromOnesWithSeeThroughPixels)
{
    EXPECT_TRUE(ResourceCache::isOpaque(ResourceCache::getImage("Background_Main_png")));
    EXPECT_FALSE(ResourceCache::isOpaque(ResourceCache::getImage("Hamburger_Icon_png")));

    // An ARGB image can hold see-through pixels, so the answer has to come from the pixels and not
    // from the format. It is created uncleared, hence the clear that follows.
    juce::Image solid(juce::Image::ARGB, 4, 4, false);
    solid.clear(solid.getBounds(), juce::Colours::red);
    EXPECT_TRUE(ResourceCache::isOpaque(solid));
    // One half-transparent pixel of 16, in the last corner, must be enough to change the answer.
    solid.setPixelAt(3, 3, juce::Colours::red.withAlpha(0.5f));
    EXPECT_FALSE(ResourceCache::isOpaque(solid)) << "a picture of its own is looked at each time";
    EXPECT_TRUE(ResourceCache::isOpaque(juce::Image(juce::Image::RGB, 2, 2, true)));
}

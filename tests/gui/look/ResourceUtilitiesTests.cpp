/*
 * Checks the helpers that look up embedded resources by name and those that turn layout values
 * into text or flags. The lookup tests go from listing names, through images, to typefaces, and
 * expect a repeated request to return the same shared object and an unknown name to return a null
 * one. The last two tests run tables of inputs against exact results, so a changed rounding or
 * fallback rule shows up as a single failing row.
 */
#include "gui/look/ResourceUtilities.h"

#include "resources/BinaryData.h"

#include <gtest/gtest.h>

using namespace velkor;

TEST(ResourceNames, TextListsAndFontsAreSortedNaturally)
{
    // The order ignores case: "randomize" comes before "Settings", although a plain byte
    // comparison puts capitals first. Likewise "iOS" precedes "Items" because o sorts before t.
    EXPECT_EQ(getResourceNamesWithSuffix("txt"),
              juce::StringArray({"Detune_Knob_Labels_txt", "randomize_excluded_parameters_txt",
                                 "Settings_Menu_iOS_txt", "Settings_Menu_Items_txt"}));

    const auto fonts = getFontResourceNames();
    EXPECT_EQ(fonts.size(), 26);
    EXPECT_TRUE(fonts.contains("NunitoBold_ttf"));

    for (int i = 0; i < fonts.size(); ++i)
    {
        EXPECT_TRUE(fonts[i].endsWith("_ttf") || fonts[i].endsWith("_otf")) << fonts[i];
        if (i > 0)
        {
            EXPECT_LE(fonts[i - 1].compareNatural(fonts[i]), 0) << fonts[i - 1] << " before " << fonts[i];
        }
    }

    // The suffix is matched whole after its underscore, and a suffix nothing has gives nothing.
    EXPECT_TRUE(getResourceNamesWithSuffix("xt").isEmpty());
    EXPECT_TRUE(getResourceNamesWithSuffix("nothing").isEmpty());
    // Both suffixes together must give the same 26 as the font list, so adding or removing an
    // embedded font means changing both numbers.
    EXPECT_EQ(getResourceNamesWithSuffix("ttf").size() + getResourceNamesWithSuffix("otf").size(), 26);
}

TEST(ResourceImages, DecodedOnceThroughTheCacheAndNullWhenMissing)
{
    const auto first = getImageFromResource("Tab_Normal_png");
    ASSERT_TRUE(first.isValid());
    EXPECT_GT(first.getWidth(), 0);

    // The cache hands out the same pixel data to every caller.
    const auto second = getImageFromResource("Tab_Normal_png");
    // Compares pointers, not pixels: a second decode would give equal pixels at another address
    // and fail here.
    EXPECT_EQ(first.getPixelData(), second.getPixelData());

    for (const char* name : {"No_Such_Image_png", "", "canvas_xml"})
    {
        SCOPED_TRACE(name);
        const auto missing = getImageFromResource(name);
        EXPECT_FALSE(missing.isValid());

        // A null image draws nothing.
        juce::Image target(juce::Image::ARGB, 8, 8, true);
        // The target starts fully transparent, so a zero pixel afterwards shows that the draw left
        // it untouched.
        juce::Graphics g(target);
        g.drawImageAt(missing, 0, 0);
        EXPECT_EQ(target.getPixelAt(4, 4).getARGB(), 0u);
    }
}

TEST(ResourceTypefaces, OneSharedTypefacePerResourceAndNullWhenMissing)
{
    const auto first = getTypefaceFromResource("NunitoBold_ttf");
    const auto second = getTypefaceFromResource("NunitoBold_ttf");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), second.get());
    // Guards against a cache that ignores the name, which would still pass the check above.
    EXPECT_NE(getTypefaceFromResource("NunitoBlack_ttf").get(), first.get());
    EXPECT_GT(juce::Font(first).getStringWidthFloat("Gorvanth"), 0.0f);

    EXPECT_EQ(getTypefaceFromResource("No_Such_Font_ttf"), nullptr);
    EXPECT_EQ(getTypefaceFromResource(""), nullptr);
}

TEST(FormatNumber, WholeNumbersRoundHalvesToEvenAndDecimalsAreFixed)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };

    // With no decimals a value keeps six significant digits, so 999999 prints in full but 1234567
    // turns to exponent form, while one decimal prints it whole. A negative count acts as zero,
    // and -0.4 loses its sign.
    const Case cases[] = {
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {0.4999, 0, "0"},
        {2.6, 0, "3"},
        {-0.4, 0, "0"},
        {120.0, 0, "120"},
        {999999.0, 0, "999999"},
        {1234567.0, 0, "1.23457e+06"},
        {2.5, 2, "2.50"},
        {0.125, 1, "0.1"},
        {-1.0, 3, "-1.000"},
        {1234567.0, 1, "1234567.0"},
        {2.5, -1, "2"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.decimals), juce::String(c.text)) << c.value << ", " << c.decimals;
}

TEST(ImagePlacement, FlagsFromTheThreeLayoutTexts)
{
    struct Case
    {
        const char* horizontal;
        const char* vertical;
        const char* mode;
        int flags;
    };

    // Flags are sums of JUCE's RectanglePlacement bits: right 2, bottom 16 and stretch 64 give 82.
    // Matching is case-sensitive, and unmatched or empty texts fall back to centred, 4 + 32 = 36.
    // Original size sets both 256 and 512, so with left and top it gives 777.
    const Case cases[] = {
        {"right", "bottom", "stretch-to-fit", 82},
        {"left", "top", "original-size", 777},
        {"", "", "maintain-aspect", 36},
        {"", "", "", 36},
        {"centre", "middle", "", 36},
        {"Left", "TOP", "", 36},
        {"center", "center", "fill", 4 | 32 | 128},
        {"left", "bottom", "only-reduce", 1 | 16 | 256},
        {"right", "top", "only-increase", 2 | 8 | 512},
        {"left", "top", "maintain-aspect", 9},
    };

    for (const auto& c : cases)
        EXPECT_EQ(toImagePlacement(c.horizontal, c.vertical, c.mode), c.flags)
            << c.horizontal << " " << c.vertical << " " << c.mode;
}

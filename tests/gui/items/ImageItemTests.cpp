/*
 * Builds an image item from markup, renders its component to an image and compares the pixels with
 * a picture drawn straight from the named resource. The tests cover placement and scaling, the
 * justification attributes, changes of the image property on a live node, and the sharpness of a
 * vector picture. In each test the build comes first, since the item is then looked up by its id.
 * Checks that something is visible accompany the comparisons, because two blank images would also
 * match.
 */
#include "ProgramItemFixture.h"

#include "gui/items/ImageItem.h"
#include "gui/look/ResourceUtilities.h"

using namespace items_test;
using velkor::ImageItem;

namespace
{
const char* const bitmapName = "Dice_Normal_png";
const char* const vectorName = "Icon_Attack_svg";

// The attributes go into the markup unescaped, so the caller supplies the quotes. The id must stay
// "picture", as renderPicture() and nodeOf() look it up.
juce::String imageNode(const juce::String& attributes)
{
    return R"(<Image id="picture" class="nomargin" )" + attributes + "/>";
}

/** Whether some pixel of the image is not fully transparent. */
bool showsSomething(const juce::Image& image)
{
    return guikit_test::countPixels(image, image.getBounds(),
                                    [](juce::Colour c) { return c.getAlpha() > 0; }) > 0;
}
} // namespace

class ImageItemTest : public ProgramItemTest
{
protected:
    juce::Image renderPicture() { return render(item<ImageItem>("picture").getImageComponent()); }
};

TEST_F(ImageItemTest, APictureWithoutPlacementIsCentredAndFittedKeepingItsAspect)
{
    build(imageNode(juce::String("image=\"") + bitmapName + "\""), 100, 60);
    const auto shown = renderPicture();
    writeSheet("image-item-fitted.png", {shown});

    ASSERT_TRUE(showsSomething(shown));
    EXPECT_EQ(countDifferent(shown, drawResource(bitmapName, 100, 60, juce::RectanglePlacement::centred)), 0);
    // Shows that the comparison can tell placements apart: it holds only while the fitted picture
    // leaves free width in the 100 x 60 area.
    EXPECT_GT(countDifferent(shown, drawResource(bitmapName, 100, 60, juce::RectanglePlacement::xLeft)), 0);
    // Both start as true, so the check passes only if the getter clears both.
    bool clicks = true, childClicks = true;
    item<ImageItem>("picture").getImageComponent().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
}

TEST_F(ImageItemTest, OriginalSizeAtTheBottomRightIsUnscaledAndCutOff)
{
    const auto picture = velkor::getImageFromResource(bitmapName).convertedToFormat(juce::Image::ARGB);
    ASSERT_TRUE(picture.isValid());
    // The area is 10 narrower and 6 shorter than the picture. Aligned bottom right, the picture
    // loses its left 10 columns and top 6 rows, so shown pixel (0, 0) is picture pixel (10, 6).
    const int cutX = 10, cutY = 6;
    const int width = picture.getWidth() - cutX, height = picture.getHeight() - cutY;

    build(
        imageNode(
            juce::String("image=\"") + bitmapName +
            R"(" stretch-mode="original-size" horizontal-justifiction="right" vertical-justifiction="bottom")"),
        width, height);
    const auto shown = renderPicture();
    writeSheet("image-item-original-bottom-right.png", {picture, shown});

    ASSERT_TRUE(showsSomething(shown));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!guikit_test::isNear(shown.getPixelAt(x, y), picture.getPixelAt(x + cutX, y + cutY), 3))
                ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(ImageItemTest, UnknownJustificationTextsMeanTheMiddle)
{
    const auto picture = velkor::getImageFromResource(bitmapName).convertedToFormat(juce::Image::ARGB);
    // The spare 20 x 10 pixels split evenly, which puts the picture's top left corner at (10, 5).
    const int width = picture.getWidth() + 20, height = picture.getHeight() + 10;
    const juce::String base = juce::String("image=\"") + bitmapName + R"(" stretch-mode="original-size")";

    // This rendering is checked against the picture itself first, so that it can serve as the
    // reference for the other spellings below.
    build(imageNode(base + R"( horizontal-justifiction="center" vertical-justifiction="center")"), width,
          height);
    const auto centred = renderPicture();

    int wrong = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (!guikit_test::isNear(centred.getPixelAt(x + 10, y + 5), picture.getPixelAt(x, y), 3))
                ++wrong;
    EXPECT_EQ(wrong, 0);

    // Other words for both axes, a horizontal text alone, and no attributes at all must each give
    // the same result.
    for (const char* attributes : {R"( horizontal-justifiction="centre" vertical-justifiction="middle")",
                                   R"( horizontal-justifiction="centred")", ""})
    {
        SCOPED_TRACE(attributes);
        build(imageNode(base + attributes), width, height);
        EXPECT_EQ(countDifferent(renderPicture(), centred), 0);
    }
}

TEST_F(ImageItemTest, AMissingNameKeepsThePictureAndUnreadableBytesRemoveIt)
{
    build(imageNode(juce::String("image=\"") + bitmapName + "\""), 40, 40);
    const auto first = renderPicture();
    ASSERT_TRUE(showsSomething(first));

    auto node = nodeOf("picture");
    for (const char* missing : {"No_Such_Picture_png", ""})
    {
        node.setProperty("image", missing, nullptr);
        EXPECT_EQ(countDifferent(renderPicture(), first), 0) << missing;
    }

    // A resource that is no picture leaves the item empty.
    node.setProperty("image", "canvas_xml", nullptr);
    EXPECT_EQ(item<ImageItem>("picture").getImageComponent().getDrawable(), nullptr);
    EXPECT_FALSE(showsSomething(renderPicture()));

    // A valid name must bring a picture back even after the item has been emptied.
    node.setProperty("image", "Dice_Down_png", nullptr);
    EXPECT_EQ(countDifferent(renderPicture(), drawResource("Dice_Down_png", 40, 40, 36)), 0);
}

TEST_F(ImageItemTest, AVectorPictureIsDrawnSharpAtEverySize)
{
    for (const int size : {24, 96})
    {
        SCOPED_TRACE(size);
        build(imageNode(juce::String("image=\"") + vectorName + "\""), size, size);
        const auto shown = renderPicture();

        ASSERT_TRUE(showsSomething(shown));
        EXPECT_EQ(countDifferent(shown, drawResource(vectorName, size, size, 36)), 0);
    }

    // Drawn at 96 pixels the picture is not the small one blown up: its edges stay sharp.
    build(imageNode(juce::String("image=\"") + vectorName + "\""), 96, 96);
    const auto large = renderPicture();
    juce::Image blownUp(juce::Image::ARGB, 96, 96, true);
    {
        juce::Graphics g(blownUp);
        // Low quality takes the nearest pixel, so each pixel of the 24 pixel drawing becomes a 4 x
        // 4 block and one soft edge pixel becomes 16.
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImage(drawResource(vectorName, 24, 24, 36), blownUp.getBounds().toFloat());
    }

    writeSheet("image-item-vector.png", {large, blownUp});

    // Alpha 25 to 231 counts as soft and 232 upwards as opaque; fainter pixels count as neither.
    const auto softEdge = [](juce::Colour c) { return c.getAlpha() > 24 && c.getAlpha() < 232; };
    const auto opaque = [](juce::Colour c) { return c.getAlpha() >= 232; };
    const int largeSoft = guikit_test::countPixels(large, large.getBounds(), softEdge);
    const int blownSoft = guikit_test::countPixels(blownUp, blownUp.getBounds(), softEdge);
    // Without solid pixels a blank drawing would pass the next check with no soft edges.
    EXPECT_GT(guikit_test::countPixels(large, large.getBounds(), opaque), 0);
    // Edges grow about fourfold in length when drawn at 96, but their soft pixels grow sixteenfold
    // when blown up: 100 would become roughly 400 against 1600, and 800 is below 1600.
    EXPECT_LT(largeSoft * 2, blownSoft)
        << "soft edge pixels: drawn " << largeSoft << ", blown up " << blownSoft;
}

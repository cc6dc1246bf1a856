/*
 * Checks how an ItemDecoration turns a layout node's properties into rectangles, colours and
 * painted pixels. Most tests take a node by id from one shared XML layout, configure a fresh
 * decoration from it, resolve its colours, then either read its fields or paint it on a
 * transparent image and sample pixels. Expected coordinates follow from the margins, borders and
 * paddings written in the XML, so a change there moves the numbers in the tests. The last test
 * builds a layout of its own, paints eight boxes side by side and writes the picture to the
 * working directory.
 */
#include "GuikitTestSupport.h"
#include "LayoutFixture.h"

#include "guikit/ItemDecoration.h"

#include <gtest/gtest.h>

using fenwood::ItemDecoration;
using guikit_test::LayoutFixture;

namespace
{
// The tests find these labels by id. Each label sets just the properties its test is about and
// leaves the rest at their defaults; a property added to one can change what its test sees, as a
// background would make the caption pixel counts meaningless.
const char* const decoratedLayout = R"xml(
<canvas>
  <Styles><Style name="s"><Palettes><p panel="ff303440" edge="ff8890a0"/></Palettes></Style></Styles>
  <View>
    <Label id="bare"/>
    <Label id="spaced" margin="5" padding="5"/>
    <Label id="four" margin="1 2 3 4"/>
    <Label id="five" margin="1 2 3 4 5"/>
    <Label id="pair" margin="1,2"/>
    <Label id="three" padding="1 2 3"/>
    <Label id="huge" margin="80"/>
    <Label id="captioned" margin="5" padding="5" caption="Level" caption-color="white"/>
    <Label id="centredCaption" margin="5" padding="5" caption="Level" caption-placement="centred"
           caption-color="white"/>
    <Label id="unknownPlacement" caption="Level" caption-placement="middle"/>
    <Label id="square" margin="5" border="2" radius="0" background-color="red" border-color="blue"/>
    <Label id="round" margin="5" border="2" radius="4" background-color="red" border-color="blue"/>
    <Label id="graded" margin="5" background-gradient="linear(90,red,blue)" background-color="green"/>
    <Label id="oneStop" margin="5" background-gradient="linear(90,blue)" background-color="green"/>
    <Label id="noStop" margin="5" background-gradient="linear(90)" background-color="green"/>
    <Label id="halfImage" margin="5" border="2" background-color="red" border-color="blue"
           background-image="Knob_Panel_png" image-placement="stretch" background-alpha="0.5"/>
    <Label id="lonePicture" margin="5" background-image="Knob_Panel_png" image-placement="stretch"/>
    <Label id="loneHalfPicture" margin="5" background-image="Knob_Panel_png" image-placement="stretch"
           background-alpha="0.5"/>
    <Label id="filled" margin="5" background-image="Knob_Panel_png" image-placement="fill"/>
    <Label id="vector" margin="5" background-image="Icon_Attack_svg" image-placement="stretch"/>
    <Label id="vectorFilled" margin="5" background-image="Icon_Attack_svg" image-placement="fill"/>
    <Label id="missingPicture" margin="5" background-image="No_Such_Picture_png"/>
    <Label id="tabbed" tab-caption="Env 1" tab-color="$panel"/>
  </View>
</canvas>)xml";

// GoogleTest makes a new fixture object for each test, so each starts from a newly parsed layout
// and a property set on a node in one test does not reach the next.
class Decorations : public ::testing::Test
{
protected:
    Decorations() : layout(decoratedLayout) {}

    // Takes both steps a decoration needs before it can be painted: configure reads the node,
    // pictures included, and updateColours fills in the colours, palette names such as "$panel"
    // among them. Both must be given the same node.
    ItemDecoration make(const char* id)
    {
        ItemDecoration decoration;
        const auto node = layout.node(id);
        decoration.configure(*layout.builder, node);
        decoration.updateColours(*layout.builder, node);
        return decoration;
    }

    // Paints on an image cleared to transparent, so a pixel with alpha 0 is one the decoration
    // left alone. The tests below rely on the default 100 x 60: with a margin of 5 the box then
    // covers x 5 to 94 and y 5 to 54.
    juce::Image paint(const char* id, int width = 100, int height = 60)
    {
        auto decoration = make(id);
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        decoration.paint(g, image.getBounds());
        return image;
    }

    LayoutFixture layout;
};

// Counts the pixels in the area with any alpha at all, faint antialiased edges included. Right and
// bottom are exclusive: {5, 0, 90, 5} covers x 5 to 94 and y 0 to 4.
int countVisible(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 0;

    return count;
}

// Allows each colour channel to be off by up to 19 and asks for an alpha above 235, so slight
// blending at an edge passes while a different colour or a half-transparent pixel fails.
bool isMostly(juce::Colour pixel, juce::Colour expected)
{
    return std::abs(pixel.getRed() - expected.getRed()) < 20 &&
           std::abs(pixel.getGreen() - expected.getGreen()) < 20 &&
           std::abs(pixel.getBlue() - expected.getBlue()) < 20 && pixel.getAlpha() > 235;
}
} // namespace

TEST_F(Decorations, DefaultsHoldWithoutAnyProperty)
{
    auto decoration = make("bare");
    EXPECT_EQ(decoration.backgroundColour.getARGB(), 0x00000000u);
    EXPECT_EQ(decoration.borderColour.getARGB(), 0xffc0c0c0u);
    EXPECT_EQ(decoration.captionColour.getARGB(), 0xffc0c0c0u);
    EXPECT_EQ(decoration.captionPlacement, 12); // the built-in "centred-top"
    EXPECT_EQ(decoration.captionSize, 20.0f);
    EXPECT_EQ(decoration.backgroundAlpha, 1.0f);
    // JUCE's flags for the middle both ways: 4 across plus 32 down. The 12 above is 4 across plus
    // 8 for the top.
    EXPECT_EQ(decoration.imagePlacement, 36);
    EXPECT_EQ(decoration.gradient.type, fenwood::GradientBackground::none);

    // The tab colour names a palette entry, so it must come out as the "panel" value of the
    // layout's style, ff303440.
    auto tabbed = make("tabbed");
    EXPECT_EQ(tabbed.tabCaption, "Env 1");
    EXPECT_EQ(tabbed.tabColour.getARGB(), 0xff303440u);
}

TEST_F(Decorations, ContentAndCaptionRectangles)
{
    struct Case
    {
        const char* id;
        // All in the coordinates of the item's parent, so content and caption move along with
        // bounds. An empty caption means that no caption rectangle is expected.
        juce::Rectangle<int> bounds, content, caption;
    };

    // Margin and padding add up: "spaced" loses 5 + 5 on each side, leaving 80 x 40 at (10, 10). A
    // caption strip, 20 high by default, is then cut off the top of that: "captioned" keeps y 30
    // to 49. In a height of 30 just 10 rows remain inside, so the strip takes them all and the
    // content gets height 0 at y 20. A centred caption cuts nothing off and spans the whole item,
    // margin included.
    const Case cases[] = {
        {"bare", {0, 0, 100, 60}, {0, 0, 100, 60}, {}},
        {"spaced", {0, 0, 100, 60}, {10, 10, 80, 40}, {}},
        {"spaced", {20, 30, 100, 60}, {30, 40, 80, 40}, {}},
        {"four", {0, 0, 100, 60}, {4, 1, 94, 56}, {}},  // top 1, right 2, bottom 3, left 4
        {"five", {0, 0, 100, 60}, {0, 0, 100, 60}, {}}, // five numbers: no margin at all
        {"pair", {0, 0, 100, 60}, {2, 1, 96, 58}, {}},  // vertical, horizontal
        {"three", {0, 0, 100, 60}, {2, 1, 96, 56}, {}}, // top, horizontal, bottom
        {"huge", {0, 0, 100, 60}, {80, 80, 0, 0}, {}},  // sizes stop at 0
        {"captioned", {0, 0, 100, 60}, {10, 30, 80, 20}, {10, 10, 80, 20}},
        {"captioned", {0, 0, 100, 30}, {10, 20, 80, 0}, {10, 10, 80, 10}}, // strip no taller than the content
        {"centredCaption", {0, 0, 100, 60}, {10, 10, 80, 40}, {0, 0, 100, 60}},
        {"unknownPlacement", {0, 0, 100, 60}, {0, 0, 100, 60}, {}},
    };

    for (auto& c : cases)
    {
        // Some ids occur twice with different bounds, so the trace needs both to tell which case
        // failed.
        SCOPED_TRACE(juce::String(c.id) + " in " + c.bounds.toString());
        const auto [content, caption] = make(c.id).getClientBounds(c.bounds);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(caption, c.caption);
    }

    // A placement name that is not known gives no flags at all, not the default 12, which goes
    // with the empty caption rectangle expected above although the label has a caption.
    EXPECT_EQ(make("unknownPlacement").captionPlacement, 0);
    EXPECT_EQ(make("centredCaption").captionPlacement, 36);
}

TEST_F(Decorations, SquareBoxCoversTheMarginRoundBoxKeepsInsideIt)
{
    // With radius 0 the 2-pixel border takes pixels 0 and 1 of the item itself, so (3, 3) is
    // already background although it lies within the margin of 5.
    const auto square = paint("square");
    EXPECT_TRUE(isMostly(square.getPixelAt(0, 0), juce::Colours::blue)); // border on the item's edge
    EXPECT_TRUE(isMostly(square.getPixelAt(3, 3), juce::Colours::red));  // background in the margin
    EXPECT_TRUE(isMostly(square.getPixelAt(50, 30), juce::Colours::red));

    // With a radius the box starts at the margin. The samples at y 30 keep clear of the rounded
    // corners: x 3 is still margin, x 5 is the first column of the straight left border.
    const auto round = paint("round");
    EXPECT_EQ(round.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(round.getPixelAt(3, 30).getAlpha(), 0);
    EXPECT_TRUE(isMostly(round.getPixelAt(5, 30), juce::Colours::blue)); // border on the box's edge
    EXPECT_TRUE(isMostly(round.getPixelAt(50, 30), juce::Colours::red));
}

TEST_F(Decorations, GradientReplacesTheBackgroundColourInsideTheBox)
{
    // At 90 degrees the first colour, red, ends up on the right and the last, blue, on the left.
    // Red and blue mixed hold no green, so green in the middle would mean that the background
    // colour shows through.
    const auto image = paint("graded");
    EXPECT_EQ(image.getPixelAt(2, 30).getAlpha(), 0); // no colour in the margin
    EXPECT_GT(image.getPixelAt(93, 30).getRed(), 220);
    EXPECT_GT(image.getPixelAt(6, 30).getBlue(), 220);
    EXPECT_LT(image.getPixelAt(50, 30).getGreen(), 10);
}

// A gradient goes from one colour to another: with a single stop, as without any, the background colour
// is painted instead (over the margin as well, without a radius), never a fill of the stop's colour.
TEST_F(Decorations, AGradientNeedsTwoStopsToReplaceTheBackgroundColour)
{
    for (const char* id : {"oneStop", "noStop"})
    {
        SCOPED_TRACE(id);
        auto decoration = make(id);
        EXPECT_FALSE(decoration.paintsGradient());
        EXPECT_TRUE(decoration.paintsOpaquely(ItemDecoration::Area::content)); // what it paints: the colour

        // x 2 lies in the margin; 6, 50 and 93 run across the box, where a gradient or a fill of
        // the stop's blue would show. A flat opaque fill allows exact comparison.
        const auto image = paint(id);
        EXPECT_EQ(image.getPixelAt(2, 30).getARGB(), juce::Colours::green.getARGB());
        EXPECT_EQ(image.getPixelAt(6, 30).getARGB(), juce::Colours::green.getARGB());
        EXPECT_EQ(image.getPixelAt(50, 30).getARGB(), juce::Colours::green.getARGB());
        EXPECT_EQ(image.getPixelAt(93, 30).getARGB(), juce::Colours::green.getARGB());
    }
}

TEST_F(Decorations, BackgroundAlphaDimsTheImageOnly)
{
    // Both samples lie outside the box from (5, 5) on into which the picture is stretched, so they
    // show border and background alone.
    const auto dimmed = paint("halfImage");
    EXPECT_EQ(dimmed.getPixelAt(0, 0).getARGB(), 0xff0000ffu); // border at full strength
    EXPECT_EQ(dimmed.getPixelAt(3, 3).getARGB(), 0xffff0000u); // background in the margin too

    // Neither label has a background colour, so a pixel's alpha comes from the picture alone and
    // the two can be compared directly.
    const auto full = paint("lonePicture");
    const auto half = paint("loneHalfPicture");
    int compared = 0;

    for (int y = 5; y < 55; ++y)
        for (int x = 5; x < 95; ++x)
            if (const int alpha = full.getPixelAt(x, y).getAlpha(); alpha > 200)
            {
                // An opaque pixel, 255, must come out near 127. Fainter pixels are passed over,
                // since near alpha 0 the two pictures would agree whatever the dimming did.
                EXPECT_NEAR(half.getPixelAt(x, y).getAlpha(), alpha / 2, 3) << x << ", " << y;
                ++compared;
            }

    // Without this the test would pass with nothing compared, for instance if the picture failed
    // to load.
    EXPECT_GT(compared, 100);
}

TEST_F(Decorations, VectorAndBitmapBackgrounds)
{
    // A picture is held either as a drawing or as a bitmap, never both in these cases, and a name
    // that is not found leaves both empty on a new decoration.
    const auto svg = make("vector");
    EXPECT_FALSE(svg.backgroundImage.isValid());
    EXPECT_NE(svg.backgroundDrawable, nullptr);

    const auto png = make("lonePicture");
    EXPECT_TRUE(png.backgroundImage.isValid());
    EXPECT_EQ(png.backgroundDrawable, nullptr);

    const auto missing = make("missingPicture");
    EXPECT_FALSE(missing.backgroundImage.isValid());
    EXPECT_EQ(missing.backgroundDrawable, nullptr);

    // Restyled from the SVG to the PNG, the item shows the PNG alone; a missing name keeps what it had.
    ItemDecoration restyled;
    // The same decoration is configured three times, whereas make starts from a new one; only this
    // way can a picture left over from an earlier configuration show up. Colours play no part
    // here, so updateColours is not called.
    auto node = layout.node("vector");
    restyled.configure(*layout.builder, node);
    node.setProperty("background-image", "No_Such_Picture_png", nullptr);
    restyled.configure(*layout.builder, node);
    EXPECT_NE(restyled.backgroundDrawable, nullptr);
    node.setProperty("background-image", "Knob_Panel_png", nullptr);
    restyled.configure(*layout.builder, node);
    EXPECT_TRUE(restyled.backgroundImage.isValid());
    EXPECT_EQ(restyled.backgroundDrawable, nullptr);

    // A placement that fills the box with a tall film strip reaches past the box, into the margin above
    // and below it, and not beside it where the strip is no wider than the box.
    const auto filled = paint("filled");
    EXPECT_GT(countVisible(filled, {5, 0, 90, 5}), 100);
    EXPECT_GT(countVisible(filled, {5, 55, 90, 5}), 100);
    // Counts cannot be negative, so a sum of 0 means that both side margins are empty.
    EXPECT_EQ(countVisible(filled, {0, 0, 5, 60}) + countVisible(filled, {95, 0, 5, 60}), 0);
    EXPECT_GT(countVisible(filled, {5, 5, 90, 50}), 1000);

    const auto drawn = paint("vector");
    EXPECT_GT(countVisible(drawn, {5, 5, 90, 50}), 200);
    EXPECT_EQ(countVisible(drawn, {0, 0, 100, 4}), 0); // stretched into the box: nothing in the margin
    EXPECT_EQ(countVisible(paint("missingPicture"), {0, 0, 100, 60}), 0);

    // The drawing filling the box the same way reaches into the margin too.
    const auto drawnFilled = paint("vectorFilled");
    // The sum asks for visible pixels in at least one of the two margins, not in both.
    EXPECT_GT(countVisible(drawnFilled, {0, 0, 100, 5}) + countVisible(drawnFilled, {0, 55, 100, 5}), 0);
}

TEST_F(Decorations, CaptionDrawsInItsStripOrAcrossTheItem)
{
    // One line of text, placed by the horizontal part of the placement, in the middle of its rectangle.
    const auto top = paint("captioned");
    // These labels have no background, so the visible pixels are the text's own. The strip is the
    // caption rectangle worked out for "captioned" in the rectangle test, y 10 to 29.
    EXPECT_GT(countVisible(top, {10, 10, 80, 20}), 20);
    EXPECT_EQ(countVisible(top, {0, 0, 100, 10}), 0);
    EXPECT_EQ(countVisible(top, {0, 31, 100, 29}), 0);

    const auto centred = paint("centredCaption");
    // The caption is centred on the whole item, so a 20-pixel line sits around y 30, roughly from
    // 20 to 39; the checks below leave a few rows of slack on either side.
    EXPECT_GT(countVisible(centred, {0, 20, 100, 20}), 20);
    EXPECT_EQ(countVisible(centred, {0, 0, 100, 15}), 0);
    EXPECT_EQ(countVisible(centred, {0, 45, 100, 15}), 0);
}

TEST(DecorationSheet, RendersEveryKindOfBoxIntoOnePicture)
{
    // The box class holds what the boxes share; each label then adds the properties that set it
    // apart, so a change to the class shows in the whole sheet.
    LayoutFixture layout(R"xml(
<canvas>
  <Styles><Style name="s"><Palettes><p panel="ff2a2e38" edge="ff9aa4b8" text="ffe8ecf4"/></Palettes>
    <Classes><box margin="8" padding="6" border="2" border-color="$edge" background-color="$panel"
                  caption-color="$text" caption-size="18"/></Classes>
  </Style></Styles>
  <View>
    <Label id="square" class="box" radius="0" caption="Radius 0"/>
    <Label id="rounded" class="box" radius="4" caption="Radius 4, top-left" caption-placement="top-left"/>
    <Label id="bottom" class="box" radius="10" caption="Bottom right" caption-placement="bottom-right"
           border="4"/>
    <Label id="gradient" class="box" radius="8" caption="Linear gradient" caption-placement="centred"
           background-gradient="linear(90,ff3050ff,ff30e0a0)"/>
    <Label id="radial" class="box" radius="8" caption="Radial" background-gradient="radial(180,white,ff202020)"/>
    <Label id="svg" class="box" radius="6" caption="SVG background" background-image="Icon_Attack_svg"/>
    <Label id="png" class="box" radius="6" caption="PNG, alpha 0.5" background-image="Dice_Normal_png"
           background-alpha="0.5" image-placement="centred"/>
    <Label id="fill" class="box" radius="0" caption="PNG strip, fill" background-image="Knob_Panel_png"
           image-placement="fill" border="0"/>
  </View>
</canvas>)xml");

    // The order decides the cell: index i goes to column i % 4 and row i / 4, so "radial", index
    // 4, starts the second row at (0, 140). The loop's count and the sheet's 4 x 2 cells must
    // match the length of this list.
    const char* const ids[] = {"square", "rounded", "bottom", "gradient", "radial", "svg", "png", "fill"};
    juce::Image sheet(juce::Image::ARGB, 4 * 180, 2 * 140, true);
    {
        // The Graphics lives only in this block, so that its drawing is finished before the sheet
        // is encoded and sampled.
        juce::Graphics g(sheet);
        // An opaque backdrop makes the cells' unpainted margins a known colour, which the last
        // check relies on.
        g.fillAll(juce::Colour(0xff14161c));

        for (int i = 0; i < 8; ++i)
        {
            ItemDecoration decoration;
            const auto node = layout.node(ids[i]);
            decoration.configure(*layout.builder, node);
            decoration.updateColours(*layout.builder, node);
            decoration.paint(g, {(i % 4) * 180, (i / 4) * 140, 180, 140});
        }
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile("decoration-sheet.png");
    // A juce::FileOutputStream opened on an existing file writes at its end, so without this a
    // second run would append its PNG to the previous one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));

    // The square box's background reaches the cell's corner inside its border; the rounded one's does not.
    EXPECT_EQ(sheet.getPixelAt(3, 3).getARGB(), 0xff2a2e38u);
    // x 183 is 3 pixels into the second cell, inside the margin of 8, so the backdrop must still
    // show there.
    EXPECT_EQ(sheet.getPixelAt(180 + 3, 3).getARGB(), 0xff14161cu);
}

// The editor's images as the plug-in embeds them: every picture decodes and is its own,
// the knob strips show their values, button states differ, the cursor has its tip at the
// lower left, drawing again gives the same files (the same pictures where
// the build's PNG codec is another than the art tool's), and a contact sheet shows them all.

#include "resources/BinaryData.h"
#include "tools/ResourceManifest.h"
#include "tools/art/ArtPainter.h"
#include "tools/art/ArtPalette.h"
#include "tools/art/ArtRecipes.h"
#include "tools/art/ArtSvgWriter.h"
#include "tools/art/KnobStripPainter.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{
using velkor::ArtRecipe;
using velkor::ArtShape;

// Applies the manifest's own naming rule to the recipe's file name, so a lookup in the embedded
// data uses the same names as the manifest.
std::string resourceNameOf(const ArtRecipe& recipe)
{
    return velkor::ResourceManifest::makeResourceName(recipe.fileName);
}

// A name the binary does not hold gives an empty block, not a failure here. The loaders below turn
// that into an invalid image or a null drawable, so it is for the calling test to assert on what
// it gets.
juce::MemoryBlock embedded(const std::string& name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name.c_str(), size);
    return data == nullptr ? juce::MemoryBlock() : juce::MemoryBlock(data, static_cast<std::size_t>(size));
}

juce::Image decode(const std::string& name)
{
    const auto bytes = embedded(name);
    return juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::Drawable> parseSvg(const std::string& name)
{
    const auto bytes = embedded(name);
    return juce::Drawable::createFromImageData(bytes.getData(), bytes.getSize());
}

juce::Typeface::Ptr embeddedTypeface(const char* name)
{
    const auto bytes = embedded(name);
    return juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
}

/** Pixels that show the red accent at (nearly) full strength. */
bool isRed(juce::Colour c)
{
    // The red has to be more than twice the green and the blue: (200, 90, 40) counts because 200 >
    // 180, while (200, 110, 40) does not. White and grey never pass, however bright.
    return c.getAlpha() > 200 && c.getRed() > 150 && c.getRed() > 2 * c.getGreen() &&
           c.getRed() > 2 * c.getBlue();
}

// A strip is a column of square frames whose side is the strip's width, so row y of a frame lies
// at frame * size + y: in a strip 60 wide, frame 64 starts at row 3840. Check the strip's height
// first, because pixels read past the end come back transparent and would simply count as not red.
std::vector<int> redPixelsPerFrame(const juce::Image& strip)
{
    const auto size = strip.getWidth();
    std::vector<int> counts;
    for (int frame = 0; frame < velkor::artKnobFrames; ++frame)
    {
        int count = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                count += isRed(strip.getPixelAt(x, frame * size + y)) ? 1 : 0;
        counts.push_back(count);
    }
    return counts;
}

/** Mean difference per channel (0..255) of two same-sized images, alpha included. */
double meanDifference(const juce::Image& a, const juce::Image& b)
{
    // Images of different size get the largest possible difference. That fails a check for
    // likeness, but passes a check that two pictures differ.
    if (a.getBounds() != b.getBounds())
        return 255.0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            sum += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) +
                   std::abs(p.getBlue() - q.getBlue()) + std::abs(p.getAlpha() - q.getAlpha());
        }
    // Four channels are summed per pixel, so pictures that differ by 8 in one channel everywhere
    // give a mean of 2. Two empty images give 0 / 0, which is not a number and fails a "less than"
    // and a "greater than" check alike.
    return sum / (4.0 * a.getWidth() * a.getHeight());
}

// Hashes the decoded ARGB values row by row, so the same picture gives the same digest whichever
// codec wrote the file. Width and height are not part of the hash; compare the bounds separately
// where they matter.
juce::String pixelDigest(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            out.writeInt(static_cast<int>(image.getPixelAt(x, y).getARGB()));
    return juce::MD5(out.getData(), out.getDataSize()).toHexString();
}

// Counts pixels whose alpha is strictly above the threshold. The default takes those that are at
// least about half opaque; a low threshold also takes in faint art.
int opaquePixels(const juce::Image& image, int threshold = 128)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > threshold ? 1 : 0;
    return count;
}

const ArtRecipe& recipeNamed(const char* fileName)
{
    const auto* recipe = velkor::findArtRecipe(fileName);
    // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
    // The static empty recipe below keeps the returned reference valid after such a failure.
    EXPECT_NE(recipe, nullptr) << fileName;
    static const ArtRecipe none{};
    return recipe != nullptr ? *recipe : none;
}
} // namespace

TEST(ArtTable, DrawsEveryImageTheManifestGivesTheArtTool)
{
    // The manifest is read from the source tree at run time, so the environment variable has to
    // point there when the tests are run.
    const auto manifestFile = juce::File(juce::SystemStats::getEnvironmentVariable("GORVANTH_SOURCE_DIR", {}))
                                  .getChildFile("resources/manifest.txt");
    velkor::ResourceManifest manifest;
    std::string error;
    ASSERT_TRUE(manifest.load(manifestFile.getFullPathName().toStdString(), error)) << error;

    std::vector<std::string> fromManifest;
    for (const auto& entry : manifest.getNamedResources())
        if (entry.origin == velkor::ResourceOrigin::art)
            fromManifest.push_back(entry.fileName);
    std::vector<std::string> fromTable;
    int png = 0, svg = 0;
    for (const auto& recipe : velkor::getArtRecipes())
    {
        fromTable.emplace_back(recipe.fileName);
        (velkor::isSvg(recipe.shape) ? svg : png) += 1;
        // Both sides are bools, so this fails for a vector shape under another extension and for a
        // bitmap shape named .svg.
        EXPECT_EQ(velkor::isSvg(recipe.shape),
                  velkor::ResourceManifest::getExtension(recipe.fileName) == "svg")
            << recipe.fileName;
    }
    // The vectors are compared element by element: the art table has to keep the manifest's order,
    // and an entry left out or listed twice on one side fails too.
    EXPECT_EQ(fromManifest, fromTable);
    // Adding or removing a picture means changing these totals as well as the manifest and the
    // table, even when those two agree.
    EXPECT_EQ(png, 128);
    EXPECT_EQ(svg, 17);
}

TEST(ArtImages, EveryPngDecodesShowsSomethingAndDiffersFromTheOthers)
{
    // Maps each picture's digest to the first resource that had it, so a failure can name both of
    // the pictures that look alike.
    std::map<juce::String, std::string> seen;
    for (const auto& recipe : velkor::getArtRecipes())
    {
        if (velkor::isSvg(recipe.shape))
            continue;
        const auto name = resourceNameOf(recipe);
        const auto image = decode(name);
        ASSERT_TRUE(image.isValid()) << name;

        const bool strip = velkor::isKnobStrip(recipe.shape);
        EXPECT_EQ(image.getWidth(), recipe.width) << name;
        // For a strip the recipe's height is not used: the height follows from the width and the
        // number of frames.
        EXPECT_EQ(image.getHeight(), strip ? recipe.width * velkor::artKnobFrames : recipe.height) << name;
        // For a strip this limits the width too: with 128 frames, a frame may be at most 128
        // pixels wide.
        EXPECT_LE(image.getHeight(), 16384) << name;
        // Asks for more visible pixels than one full row holds. The low threshold of 8 lets pale,
        // mostly transparent art count.
        EXPECT_GT(opaquePixels(image, 8), image.getWidth()) << name;

        const auto digest = pixelDigest(image);
        // emplace leaves an existing entry alone and returns it, so on a duplicate "at" is the
        // earlier picture.
        const auto [at, inserted] = seen.emplace(digest, name);
        EXPECT_TRUE(inserted) << name << " looks the same as " << at->second;
    }
}

TEST(ArtImages, EverySvgUsesPlainElementsParsesAndDrawsSmallAndLarge)
{
    for (const auto& recipe : velkor::getArtRecipes())
    {
        if (!velkor::isSvg(recipe.shape))
            continue;
        const auto name = resourceNameOf(recipe);
        const auto text = embedded(name).toString();
        EXPECT_TRUE(text.contains("viewBox=")) << name;
        // A plain substring search over the whole text, so these words fail the test wherever they
        // stand in the file.
        for (const auto* unsupported : {"<filter", "<mask", "<style", "style=", "<text", "class="})
            EXPECT_FALSE(text.contains(unsupported)) << name << " uses " << unsupported;

        const auto drawable = parseSvg(name);
        ASSERT_NE(drawable, nullptr) << name;
        EXPECT_FALSE(drawable->getDrawableBounds().isEmpty()) << name;
        for (const int size : {16, 256})
        {
            // Cleared to transparent and made anew for each size, so only what the drawable paints
            // is counted.
            juce::Image image(juce::Image::ARGB, size, size, true);
            juce::Graphics g(image);
            drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
            // The division is in integers: 16 px needs more than 6 solid pixels (256 / 40), 256 px
            // more than 1638.
            EXPECT_GT(opaquePixels(image), size * size / 40) << name << " at " << size << " px";
        }
    }
}

TEST(ArtImages, DrawingAgainGivesTheEmbeddedArt)
{
    // The lettering is drawn with the embedded fonts, so the result does not depend on which fonts
    // the machine has installed.
    const velkor::ArtPainter painter(embeddedTypeface("NunitoBlack_ttf"), embeddedTypeface("NunitoBold_ttf"));
    for (const auto& recipe : velkor::getArtRecipes())
    {
        const auto name = resourceNameOf(recipe);
        if (velkor::isSvg(recipe.shape))
        {
            const auto text = velkor::ArtSvgWriter::write(recipe);
            // SVG is text from our own writer, so it has to match byte for byte under either
            // codec. The byte count leaves out the string's terminating null.
            EXPECT_TRUE(juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()) == embedded(name))
                << name;
            continue;
        }
        const auto again = painter.encode(recipe);
#if JUCE_USE_STB_IMAGE_FORMATS
        // The embedded files are written by the art tool of the machine that builds, with its PNG codec
        // (libpng); this build's codec writes the same pixels in other bytes, so the pictures are compared.
        // Lettering takes its glyph outlines from the system's font engine (GDI here, FreeType there), whose
        // outlines differ slightly: those pictures differ a little along the letters' edges only (3.2 of 255
        // on average for the large word mark).
        const auto picture = juce::ImageFileFormat::loadFrom(again.getData(), again.getSize());
        const auto original = decode(name);
        ASSERT_TRUE(picture.isValid()) << name;
        // Has to come before the comparisons below, since the digest says nothing about the size.
        ASSERT_EQ(picture.getBounds(), original.getBounds()) << name;
        if (recipe.shape == ArtShape::logo || recipe.shape == ArtShape::envelopeTab)
        {
            // Only the two lettering shapes get a tolerance, a little above the 3.2 measured;
            // every other shape has to match pixel for pixel.
            EXPECT_LT(meanDifference(picture, original), 4.0) << name;
        }
        else
        {
            EXPECT_EQ(pixelDigest(picture), pixelDigest(original)) << name;
        }
#else
        EXPECT_TRUE(again == embedded(name)) << name;
#endif
    }
}

TEST(ArtKnobs, PolarArcsGrowFrameByFrameFromNoneToFull)
{
    for (const auto* fileName : {"knob_4_polar_red.png", "knob_2_red.png"})
    {
        const auto& recipe = recipeNamed(fileName);
        const auto strip = decode(resourceNameOf(recipe));
        ASSERT_EQ(strip.getHeight(), strip.getWidth() * velkor::artKnobFrames) << fileName;
        const auto counts = redPixelsPerFrame(strip);
        EXPECT_EQ(counts.front(), 0) << fileName;
        // Neighbouring frames may tie, because one step of the arc can be too small to bring
        // another pixel over the red threshold. Over eight frames, as checked next, the count has
        // to rise.
        for (int frame = 1; frame < velkor::artKnobFrames; ++frame)
            EXPECT_GE(counts[frame], counts[frame - 1]) << fileName << " frame " << frame;
        for (int frame = 8; frame < velkor::artKnobFrames; frame += 8)
            EXPECT_GT(counts[frame], counts[frame - 8]) << fileName << " frame " << frame;

        // the last frame's arc reaches both ends of the sweep
        const auto size = strip.getWidth();
        // Samples a point on the arc, at 0.425 of the frame's side from its centre. Angles run
        // clockwise from the top, hence sin for x and minus cos for y: with a side of 200 the
        // radius is 85, and angle 0 would be (100, 15). The factor 0.97 pulls each end slightly
        // towards the top, so the sample falls inside the arc and not on its edge.
        const auto radius = 0.425f * static_cast<float>(size);
        for (const auto angle : {velkor::KnobStripPainter::startAngle, velkor::KnobStripPainter::endAngle})
        {
            const auto x = juce::roundToInt(size * 0.5f + std::sin(angle * 0.97f) * radius);
            const auto y = juce::roundToInt(size * 0.5f - std::cos(angle * 0.97f) * radius);
            EXPECT_TRUE(isRed(strip.getPixelAt(x, (velkor::artKnobFrames - 1) * size + y))) << fileName;
            // The same point in frame 0 must not be red, which shows that the red comes from the
            // arc and not from the knob's body.
            EXPECT_FALSE(isRed(strip.getPixelAt(x, y))) << fileName;
        }
    }
}

TEST(ArtKnobs, BipolarArcIsSmallestAtTheCentreFramesAndGrowsBothWays)
{
    const auto strip = decode("knob_4_bipolar_red_png");
    ASSERT_EQ(strip.getHeight(), strip.getWidth() * velkor::artKnobFrames);
    const auto counts = redPixelsPerFrame(strip);
    const auto least = *std::min_element(counts.begin(), counts.end());
    // Frames 0 to 127 have no single middle frame, as the centre falls at 63.5. Both neighbours
    // therefore have to hold the minimum.
    EXPECT_EQ(counts[63], least);
    EXPECT_EQ(counts[64], least);
    EXPECT_LT(least, counts[60]);
    EXPECT_LT(least, counts[67]);
    // Walks outwards from the centre on each side, allowing ties. The strict comparisons around
    // these loops rule out a strip whose arc hardly grows.
    for (int frame = 63; frame > 0; --frame)
        EXPECT_GE(counts[frame - 1], counts[frame]) << "frame " << frame;
    for (int frame = 64; frame + 1 < velkor::artKnobFrames; ++frame)
        EXPECT_GE(counts[frame + 1], counts[frame]) << "frame " << frame;
    EXPECT_GT(counts[0], counts[32]);
    EXPECT_GT(counts[127], counts[96]);
}

TEST(ArtKnobs, PointerStripShowsOnlyAPointerThatTurns)
{
    const auto strip = decode("Blank_IconKnobV3_2_png");
    const auto size = strip.getWidth();
    ASSERT_EQ(strip.getHeight(), size * velkor::artKnobFrames);
    // Returns the mean position of a frame's solid pixels relative to the frame's centre, with y
    // growing downwards. That one vector tells which way the pointer points.
    const auto centroid = [&](int frame)
    {
        juce::Point<double> sum;
        int count = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (strip.getPixelAt(x, frame * size + y).getAlpha() > 128)
                {
                    // Takes the middle of each pixel, so a symmetrical shape comes out at exactly
                    // zero: in a frame 2 wide, 0.5 and 1.5 average to 1.0, the frame's centre.
                    sum += {x + 0.5, y + 0.5};
                    ++count;
                }
        EXPECT_GT(count, 0) << "frame " << frame;
        EXPECT_LT(count, size * size / 20) << "frame " << frame; // a pointer, no knob body
        // The max avoids dividing by zero for an empty frame, which the EXPECT above has reported
        // without ending the lambda.
        return sum / std::max(count, 1) - juce::Point<double>(size * 0.5, size * 0.5);
    };
    const auto first = centroid(0);
    const auto middle = centroid(64);
    const auto last = centroid(127);
    EXPECT_LT(first.x, 0.0);
    EXPECT_GT(first.y, 0.0);          // lower left
    // In a frame 100 high, the pointer's centroid has to lie above row 20.
    EXPECT_LT(middle.y, -size * 0.3); // top
    EXPECT_GT(last.x, 0.0);
    EXPECT_GT(last.y, 0.0); // lower right
}

TEST(ArtButtons, EveryStateOfAButtonLooksDifferent)
{
    std::map<juce::String, juce::StringArray> sets;
    const juce::StringArray suffixes{"_Normal", "_Over", "_Down", "_Off", "_On"};
    for (const auto& recipe : velkor::getArtRecipes())
    {
        const auto base = juce::String(recipe.fileName).upToLastOccurrenceOf(".", false, false);
        // No suffix is the ending of another, so a picture joins at most one set: "Play_Over.png"
        // would go into the set "Play".
        for (const auto& suffix : suffixes)
            if (base.endsWith(suffix))
                sets[base.dropLastCharacters(suffix.length())].add(resourceNameOf(recipe));
    }
    // These pictures carry no state suffix, so the loop above does not collect them and they are
    // added to their sets by hand.
    sets["Hamburger_Icon"].add("Hamburger_Icon_png");
    sets["Check_Box"].addArray({"Check_Box_Empty_png", "Check_Mark_png"});

    // The sets are built from file names alone, so a renamed picture would drop out unnoticed.
    // This total catches a whole set that vanishes, and the size check below one that is left with
    // a single picture.
    EXPECT_EQ(sets.size(), 27u);
    for (const auto& [base, names] : sets)
    {
        ASSERT_GE(names.size(), 2) << base;
        for (int i = 0; i < names.size(); ++i)
            for (int j = i + 1; j < names.size(); ++j)
            {
                // Vector states are compared by their embedded bytes, without being drawn.
                if (names[i].endsWith("_svg"))
                {
                    EXPECT_NE(embedded(names[i].toStdString()), embedded(names[j].toStdString())) << base;
                    continue;
                }
                const auto difference =
                    meanDifference(decode(names[i].toStdString()), decode(names[j].toStdString()));
                EXPECT_GT(difference, 2.0) << names[i] << " and " << names[j];
            }
    }
}

TEST(ArtCursor, PencilIsWhiteWithItsTipAtTheLowerLeft)
{
    // The loops and corner points below use fixed coordinates for a 37 by 37 picture.
    const auto cursor = decode("DrawingPencilCursor2x_png");
    ASSERT_EQ(cursor.getWidth(), 37);
    ASSERT_EQ(cursor.getHeight(), 37);

    // the tip reaches the hot spot's corner; the opposite corners stay clear
    bool tip = false;
    // One solid pixel anywhere in the 6 by 6 block at the lower left is enough.
    for (int y = 31; y < 37; ++y)
        for (int x = 0; x < 6; ++x)
            tip = tip || cursor.getPixelAt(x, y).getAlpha() > 128;
    EXPECT_TRUE(tip);
    for (const auto corner : {juce::Point<int>(0, 0), juce::Point<int>(36, 36), juce::Point<int>(3, 3)})
        EXPECT_EQ(cursor.getPixelAt(corner.x, corner.y).getAlpha(), 0) << corner.toString();

    int white = 0;
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto c = cursor.getPixelAt(x, y);
            white += c.getAlpha() == 255 && c.getBrightness() > 0.95f ? 1 : 0;
        }
    EXPECT_GT(white, 150);
}

TEST(ArtContactSheet, PaintsEveryImageOntoTheEditorBackground)
{
    constexpr int sheetWidth = 1500;
    constexpr int gap = 14;
    constexpr int labelHeight = 14;
    // A cell holds either an image or a drawable, and the painting below chooses by whether the
    // drawable is set. Its place first carries only the size, at the origin; the flow into rows
    // then gives it a position.
    struct Cell
    {
        juce::String label;
        juce::Image image;
        std::unique_ptr<juce::Drawable> drawable;
        juce::Rectangle<int> place;
    };

    std::vector<Cell> cells;
    for (const auto& recipe : velkor::getArtRecipes())
    {
        const auto name = resourceNameOf(recipe);
        Cell cell;
        cell.label = juce::String(recipe.fileName).upToLastOccurrenceOf(".", false, false);
        if (velkor::isSvg(recipe.shape))
        {
            cell.drawable = parseSvg(name);
            cell.place = {0, 0, 48, 48};
        }
        else if (velkor::isKnobStrip(recipe.shape))
        {
            const auto strip = decode(name);
            const auto size = strip.getWidth();
            // Five frames side by side with four gaps of 6 pixels: frames 60 wide give 324.
            cell.image = juce::Image(juce::Image::ARGB, size * 5 + 4 * 6, size, true);
            juce::Graphics g(cell.image);
            int x = 0;
            for (const int frame : {0, 32, 64, 96, 127})
            {
                g.drawImage(strip, x, 0, size, size, 0, frame * size, size, size);
                x += size + 6;
            }
            cell.place = cell.image.getBounds();
        }
        else
        {
            cell.image = decode(name);
            auto w = cell.image.getWidth(), h = cell.image.getHeight();
            // Shrinks but never enlarges, keeping the proportions: 1400 by 300 gives min(1, 0.5,
            // 1.4) = 0.5 and is placed at 700 by 150.
            const auto scale = std::min({1.0, 700.0 / w, 420.0 / h});
            cell.place = {0, 0, juce::roundToInt(w * scale), juce::roundToInt(h * scale)};
        }
        // The drawable's unique_ptr makes a cell movable but not copyable.
        cells.push_back(std::move(cell));
    }

    // flow the cells into rows
    int x = gap, y = gap, rowHeight = 0;
    for (auto& cell : cells)
    {
        // Narrow pictures still take 60 pixels, to leave room for their label. A cell that would
        // pass 1486 (the sheet's width less the gap) starts a new row: at x = 1400, one 100 wide
        // wraps.
        const auto width = std::max(cell.place.getWidth(), 60);
        if (x + width > sheetWidth - gap)
        {
            x = gap;
            y += rowHeight + labelHeight + gap;
            rowHeight = 0;
        }
        cell.place.setPosition(x, y);
        x += width + gap;
        rowHeight = std::max(rowHeight, cell.place.getHeight());
    }
    // The loop adds a row's height only when the next row begins, so the last row is added here.
    const auto sheetHeight = y + rowHeight + labelHeight + gap;

    juce::Image sheet(juce::Image::RGB, sheetWidth, sheetHeight, true);
    {
        // The inner scope ends the Graphics, and with it the drawing, before the sheet is encoded.
        juce::Graphics g(sheet);
        g.fillAll(velkor::ArtPalette::editorBackground);
        g.setFont(10.0f);
        for (const auto& cell : cells)
        {
            if (cell.drawable != nullptr)
                cell.drawable->drawWithin(g, cell.place.toFloat(), juce::RectanglePlacement::centred, 1.0f);
            else
                g.drawImage(cell.image, cell.place.toFloat());
            g.setColour(juce::Colours::grey);
            // The label may run into the gap but stops 2 pixels before the next cell: at the least
            // width it is 72 wide, and the next cell starts at 74.
            g.drawText(cell.label, cell.place.getX(), cell.place.getBottom() + 1,
                       std::max(cell.place.getWidth(), 60) + gap - 2, labelHeight,
                       juce::Justification::topLeft);
        }
    }

    // Kept beside the test binary for a person to look at.
    const auto folder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("pictures");
    folder.createDirectory();
    const auto file = folder.getChildFile("art_contact_sheet.png");
    // A FileOutputStream opens an existing file at its end, so without this a second run would
    // append to the old picture.
    file.deleteFile();
    {
        // The stream is closed at the end of this scope, so everything is on disk before the size
        // is read below.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));
    }
    EXPECT_GT(file.getSize(), 10000);
}

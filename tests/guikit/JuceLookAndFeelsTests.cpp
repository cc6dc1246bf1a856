/*
 * Checks how five look-and-feels draw popup menu items, by painting single items into an image and
 * reading its pixels. Each test loops over the table of looks, makes a fresh look, and passes a
 * target component through the menu options so that the popup colours can come from the target.
 * The colours are chosen far apart, so a pixel tells which source it came from. Where the drawing
 * differs, the table's classic flag picks the expected result.
 */
#include "PixelProbes.h"

#include "guikit/look/JuceLookAndFeels.h"
#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

#include <gtest/gtest.h>

#include <memory>

using guikit_test::countNear;
using guikit_test::isNear;
using PM = juce::PopupMenu;

namespace
{
/** The five looks that draw popup items, by drawing family. */
struct Look
{
    const char* name;
    std::unique_ptr<juce::LookAndFeel> (*make)();
    // True for V2 and V3. It decides what is expected of empty sub-menus, separators and disabled
    // items; the other checks are the same for all five looks.
    bool classic;
};

// The lambdas capture nothing, so they convert to plain function pointers. They name the base
// pointer type explicitly because their return type has to match that of make. A new look for
// every use keeps a colour set in one test from reaching another.
const Look looks[] = {
    {"V2", [] { return std::unique_ptr<juce::LookAndFeel>(new fenwood::JuceLookAndFeel_V2()); }, true},
    {"V3", [] { return std::unique_ptr<juce::LookAndFeel>(new fenwood::JuceLookAndFeel_V3()); }, true},
    {"V4", [] { return std::unique_ptr<juce::LookAndFeel>(new fenwood::JuceLookAndFeel_V4()); }, false},
    {"FenwoodFinest", [] { return std::unique_ptr<juce::LookAndFeel>(new fenwood::LookAndFeel()); }, false},
    {"Skeuomorphic", [] { return std::unique_ptr<juce::LookAndFeel>(new fenwood::Skeuomorphic()); }, false},
};

const juce::Colour targetBackground(0xff203a5c);
const juce::Colour targetHighlight(0xff8a3020);
const juce::Colour targetText(0xff40e060);
const juce::Colour targetHighlightedText(0xffffe040);
const juce::Colour lookBackground(0xff5c2040);
const juce::Colour itemColour(0xffff0000);

constexpr int itemWidth = 200;
constexpr int itemHeight = 24;

/** A component that opens menus, with every popup colour of its own. */
struct Target
{
    // Colours set on the component itself are found before those of its look-and-feel, so they
    // stand apart from whatever the drawing look defines.
    Target()
    {
        component.setColour(PM::backgroundColourId, targetBackground);
        component.setColour(PM::highlightedBackgroundColourId, targetHighlight);
        component.setColour(PM::textColourId, targetText);
        component.setColour(PM::highlightedTextColourId, targetHighlightedText);
    }

    juce::Component component;
};

// Gives the item a non-zero id, as an ordinary selectable entry has. The text may be empty, which
// leaves just the background and any tick or arrow to be drawn.
PM::Item textItem(const juce::String& text)
{
    PM::Item item(text);
    item.itemID = 1;
    return item;
}

juce::Image drawItem(juce::LookAndFeel& look, const PM::Item& item, bool highlighted,
                     const PM::Options& options, int height = itemHeight)
{
    // The image starts fully transparent, so pixels the look leaves alone stay clear. The
    // separator and translucent highlight checks depend on that.
    juce::Image image(juce::Image::ARGB, itemWidth, height, true);
    juce::Graphics g(image);
    look.drawPopupMenuItemWithOptions(g, {0, 0, itemWidth, height}, highlighted, item, options);
    return image;
}
} // namespace

TEST(PopupMenuItem, BackgroundFromTheTargetOnEveryItemElseFromTheLook)
{
    for (const auto& entry : looks)
    {
        SCOPED_TRACE(entry.name);
        auto look = entry.make();
        // Gives the look a background different from the target's, so the checks can tell which of
        // the two was used.
        look->setColour(PM::backgroundColourId, lookBackground);
        Target target;
        const auto withTarget = PM::Options().withTargetComponent(&target.component);

        for (const auto& item : {textItem("Plain"), textItem("")})
        {
            const auto image = drawItem(*look, item, false, withTarget);
            // The corner and the middle of the right edge together show that the background fills
            // the whole area, with or without text.
            EXPECT_EQ(image.getPixelAt(0, 0), targetBackground);
            EXPECT_EQ(image.getPixelAt(itemWidth - 1, itemHeight / 2), targetBackground);
        }

        const auto highlighted = drawItem(*look, textItem("Lit"), true, withTarget);
        EXPECT_EQ(highlighted.getPixelAt(0, 0), targetHighlight);
        EXPECT_EQ(highlighted.getPixelAt(itemWidth - 2, itemHeight / 2), targetHighlight);

        // Without a target the look's own colour; a target with no colour of its own gives its
        // look-and-feel's (the default one), not the drawing look's.
        EXPECT_EQ(drawItem(*look, textItem("Plain"), false, PM::Options()).getPixelAt(0, 0), lookBackground);
        juce::Component plain;
        EXPECT_EQ(drawItem(*look, textItem("Plain"), false, PM::Options().withTargetComponent(&plain))
                      .getPixelAt(0, 0),
                  plain.findColour(PM::backgroundColourId));
    }
}

TEST(PopupMenuItem, TextInThePopupColoursNeverTheItemColour)
{
    for (const auto& entry : looks)
    {
        SCOPED_TRACE(entry.name);
        auto look = entry.make();
        Target target;
        const auto options = PM::Options().withTargetComponent(&target.component);
        auto item = textItem("Coloured item");
        item.colour = itemColour;

        const auto normal = drawItem(*look, item, false, options);
        // Looking for nearby colours allows for antialiased glyphs, which may have few pixels of
        // the pure text colour.
        EXPECT_GT(countNear(normal, normal.getBounds(), targetText, 20), 0);
        // The tolerance is wider here than for the wanted colour, so even a blended trace of the
        // item's red would be noticed.
        EXPECT_EQ(countNear(normal, normal.getBounds(), itemColour, 80), 0);

        const auto highlighted = drawItem(*look, item, true, options);
        EXPECT_GT(countNear(highlighted, highlighted.getBounds(), targetHighlightedText, 20), 0);
        EXPECT_EQ(countNear(highlighted, highlighted.getBounds(), itemColour, 80), 0);
    }
}

TEST(PopupMenuItem, SubMenuArrowsTicksAndSeparators)
{
    const auto inkIn = [](const juce::Image& image, juce::Rectangle<int> area)
    { return countNear(image, area, targetText, 100); };
    // For an item 200 wide these are the strips from x = 170 to 199, where arrows go, and from 0
    // to 29, where ticks go.
    const juce::Rectangle<int> rightEnd(itemWidth - 30, 0, 30, itemHeight);
    const juce::Rectangle<int> leftEnd(0, 0, 30, itemHeight);

    for (const auto& entry : looks)
    {
        SCOPED_TRACE(entry.name);
        auto look = entry.make();
        Target target;
        const auto options = PM::Options().withTargetComponent(&target.component);

        // Items without text: whatever ink there is belongs to the arrow or the tick.
        const auto subMenuItem = [](int id, int subItems)
        {
            auto item = textItem("");
            item.itemID = id;
            // The sub-menu exists even with no entries, so an empty sub-menu can be told from
            // having none at all.
            item.subMenu = std::make_unique<PM>();

            for (int i = 0; i < subItems; ++i)
                item.subMenu->addItem(i + 1, "Inner");

            return item;
        };

        // An arrow is expected for an empty sub-menu when the id is 0, and for a filled one when
        // the id is 7. With id 7 and no entries, the two families differ.
        EXPECT_GT(inkIn(drawItem(*look, subMenuItem(0, 0), false, options), rightEnd), 0);
        EXPECT_GT(inkIn(drawItem(*look, subMenuItem(7, 2), false, options), rightEnd), 0);
        EXPECT_EQ(inkIn(drawItem(*look, subMenuItem(7, 0), false, options), rightEnd) > 0, !entry.classic)
            << "an empty sub-menu with an id has an arrow only in the flat drawing";
        // The control case: without a sub-menu the strip is empty, so the ink found above really
        // is the arrow.
        EXPECT_EQ(inkIn(drawItem(*look, textItem(""), false, options), rightEnd), 0);

        auto ticked = textItem("");
        ticked.isTicked = true;
        EXPECT_GT(inkIn(drawItem(*look, ticked, false, options), leftEnd), 0);
        EXPECT_EQ(inkIn(drawItem(*look, textItem(""), false, options), leftEnd), 0);

        // Separators over a clear background: the classic pair of dark and light lines at h/2 - 1, or one
        // line in the text colour at alpha 0.3 at round(h/2 - 0.5).
        juce::Component clear;
        // Over a transparent background the lines keep their own colour and alpha, and can be
        // compared directly.
        clear.setColour(PM::backgroundColourId, juce::Colours::transparentBlack);
        clear.setColour(PM::textColourId, targetText);
        PM::Item separator;
        separator.isSeparator = true;
        // With a height of 9, the classic pair falls on 9 / 2 - 1 = 3 in whole numbers and on the
        // row below, 4. The single flat line falls on round(4.5 - 0.5) = 4.
        const auto lines = drawItem(*look, separator, false, PM::Options().withTargetComponent(&clear), 9);

        for (int y = 0; y < 9; ++y)
        {
            SCOPED_TRACE(y);
            // Rows that match none of the cases below must stay clear, so a line that is too thick
            // or misplaced fails as well.
            auto expected = juce::Colours::transparentBlack;

            if (entry.classic && y == 3)
                expected = juce::Colour(0x33000000);
            else if (entry.classic && y == 4)
                expected = juce::Colour(0x66ffffff);
            else if (!entry.classic && y == 4)
                expected = targetText.withAlpha(0.3f);

            // An ARGB image stores premultiplied colours, so a faint colour read back may be
            // slightly off; hence the small tolerance.
            EXPECT_TRUE(isNear(lines.getPixelAt(100, y), expected, 3)) << lines.getPixelAt(100, y).toString();
            EXPECT_TRUE(isNear(lines.getPixelAt(2, y), juce::Colours::transparentBlack, 0)) << "inset by 5";
        }
    }
}

TEST(PopupMenuItem, DisabledItems)
{
    // A translucent highlight shows whether the inner box was filled over the item's background.
    Target target;
    target.component.setColour(PM::highlightedBackgroundColourId, juce::Colour(0x80ff0000));
    const auto options = PM::Options().withTargetComponent(&target.component);
    auto item = textItem("Disabled");
    item.isEnabled = false;

    for (const auto& entry : looks)
    {
        SCOPED_TRACE(entry.name);
        auto look = entry.make();
        const auto image = drawItem(*look, item, true, options);
        // The corner lies outside the inner box of the classic drawing and so shows the plain
        // background. The second point, at x = 197, lies within that box.
        const auto edge = image.getPixelAt(0, 0);
        const auto inside = image.getPixelAt(itemWidth - 3, itemHeight / 2);
        EXPECT_EQ(edge.getAlpha(), 0x80) << "the whole area gets the highlighted background";

        if (entry.classic)
        {
            // Classic: inner highlight box, highlighted text at opacity 0.3.
            EXPECT_GT(inside.getAlpha(), 0xb0);
            // Works out the colour the faint text should have on top of the box. One layer at
            // alpha 0x80 stays at 0x80, while two give about 0xc0, which is why more than 0xb0
            // proves that the box was drawn.
            const auto faintText = inside.overlaidWith(targetHighlightedText.withAlpha(0.3f));
            EXPECT_GT(countNear(image, image.getBounds(), faintText, 12), 0);
            EXPECT_EQ(countNear(image, image.getBounds(), targetHighlightedText, 60), 0);
        }
        else
        {
            // Flat: no inner box; the normal text colour at half alpha, never the highlighted text colour.
            EXPECT_EQ(inside, edge);
            EXPECT_EQ(countNear(image, image.getBounds(), targetHighlightedText, 60), 0);
            // The text is blended over the translucent background, so the expected colour is
            // computed from the edge pixel rather than taken from the text colour alone.
            const auto halfText = edge.overlaidWith(targetText.withMultipliedAlpha(0.5f));
            EXPECT_GT(countNear(image, image.getBounds(), halfText, 12), 0);
            // Text at full strength must be missing too; otherwise a disabled item would look like
            // an enabled one.
            EXPECT_EQ(countNear(image, image.getBounds(), targetText, 40), 0);
        }
    }
}

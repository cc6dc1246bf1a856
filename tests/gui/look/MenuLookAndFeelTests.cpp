/*
 * Paints menu items, menu panels, combo boxes, labels and slider buttons with the menu looks into
 * off-screen images and checks the resulting pixels. For menu items, the look's pictures are
 * swapped for blocks of one colour, and a part's place and size follow from counting its colour in
 * the expected rectangle and over the whole image. Images start transparent unless a background is
 * given, so an alpha above zero means something was painted. A look carries the colours of the
 * last menu panel into later calls, so the order of calls on one look is part of what is checked.
 * Components borrow the look under test and let go of it before it is destroyed.
 */
#include "gui/look/MenuLookAndFeel.h"
#include "gui/look/ResourceUtilities.h"

#include "guikit/PixelProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

using guikit_test::countNear;
using guikit_test::countPixels;
using guikit_test::isNear;

namespace
{
// Pure primaries lie far apart, so a tolerance of 8 cannot take one picture for another, nor for
// the greys of text, highlight and panel.
const juce::Colour arrowColour(0xff00ff00), tickColour(0xffff0000), subTickColour(0xff0000ff);

// One opaque colour throughout, so the picture keeps that colour when the look scales it from 32 x
// 32 to the size it draws.
juce::Image solid(juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    image.clear(image.getBounds(), colour);
    return image;
}

/** The look with one-colour pictures, so that where each one lands can be counted. */
template <typename Look>
std::unique_ptr<Look> makeProbeLook()
{
    auto look = std::make_unique<Look>();
    look->arrowImage = solid(arrowColour);

    // The looks differ in which pictures they have, hence the choice at compile time. The base
    // test also holds for the popup look itself and covers the file menu look; a custom look gets
    // the arrow alone.
    if constexpr (std::is_base_of_v<velkor::PopupMenuLookAndFeel, Look>)
    {
        look->tickImage = solid(tickColour);
        look->subMenuTickImage = solid(subTickColour);
    }
    else if constexpr (std::is_same_v<velkor::SettingsMenuLookAndFeel, Look>)
    {
        look->tickImage = solid(tickColour);
    }

    return look;
}

// One menu entry as paintItem passes it on: active, not ticked, without a sub-menu. A test changes
// just the flags it is about.
struct Item
{
    juce::String text = "HHHH";
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
};

// Paints one entry at the given area and returns the picture. With the default transparent
// background the alpha shows coverage; with an opaque one the text's opacity shows as brightness.
juce::Image paintItem(velkor::MenuLookAndFeel& look, juce::Rectangle<int> area, const Item& item,
                      juce::Colour background = juce::Colours::transparentBlack, int imageHeight = 0)
{
    // The image reaches ten columns beyond the item's right edge, so paint that spills over there
    // is still counted by the checks over the whole image.
    juce::Image image(juce::Image::ARGB, area.getRight() + 10, juce::jmax(imageHeight, area.getBottom()),
                      true);
    image.clear(image.getBounds(), background);
    juce::Graphics g(image);
    look.drawPopupMenuItem(g, area, item.separator, item.active, item.highlighted, item.ticked, item.subMenu,
                           item.text, {}, nullptr, nullptr);
    return image;
}

// Counts over the whole image. When the result equals the count inside the expected rectangle,
// nothing of that colour lies outside it.
int countOpaqueOf(const juce::Image& image, juce::Colour colour)
{
    return countNear(image, image.getBounds(), colour, 8);
}

/** Columns that hold any painted pixel, left to right, within the rows. */
int firstInkedColumn(const juce::Image& image, int fromX, int top, int bottom)
{
    // Columns are the outer loop, so the first hit is the leftmost one, whichever row it is in.
    // The bottom row itself is not included.
    for (int x = fromX; x < image.getWidth(); ++x)
        for (int y = top; y < bottom; ++y)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                return x;
    // No ink gives -1, which fails a check for a least column instead of passing as column 0.
    return -1;
}

// The highest red value in the area, 0 when the area is empty. On black, the soft edges of letters
// are darker than their fully covered pixels, so the maximum gives the text's own brightness times
// its opacity.
int brightestRed(const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax(best, (int)image.getPixelAt(x, y).getRed());
    return best;
}

/** Whether both images cover the same pixels right of the column. */
bool sameCoverage(const juce::Image& a, const juce::Image& b, int fromX)
{
    // Compares alpha alone, so two texts in different colours still match. The loops run over the
    // first image's size, so both images must be equally large.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = fromX; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getAlpha() != b.getPixelAt(x, y).getAlpha())
                return false;
    return true;
}

// Draws the panel as JUCE does for a menu opened from the target, or from no component when it is
// null. The call also changes the look: the colours it picks up stay for later panels and items.
juce::Image paintBackground(velkor::MenuLookAndFeel& look, juce::Component* target, int size = 40)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent(target);
    look.drawPopupMenuBackgroundWithOptions(g, size, size, options);
    return image;
}
} // namespace

TEST(MenuItem, PartsOfA24PixelItemSitWhereTheLayoutPutsThem)
{
    auto look = makeProbeLook<velkor::PopupMenuLookAndFeel>();
    const int w = 200;

    // At the window's origin and lower down: arrow and separator follow the width and height only.
    for (const int y : {0, 30})
    {
        SCOPED_TRACE(y);
        // The width of 200 puts the arrow's left edge at 200 - 23 = 177 and makes the tick box 200
        // / 4 = 50 wide.
        const juce::Rectangle<int> area(0, y, w, 24);

        // Ticked and with a sub-menu at once: the sub-menu tick picture must appear and the
        // ordinary one must not, so the two are counted separately.
        Item both;
        both.ticked = both.subMenu = true;
        const auto image = paintItem(*look, area, both);
        EXPECT_EQ(countNear(image, {w - 23, y + 5, 10, 10}, arrowColour, 8), 100);
        EXPECT_EQ(countOpaqueOf(image, arrowColour), 100);
        // The tick box is (w / 4) x 6 at (6, y + 9); the square picture sits flush left in it.
        EXPECT_EQ(countNear(image, {6, y + 9, 6, 6}, subTickColour, 8), 36);
        EXPECT_EQ(countOpaqueOf(image, subTickColour), 36);
        EXPECT_EQ(countOpaqueOf(image, tickColour), 0);

        Item plain;
        const auto text = paintItem(*look, area, plain);
        // With neither tick nor arrow, the first ink belongs to the text.
        const auto firstInk = firstInkedColumn(text, 0, y, y + 24);
        EXPECT_GE(firstInk, 17);
        EXPECT_LE(firstInk, 19);
    }

    // A separator: a line 7.2 thick centred on row 12, from x 11 to w - 12.
    Item separator;
    separator.separator = true;
    separator.text = {};
    const auto line = paintItem(*look, {0, 0, w, 24}, separator);
    const juce::Colour separatorColour(0xff696969);
    for (int row = 9; row <= 14; ++row)
        EXPECT_TRUE(isNear(line.getPixelAt(100, row), separatorColour)) << row;
    // The line runs from 12 - 3.6 = 8.4 to 12 + 3.6 = 15.6, so rows 8 and 15 are covered by 0.6
    // each. That gives an alpha of about 0.6 * 255 = 153, inside the bounds, while rows 7 and 16
    // stay empty.
    for (const int row : {8, 15})
    {
        const auto alpha = line.getPixelAt(100, row).getAlpha();
        EXPECT_GT(alpha, 80) << row;
        EXPECT_LT(alpha, 200) << row;
    }
    EXPECT_EQ(line.getPixelAt(100, 7).getAlpha(), 0);
    EXPECT_EQ(line.getPixelAt(100, 16).getAlpha(), 0);
    EXPECT_EQ(line.getPixelAt(9, 12).getAlpha(), 0);
    EXPECT_EQ(line.getPixelAt(w - 11, 12).getAlpha(), 0);
    EXPECT_TRUE(isNear(line.getPixelAt(12, 12), separatorColour));
}

TEST(MenuItem, ArrowShrinksWithTheItemHeight)
{
    auto look = makeProbeLook<velkor::PopupMenuLookAndFeel>();
    // The sides fit 0.45 of the height cut to whole pixels: 24 gives 10.8 and so 10, 10 gives 4.5
    // and so 4, 40 gives 18.
    const struct
    {
        int height, side;
    } cases[] = {{24, 10}, {20, 9}, {10, 4}, {40, 18}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        Item item;
        item.subMenu = true;
        // The item starts at row 10 because the arrow can begin above it: at a height of 10 its
        // top is 10 + 5 - 7 = 8. With the item at row 0 those two rows would fall off the image
        // and the count would come out short.
        const juce::Rectangle<int> area(0, 10, 200, c.height);
        const auto image = paintItem(*look, area, item);
        // The left edge stays 23 from the right whatever the side, and the top is 7 above the
        // middle row, so a smaller arrow shrinks towards its top left corner.
        const juce::Rectangle<int> square(200 - 23, 10 + c.height / 2 - 7, c.side, c.side);
        EXPECT_EQ(countNear(image, square, arrowColour, 8), c.side * c.side);
        EXPECT_EQ(countOpaqueOf(image, arrowColour), c.side * c.side);
    }
}

TEST(MenuItem, HighlightIsARoundedBoxInsetByThree)
{
    auto look = makeProbeLook<velkor::CustomLookAndFeel>();
    Item item;
    item.highlighted = true;
    // Without text, the highlight box is the one thing painted.
    item.text = {};
    const auto image = paintItem(*look, {0, 0, 200, 24}, item);
    const juce::Colour highlight(0xff2a2a2a);

    // An inset of 3 in a 200 x 24 item leaves columns 3 to 196 and rows 3 to 20. Each edge is
    // probed on its last painted pixel and on the next one outside.
    EXPECT_TRUE(isNear(image.getPixelAt(100, 3), highlight));
    EXPECT_TRUE(isNear(image.getPixelAt(100, 20), highlight));
    EXPECT_TRUE(isNear(image.getPixelAt(3, 12), highlight));
    EXPECT_TRUE(isNear(image.getPixelAt(196, 12), highlight));
    EXPECT_EQ(image.getPixelAt(100, 2).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(100, 21).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(2, 12).getAlpha(), 0);
    // Corner size 5: the box's own corner pixel stays clear.
    EXPECT_LT(image.getPixelAt(3, 3).getAlpha(), 128);

    // A highlighted separator has no highlight.
    item.separator = true;
    EXPECT_EQ(countOpaqueOf(paintItem(*look, {0, 0, 200, 24}, item), highlight), 0);
}

TEST(MenuItem, TicksAndDimmingByLook)
{
    Item ticked;
    ticked.ticked = true;

    // Popup and file menus tick by the flag, a sub-menu entry with the line picture.
    for (const bool fileMenu : {false, true})
    {
        SCOPED_TRACE(fileMenu);
        // The first branch is converted to the base pointer by hand, since the two branches of the
        // conditional need a common type.
        auto look =
            fileMenu
                ? std::unique_ptr<velkor::PopupMenuLookAndFeel>(makeProbeLook<velkor::FileMenuLookAndFeel>())
                : makeProbeLook<velkor::PopupMenuLookAndFeel>();
        EXPECT_EQ(countOpaqueOf(paintItem(*look, {0, 0, 200, 24}, ticked), tickColour), 36);
        EXPECT_EQ(countOpaqueOf(paintItem(*look, {0, 0, 200, 24}, Item{}), tickColour), 0);
    }

    // The custom look never ticks: nothing left of the text.
    auto custom = makeProbeLook<velkor::CustomLookAndFeel>();
    // The item's flag is set, and a tick would put ink at column 6; the first ink at 17 is the
    // text.
    EXPECT_EQ(firstInkedColumn(paintItem(*custom, {0, 0, 200, 24}, ticked), 0, 0, 24), 17);

    // Inactive text: half opacity in the popup and file menus only.
    const struct
    {
        std::unique_ptr<velkor::MenuLookAndFeel> look;
        // The text's grey is 0xe1 = 225, so half opacity over black leaves about 112. The
        // tolerance of 6 takes up rounding.
        int inactiveRed;
    } looks[] = {{makeProbeLook<velkor::PopupMenuLookAndFeel>(), 0xe1 / 2},
                 {makeProbeLook<velkor::FileMenuLookAndFeel>(), 0xe1 / 2},
                 {makeProbeLook<velkor::CustomLookAndFeel>(), 0xe1},
                 {makeProbeLook<velkor::SettingsMenuLookAndFeel>(), 0xe1}};

    for (const auto& entry : looks)
    {
        SCOPED_TRACE(typeid(*entry.look).name());
        Item inactive;
        inactive.active = false;
        // The black background is needed here: on a transparent image a half opaque pixel reads
        // back with its full red and a lower alpha, so dimming would not show in the red value.
        const auto image = paintItem(*entry.look, {0, 0, 200, 24}, inactive, juce::Colours::black);
        EXPECT_NEAR(brightestRed(image, {17, 0, 150, 24}), entry.inactiveRed, 6);
        EXPECT_NEAR(brightestRed(paintItem(*entry.look, {0, 0, 200, 24}, Item{}, juce::Colours::black),
                                 {17, 0, 150, 24}),
                    0xe1, 4);
    }
}

TEST(MenuItem, SettingsMenuTicksByTheTextSuffixAndShowsTheTextWithoutIt)
{
    auto look = makeProbeLook<velkor::SettingsMenuLookAndFeel>();
    // A ticked entry's text takes the tick colour; the same colour for both lets the coverage compare.
    look->tickColour = look->textColour;
    const juce::Rectangle<int> area(0, 0, 300, 24);

    Item suffixed;
    // The suffix is part of the entry's text and is the sole sign of a tick here, as the flag
    // stays false.
    suffixed.text = "Show Tool TipsIS_TICKED";
    const auto tickedImage = paintItem(*look, area, suffixed);
    EXPECT_EQ(countNear(tickedImage, {6, 9, 6, 6}, tickColour, 8), 36);

    // Without the suffix no tick, whatever the item's flag.
    for (const bool flag : {false, true})
    {
        Item plain;
        plain.text = "Show Tool Tips";
        plain.ticked = flag;
        const auto plainImage = paintItem(*look, area, plain);
        EXPECT_EQ(countOpaqueOf(plainImage, tickColour), 0) << flag;

        // The shown text is the entry without its suffix: the same coverage, pixel by pixel.
        EXPECT_TRUE(sameCoverage(tickedImage, plainImage, 14)) << flag;
    }

    // Only the last suffix goes: the rest shows as the custom look, which never strips, shows it.
    velkor::CustomLookAndFeel custom;
    Item twice;
    twice.text = "AIS_TICKEDIS_TICKED";
    // This one goes to the custom look because the settings look would strip it too, leaving "A".
    // Losing one suffix from the doubled text must leave exactly "AIS_TICKED".
    Item once;
    once.text = "AIS_TICKED";
    EXPECT_TRUE(sameCoverage(paintItem(*look, area, twice), paintItem(custom, area, once), 14));
}

TEST(MenuBackground, PanelColourFollowsTheMenuThatBringsAVisibleOne)
{
    // One look for the whole sequence below, since the remembered colour lives in it. Moving or
    // adding a call changes what the later ones expect.
    velkor::PopupMenuLookAndFeel look;
    const juce::Colour start(0xff464646), first(0xff203040), second(0xff602010);

    auto centre = [](const juce::Image& image) { return image.getPixelAt(20, 20); };

    // Without a target: the look's own background is transparent, so the start colour stays.
    auto image = paintBackground(look, nullptr);
    EXPECT_EQ(centre(image), start);
    // The corners outside the rounded panel keep the faint shadow over the whole window.
    EXPECT_TRUE(isNear(image.getPixelAt(0, 0), juce::Colour(0x33000000), 2));

    juce::ComboBox visible, transparent, unset, other;
    visible.setColour(juce::PopupMenu::backgroundColourId, first);
    transparent.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x00000000));
    other.setColour(juce::PopupMenu::backgroundColourId, second);
    // The target's own look decides when the target sets nothing.
    unset.setLookAndFeel(&look);

    // The same transparent box is painted before and after the visible one: first it shows the
    // start colour, then 0xff203040. So the colour comes from the look's memory and not from the
    // box.
    EXPECT_EQ(centre(paintBackground(look, &transparent)), start);
    EXPECT_EQ(centre(paintBackground(look, &visible)), first);
    EXPECT_EQ(centre(paintBackground(look, &transparent)), first);
    EXPECT_EQ(centre(paintBackground(look, &unset)), first);
    EXPECT_EQ(centre(paintBackground(look, nullptr)), first);
    EXPECT_EQ(centre(paintBackground(look, &other)), second);
    unset.setLookAndFeel(nullptr);

    // The item colours come along: text of the following items in the target's text colour.
    juce::ComboBox redText;
    redText.setColour(juce::PopupMenu::textColourId, juce::Colours::red);
    // Called for its effect on the look, so the picture is dropped. It hands over the target's
    // text colour, which the next item must use.
    paintBackground(look, &redText);
    const auto item = paintItem(look, {0, 0, 200, 24}, Item{}, juce::Colours::black);
    EXPECT_GT(countNear(item, item.getBounds(), juce::Colours::red, 8), 20);
    // No pixel may keep the default text grey: the new colour replaces it and is not mixed in.
    EXPECT_EQ(countNear(item, item.getBounds(), juce::Colour(0xffe1e1e1), 8), 0);

    // A new look starts again.
    velkor::PopupMenuLookAndFeel fresh;
    // The memory belongs to the look object; if it were shared between looks, this would show the
    // last colour, 0xff602010.
    EXPECT_EQ(centre(paintBackground(fresh, nullptr)), start);
}

TEST(MenuLooks, ComboBoxesShowNoBodyOfTheirOwn)
{
    const std::unique_ptr<velkor::MenuLookAndFeel> looks[] = {
        std::make_unique<velkor::CustomLookAndFeel>(), std::make_unique<velkor::PopupMenuLookAndFeel>(),
        std::make_unique<velkor::FileMenuLookAndFeel>(), std::make_unique<velkor::SettingsMenuLookAndFeel>()};

    for (const auto& look : looks)
    {
        SCOPED_TRACE(typeid(*look).name());
        juce::ComboBox box;
        box.setLookAndFeel(look.get());
        // Four strong opaque colours, so a background, outline, arrow or button drawn by the look
        // would leave pixels behind. The box has no text either, so its picture must be empty.
        box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::red);
        box.setColour(juce::ComboBox::outlineColourId, juce::Colours::blue);
        box.setColour(juce::ComboBox::arrowColourId, juce::Colours::green);
        box.setColour(juce::ComboBox::buttonColourId, juce::Colours::yellow);
        box.setBounds(0, 0, 120, 26);

        const auto image = guikit_test::snapshotOf(box);
        EXPECT_EQ(countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
        box.setLookAndFeel(nullptr);
    }
}

TEST(MenuLooks, LabelTextIsAsHighAsTheLabel)
{
    // The rows with clear ink, in rising order and each listed once because the scan leaves a row
    // at its first hit. An alpha of 100 or less counts as a soft edge.
    auto inkRows = [](const juce::Image& image)
    {
        juce::Array<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 1; x < image.getWidth() - 1; ++x)
                if (image.getPixelAt(x, y).getAlpha() > 100)
                {
                    rows.add(y);
                    break;
                }
        return rows;
    };

    velkor::CustomLookAndFeel custom;
    velkor::PopupMenuLookAndFeel popup;
    velkor::SettingsMenuLookAndFeel settings;

    for (auto* look : std::initializer_list<juce::LookAndFeel*>{&custom, &popup})
    {
        juce::Label label({}, "H");
        label.setLookAndFeel(look);
        // Font and border are set against the expected result: a look that used the label's font,
        // or fitted the text into the 40 - 10 = 30 pixels inside the border, would draw smaller
        // letters.
        label.setFont(juce::Font(15.0f));
        label.setBorderSize({5, 2, 5, 2});
        label.setColour(juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType(juce::Justification::centred);
        label.setBounds(0, 0, 120, 40);

        // Nunito's capitals are about 0.7 of the font height: a 40-pixel font, not a 15-pixel one.
        const auto rows = inkRows(guikit_test::snapshotOf(label));
        ASSERT_FALSE(rows.isEmpty());
        // Capitals of a 40-pixel font cover about 0.7 * 40 = 28 rows, those of a 15-pixel font
        // about 10, so 22 tells them apart.
        EXPECT_GT(rows.getLast() - rows.getFirst() + 1, 22);

        // The 30 pixels of text area allow two lines of the label's 15-pixel font; the popup look keeps
        // the label's own least scale, so a text too wide for one line wraps.
        if (look != &popup)
        {
            label.setLookAndFeel(nullptr);
            continue;
        }
        // A least scale of 1 forbids squeezing the letters, so the wide text has to break at its
        // space.
        label.setMinimumHorizontalScale(1.0f);
        label.setText("HHHHHH HHHHHH", juce::dontSendNotification);
        label.setSize(90, 40);
        const auto wrapped = inkRows(guikit_test::snapshotOf(label));
        int bands = 0;
        // A band of ink begins at the first row and wherever a row does not directly follow the
        // one before: rows 3, 4, 5, 9, 10 make two bands, one for each line of text.
        for (int i = 0; i < wrapped.size(); ++i)
            bands += (i == 0 || wrapped[i] != wrapped[i - 1] + 1) ? 1 : 0;
        EXPECT_EQ(bands, 2);
        label.setLookAndFeel(nullptr);
    }

    // The settings menu's combo box shows nothing of its label.
    juce::Label hidden({}, "Settings");
    hidden.setLookAndFeel(&settings);
    // Red background and white text would both leave opaque pixels, so an empty list means that
    // neither was drawn.
    hidden.setColour(juce::Label::backgroundColourId, juce::Colours::red);
    hidden.setColour(juce::Label::textColourId, juce::Colours::white);
    hidden.setBounds(0, 0, 100, 30);
    EXPECT_TRUE(inkRows(guikit_test::snapshotOf(hidden)).isEmpty());
    hidden.setLookAndFeel(nullptr);
}

TEST(MenuLooks, SliderButtonsUseTheIncrementAndDecrementPictures)
{
    velkor::CustomLookAndFeel look;
    juce::Slider slider(juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    // The slider gets its two buttons from its look, so the look must be set before the children
    // are searched.
    slider.setLookAndFeel(&look);
    slider.setBounds(0, 0, 160, 30);

    juce::Array<juce::ImageButton*> buttons;
    for (auto* child : slider.getChildren())
        if (auto* button = dynamic_cast<juce::ImageButton*>(child))
            buttons.add(button);
    ASSERT_EQ(buttons.size(), 2);

    for (const juce::String prefix : {"Increment_", "Decrement_"})
    {
        const auto normal = velkor::getImageFromResource(prefix + "Normal_png");
        ASSERT_TRUE(normal.isValid());
        // Images compare equal when they share the same pixel data, not when they look alike, so
        // the resource lookup must hand out the same image for a name each time. Searching by
        // picture also keeps the test free of the order of the children.
        const auto found = std::find_if(buttons.begin(), buttons.end(),
                                        [&](juce::ImageButton* b) { return b->getNormalImage() == normal; });
        ASSERT_NE(found, buttons.end()) << prefix;
        auto* button = *found;
        EXPECT_TRUE(button->getName().isEmpty());
        EXPECT_TRUE(button->getOverImage() == velkor::getImageFromResource(prefix + "Over_png"));
        EXPECT_TRUE(button->getDownImage() == velkor::getImageFromResource(prefix + "Down_png"));

        // The pictures scale with the button instead of sizing it.
        EXPECT_GT(button->getWidth(), 0);
        EXPECT_NE(button->getWidth(), normal.getWidth());
    }

    slider.setLookAndFeel(nullptr);
}

TEST(MenuLooks, TextWhenNothingIsSelectedAtHalfAlpha)
{
    velkor::PopupMenuLookAndFeel popup;
    velkor::SettingsMenuLookAndFeel settings;

    // The popup look sets the text at the label's height; the settings look keeps the label font's.
    const struct
    {
        juce::LookAndFeel* look;
        // Bounds for the height of the letters in rows. The two ranges do not overlap, so neither
        // look can pass with the other's font size.
        int leastInk, mostInk;
    } cases[] = {{&popup, 15, 24}, {&settings, 6, 13}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(typeid(*c.look).name());
        juce::ComboBox box;
        box.setLookAndFeel(c.look);
        box.setColour(juce::ComboBox::textColourId, juce::Colours::white);
        box.setTextWhenNothingSelected("HHH");
        box.setBounds(0, 0, 160, 26);

        const auto image = guikit_test::snapshotOf(box);
        // These starting values make a box without ink fail: for an image 26 high, the height
        // comes to -1 - 26 + 1 = -26, below either least value.
        int top = image.getHeight(), bottom = -1, strongest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto alpha = (int)image.getPixelAt(x, y).getAlpha(); alpha > 0)
                {
                    strongest = juce::jmax(strongest, alpha);
                    // Faint edge pixels count for the strongest alpha but not for the height,
                    // which they would stretch by a row.
                    if (alpha > 60)
                    {
                        top = juce::jmin(top, y);
                        bottom = juce::jmax(bottom, y);
                    }
                }

        // White text at half alpha reaches about 128 where a letter covers a pixel fully.
        EXPECT_NEAR(strongest, 128, 4);
        EXPECT_GE(bottom - top + 1, c.leastInk);
        EXPECT_LE(bottom - top + 1, c.mostInk);
        box.setLookAndFeel(nullptr);
    }
}

TEST(MenuLooks, ListRowsCarryTheBoxTextAndShrinkOnlyForColumnsTallerThanTheScreen)
{
    struct Case
    {
        const char* what;
        bool showsText;
        // Label height and screen height are in pixels. A zero for breakEvery or separators leaves
        // them out, and a zero screen height means that no limit is known.
        int labelHeight, entries, breakEvery, separators, screenHeight, expected;
    };

    // A screen of 1080 leaves 1056 pixels to a menu; the border takes 4 of them.
    const Case cases[] = {
        {"text of 17: rows of 34", true, 17, 12, 0, 0, 1056, 34},
        {"no text of its own: rows as high as the label", false, 46, 12, 0, 2, 1056, 46},
        {"columns of 25 on 1080 lines", false, 46, 45, 25, 0, 1056, 42},
        {"separators are a tenth of a row", false, 46, 40, 0, 10, 1056, 25},
        {"a hundred entries in one column scroll at rows of 24", true, 17, 100, 0, 0, 1056, 24},
        {"no screen: as the box asks", true, 17, 100, 0, 0, 0, 34},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::ComboBox box;
        velkor::PopupMenuLookAndFeel look;
        box.setLookAndFeel(&look);
        box.setSize(200, c.labelHeight + 2);
        // Whether the box shows text is told by its text colour: visible white gives rows twice
        // the label's height, 17 to 34, and a transparent colour gives rows of the label's height.
        box.setColour(juce::ComboBox::textColourId,
                      c.showsText ? juce::Colours::white : juce::Colours::transparentBlack);

        auto& menu = *box.getRootMenu();
        for (int i = 1; i <= c.entries; ++i)
        {
            menu.addItem(i, "Entry " + juce::String(i));
            // The first test also guards the remainder against division by zero. With 45 entries
            // and a break every 25, the columns hold 25 and 20, and the taller one decides.
            if (c.breakEvery > 0 && i % c.breakEvery == 0)
                menu.addColumnBreak();
            if (i <= c.separators)
                menu.addSeparator();
        }

        juce::Label label;
        label.setSize(198, c.labelHeight);
        // With 1056 - 4 = 1052 pixels, 25 rows get 1052 / 25 = 42, and 40 entries with 10
        // separators count as 41 rows and get 25. A hundred entries would get 10, so the least
        // height of 24 applies. Twelve rows of 34 take 408 and keep their size.
        EXPECT_EQ(velkor::MenuLookAndFeel::getRowHeight(box, label, c.screenHeight), c.expected);
        // The look is declared after the box and so is destroyed first; the box must let go of it
        // before that.
        box.setLookAndFeel(nullptr);
    }
}

// Contact sheets of the kit's looks, written as PNG files into the test's working folder for a person to
// look at: knobs of several sizes in both looks, combo boxes, tab bars and popup menus.

#include "PixelProbes.h"

#include "guikit/look/JuceLookAndFeels.h"
#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

#include <gtest/gtest.h>

using guikit_test::writePng;
using PM = juce::PopupMenu;

namespace
{
const juce::Colour editorBackground(0xff323e44); // the V4 dark scheme's window colour

/** Components laid out left to right in rows on a dark page, each drawn by its look. */
class Sheet : public juce::Component
{
public:
    // Only the width is fixed here; the height of 10 is a start that grows as components are
    // added.
    explicit Sheet(int width) { setSize(width, 10); }

    // Places a component to the right of the last one, or on a new row if it and a 10 pixel margin
    // no longer fit. The sheet takes no ownership: both the component and the look must outlive
    // it, so callers declare them first.
    void add(juce::Component& c, int w, int h, juce::LookAndFeel& look)
    {
        if (x + w + 10 > getWidth())
            newRow();

        c.setLookAndFeel(&look);
        c.setBounds(x, y, w, h);
        addAndMakeVisible(c);
        x += w + 10;
        rowHeight = juce::jmax(rowHeight, h);
        // The height never shrinks. A first component 20 high at y = 10 gives 10 + 20 + 10 = 40,
        // and a lower one beside it leaves that as it is.
        setSize(getWidth(), juce::jmax(getHeight(), y + rowHeight + 10));
        owned.push_back(&c);
    }

    void newRow()
    {
        // Moves down by the tallest component of the row, so a row 202 high that starts at 10 puts
        // the next at 222. On an empty row it adds just the gap of 10.
        y += rowHeight + 10;
        x = 10;
        rowHeight = 0;
    }

    ~Sheet() override
    {
        // JUCE asserts when a look is destroyed while a component still uses it. This touches
        // every added component, so all of them must still exist at this point.
        for (auto* c : owned)
            c->setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(editorBackground); }

private:
    int x = 10, y = 10, rowHeight = 0;
    // Plain pointers to the caller's components, kept only to reset their looks; nothing is
    // deleted through them.
    std::vector<juce::Component*> owned;
};

// The proportion runs from 0 to 1 and is scaled to the range, so 0.65 becomes the value 65.
// Without a text box the slider's whole area is left to the knob.
std::unique_ptr<juce::Slider> makeKnob(double proportion, bool enabled = true)
{
    auto slider =
        std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider->setRange(0.0, 100.0, 1.0);
    slider->setValue(100.0 * proportion, juce::dontSendNotification);
    slider->setEnabled(enabled);
    return slider;
}
} // namespace

TEST(LookSheets, KnobsOfBothLooks)
{
    fenwood::LookAndFeel finest;
    fenwood::Skeuomorphic skeuomorphic;
    std::vector<std::unique_ptr<juce::Slider>> knobs; // outlive the sheet, which resets their looks
    Sheet sheet(1100);

    const std::pair<int, int> finestSizes[] = {{20, 20},   {40, 40},   {60, 60},  {100, 100},
                                               {200, 200}, {202, 202}, {242, 202}};
    for (const auto& [w, h] : finestSizes)
    {
        knobs.push_back(makeKnob(0.65));
        sheet.add(*knobs.back(), w, h, finest);
    }

    // Same size and value as the enabled 100 pixel knob in this row, so the two differ only in
    // their enabled state.
    knobs.push_back(makeKnob(0.65, false));
    sheet.add(*knobs.back(), 100, 100, finest);
    sheet.newRow();

    const int skeuoSizes[] = {16, 24, 27, 28, 48, 67, 68, 100, 160};
    for (const auto m : skeuoSizes)
    {
        knobs.push_back(makeKnob(0.65));
        sheet.add(*knobs.back(), m, m, skeuomorphic);
    }

    // Both ends of the range and a point between, in bounds wider than they are high.
    for (const auto p : {0.0, 0.35, 1.0})
    {
        knobs.push_back(makeKnob(p));
        sheet.add(*knobs.back(), 100, 70, skeuomorphic);
    }

    // The same looks with the colours a layout gives its sliders.
    sheet.newRow();
    // A colour set on the slider itself is found before the look's own, so these replace the
    // look's defaults for this slider alone.
    const auto layoutColours = [](juce::Slider& slider)
    {
        slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xff42a2c8));
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff5a6a72));
        slider.setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xffd0d8dc));
    };

    for (const auto& [w, h] : {std::pair{60, 60}, std::pair{100, 100}, std::pair{202, 202}})
    {
        knobs.push_back(makeKnob(0.4));
        layoutColours(*knobs.back());
        sheet.add(*knobs.back(), w, h, finest);
    }

    for (const auto m : {24, 40, 68, 120, 160})
    {
        knobs.push_back(makeKnob(0.4));
        layoutColours(*knobs.back());
        sheet.add(*knobs.back(), m, m, skeuomorphic);
    }

    // Taken after the last add, when the sheet has its final height: rows of 202, 160 and 202 with
    // their gaps come to 604.
    const auto image = guikit_test::snapshotOf(sheet);
    EXPECT_TRUE(writePng(image, "look-knobs.png"));

    // The small knobs three times enlarged.
    const auto small = image.getClippedImage({0, 0, 520, image.getHeight()});
    EXPECT_TRUE(writePng(
        small.rescaled(small.getWidth() * 3, small.getHeight() * 3, juce::Graphics::lowResamplingQuality),
        "look-knobs-zoom.png"));
}

TEST(LookSheets, ComboBoxesAndTabs)
{
    fenwood::LookAndFeel finest;
    fenwood::JuceLookAndFeel_V4 v4;
    // The components outlive the sheet, which resets their looks.
    juce::ComboBox finestBox, v4Box;
    // The value 2 matches the second of the values 1, 2, 3, so the property shows \"Saw\", the
    // same entry that id 2 selects in the two plain boxes.
    juce::Value choice(juce::var(2));
    juce::ChoicePropertyComponent property(choice, "Wave", {"Sine", "Saw", "Square"}, {1, 2, 3});
    using Bar = juce::TabbedButtonBar;
    std::vector<std::unique_ptr<Bar>> bars;
    Sheet sheet(760);

    for (auto* box : {&finestBox, &v4Box})
    {
        box->addItemList({"Sine", "Saw", "Square"}, 1);
        box->setSelectedId(2);
    }

    sheet.add(finestBox, 160, 26, finest);
    sheet.add(v4Box, 160, 26, v4);

    // The look is set on the property component, and the combo box inside inherits it from its
    // parent.
    sheet.add(property, 300, 26, finest);
    sheet.newRow();

    for (const auto orientation : {Bar::TabsAtTop, Bar::TabsAtBottom, Bar::TabsAtLeft, Bar::TabsAtRight})
    {
        bars.push_back(std::make_unique<Bar>(orientation));
        auto& bar = *bars.back();

        for (const auto* name : {"Kick", "Layer", "Envelopes"})
            bar.addTab(name, juce::Colour(0xff3a4a58), -1);

        // Puts the middle tab in front, so that it has a back tab on either side.
        bar.setCurrentTabIndex(1, false);
        const auto vertical = bar.isVertical();
        // Width and height change places for bars on the left and right. The four bars then end at
        // x = 700 and share one row of the 760 wide sheet.
        sheet.add(bar, vertical ? 30 : 300, vertical ? 240 : 30, finest);
    }

    const auto image = guikit_test::snapshotOf(sheet);
    EXPECT_TRUE(writePng(image, "look-combos-tabs.png"));

    // The combo boxes and the top tab bar four times enlarged.
    const auto corner = image.getClippedImage({0, 0, 360, 80});
    EXPECT_TRUE(writePng(
        corner.rescaled(corner.getWidth() * 4, corner.getHeight() * 4, juce::Graphics::lowResamplingQuality),
        "look-combos-tabs-zoom.png"));
}

TEST(LookSheets, PopupMenusOfTheFiveLooks)
{
    fenwood::JuceLookAndFeel_V2 v2;
    fenwood::JuceLookAndFeel_V3 v3;
    fenwood::JuceLookAndFeel_V4 v4;
    fenwood::LookAndFeel finest;
    fenwood::Skeuomorphic skeuomorphic;
    juce::LookAndFeel* looks[] = {&v2, &v3, &v4, &finest, &skeuomorphic};

    // One menu opened from a component drawn by the same look, one from a combo box coloured by the
    // layout.
    juce::Component plain;
    juce::ComboBox coloured;
    coloured.setColour(PM::backgroundColourId, juce::Colour(0xff20303a));
    coloured.setColour(PM::textColourId, juce::Colour(0xffd8e0e8));
    coloured.setColour(PM::highlightedBackgroundColourId, juce::Colour(0xffe07020));
    coloured.setColour(PM::highlightedTextColourId, juce::Colours::black);

    // The flag is stored beside each item because no mouse is involved; it goes straight to the
    // drawing call as the highlight state.
    std::vector<std::pair<PM::Item, bool>> items;
    const auto add = [&](const juce::String& text, bool highlighted, auto&& tweak)
    {
        PM::Item item(text);
        // Ids count up from 1, since JUCE keeps 0 for a menu closed without a choice.
        item.itemID = (int)items.size() + 1;
        tweak(item);
        items.emplace_back(std::move(item), highlighted);
    };
    const auto none = [](PM::Item&) {};

    add("Load preset", false, [](PM::Item& i) { i.shortcutKeyDescription = "Ctrl+O"; });
    add("Snap to grid", false, [](PM::Item& i) { i.isTicked = true; });
    add("Randomize", true, none);
    add("Disabled entry", false, [](PM::Item& i) { i.isEnabled = false; });
    add("", false, [](PM::Item& i) { i.isSeparator = true; });
    add("Factory presets", false,
        [](PM::Item& i)
        {
            i.subMenu = std::make_unique<PM>();
            i.subMenu->addItem(1, "Kick");
        });
    add("Disabled, highlighted", true, [](PM::Item& i) { i.isEnabled = false; });
    add("Item colour ignored", false, [](PM::Item& i) { i.colour = juce::Colours::red; });

    const int width = 220, columnGap = 12;
    // Starts with 4 pixels each for the top and bottom edge. Seven entries of 24 and a separator
    // of 9 bring it to 185.
    int height = 8;
    for (const auto& entry : items)
        height += entry.first.isSeparator ? 9 : 24;

    // Five columns, one for each look, and two rows, one for each target component, with a gap
    // around every menu: 1172 by 406 pixels.
    juce::Image sheet(juce::Image::ARGB, 5 * (width + columnGap) + columnGap, 2 * (height + 12) + 12, true);
    juce::Graphics g(sheet);
    g.fillAll(editorBackground);

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
        {
            auto& look = *looks[column];
            plain.setLookAndFeel(&look);
            const auto options =
                PM::Options().withTargetComponent(row == 0 ? &plain : (juce::Component*)&coloured);
            // setOrigin works relative to the current origin, so without restoring it after each
            // menu the offsets would add up and the clip regions would only shrink.
            juce::Graphics::ScopedSaveState state(g);
            // The third menu of the second row, for example, starts at 12 + 2 * 232 = 476 across
            // and 12 + 197 = 209 down.
            g.setOrigin(columnGap + column * (width + columnGap), 12 + row * (height + 12));
            g.reduceClipRegion(0, 0, width, height);
            look.drawPopupMenuBackgroundWithOptions(g, width, height, options);

            int y = 4;
            for (const auto& [item, highlighted] : items)
            {
                // Must agree with the heights summed up above, or the last entries would run into
                // the clip edge.
                const auto h = item.isSeparator ? 9 : 24;
                look.drawPopupMenuItemWithOptions(g, {0, y, width, h}, highlighted, item, options);
                y += h;
            }
        }

    plain.setLookAndFeel(nullptr);
    EXPECT_TRUE(writePng(sheet, "look-popups.png"));
}

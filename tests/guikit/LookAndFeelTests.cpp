#include "PixelProbes.h"

#include "guikit/look/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using fenwood::RotaryKnobGeometry;
using guikit_test::countNear;
using guikit_test::isNear;
using guikit_test::pixelAt;
using guikit_test::snapshotOf;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.2f * pi; // JUCE's default rotary range
constexpr float endAngle = 2.8f * pi;

const juce::Colour outlineColour(0xff2848a0);
const juce::Colour fillColour(0xff30d050);
const juce::Colour textColour(0xffe02020);

juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

/** A rotary slider over 0..8 in steps of 1 (scale labels "0" to "8"), drawn by the look. */
struct Knob
{
    Knob(juce::LookAndFeel& look, int width, int height, double value = 4.0, bool enabled = true)
    {
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange(0.0, 8.0, 1.0);
        slider.setValue(value, juce::dontSendNotification);
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, outlineColour);
        slider.setColour(juce::Slider::rotarySliderFillColourId, fillColour);
        slider.setColour(juce::Slider::textBoxTextColourId, textColour);
        slider.setEnabled(enabled);
        slider.setLookAndFeel(&look);
        slider.setBounds(0, 0, width, height);
        image = snapshotOf(slider);
    }

    ~Knob() { slider.setLookAndFeel(nullptr); }

    RotaryKnobGeometry geometry()
    {
        return RotaryKnobGeometry::compute(0, 0, slider.getWidth(), slider.getHeight(),
                                           (float)slider.valueToProportionOfLength(slider.getValue()),
                                           startAngle, endAngle, slider.isEnabled());
    }

    juce::Slider slider;
    juce::Image image;
};
} // namespace

TEST(FenwoodFinestKnob, GeometryFollowsTheDialSize)
{
    struct Case
    {
        int x, y, width, height;
        bool enabled;
        bool labels;
        juce::Rectangle<float> dial;
        float radius;
        bool dots;
        float lineWidth, arcRadius, knobRadius, ringRadius;
        bool valueArc;
    };

    const Case cases[] = {
        // R = 90 is not above 90: no labels, but dots; then R = 80.
        {0, 0, 200, 200, true, false, {10, 10, 180, 180}, 90, true, 4, 76, 68, 64, true},
        // Labels; the dial inside them: W 102, H 172, R 51, still dots, then R 41.
        {0, 0, 202, 202, true, true, {50, 20, 102, 172}, 51, true, 4, 37, 29, 25, true},
        {5, 7, 202, 202, true, true, {55, 27, 102, 172}, 51, true, 4, 37, 29, 25, true},
        {0, 0, 242, 202, true, true, {50, 20, 142, 172}, 71, true, 4, 57, 49, 45, true},
        // Small dials: no dots; the knob and ring never shrink below 10.
        {0, 0, 60, 60, true, false, {10, 10, 40, 40}, 20, false, 4, 16, 10, 10, true},
        {0, 0, 40, 40, true, false, {10, 10, 20, 20}, 10, false, 4, 6, 10, 10, false},
        {0, 0, 20, 20, true, false, {10, 10, 0, 0}, 0, false, 0, 0, 10, 10, false},
        {0, 0, 80, 20, true, false, {10, 10, 60, 0}, 0, false, 0, 0, 10, 10, false},
        // Disabled: no value arc whatever the size.
        {0, 0, 200, 200, false, false, {10, 10, 180, 180}, 90, true, 4, 76, 68, 64, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + (c.enabled ? "" : " disabled"));
        const auto k =
            RotaryKnobGeometry::compute(c.x, c.y, c.width, c.height, 0.5f, startAngle, endAngle, c.enabled);
        EXPECT_EQ(k.hasScaleLabels, c.labels);
        EXPECT_EQ(k.dial, c.dial);
        EXPECT_FLOAT_EQ(k.radius, c.radius);
        EXPECT_EQ(k.hasTickDots, c.dots);
        EXPECT_FLOAT_EQ(k.lineWidth, c.lineWidth);
        EXPECT_FLOAT_EQ(k.arcRadius, c.arcRadius);
        EXPECT_FLOAT_EQ(k.knobRadius, c.knobRadius);
        EXPECT_FLOAT_EQ(k.ringRadius, c.ringRadius);
        EXPECT_EQ(k.hasValueArc, c.valueArc);
        EXPECT_FLOAT_EQ(k.valueAngle, 2.0f * pi);
    }
}

TEST(FenwoodFinestKnob, ScaleLabelBoxesAndTickDotPositions)
{
    const auto k = RotaryKnobGeometry::compute(5, 7, 202, 202, 0.25f, startAngle, endAngle, true);
    ASSERT_TRUE(k.hasScaleLabels);

    // Left column at x + 10, centre at x - 10 + W/2, right at x - 30 + W; rows at y + 10, a third and two
    // thirds of the way down, and y + 4 + H (W = H = 182 before the dial moves inside).
    using J = juce::Justification;
    const struct
    {
        float proportion;
        int x, y, justification;
    } expected[] = {{0.5f, 86, 17, J::centred}, {0.375f, 15, 17, J::left},    {0.25f, 15, 75, J::left},
                    {0.125f, 15, 133, J::left}, {0.0f, 15, 193, J::left},     {0.625f, 157, 17, J::right},
                    {0.75f, 157, 75, J::right}, {0.875f, 157, 133, J::right}, {1.0f, 157, 193, J::right}};

    for (size_t i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(k.scaleLabels[i].proportion, expected[i].proportion);
        EXPECT_EQ(k.scaleLabels[i].box, juce::Rectangle<int>(expected[i].x, expected[i].y, 40, 6));
        EXPECT_EQ(k.scaleLabels[i].justification.getFlags(), expected[i].justification);
    }

    // Dial centre (106, 113), R 51: dots of 6 x 6 centred on radius 49, the first at the start angle and
    // the ninth at the end angle.
    EXPECT_EQ(k.centre, juce::Point<float>(106.0f, 113.0f));
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        const auto angle = startAngle + (float)i / 8.0f * (endAngle - startAngle);
        const auto centre = onCircle(k.centre, 49.0f, angle);
        EXPECT_NEAR(k.tickDots[(size_t)i].getCentreX(), centre.x, 1e-3f);
        EXPECT_NEAR(k.tickDots[(size_t)i].getCentreY(), centre.y, 1e-3f);
        EXPECT_EQ(k.tickDots[(size_t)i].getWidth(), 6.0f);
    }

    // The pointer runs from 0.6 to 1.0 of ringR - lineW (21) along the value angle.
    const auto v = startAngle + 0.25f * (endAngle - startAngle);
    EXPECT_NEAR(k.pointer.getStart().getDistanceFrom(onCircle(k.centre, 21.0f, v)), 0.0f, 1e-3f);
    EXPECT_NEAR(k.pointer.getEnd().getDistanceFrom(onCircle(k.centre, 12.6f, v)), 0.0f, 1e-3f);
}

TEST(FenwoodFinestKnob, DotsArcsAndPointerAsDrawn)
{
    fenwood::LookAndFeel look;

    for (const auto size : {200, 202})
    {
        SCOPED_TRACE(size);
        Knob knob(look, size, size, 4.0); // half way
        const auto k = knob.geometry();
        const auto sweep = endAngle - startAngle;

        // Every dot in the text colour, nothing of it half way between two dots.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_TRUE(isNear(pixelAt(knob.image, k.tickDots[i].getCentre()), textColour)) << i;

        const auto between = onCircle(k.centre, k.radius - 2.0f, startAngle + sweep / 16.0f);
        EXPECT_FALSE(isNear(pixelAt(knob.image, between), textColour, 60));

        // Value arc up to the value, the track beyond it.
        EXPECT_TRUE(isNear(pixelAt(knob.image, onCircle(k.centre, k.arcRadius, startAngle + 0.25f * sweep)),
                           fillColour));
        EXPECT_TRUE(isNear(pixelAt(knob.image, onCircle(k.centre, k.arcRadius, startAngle + 0.75f * sweep)),
                           outlineColour));

        // The pointer in the fill colour on the shaded knob, whose centre is not plain outline.
        EXPECT_TRUE(isNear(pixelAt(knob.image, k.pointer.getPointAlongLineProportionally(0.5f)), fillColour));
        EXPECT_FALSE(isNear(pixelAt(knob.image, k.centre.translated(-k.knobRadius / 2, -k.knobRadius / 2)),
                            outlineColour, 8));
    }
}

TEST(FenwoodFinestKnob, ScaleLabelsOnlyAboveRadiusNinety)
{
    fenwood::LookAndFeel look;
    Knob small(look, 200, 200);
    Knob large(look, 202, 202);

    // The corners hold labels only when the dial radius exceeds 90; the text is red and the dots are far
    // from the corners.
    const juce::Rectangle<int> corners[] = {
        {0, 0, 40, 24}, {162, 0, 40, 24}, {0, 178, 40, 24}, {162, 178, 40, 24}};

    for (const auto& corner : corners)
    {
        EXPECT_EQ(countNear(small.image, corner, textColour, 60), 0);
        EXPECT_GT(countNear(large.image, corner, textColour, 60), 0);
    }

    // The label at the top centre shows the middle of the range.
    EXPECT_GT(countNear(large.image, {81, 0, 40, 24}, textColour, 60), 0);
}

TEST(FenwoodFinestKnob, DisabledAndTinyKnobsShowNoValueArc)
{
    fenwood::LookAndFeel look;

    {
        Knob knob(look, 200, 200, 8.0, false);
        const auto k = knob.geometry();
        const auto sweep = endAngle - startAngle;

        // Track all round; the knob plain outline; ring and pointer in the outline brightened.
        EXPECT_TRUE(isNear(pixelAt(knob.image, onCircle(k.centre, k.arcRadius, startAngle + 0.25f * sweep)),
                           outlineColour));
        EXPECT_EQ(countNear(knob.image, knob.image.getBounds(), fillColour, 30), 0);
        EXPECT_TRUE(isNear(pixelAt(knob.image, k.centre.translated(-20.0f, 20.0f)), outlineColour));
        EXPECT_TRUE(isNear(pixelAt(knob.image, k.pointer.getPointAlongLineProportionally(0.5f)),
                           outlineColour.brighter(0.4f)));
    }

    for (const auto& [width, height] : {std::pair{20, 20}, std::pair{12, 30}, std::pair{40, 40}})
    {
        SCOPED_TRACE(juce::String(width) + " x " + juce::String(height));
        Knob knob(look, width, height, 8.0);
        EXPECT_EQ(countNear(knob.image, knob.image.getBounds(), fillColour, 30), 0);
    }
}

TEST(FenwoodFinestComboBox, SquareInsidePropertyPanelsRoundedElsewhereNeverAnArrow)
{
    fenwood::LookAndFeel look;
    juce::LookAndFeel_V4 stock;
    const juce::Colour background(0xff303440), outline(0xffd0d0d0), arrow(0xffff00ff);

    const auto style = [&](juce::ComboBox& box)
    {
        box.setColour(juce::ComboBox::backgroundColourId, background);
        box.setColour(juce::ComboBox::outlineColourId, outline);
        box.setColour(juce::ComboBox::arrowColourId, arrow);
    };

    juce::Value value(juce::var(1));
    juce::ChoicePropertyComponent property(value, "Choice", {"One", "Two"}, {1, 2});
    property.setLookAndFeel(&look);
    property.setBounds(0, 0, 300, 25);
    juce::ComboBox* inPanel = nullptr;

    for (auto* child : property.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            inPanel = box;

    ASSERT_NE(inPanel, nullptr);
    style(*inPanel);

    juce::ComboBox alone;
    alone.addItem("One", 1);
    alone.setSelectedId(1);
    style(alone);
    alone.setLookAndFeel(&look);
    alone.setBounds(0, 0, 120, 24);

    EXPECT_EQ(fenwood::LookAndFeel::getComboBoxCornerSize(*inPanel), 0.0f);
    EXPECT_EQ(fenwood::LookAndFeel::getComboBoxCornerSize(alone), 3.0f);

    // Square: the corner pixel is the outline itself; rounded: the corner stays (nearly) clear.
    const auto panelImage = snapshotOf(*inPanel);
    const auto aloneImage = snapshotOf(alone);
    EXPECT_TRUE(isNear(panelImage.getPixelAt(0, 0), outline));
    EXPECT_LT(aloneImage.getPixelAt(0, 0).getAlpha(), 0x80);
    EXPECT_TRUE(isNear(aloneImage.getPixelAt(60, 0), outline, 8));
    EXPECT_TRUE(isNear(aloneImage.getPixelAt(110, 12), background));

    // No arrow, and the text label spans the whole box but the outline.
    EXPECT_EQ(countNear(aloneImage, aloneImage.getBounds(), arrow, 80), 0);
    EXPECT_EQ(countNear(panelImage, panelImage.getBounds(), arrow, 80), 0);

    for (auto* child : alone.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
        {
            EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(1, 1, 118, 22));
            EXPECT_EQ(label->getFont().getHeight(), look.getComboBoxFont(alone).getHeight());
        }

    // The stock V4 look draws its arrow in that colour: the probe would see one.
    alone.setLookAndFeel(&stock);
    EXPECT_GT(countNear(snapshotOf(alone), alone.getLocalBounds(), arrow, 80), 0);

    alone.setLookAndFeel(nullptr);
    property.setLookAndFeel(nullptr);
}

namespace
{
/** A tab bar of the orientation with two tabs, the first one in front. */
struct Tabs
{
    Tabs(juce::LookAndFeel& look, juce::TabbedButtonBar::Orientation orientation) : bar(orientation)
    {
        bar.addTab("Front", background, -1);
        bar.addTab("Back", background, -1);
        bar.setCurrentTabIndex(0, false);
        bar.setLookAndFeel(&look);

        if (bar.isVertical())
            bar.setBounds(0, 0, 30, 240);
        else
            bar.setBounds(0, 0, 240, 30);
    }

    ~Tabs() { bar.setLookAndFeel(nullptr); }

    juce::Image button(int index) { return snapshotOf(*bar.getTabButton(index)); }

    static inline const juce::Colour background{0xff506478};
    static inline const juce::Colour outline{0xfff0c000};
    juce::TabbedButtonBar bar;
};

juce::Colour gradientAt(juce::Colour from, juce::Colour to, int pixel, int length)
{
    // The gradient runs from the first pixel's outer edge to the last one's; a pixel shows its centre.
    return from.interpolatedWith(to, ((float)pixel + 0.5f) / (float)length);
}
} // namespace

TEST(FenwoodFinestTabs, GradientsRunAwayFromTheBarEdgeWithTheOutlineThere)
{
    using Bar = juce::TabbedButtonBar;
    fenwood::LookAndFeel look;
    look.setColour(Bar::tabOutlineColourId, Tabs::outline); // the buttons' own colour comes from their look
    const auto bkg = Tabs::background;

    for (const auto orientation : {Bar::TabsAtTop, Bar::TabsAtBottom, Bar::TabsAtLeft, Bar::TabsAtRight})
    {
        SCOPED_TRACE((int)orientation);
        Tabs tabs(look, orientation);

        for (int index = 0; index < 2; ++index)
        {
            SCOPED_TRACE(index);
            const auto image = tabs.button(index);
            const auto front = index == 0;
            const auto from = front ? bkg.brighter(0.1f) : bkg.darker(0.2f);
            const auto to = front ? bkg.darker(0.2f) : bkg.darker(0.5f);

            // Walk from the gradient's start point p1 to p2, three pixels in from the tab's leading side
            // (away from the text).
            const auto vertical = orientation == Bar::TabsAtTop || orientation == Bar::TabsAtBottom;
            const auto length = vertical ? image.getHeight() : image.getWidth();
            const auto pixel = [&](int along)
            {
                const auto reversed = orientation == Bar::TabsAtBottom || orientation == Bar::TabsAtRight;
                const auto a = reversed ? length - 1 - along : along;
                return vertical ? image.getPixelAt(3, a) : image.getPixelAt(a, 3);
            };

            EXPECT_TRUE(isNear(pixel(0), Tabs::outline)) << "outline on the bar's outer edge";
            EXPECT_TRUE(isNear(pixel(1), gradientAt(from, to, 1, length), 3));
            EXPECT_TRUE(isNear(pixel(length / 2), gradientAt(from, to, length / 2, length), 3));
            EXPECT_TRUE(isNear(pixel(length - 1), gradientAt(from, to, length - 1, length), 3))
                << "no outline on the edge towards the content";
        }
    }
}

TEST(FenwoodFinestTabs, TextColourFromTheBarThenTheLookThenContrasting)
{
    using Bar = juce::TabbedButtonBar;
    const juce::Colour yellow(0xffffff00), cyan(0xff00ffff);
    const auto shows = [](const juce::Image& image, juce::Colour colour)
    { return countNear(image, image.getBounds(), colour, 40) > 0; };

    {
        fenwood::LookAndFeel look;
        Tabs tabs(look, Bar::TabsAtTop);
        tabs.bar.setColour(Bar::frontTextColourId, yellow);
        tabs.bar.setColour(Bar::tabTextColourId, cyan);
        EXPECT_TRUE(shows(tabs.button(0), yellow));
        EXPECT_FALSE(shows(tabs.button(0), cyan));
        EXPECT_TRUE(shows(tabs.button(1), cyan));
        EXPECT_FALSE(shows(tabs.button(1), yellow));
    }
    {
        fenwood::LookAndFeel look;
        look.setColour(Bar::tabTextColourId, cyan);
        Tabs tabs(look, Bar::TabsAtLeft);
        EXPECT_TRUE(shows(tabs.button(1), cyan));
        EXPECT_FALSE(shows(tabs.button(0), cyan));
    }
    {
        // Nothing set: the background's contrasting colour (white on this dark blue) at alpha 0.8.
        fenwood::LookAndFeel look;
        Tabs tabs(look, Bar::TabsAtTop);
        const auto text = Tabs::background.contrasting().withMultipliedAlpha(0.8f);
        const auto onFront =
            Tabs::background.brighter(0.1f).interpolatedWith(Tabs::background.darker(0.2f), 0.5f);
        EXPECT_TRUE(shows(tabs.button(0), onFront.overlaidWith(text)));
    }
}

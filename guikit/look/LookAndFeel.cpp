/*
 * Draws combo boxes, rotary knobs and tab buttons in a flat style. For a knob, all positions and
 * sizes are first computed from the bounds, value and angles without touching a graphics context;
 * the drawing method then paints them from back to front: labels, dots, track, knob, ring, value
 * arc and pointer. Combo boxes and tabs are drawn straight from the component's bounds and
 * colours. No drawing state is kept between calls.
 */
#include "guikit/look/LookAndFeel.h"

#include <cmath>

namespace fenwood
{

namespace
{
// Angle 0 points up and y grows downwards, hence the sine for x and the subtracted cosine for y.
// Around (50, 50) with radius 10, a quarter turn gives (60, 50).
juce::Point<float> pointOnCircle(juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

// The radius is the middle of the stroke, which reaches half the thickness to either side. Butt
// ends stop the arc exactly at its two angles, so the value arc does not run past the track
// beneath it.
void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
               float thickness)
{
    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc,
                 juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

// Works from the outside in: the local R shrinks as labels and dots take their space, and each
// later size derives from what is left. The radius field keeps R as it was before the dots took
// theirs.
RotaryKnobGeometry RotaryKnobGeometry::compute(int x, int y, int width, int height, float sliderPos,
                                               float startAngle, float endAngle, bool enabled)
{
    RotaryKnobGeometry k;

    // Ten pixels of margin on each side; bounds under 20 give 0 instead of a negative size.
    auto W = (float)juce::jmax(width - 20, 0);
    auto H = (float)juce::jmax(height - 20, 0);
    auto left = (float)x + 10.0f;
    auto top = (float)y + 10.0f;
    auto R = juce::jmin(W, H) / 2.0f;

    // Decided once, on the radius before the labels take space. A 220 by 220 area has W = H = 200
    // and R = 100, so it gets labels and ends with W = 120, H = 190 and R = 60.
    if (R > 90.0f)
    {
        k.hasScaleLabels = true;

        const auto fx = (float)x;
        const auto fy = (float)y;
        // Boxes are 40 wide and 6 high, and the offsets keep them inside the ten-pixel margin: the
        // middle column is centred on the area, the right one ends at its right edge, and the
        // bottom row ends at its lower edge.
        const auto xL = (int)(fx + 10.0f);
        const auto xC = (int)(fx - 10.0f + W / 2.0f);
        const auto xR = (int)(fx - 30.0f + W);
        const auto yT = (int)(fy + 10.0f);
        const auto y1 = (int)(fy + 10.0f + 0.33f * (H - 6.0f));
        const auto y2 = (int)(fy + 10.0f + 0.66f * (H - 6.0f));
        const auto yB = (int)(fy + 4.0f + H);

        using J = juce::Justification;
        const auto label = [](float p, int bx, int by, int justification) {
            return ScaleLabel{p, {bx, by, 40, 6}, J(justification)};
        };

        // The proportions rise from the bottom left, up over the top centre and down to the bottom
        // right. The positions are fixed and do not follow the start and end angles.
        k.scaleLabels = {
            label(0.5f, xC, yT, J::centred), label(0.375f, xL, yT, J::left),  label(0.25f, xL, y1, J::left),
            label(0.125f, xL, y2, J::left),  label(0.0f, xL, yB, J::left),    label(0.625f, xR, yT, J::right),
            label(0.75f, xR, y1, J::right),  label(0.875f, xR, y2, J::right), label(1.0f, xR, yB, J::right)};

        // Frees a row for the top labels and 40 pixels on each side for the columns. W and H both
        // exceed 180 here, so R stays above 50 and a labelled dial gets dots as well.
        const auto drop = juce::jmin(H, 10.0f);
        top = (float)y + 10.0f + drop;
        H -= drop;
        left = (float)x + 50.0f;
        W = juce::jmax(W - 80.0f, 0.0f);
        R = juce::jmin(W, H) / 2.0f;
    }

    k.dial = {left, top, W, H};
    k.centre = {left + W / 2.0f, top + H / 2.0f};
    k.radius = R;

    const auto sweep = endAngle - startAngle;

    if (R > 50.0f)
    {
        k.hasTickDots = true;

        for (size_t i = 0; i < k.tickDots.size(); ++i)
        {
            // The last dot takes the end angle itself, so rounding in the division cannot shift
            // it.
            const auto angle = i == 8 ? endAngle : startAngle + (float)i / 8.0f * sweep;
            const auto dot = pointOnCircle(k.centre, R - 2.0f, angle);
            k.tickDots[i] = {dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f};
        }

        // Moves track and knob inwards, clear of the dots, whose centres lie 2 pixels inside the
        // old R.
        R -= 10.0f;
    }

    // For R = 50 this gives line width 4, arc radius 46, knob radius 38, ring radius 34 and a
    // pointer from radius 30 in to 18. Lines get thinner than 4 only when R is below 8.
    k.lineWidth = juce::jmin(R / 2.0f, 4.0f);
    k.arcRadius = R - k.lineWidth;
    k.knobRadius = juce::jmax(R - 3.0f * k.lineWidth, 10.0f);
    k.ringRadius = juce::jmax(k.knobRadius - 4.0f, 10.0f);
    // The position is not clamped here; callers must pass 0 to 1 for the pointer to stay within
    // the range.
    k.valueAngle = startAngle + sliderPos * sweep;
    // The knob radius never drops below 10, so a smaller arc would run across the knob's face: at
    // R = 10 the arc radius is only 6.
    k.hasValueArc = enabled && k.arcRadius > 10.0f;

    const auto pointerLength = k.ringRadius - k.lineWidth;
    k.pointer = {pointOnCircle(k.centre, pointerLength, k.valueAngle),
                 pointOnCircle(k.centre, 0.6f * pointerLength, k.valueAngle)};
    return k;
}

float LookAndFeel::getComboBoxCornerSize(const juce::ComboBox& box)
{
    return box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
}

void LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    const auto corner = getComboBoxCornerSize(box);

    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, (float)width, (float)height, corner);

    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // The half-pixel inset puts the one-pixel line onto whole pixels inside the box.
    g.drawRoundedRectangle(0.5f, 0.5f, (float)juce::jmax(width - 1, 0), (float)juce::jmax(height - 1, 0),
                           corner, 1.0f);
}

void LookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Only the one-pixel outline is left free, as no arrow needs room: a 100 by 24 box gets a 98
    // by 22 label.
    label.setBounds(1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour(juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);
    const auto text = slider.findColour(juce::Slider::textBoxTextColourId);
    const auto enabled = slider.isEnabled();
    const auto k = RotaryKnobGeometry::compute(x, y, width, height, sliderPos, rotaryStartAngle,
                                               rotaryEndAngle, enabled);
    const auto& c = k.centre;

    g.setColour(text);

    if (k.hasScaleLabels)
    {
        // Goes through the slider's own mapping, so on a skewed range each label shows the value
        // really reached at that part of the travel.
        for (const auto& label : k.scaleLabels)
            g.drawFittedText(slider.getTextFromValue(slider.proportionOfLengthToValue(label.proportion)),
                             label.box, label.justification, 1);
    }

    if (k.hasTickDots)
    {
        for (const auto& dot : k.tickDots)
            g.fillEllipse(dot);
    }

    g.setColour(outline);
    strokeArc(g, c, k.arcRadius, rotaryStartAngle, rotaryEndAngle, k.lineWidth);

    {
        juce::Graphics::ScopedSaveState state(g);

        // Enabled knobs get a highlight above and to the right of the centre; a disabled one is
        // filled with the flat outline colour still set from the track.
        if (enabled)
            g.setGradientFill(juce::ColourGradient(outline.brighter(0.4f), c.x + 2.0f * k.lineWidth,
                                                   c.y - 4.0f * k.lineWidth, outline, c.x + k.knobRadius,
                                                   c.y + k.knobRadius, true));

        g.fillEllipse(c.x - k.knobRadius, c.y - k.knobRadius, 2.0f * k.knobRadius, 2.0f * k.knobRadius);
    }

    g.setColour(outline.brighter(0.4f));
    g.drawEllipse(c.x - k.ringRadius, c.y - k.ringRadius, 2.0f * k.ringRadius, 2.0f * k.ringRadius, 2.0f);

    if (k.hasValueArc)
    {
        g.setColour(fill);
        strokeArc(g, c, k.arcRadius, rotaryStartAngle, k.valueAngle, k.lineWidth);
    }

    // The pointer has no colour of its own: it uses the fill colour left by the value arc or,
    // without that arc, the brightened outline colour of the ring.
    juce::Path pointer;
    pointer.startNewSubPath(k.pointer.getStart());
    pointer.lineTo(k.pointer.getEnd());
    g.strokePath(pointer, juce::PathStrokeType(k.lineWidth, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

void LookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                bool isMouseDown)
{
    using Bar = juce::TabbedButtonBar;

    const auto area = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto bkg = button.getTabBackgroundColour();

    juce::Point<int> p1, p2;

    // The gradient runs from the bar's outer edge (p1) to the side facing the content (p2).
    switch (orientation)
    {
    case Bar::TabsAtBottom:
        p1 = area.getBottomLeft();
        p2 = area.getTopLeft();
        break;
    case Bar::TabsAtLeft:
        p1 = area.getTopLeft();
        p2 = area.getTopRight();
        break;
    case Bar::TabsAtRight:
        p1 = area.getTopRight();
        p2 = area.getTopLeft();
        break;
    case Bar::TabsAtTop:
    default:
        p1 = area.getTopLeft();
        p2 = area.getBottomLeft();
        break;
    }

    // The front tab ends in the shade with which the others begin, so it always looks lighter.
    const auto front = button.getToggleState();
    g.setGradientFill(juce::ColourGradient(front ? bkg.brighter(0.1f) : bkg.darker(0.2f), p1.toFloat(),
                                           front ? bkg.darker(0.2f) : bkg.darker(0.5f), p2.toFloat(), false));
    g.fillRect(area);

    g.setColour(button.findColour(Bar::tabOutlineColourId));
    auto r = area;

    // The side facing the content gets no line. Each strip is cut off before the next is filled,
    // so a translucent outline is not painted twice at the corners.
    if (orientation != Bar::TabsAtBottom)
        g.fillRect(r.removeFromTop(1));
    if (orientation != Bar::TabsAtTop)
        g.fillRect(r.removeFromBottom(1));
    if (orientation != Bar::TabsAtRight)
        g.fillRect(r.removeFromLeft(1));
    if (orientation != Bar::TabsAtLeft)
        g.fillRect(r.removeFromRight(1));

    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto textColour = bkg.contrasting().withMultipliedAlpha(alpha);

    // A colour set on the bar wins over one set on this look, and either replaces the contrasting
    // colour completely, including its alpha for hovered and disabled tabs.
    if (auto* bar = button.findParentComponentOfClass<Bar>())
    {
        const auto id = button.isFrontTab() ? Bar::frontTextColourId : Bar::tabTextColourId;

        if (bar->isColourSpecified(id))
            textColour = bar->findColour(id);
        else if (isColourSpecified(id))
            textColour = findColour(id);
    }

    const auto textArea = button.getTextArea().toFloat();
    auto length = textArea.getWidth();
    auto depth = textArea.getHeight();

    // The text is laid out as if horizontal and turned afterwards: a vertical tab's 30 by 120 area
    // becomes length 120 and depth 30.
    if (button.getTabbedButtonBar().isVertical())
        std::swap(length, depth);

    juce::TextLayout layout;
    createTabTextLayout(button, length, depth, textColour, layout);

    juce::AffineTransform transform;

    switch (orientation)
    {
    case Bar::TabsAtLeft:
        // Rotation must come before translation, as it turns about the origin. Left tabs then read
        // upwards from the bottom-left corner, right tabs downwards from the top-right one.
        transform = transform.rotated(-juce::MathConstants<float>::halfPi)
                        .translated(textArea.getX(), textArea.getBottom());
        break;
    case Bar::TabsAtRight:
        transform = transform.rotated(juce::MathConstants<float>::halfPi)
                        .translated(textArea.getRight(), textArea.getY());
        break;
    case Bar::TabsAtTop:
    case Bar::TabsAtBottom:
    default:
        transform = transform.translated(textArea.getX(), textArea.getY());
        break;
    }

    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(transform);
    layout.draw(g, {0.0f, 0.0f, length, depth});
}

} // namespace fenwood

/*
 * Draws a rotary value as a background arc, a value arc and a thumb, and feeds it from a layout
 * node. RotaryArcItem::update first applies the fixed numbers of the layout and then binds the
 * juce::Value members to GUI state properties. From then on a property change arrives in
 * valueChanged, which passes it to the matching setter of the component. The setters filter out
 * numbers that cannot be drawn and repaint, and paint hands the stored values to drawArc.
 */
#include "gui/items/RotaryArcItem.h"

#include "gui/items/ShapeStyle.h"
#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
// The start is spelt with a capital S in every layout that sets it.
const juce::Identifier arcStart("arc-Start");
const juce::Identifier arcPosition("arc-position");
const juce::Identifier startAngle("start-angle");
const juce::Identifier endAngle("end-angle");
const juce::Identifier arcStartValue("arc-start-value");
const juce::Identifier arcPositionValue("arc-position-value");
const juce::Identifier startAngleValue("start-angle-value");
const juce::Identifier endAngleValue("end-angle-value");
const juce::Identifier cornerRadius("corner-radius");
const juce::Identifier roundEnds("round-ends");
const juce::Identifier lineWidth("line-width");
const juce::Identifier lineGradient("line-gradient");
const juce::Identifier fillGradient("fill-gradient");
const juce::Identifier thumbGradient("thumb-gradient");
} // namespace ids

// Turns an angle measured from 12 o'clock into one measured from 3 o'clock, as cosine and sine
// expect.
constexpr float quarterTurn = 1.5707964f;

float clampFraction(float value)
{
    return juce::jlimit(0.0f, 1.0f, value);
}
} // namespace

RotaryArcComponent::RotaryArcComponent()
{
    setColour(lineColourId, juce::Colours::white);
    setColour(fillColourId, juce::Colours::white);
    setColour(thumbColourId, juce::Colours::white);
}

void RotaryArcComponent::setLineGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet)
{
    lineGradient = makeShapeGradient(text, stylesheet);
}

void RotaryArcComponent::setFillGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet)
{
    fillGradient = makeShapeGradient(text, stylesheet);
}

void RotaryArcComponent::setThumbGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet)
{
    thumbGradient = makeShapeGradient(text, stylesheet);
}

void RotaryArcComponent::setArcStart(float fraction)
{
    // Clamping would let NaN through, because every comparison with it is false. Infinity needs no
    // test here, as it clamps to 0 or 1.
    if (std::isnan(fraction))
        return;

    arcStart = clampFraction(fraction);
    repaint();
}

void RotaryArcComponent::setArcPosition(float fraction)
{
    // NaN is dropped for the same reason as in setArcStart, and the last good position stays.
    if (std::isnan(fraction))
        return;

    arcPosition = clampFraction(fraction);
    repaint();
}

namespace
{
// About 25.13 radians, so an angle of 100 is cut to 25.13 and one of -100 to -25.13.
constexpr float maximumAngle = 8.0f * juce::MathConstants<float>::pi;
}

void RotaryArcComponent::setStartAngle(float radians)
{
    // Infinity is refused along with NaN and keeps the old angle, whereas a finite angle that is
    // too large is clamped below.
    if (!std::isfinite(radians))
        return;

    // An arc is drawn in small steps from one angle to the other: a layout's angle of a million would
    // never finish. Four turns either way is more than any dial needs.
    startAngle = juce::jlimit(-maximumAngle, maximumAngle, radians);
    repaint();
}

void RotaryArcComponent::setEndAngle(float radians)
{
    if (!std::isfinite(radians))
        return;

    // An arc is drawn in small steps from one angle to the other: a layout's angle of a million would
    // never finish. Four turns either way is more than any dial needs.
    endAngle = juce::jlimit(-maximumAngle, maximumAngle, radians);
    repaint();
}

// Only prepares the graphics context; the caller draws the shape afterwards. The area sets the
// span of the gradient and has no effect on a plain colour.
void RotaryArcComponent::paintWith(juce::Graphics& g, fenwood::GradientBackground* gradient,
                                   juce::Rectangle<float> area, int colourId)
{
    if (gradient != nullptr)
        gradient->drawGradient(g, area);
    else
        g.setColour(findColour(colourId));
}

void RotaryArcComponent::drawArc(juce::Graphics& g, int x, int y, int width, int height, float start,
                                 float position, float fromAngle, float toAngle)
{
    // The margin is a tenth of the smaller side on every edge. At 200 by 100 it is 10, which
    // leaves an area of 180 by 80, a side of 80 and the centre at (100, 50).
    const auto smaller = (float)juce::jmin(width, height);
    const auto left = (float)x + 0.1f * smaller;
    const auto top = (float)y + 0.1f * smaller;
    const auto areaWidth = juce::jmax(0.0f, (float)width - 0.2f * smaller);
    const auto areaHeight = juce::jmax(0.0f, (float)height - 0.2f * smaller);
    const auto side = juce::jmin(areaWidth, areaHeight);
    const juce::Rectangle<float> area(left, top, areaWidth, areaHeight);

    const auto stroke = resolveShapeSize(lineWidth, side);
    // The radius runs to the middle of the stroke, so the outer edge just touches the square. With
    // a side of 80 and a stroke of 8 it is 36, and the arc reaches 40 from the centre.
    const auto radius = (side - stroke) / 2.0f;
    const auto centre = area.getCentre();

    // The angles go to JUCE unchanged, since addCentredArc also counts clockwise from 12 o'clock.
    // The final true starts a new sub-path, without which a line would lead in from the origin.
    auto arcPath = [&](float from, float to)
    {
        juce::Path path;
        path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return path;
    };

    const auto joint = roundEnds ? juce::PathStrokeType::curved : juce::PathStrokeType::mitered;

    // Equal angles leave no sweep, so the background arc is left out.
    if (fromAngle != toAngle)
    {
        paintWith(g, lineGradient.get(), area, lineColourId);
        g.strokePath(
            arcPath(fromAngle, toAngle),
            {stroke, joint, roundEnds ? juce::PathStrokeType::rounded : juce::PathStrokeType::square});
    }

    // Fractions are mapped linearly onto the sweep. From -2.25 to 2.25, a start of 0 and a
    // position of 0.5 give a value arc from -2.25 to 0. A position below the start makes the arc
    // run backwards: 0.5 to 0.25 gives 0 to -1.125.
    const auto valueFrom = fromAngle + (toAngle - fromAngle) * start;
    const auto valueTo = fromAngle + (toAngle - fromAngle) * position;

    if (valueFrom != valueTo)
    {
        paintWith(g, fillGradient.get(), area, fillColourId);
        // Flat ends stop exactly at the value's angles, while the square ends of the background
        // arc reach half a stroke further.
        g.strokePath(arcPath(valueFrom, valueTo),
                     {stroke, joint, roundEnds ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt});
    }

    // An angle of 0 becomes minus a quarter turn, where the cosine is 0 and the sine -1. As y
    // grows downwards, that puts the thumb straight above the centre.
    const auto thumbAngle = valueTo - quarterTurn;
    const juce::Point<float> thumb(centre.x + radius * std::cos(thumbAngle),
                                   centre.y + radius * std::sin(thumbAngle));
    // The disc is twice as wide as the stroke, so a stroke of 8 gives a thumb 16 across. It is
    // drawn even when both arcs are left out, and its gradient spans the disc alone.
    const juce::Rectangle<float> disc(thumb.x - stroke, thumb.y - stroke, 2.0f * stroke, 2.0f * stroke);
    paintWith(g, thumbGradient.get(), disc, thumbColourId);
    g.fillEllipse(disc);
}

void RotaryArcComponent::paint(juce::Graphics& g)
{
    drawArc(g, 0, 0, getWidth(), getHeight(), arcStart, arcPosition, startAngle, endAngle);
}

//======================================================================================================
RotaryArcItem::RotaryArcItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"line", RotaryArcComponent::lineColourId},
                          {"fill", RotaryArcComponent::fillColourId},
                          {"thumb", RotaryArcComponent::thumbColourId}});
    addAndMakeVisible(arc);

    // The listeners are attached to the members once; a later referTo changes the source and keeps
    // them.
    for (auto* value : {&arcStartValue, &arcPositionValue, &startAngleValue, &endAngleValue})
        value->addListener(this);
}

RotaryArcItem::~RotaryArcItem()
{
    // The listener is removed before the values and the arc it updates are destroyed.
    for (auto* value : {&arcStartValue, &arcPositionValue, &startAngleValue, &endAngleValue})
        value->removeListener(this);
}

void RotaryArcItem::update()
{
    const auto& stylesheet = builder.getStylesheet();
    arc.setLineGradient(node[ids::lineGradient].toString(), stylesheet);
    arc.setFillGradient(node[ids::fillGradient].toString(), stylesheet);
    arc.setThumbGradient(node[ids::thumbGradient].toString(), stylesheet);
    arc.setRoundEnds((bool)getProperty(ids::roundEnds));

    const auto width = getProperty(ids::lineWidth).toString();
    // An empty width would resolve to 0 and make the arcs and the thumb vanish, so a tenth of the
    // square's side stands in.
    arc.setLineWidth(width.isNotEmpty() ? width : juce::String("10%"));

    // An absent or empty attribute keeps what the arc shows.
    auto ifGiven = [this](const juce::Identifier& name, auto&& apply)
    {
        // The test is on the text and not on the number, so an explicit "0" is applied.
        if (const auto text = getProperty(name).toString(); text.isNotEmpty())
            apply(text.getFloatValue());
    };

    ifGiven(ids::arcStart, [this](float v) { arc.setArcStart(v); });
    ifGiven(ids::arcPosition, [this](float v) { arc.setArcPosition(v); });
    ifGiven(ids::startAngle, [this](float v) { arc.setStartAngle(v); });
    ifGiven(ids::endAngle, [this](float v) { arc.setEndAngle(v); });

    const std::pair<const juce::Identifier*, juce::Value*> bindings[] = {
        {&ids::arcStartValue, &arcStartValue},
        {&ids::arcPositionValue, &arcPositionValue},
        {&ids::startAngleValue, &startAngleValue},
        {&ids::endAngleValue, &endAngleValue}};

    // Binding comes after the fixed numbers on purpose. When referTo changes the source, JUCE
    // calls the listeners at once, so valueChanged replaces the layout's number with the
    // property's value.
    for (const auto& [name, value] : bindings)
        if (const auto path = getProperty(*name).toString(); path.isNotEmpty())
            value->referTo(getCanvasState().getPropertyAsValue(path));

    arc.setInterceptsMouseClicks(false, false);
    arc.repaint();
}

void RotaryArcItem::valueChanged(juce::Value& value)
{
    // The value is converted to a number whatever its type; the setters then clamp or reject it.
    const auto number = (float)value.getValue();

    // JUCE hands the listener a copy of the value: the binding is known by its source.
    if (value.refersToSameSourceAs(arcStartValue))
        arc.setArcStart(number);
    else if (value.refersToSameSourceAs(arcPositionValue))
        arc.setArcPosition(number);
    else if (value.refersToSameSourceAs(startAngleValue))
        arc.setStartAngle(number);
    else if (value.refersToSameSourceAs(endAngleValue))
        arc.setEndAngle(number);

    // The base class is told of every change, whether or not it matched one of the four bindings.
    GuiItem::valueChanged(value);
}

std::vector<fenwood::SettableProperty> RotaryArcItem::getSettableProperties() const
{
    using fenwood::SettableProperty;
    // The four binding attributes share this one menu source, as each of them names a property.
    auto properties = builder.createPropertiesMenuLambda();

    return {
        {node, ids::arcStart, SettableProperty::number, {}, {}},
        {node, ids::arcPosition, SettableProperty::number, {}, {}},
        {node, ids::startAngle, SettableProperty::number, {}, {}},
        {node, ids::endAngle, SettableProperty::number, {}, {}},
        {node, ids::arcStartValue, SettableProperty::choice, {}, properties},
        {node, ids::arcPositionValue, SettableProperty::choice, {}, properties},
        {node, ids::startAngleValue, SettableProperty::choice, {}, properties},
        {node, ids::endAngleValue, SettableProperty::choice, {}, properties},
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
        {node, ids::roundEnds, SettableProperty::toggle, {}, {}},
        {node, ids::lineWidth, SettableProperty::number, {}, {}},
        {node, ids::lineGradient, SettableProperty::gradient, {}, {}},
        {node, ids::fillGradient, SettableProperty::gradient, {}, {}},
        {node, ids::thumbGradient, SettableProperty::gradient, {}, {}},
    };
}

} // namespace velkor

/*
 * Renders a blurred rounded rectangle and makes its settings available to layouts. The item's
 * update hands the sizes to the component as text, and the component turns them into pixels only
 * when it paints, so percentages or other relative sizes can follow a resize. Painting fills an
 * opaque shape into a temporary image and lets the blur spread from it.
 */
#include "gui/items/DropShadowItem.h"

#include "gui/items/ShapeStyle.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier radius("radius");
const juce::Identifier cornerRadius("corner-radius");
const juce::Identifier stretchHorizontal("stretch-horizontal");
} // namespace ids

constexpr int smallestSide = 3;
constexpr float defaultRadius = 10.0f;
} // namespace

DropShadowComponent::DropShadowComponent()
{
    setColour(shadowColourId, juce::Colours::black);
}

int DropShadowComponent::getBlurRadius() const
{
    const auto reference = (float)(stretchHorizontal ? getWidth() : getHeight());
    auto radius = resolveShapeSize(shadowRadius, reference);

    if (radius == 0.0f)
        radius = defaultRadius;

    // The floor of 1 keeps the upper limit usable while the component still has no size.
    const auto largest = (float)juce::jmax(1, juce::jmin(getWidth(), getHeight()));

    // Compared as floats first, so that no huge or non-numeric radius reaches the conversion.
    if (!(radius >= 1.0f))
        return 1;

    // In a 40 x 20 component a radius of 12.7 gives 12 and a radius of 35 gives 20.
    return radius >= largest ? (int)largest : (int)radius;
}

void DropShadowComponent::paint(juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < smallestSide || height < smallestSide)
        return;

    const auto reference = (float)(stretchHorizontal ? width : height);
    const auto corner = resolveShapeSize(cornerRadius, reference);
    const auto blur = getBlurRadius();
    // Half the blur is left free on each side for the shadow to spread into: 100 x 40 pixels with
    // a blur of 10 fill 90 x 30 at (5, 5).
    const auto inset = (float)blur / 2.0f;

    juce::Image shape(juce::Image::ARGB, width, height, true);
    {
        // The inner scope ends the drawing context, so that the shape is completely in the image
        // before the shadow reads it.
        juce::Graphics shapeContext(shape);
        shapeContext.setColour(juce::Colours::black);
        shapeContext.fillRoundedRectangle(inset, inset, (float)juce::jmax(width - blur, 0),
                                          (float)juce::jmax(height - blur, 0), corner);
    }

    // Only the image's alpha counts here: the shadow takes its own colour, and the black shape
    // itself is not drawn.
    juce::DropShadow(findColour(shadowColourId), blur, {}).drawForImage(g, shape);
}

//======================================================================================================
DropShadowItem::DropShadowItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"colour", DropShadowComponent::shadowColourId}});
    addAndMakeVisible(shadow);
}

void DropShadowItem::update()
{
    // A radius of 0, or none, keeps the one set before.
    if (const auto radius = getProperty(ids::radius); (double)radius != 0.0)
        shadow.setShadowRadius(radius.toString());

    shadow.setCornerRadius(getProperty(ids::cornerRadius).toString());
    shadow.setStretchHorizontal((bool)getProperty(ids::stretchHorizontal));
    shadow.setInterceptsMouseClicks(false, false);
    shadow.setBufferedToImage(true);
    // The setters only store values, so the cached image would stay as it was without this
    // repaint.
    shadow.repaint();
}

std::vector<fenwood::SettableProperty> DropShadowItem::getSettableProperties() const
{
    using fenwood::SettableProperty;

    return {
        {node, ids::radius, SettableProperty::number, {}, {}},
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
        {node, ids::stretchHorizontal, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor

/*
 * Draws a rectangle from layout attributes, without bitmaps. RectangleItem::update copies the
 * node's texts into the component, whose setters only store them, and then asks for one repaint.
 * Sizes stay as texts until paint, so percentages follow the component when it is resized.
 */
#include "gui/items/RectangleItem.h"

#include "gui/items/ShapeStyle.h"
#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier cornerRadius("corner-radius");
const juce::Identifier stretchHorizontal("stretch-horizontal");
const juce::Identifier lineWidth("line-width");
const juce::Identifier lineGradient("line-gradient");
const juce::Identifier fillGradient("fill-gradient");
} // namespace ids
} // namespace

RectangleComponent::RectangleComponent()
{
    setColour(lineColourId, juce::Colours::white);
    setColour(fillColourId, juce::Colours::white);
}

void RectangleComponent::setLineGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet)
{
    // The previous gradient is freed here, and an empty text leaves null, which makes paint fall
    // back to the plain colour.
    lineGradient = makeShapeGradient(text, stylesheet);
}

void RectangleComponent::setFillGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet)
{
    fillGradient = makeShapeGradient(text, stylesheet);
}

void RectangleComponent::paint(juce::Graphics& g)
{
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    // At 200 by 40, a size of "10%" gives 4 pixels, or 20 when stretched horizontally.
    const auto reference = stretchHorizontal ? width : height;
    const auto radius = resolveShapeSize(cornerRadius, reference);
    const auto line = resolveShapeSize(lineWidth, reference);
    const juce::Rectangle<float> whole(width, height);

    // Gradients span the whole component even where the filled area is inset, so fill and outline
    // line up.
    auto setPaint = [&](fenwood::GradientBackground* gradient, int colourId)
    {
        if (gradient != nullptr)
            gradient->drawGradient(g, whole);
        else
            g.setColour(findColour(colourId));
    };

    // Square corners go straight to the rectangle filler: JUCE's path of a rounded rectangle with no
    // radius leaves its right and bottom edge pixels slightly translucent.
    auto fill = [&](juce::Rectangle<float> area)
    {
        if (radius > 0.0f)
            g.fillRoundedRectangle(area, radius);
        else
            g.fillRect(area);
    };

    setPaint(fillGradient.get(), fillColourId);

    // An empty line width also resolves to 0 and ends here, with the fill reaching the edges.
    if (line == 0.0f)
    {
        fill(whole);
        return;
    }

    // A stroke is centred on its path, so the path moves in by half the line. A line of 4 is inset
    // by 2 and covers the outer 4 pixels without leaving the bounds.
    const auto inner = whole.reduced(line / 2.0f);
    // The fill goes first, as the outline then covers its outer rim.
    fill(inner);
    setPaint(lineGradient.get(), lineColourId);
    g.drawRoundedRectangle(inner, radius, line);
}

//======================================================================================================
RectangleItem::RectangleItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(
        {{"line", RectangleComponent::lineColourId}, {"fill", RectangleComponent::fillColourId}});
    addAndMakeVisible(rectangle);
}

void RectangleItem::update()
{
    // The gradients belong to this node alone: a style sheet does not hand them down.
    rectangle.setLineGradient(node[ids::lineGradient].toString(), builder.getStylesheet());
    rectangle.setFillGradient(node[ids::fillGradient].toString(), builder.getStylesheet());
    rectangle.setStretchHorizontal((bool)getProperty(ids::stretchHorizontal));
    rectangle.setCornerRadius(getProperty(ids::cornerRadius).toString());
    rectangle.setLineWidth(getProperty(ids::lineWidth).toString());
    rectangle.setInterceptsMouseClicks(false, false);
    // JUCE may skip clipping for this component, which relies on paint staying inside its bounds.
    rectangle.setPaintingIsUnclipped(true);
    // The setters above do not repaint, so without this call the new values would not show.
    rectangle.repaint();
}

std::vector<fenwood::SettableProperty> RectangleItem::getSettableProperties() const
{
    using fenwood::SettableProperty;

    return {
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
        {node, ids::stretchHorizontal, SettableProperty::toggle, {}, {}},
        {node, ids::lineWidth, SettableProperty::number, {}, {}},
        {node, ids::lineGradient, SettableProperty::gradient, {}, {}},
        {node, ids::fillGradient, SettableProperty::gradient, {}, {}},
    };
}

} // namespace velkor

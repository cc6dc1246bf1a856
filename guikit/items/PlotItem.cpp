/*
 * Draws a plot from the paths that a source builds, and sets that drawing up from a layout node.
 * There are two ways to new paths: paint() compares the source's time stamp with the last one
 * used, or, in always-plot mode, timerCallback() reads the source into probe paths and hands them
 * to paint() when they differ from what is shown. In both cases drawPlot() works on copies of the
 * stored paths, either straight to the screen or into the trail image. PlotItem::update() pushes
 * the node's settings into the component.
 */
#include "guikit/items/PlotItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
// These texts are the property names inside the layout tree, so changing one makes existing
// layouts lose that setting.
const juce::Identifier source("source");
const juce::Identifier plotDecay("plot-decay");
const juce::Identifier lineWidth("line-width");
const juce::Identifier roundedCorners("rounded-corners");
const juce::Identifier plotGradient("plot-gradient");
const juce::Identifier scaled("scaled");
const juce::Identifier alwaysPlot("always-plot");
const juce::Identifier alwaysPlotHz("always-plot-Hz");
const juce::Identifier bufferToImage("buffer-to-image");
} // namespace ids

constexpr int defaultAlwaysPlotRate = 30;
} // namespace

//==========================================================================================================

CanvasPlotComponent::CanvasPlotComponent() : FrameTimer(static_cast<juce::Component&>(*this))
{
    // Set on the component itself, where findColour() looks first, so drawPlot() finds a colour
    // for each of the four ids even if the layout gives none.
    const auto orange = juce::Colours::orange;
    setColour(plotColourId, orange);
    setColour(plotFillColourId, orange.withAlpha(0.5f));
    setColour(plotInactiveColourId, orange.darker(0.4f));
    setColour(plotInactiveFillColourId, orange.darker(0.4f).withAlpha(0.5f));
    setOpaque(false);
    setPaintingIsUnclipped(true);
}

void CanvasPlotComponent::setDecayFactor(float factor)
{
    decayFactor = factor;
    recreateDecayImage();
}

void CanvasPlotComponent::recreateDecayImage()
{
    // A trail image exists just while there is an area to draw on and a factor above 0; paint()
    // and timerCallback() take its validity as the sign that trails are on.
    if (getWidth() > 0 && getHeight() > 0 && decayFactor > 0.0f)
    {
        // An image that already fits is kept, so setting the factor again without a change of size
        // does not wipe the trail. A new one starts fully transparent.
        if (!decayImage.isValid() || decayImage.getBounds() != getLocalBounds())
            decayImage = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
    }
    else
    {
        decayImage = {};
    }
}

float CanvasPlotComponent::getLineWidthInPixels() const
{
    const auto text = lineWidth.trim();

    // getFloatValue() reads the leading number and ignores the sign after it: "2%" at a height of
    // 200 gives 2 * 200 * 0.01 = 4 pixels.
    if (text.endsWithChar('%'))
        return text.getFloatValue() * (float)getHeight() * 0.01f;

    return text.getFloatValue();
}

void CanvasPlotComponent::setGradient(const juce::String& text, const Stylesheet& stylesheet)
{
    if (text.isEmpty())
    {
        gradient.reset();
        return;
    }

    gradient = std::make_unique<GradientBackground>();
    gradient->setup(text, stylesheet);
}

void CanvasPlotComponent::setAlwaysPlot(bool shouldAlwaysPlot, int rateHz)
{
    // A rate of 0 or less falls back to 30 Hz; PlotItem::update() passes 0 when the node gives no
    // rate.
    alwaysPlot = shouldAlwaysPlot;
    alwaysPlotRate = rateHz > 0 ? rateHz : defaultAlwaysPlotRate;

    if (alwaysPlot)
        startTimerHz(alwaysPlotRate);
    else
        stopTimer();
}

void CanvasPlotComponent::timerCallback()
{
    auto* source = plotSource.get();

    // Nothing is asked of the source while the plot is not on the screen.
    if (source == nullptr || !isShownInAWindow(*this))
        return;

    // A fading trail changes at every paint.
    if (decayImage.isValid() && decayFactor < 1.0f)
    {
        repaint();
        return;
    }

    // The source is read into separate paths, so linePath and fillPath still hold what was painted
    // last and can be compared. A change of isActive() alone also counts, since it changes the
    // colours.
    const auto bounds = getLocalBounds().toFloat();
    source->createPlotPaths(probedLine, probedFill, bounds, *this);

    if (probedLine != linePath || probedFill != fillPath || source->isActive() != paintedActive)
    {
        // The paint draws what was read here rather than reading the source again: a source may ask for
        // new data each time it is read (a synced buffer does), and the answer may still be arriving.
        linePath.swapWithPath(probedLine);
        fillPath.swapWithPath(probedFill);
        // The paths fit this size only. If the component is resized before the paint comes,
        // paint() sees the difference and reads the source again.
        probedBounds = bounds;
        pathsProbed = true;
        repaint();
    }
}

void CanvasPlotComponent::resized()
{
    recreateDecayImage();
    // With the stamp back at 0, a source stamp above 0 counts as newer, so the next paint rebuilds
    // the paths for the new size.
    lastDataUpdate = 0;
}

void CanvasPlotComponent::paint(juce::Graphics& g)
{
    auto* source = plotSource.get();

    if (source == nullptr)
        return;

    const auto bounds = getLocalBounds().toFloat();

    if (alwaysPlot)
    {
        if (!pathsProbed || probedBounds != bounds)
            source->createPlotPaths(linePath, fillPath, bounds, *this);

        // The probed paths serve one paint. A later paint that the timer did not prepare reads the
        // source itself.
        pathsProbed = false;
    }
    else if (const auto sourceUpdate = source->lastDataUpdate.load(); sourceUpdate > lastDataUpdate)
    {
        // The stamp was loaded before the paths are built, and that value is the one stored. Data
        // that arrives during the build has a higher stamp and is picked up by the next paint.
        source->createPlotPaths(linePath, fillPath, bounds, *this);
        lastDataUpdate = sourceUpdate;
    }

    if (decayImage.isValid())
    {
        // Fading comes before drawing, so the newest plot has full strength. With a factor of 0.8,
        // a trace is down to 0.8 * 0.8 * 0.8 = 0.512 of its opacity after three more paints; from
        // 1 upwards nothing fades.
        if (decayFactor < 1.0f)
            decayImage.multiplyAllAlphas(decayFactor);

        {
            // The inner braces end this context, and with it the drawing into the image, before
            // the image is put on the screen.
            juce::Graphics trail(decayImage);
            drawPlot(trail, *source);
        }

        g.drawImageAt(decayImage, 0, 0);
    }
    else
    {
        drawPlot(g, *source);
    }
}

void CanvasPlotComponent::drawPlot(juce::Graphics& g, CanvasPlotSource& source)
{
    const bool active = source.isActive();
    // Remembered for timerCallback(), which repaints when the source has since become active or
    // inactive.
    paintedActive = active;
    const auto fillColour = findColour(active ? plotFillColourId : plotInactiveFillColourId);
    const auto lineColour = findColour(active ? plotColourId : plotInactiveColourId);

    // A gradient without a colour stop is no fill; the fill colour stands in.
    const bool useGradient = gradient != nullptr && !gradient->stops.empty();

    if (useGradient)
        gradient->drawGradient(g, getLocalBounds().toFloat());
    else if (!fillColour.isTransparent())
        g.setColour(fillColour);

    const float w = getLineWidthInPixels();

    // The stored paths stay as the source built them: scaling works on the drawn copies, so paints
    // without new data do not shrink the plot again and again.
    drawnLine = linePath;
    drawnFill = fillPath;

    if (scaled && getWidth() > 0 && getHeight() > 0)
    {
        // For a width of 200 and a line of 2 pixels the factor is 198 / 200 = 0.99 about x = 100,
        // so a point at x = 0 moves to 1: half the stroke, which then just fits.
        const auto width = (float)getWidth();
        const auto height = (float)getHeight();
        const auto shrink = juce::AffineTransform::scale((width - w) / width, (height - w) / height,
                                                         (float)(getWidth() / 2), (float)(getHeight() / 2));
        drawnLine.applyTransform(shrink);
        drawnFill.applyTransform(shrink);
    }

    // Rounding follows the scaling, so the radius is not shrunk along with the plot.
    if (cornerRadius > 0.0f)
    {
        drawnLine = drawnLine.createPathWithRoundedCorners(cornerRadius);
        drawnFill = drawnFill.createPathWithRoundedCorners(cornerRadius);
    }

    // The fill has to be drawn before the line colour is set, as that would replace the fill, and
    // this order also puts the line on top.
    if (useGradient || !fillColour.isTransparent())
        g.fillPath(drawnFill);

    if (!lineColour.isTransparent() && w > 0.0f)
    {
        g.setColour(lineColour);
        g.strokePath(drawnLine,
                     juce::PathStrokeType(w, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

//==========================================================================================================

PlotItem::PlotItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"plot-color", CanvasPlotComponent::plotColourId},
                          {"plot-fill-color", CanvasPlotComponent::plotFillColourId},
                          {"plot-inactive-color", CanvasPlotComponent::plotInactiveColourId},
                          {"plot-inactive-fill-color", CanvasPlotComponent::plotInactiveFillColourId}});
    addAndMakeVisible(plot);
}

std::unique_ptr<GuiItem> PlotItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<PlotItem>(builder, node);
}

void PlotItem::update()
{
    // The source and the gradient are read from this node directly, the other settings through
    // getProperty().
    if (const auto sourceId = node.getProperty(ids::source).toString(); sourceId.isNotEmpty())
        plot.setPlotSource(getCanvasState().getObjectWithType<CanvasPlotSource>(sourceId));

    plot.setDecayFactor((float)getProperty(ids::plotDecay));

    // An empty text would parse as 0 and drawPlot() would leave the line out, hence the default of
    // one pixel.
    const auto width = getProperty(ids::lineWidth).toString();
    plot.setLineWidth(width.isNotEmpty() ? width : juce::String("1.0"));

    plot.setGradient(node.getProperty(ids::plotGradient).toString(), builder.getStylesheet());

    const auto rate = getProperty(ids::alwaysPlotHz);
    plot.setAlwaysPlot((bool)getProperty(ids::alwaysPlot), (bool)rate ? (int)rate : 0);

    plot.setScaled((bool)getProperty(ids::scaled));
    plot.setCornerRadius((bool)getProperty(ids::roundedCorners) ? 1.0f : 0.0f);
    plot.setBufferedToImage((bool)getProperty(ids::bufferToImage));
}

std::vector<SettableProperty> PlotItem::getSettableProperties() const
{
    return {{node,
             ids::source,
             SettableProperty::choice,
             {},
             builder.createObjectsMenuLambda<CanvasPlotSource>()},
            {node, ids::plotDecay, SettableProperty::number, {}, {}},
            {node, ids::lineWidth, SettableProperty::number, {}, {}},
            {node, ids::roundedCorners, SettableProperty::toggle, {}, {}},
            {node, ids::plotGradient, SettableProperty::gradient, {}, {}},
            {node, ids::scaled, SettableProperty::toggle, {}, {}},
            {node, ids::alwaysPlot, SettableProperty::toggle, {}, {}},
            {node, ids::alwaysPlotHz, SettableProperty::number, {}, {}},
            {node, ids::bufferToImage, SettableProperty::toggle, {}, {}}};
}

} // namespace fenwood

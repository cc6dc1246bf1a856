/*
 * Draws a source's levels as bars and asks for a new paint only when the picture would visibly
 * change. Each timer tick works out where the levels would be drawn now and compares that with the
 * record the last paint left in drawn, drawnChannels and drawnBounds. Painting and comparing both
 * go through layoutFor and levelOf, so a change to the geometry there reaches both. LevelMeterItem
 * owns the meter, and its update hands over the source and the look from the layout node.
 */
#include "guikit/items/LevelMeterItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <algorithm>
#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
const juce::Identifier source("source");
const juce::Identifier barCorner("bar-corner");
const juce::Identifier peakLineThickness("peak-line-thickness");
const juce::Identifier horizontalFlip("horizontal-flip");
const juce::Identifier verticalFlip("vertical-flip");
const juce::Identifier refreshRate("refresh-rate-Hz");
} // namespace ids

constexpr float floorDb = -100.0f;
constexpr float peakLineFloorDb = -80.0f;

// Full scale 1.0 gives 0 dB, 0.1 gives -20 dB. Zero and negative amplitudes never reach the
// logarithm, and very small ones stop at the floor, so a bar's length cannot fall below 0.
float toDb(float amplitude)
{
    return amplitude > 0.0f ? std::max(floorDb, 20.0f * std::log10(amplitude)) : floorDb;
}
} // namespace

//==========================================================================================================

CanvasLevelMeter::CanvasLevelMeter() : FrameTimer(static_cast<juce::Component&>(*this))
{
    setColour(backgroundColourId, juce::Colours::transparentBlack);
    setColour(barBackgroundColourId, juce::Colours::darkgrey);
    setColour(barFillColourId, juce::Colours::darkgreen);
    setColour(outlineColourId, juce::Colours::silver);
    setColour(tickmarkColourId, juce::Colours::silver);
    setPaintingIsUnclipped(true);
    startTimerHz(refreshRate);
}

void CanvasLevelMeter::setFlips(bool horizontal, bool vertical)
{
    horizontalFlip = horizontal;
    verticalFlip = vertical;
}

void CanvasLevelMeter::setRefreshRate(int rateHz)
{
    refreshRate = rateHz;
    startTimerHz(refreshRate);
}

juce::AffineTransform CanvasLevelMeter::getMirroring() const
{
    const auto height = (float)getHeight();

    if (verticalFlip)
        return juce::AffineTransform::verticalFlip(height);

    // Half a turn about the centre followed by a top-to-bottom flip leaves a left-to-right mirror:
    // in a meter of 100 by 20, the point (10, 5) turns to (90, 15) and flips to (90, 5).
    if (horizontalFlip)
        return juce::AffineTransform::rotation(juce::MathConstants<float>::pi, (float)(getWidth() / 2),
                                               (float)(getHeight() / 2))
            .followedBy(juce::AffineTransform::verticalFlip(height));

    return {};
}

void CanvasLevelMeter::paint(juce::Graphics& g)
{
    // The mirroring goes on the drawing, not on the component: the meter keeps its place and takes no
    // clicks, so on screen the two are the same.
    g.addTransform(getMirroring());

    // The weak reference reads null once the source is deleted, so it is fetched anew here and
    // tested before use; a custom look-and-feel is handed it even when null.
    auto* source = levelSource.get();
    drawnBounds = getLocalBounds();
    // Stands when no bars are drawn, so that a meter without a source matches its record and stays
    // quiet at the next tick. drawBars sets the real count.
    drawnChannels = 0;

    if (auto* custom = dynamic_cast<LookAndFeelMethods*>(&getLookAndFeel()))
    {
        // A look-and-feel that draws the meter itself may show anything: it is drawn at every tick.
        drawnChannels = -1;
        custom->drawMeter(g, *this, source, getLocalBounds());
        return;
    }

    if (const auto background = findColour(backgroundColourId); !background.isTransparent())
        g.fillAll(background);

    if (source != nullptr && source->getNumChannels() > 0)
        drawBars(g, *source);
}

void CanvasLevelMeter::timerCallback()
{
    // While the meter is not shown the record stays as it was, so a difference is still found at
    // the first tick after it shows again.
    if (levelsMovedSinceDrawn() && isShownInAWindow(*this))
        repaint();
}

// Compares with the last paint, not with the last tick, so slow drift adds up: a level creeping
// 0.3 pixels a tick is repainted at the fourth, when it is 1.2 away.
bool CanvasLevelMeter::levelsMovedSinceDrawn() const
{
    auto* source = levelSource.get();
    const int n = source != nullptr ? source->getNumChannels() : 0;

    // Past this test drawn holds an entry for each of the n channels, because drawBars sizes it
    // before it sets the count; the indexing below relies on that.
    if (drawnChannels < 0 || n != drawnChannels || drawnBounds != getLocalBounds())
        return true;

    if (n == 0)
        return false;

    const auto innerLength = layoutFor(n).innerLength;
    float pixel = -1.0f; // one device pixel in the meter's own units, worked out once a level moved at all

    for (int i = 0; i < n; ++i)
    {
        const auto now = levelOf(*source, i, innerLength);
        const auto& then = drawn[(size_t)i];

        if (now.peakShown != then.peakShown)
            return true;

        // The peak's movement counts only while its line is shown; below that level it changes
        // nothing on screen.
        const auto moved = std::max(std::abs(now.rmsLength - then.rmsLength),
                                    now.peakShown ? std::abs(now.peakPosition - then.peakPosition) : 0.0f);

        if (moved == 0.0f)
            continue;

        // The negative start value means not worked out yet. At a display scale of 2 a device
        // pixel is 0.5 units; the lower limit of 0.01 rules out a division by zero.
        if (pixel < 0.0f)
            pixel = 1.0f / juce::jmax(0.01f, juce::Component::getApproximateScaleFactorForComponent(this));

        if (moved >= pixel)
            return true;
    }

    return false;
}

// Takes off 3 pixels of margin on each side, 1 pixel around each bar within its slot, and 0.8 for
// the outline on each side of the fill. A meter of 206 by 26 with two channels is horizontal, with
// slots of 10, bars 8 thick and 198 long, and a fill 6.4 thick and at most 196.4 long at 0 dB.
// Sizes too small for this end at 0 instead of going negative.
CanvasLevelMeter::BarLayout CanvasLevelMeter::layoutFor(int channels) const
{
    const float W = (float)std::max(getWidth() - 6, 0);
    const float H = (float)std::max(getHeight() - 6, 0);

    BarLayout layout;
    // Without height there is no ratio to take, so the width alone decides.
    layout.horizontal = H > 0.0f ? W / H >= 1.0f : W > 0.0f;
    layout.slot = (layout.horizontal ? H : W) / (float)juce::jmax(1, channels);
    layout.thickness = std::max(0.0f, layout.slot - 2.0f);
    layout.innerThickness = std::max(0.0f, layout.thickness - 1.6f);
    layout.length = std::max(0.0f, (layout.horizontal ? W : H) - 2.0f);
    layout.innerLength = std::max(0.0f, layout.length - 1.6f);
    return layout;
}

CanvasLevelMeter::DrawnLevel CanvasLevelMeter::levelOf(const CanvasLevelSource& source, int index,
                                                       float innerLength)
{
    // The source may have lost channels since the count was read; those read as silence.
    const auto* channel = source.getChannel(index);
    const float rmsDb = channel != nullptr ? toDb(channel->rms.load()) : floorDb;
    const float peakDb = channel != nullptr ? toDb(channel->peak.load()) : floorDb;
    // Maps -100 dB to 0 and 0 dB to the full inner length: -20 dB in 196.4 pixels is 0.8 of it,
    // about 157.1. A peak at exactly -80 dB shows no line.
    return {(rmsDb + 100.0f) * 0.01f * innerLength, (peakDb + 100.0f) * 0.01f * innerLength,
            peakDb > peakLineFloorDb};
}

void CanvasLevelMeter::drawBars(juce::Graphics& g, const CanvasLevelSource& source)
{
    const int n = source.getNumChannels();
    const float x0 = 3.0f, y0 = 3.0f;
    const float W = (float)std::max(getWidth() - 6, 0);
    const float H = (float)std::max(getHeight() - 6, 0);

    const auto barBackground = findColour(barBackgroundColourId);
    const auto barFill = findColour(barFillColourId);
    const auto outline = findColour(outlineColourId);
    const auto tickmark = findColour(tickmarkColourId);

    const auto layout = layoutFor(n);
    const bool horizontal = layout.horizontal;
    const float slot = layout.slot;
    const float t = layout.thickness;
    const float ti = layout.innerThickness;
    const float length = layout.length;
    const float L = layout.innerLength;

    // Sized only when the channel count changes, so ordinary paints do not allocate.
    if ((int)drawn.size() != n)
        drawn.resize((size_t)n);

    drawnChannels = n;

    for (int i = 0; i < n; ++i)
    {
        const auto level = levelOf(source, i, L);
        // Keeps the very values that are painted; reading the atomics again could give newer
        // levels, and the next tick would compare with something never drawn.
        drawn[(size_t)i] = level;
        const float rmsLength = level.rmsLength;
        const float peakPosition = level.peakPosition;
        // Where the channel's slot starts across the bars: with slots of 10, the second one starts
        // at 3 + 10 = 13 and its bar at 14.
        const float across = (horizontal ? y0 : x0) + (float)i * slot;

        const auto bar = horizontal ? juce::Rectangle<float>(x0 + 1.0f, across + 1.0f, length, t)
                                    : juce::Rectangle<float>(across + 1.0f, y0 + 1.0f, t, length);
        g.setColour(barBackground);
        g.fillRoundedRectangle(bar, t * 0.5f * barCorner);
        g.setColour(outline);
        g.drawRoundedRectangle(bar, t * 0.5f * barCorner, 0.8f);

        g.setColour(barFill);

        if (horizontal)
        {
            // 1.8 is the 1 pixel around the bar plus 0.8 for its outline.
            const float left = x0 + 1.8f, top = across + 1.8f;
            g.fillRoundedRectangle({left, top, rmsLength, ti}, ti * 0.5f * barCorner);

            if (level.peakShown)
            {
                g.setColour(tickmark);
                g.fillRect(
                    juce::Rectangle<float>(left + peakPosition, top, W * 0.01f * peakLineThickness, ti));
            }
        }
        else
        {
            // Screen y grows downwards, so a vertical bar is measured up from its lower end. In a
            // meter 206 high that end is at 3 + 1.8 + 196.4 = 201.2, and a level 157.1 long has
            // its top at 44.1.
            const float left = across + 1.8f, bottom = y0 + 1.8f + L;
            g.fillRoundedRectangle({left, bottom - rmsLength, ti, std::max(0.0f, rmsLength)},
                                   ti * 0.5f * barCorner);

            if (level.peakShown)
            {
                g.setColour(tickmark);
                g.fillRect(
                    juce::Rectangle<float>(left, bottom - peakPosition, ti, H * 0.01f * peakLineThickness));
            }
        }
    }
}

//==========================================================================================================

LevelMeterItem::LevelMeterItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"background-color", CanvasLevelMeter::backgroundColourId},
                          {"bar-background-color", CanvasLevelMeter::barBackgroundColourId},
                          {"outline-color", CanvasLevelMeter::outlineColourId},
                          {"bar-fill-color", CanvasLevelMeter::barFillColourId},
                          {"tickmark-color", CanvasLevelMeter::tickmarkColourId}});
    addAndMakeVisible(meter);
}

std::unique_ptr<GuiItem> LevelMeterItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<LevelMeterItem>(builder, node);
}

void LevelMeterItem::update()
{
    // An empty "source" leaves the meter on the source it already has.
    if (const auto sourceId = node.getProperty(ids::source).toString(); sourceId.isNotEmpty())
        meter.setLevelSource(getCanvasState().getObjectWithType<CanvasLevelSource>(sourceId));

    meter.setBarCorner((float)getProperty(ids::barCorner));
    meter.setPeakLineThickness((float)getProperty(ids::peakLineThickness));
    meter.setFlips((bool)getProperty(ids::horizontalFlip), (bool)getProperty(ids::verticalFlip));

    const auto rate = getProperty(ids::refreshRate).toString();
    // Read as text to tell a missing rate from a number: no entry gives 60 Hz, "30" gives 30.
    meter.setRefreshRate(rate.isNotEmpty() ? rate.getIntValue() : 60);

    // Clicks pass through to what lies behind. paint relies on this, as it mirrors only the
    // drawing and not the hit area.
    meter.setInterceptsMouseClicks(false, false);
    // Corner, line thickness, flips and colours are not part of what a tick compares, so a change
    // to them needs its own repaint.
    meter.repaint();
}

std::vector<SettableProperty> LevelMeterItem::getSettableProperties() const
{
    return {{node,
             ids::source,
             SettableProperty::choice,
             {},
             builder.createObjectsMenuLambda<CanvasLevelSource>()},
            {node, ids::barCorner, SettableProperty::number, {}, {}},
            {node, ids::peakLineThickness, SettableProperty::number, {}, {}},
            {node, ids::horizontalFlip, SettableProperty::toggle, {}, {}},
            {node, ids::verticalFlip, SettableProperty::toggle, {}, {}},
            {node, ids::refreshRate, SettableProperty::number, {}, {}}};
}

} // namespace fenwood

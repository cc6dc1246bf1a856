/*
 * Turns wheel and pinch events into zoom and scroll values for two axes and reports the resulting
 * view to the derived class. A wheel event with Ctrl or Alt is passed on as a pinch, and zoomAxis
 * does the work for both axes; other wheel events scroll the axis with the larger movement. Each
 * axis remembers the content point under its last zoom anchor until a wheel scroll marks it stale.
 */
#include "sequence/ZoomableComponent.h"

#include <cmath>

namespace Harnwick
{
ZoomableComponent::ZoomableComponent(std::atomic<float>& horizontalScroll, std::atomic<float>& horizontalZoom,
                                     std::atomic<float>& verticalScroll, std::atomic<float>& verticalZoom)
    : scrollX(horizontalScroll), zoomX(horizontalZoom), scrollY(verticalScroll), zoomY(verticalZoom)
{
}

void ZoomableComponent::takeModifiers(const juce::MouseEvent& event)
{
    controlOrAltHeld = event.mods.isCtrlDown() || event.mods.isAltDown();
    shiftHeld = event.mods.isShiftDown();
}

bool ZoomableComponent::isSlowedByShift()
{
    return shiftHeld && !isMouseButtonDown();
}

void ZoomableComponent::followDrag(const juce::MouseEvent& event)
{
    // The view has moved under a mouse that may be still, so a drag in progress is updated with
    // this event.
    if (event.mods.isLeftButtonDown() || event.mods.isRightButtonDown())
        mouseDrag(event);
}

void ZoomableComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    takeModifiers(event);
    const auto dx = wheel.deltaX;
    const auto dy = wheel.deltaY;

    if (controlOrAltHeld)
    {
        if (std::abs(dy) >= std::abs(dx))
            mouseMagnify(event, wheel.isReversed ? 1.0f - dy : 1.0f + dy);
    }
    else
    {
        const bool vertical = std::abs(dy) > std::abs(dx);
        auto& scroll = vertical ? scrollY : scrollX;
        const auto zoom = (vertical ? zoomY : zoomX).load();
        const auto largest = vertical ? maximumVerticalZoom : maximumHorizontalZoom;
        const auto base = vertical ? verticalWheelSpeedBase : horizontalWheelSpeedBase;

        // Scrolling slows as the zoom grows: the factor is the full base at zoom 1 and 1 at the
        // largest zoom. Horizontally at zoom 2 it is about 3, so a delta of 0.1 moves 0.3 percent.
        auto speed =
            std::pow(base, 1.0f - std::pow((zoom - 1.0f) / (largest - 1.0f), wheelSpeedCurveExponent));

        if (isSlowedByShift())
            speed *= 0.1f;

        const auto old = scroll.load();
        auto next = vertical ? old - dy * speed : (wheel.isReversed ? old - dx * speed : old + dx * speed);
        const auto limit = juce::jmax(0.0f, 100.0f - 100.0f / zoom);

        // NaN would pass through jlimit unchanged, so it is replaced first. At zoom 4 the limit is
        // 75, which puts the end of the content at the edge of the view.
        next = std::isnan(next) ? 0.0f : juce::jlimit(0.0f, limit, next);
        scroll = next;
        (vertical ? verticalAnchor : horizontalAnchor).stale = true;

        const bool stuckAtStart = old <= 0.0f && next <= 0.0f;
        const bool stuckAtEnd = old >= limit && next >= limit;

        if (!stuckAtStart && !stuckAtEnd)
            applyViewChange();
    }

    followDrag(event);
}

void ZoomableComponent::mouseMagnify(const juce::MouseEvent& event, float scale)
{
    takeModifiers(event);
    const auto position = event.getEventRelativeTo(this).getPosition();

    if (event.mods.isAltDown())
        zoomVertically(position.y, scale);
    else
        zoomHorizontally(position.x, scale);

    followDrag(event);
}

void ZoomableComponent::focusLost(FocusChangeType)
{
    // Modifier keys released after the focus has gone may not be noticed here, so neither may stay
    // marked as held.
    controlOrAltHeld = false;
    shiftHeld = false;
}

void ZoomableComponent::zoomHorizontally(int anchor, float factor)
{
    zoomAxis(anchor, factor, true);
}

void ZoomableComponent::zoomVertically(int anchor, float factor)
{
    zoomAxis(anchor, factor, false);
}

void ZoomableComponent::zoomAxis(int anchor, float factor, bool horizontal)
{
    auto f = std::pow(factor, factor >= 1.0f ? zoomInExponent : zoomOutExponent);

    // Shift keeps a quarter of the step: 1.2 becomes 1.05.
    if (isSlowedByShift())
        f = 0.25f * f + 0.75f;

    auto& zoom = horizontal ? zoomX : zoomY;
    auto& scroll = horizontal ? scrollX : scrollY;
    auto& cache = horizontal ? horizontalAnchor : verticalAnchor;
    const auto largest = horizontal ? maximumHorizontalZoom : maximumVerticalZoom;
    const auto z = zoom.load();

    // A negative factor gives NaN in pow and is ignored. A step past either zoom limit also ends
    // here, leaving scroll and anchor untouched.
    if (std::isnan(f) || (z <= 1.0f && f < 1.0f) || (z >= largest && f > 1.0f))
        return;

    const auto zoomed = juce::jlimit(1.0f, largest, f * z);
    const auto span = (float)((horizontal ? getWidth() : getHeight()) - 2 * margin);
    const auto p = span > 0.0f ? juce::jlimit(0.0f, 1.0f, (float)(anchor - margin) / span) : 0.0f;

    // At zoom 2, scroll 25 and p 0.5 the content point is 0.25 + 0.25 = 0.5. Zooming to 4 then
    // needs scroll (0.5 - 0.125) * 100 = 37.5 to keep it in place.
    if (!(cache.lastAnchor == anchor && !cache.stale))
    {
        cache.contentPosition = p / z + scroll.load() / 100.0f;
        cache.lastAnchor = anchor;
        cache.stale = false;
    }

    zoom = zoomed;
    // Only the lower end is limited here. Zooming out can leave the stored scroll above its
    // maximum, and applyViewChange then limits the reported fraction without writing it back: 75
    // percent at zoom 2 is reported as 0.5.
    scroll = juce::jmax((cache.contentPosition - p / zoomed) * 100.0f, 0.0f);
    applyViewChange();
}

void ZoomableComponent::applyViewChange()
{
    const auto zx = zoomX.load();
    const auto zy = zoomY.load();
    const auto fx = juce::jlimit(0.0f, 1.0f, juce::jmin(scrollX.load() / 100.0f, 1.0f - 1.0f / zx));
    const auto fy = juce::jlimit(0.0f, 1.0f, juce::jmin(scrollY.load() / 100.0f, 1.0f - 1.0f / zy));
    viewRangeChanged(zx, fx, zy, fy);
}

} // namespace Harnwick

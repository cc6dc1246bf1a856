#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

namespace Harnwick
{
/** A view onto content that is zoomed and scrolled on both axes by the mouse wheel and pinches.

    The derived class owns the four view values and hands them in: horizontal and vertical zoom
    (1 to 48 and 1 to 16) and scroll in percent of the full content, the full content being the
    component's size times the zoom. A scroll of p percent puts the left (top) edge of the visible
    part at p percent of the content. Every change of the view ends in viewRangeChanged with the
    scrolls as fractions.

    Zooming keeps the content point under the anchor: repeated steps at a still anchor reuse the
    content point found at the first one, so a step that a scroll limit cut short does not drift.
*/
class ZoomableComponent : public juce::Component
{
public:
    ZoomableComponent(std::atomic<float>& horizontalScroll, std::atomic<float>& horizontalZoom,
                      std::atomic<float>& verticalScroll, std::atomic<float>& verticalZoom);
    ~ZoomableComponent() override = default;

    /** The view changed: zooms, and scrolls as fractions of the content (0 to 1 - 1 / zoom). */
    virtual void viewRangeChanged(float zoomX, float scrollFractionX, float zoomY, float scrollFractionY) = 0;

    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& event, float scale) override;
    void focusLost(FocusChangeType cause) override;

    /** Zooms time about a pixel of the component; a factor above 1 zooms in. */
    void zoomHorizontally(int anchor, float factor);
    /** Zooms the rows about a pixel of the component; a factor above 1 zooms in. */
    void zoomVertically(int anchor, float factor);

    /** Clamps the scrolls into fractions and reports the view. */
    void applyViewChange();

    static constexpr float maximumHorizontalZoom = 48.0f;
    static constexpr float maximumVerticalZoom = 16.0f;
    static constexpr float wheelSpeedCurveExponent = 0.3f;
    static constexpr float zoomInExponent = 0.15f;
    static constexpr float zoomOutExponent = 0.15f;
    static constexpr float horizontalWheelSpeedBase = 5.0f;
    static constexpr float verticalWheelSpeedBase = 13.3f;

protected:
    std::atomic<float>& scrollX; // percent
    std::atomic<float>& zoomX;
    std::atomic<float>& scrollY; // percent
    std::atomic<float>& zoomY;

    bool controlOrAltHeld = false;
    bool shiftHeld = false;
    int margin = 0;

private:
    /** The content position under the last anchor of one axis. */
    struct AnchorCache
    {
        float contentPosition = 0.0f;
        std::optional<int> lastAnchor;
        bool stale = true;
    };

    void takeModifiers(const juce::MouseEvent& event);
    bool isSlowedByShift();
    void zoomAxis(int anchor, float factor, bool horizontal);
    void followDrag(const juce::MouseEvent& event);

    AnchorCache horizontalAnchor;
    AnchorCache verticalAnchor;
};

} // namespace Harnwick

#pragma once

#include "guikit/GradientBackground.h"
#include "guikit/GuiItem.h"

#include <memory>

namespace velkor
{

/** A rotary value drawn as vectors: a background arc over the whole sweep, a value arc from the arc start
    to the arc position, and a round thumb at the position. Start and position are fractions of the sweep
    (0..1); the angles are radians clockwise from 12 o'clock. The stroke width is a size text resolved
    against the arcs' square, which sits 10 % of the smaller side inside the edges. */
class RotaryArcComponent : public juce::Component
{
public:
    enum ColourIds
    {
        lineColourId = 0,
        fillColourId = 1,
        thumbColourId = 2
    };

    /** White arcs and thumb, no gradients; start 0, position 0.5, sweep -2.25 to 2.25. */
    RotaryArcComponent();

    /** An empty text removes the gradient; any other makes a new one from the text. */
    void setLineGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet);
    void setFillGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet);
    void setThumbGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet);

    void setLineWidth(const juce::String& sizeText) { lineWidth = sizeText; }
    void setRoundEnds(bool shouldBeRound) { roundEnds = shouldBeRound; }

    /** Each setter repaints. Start and position are clamped to 0..1, the angles are taken as they are; a
        value that is no number (or an infinite angle) is ignored, so that no path is built from it. */
    void setArcStart(float fraction);
    void setArcPosition(float fraction);
    void setStartAngle(float radians);
    void setEndAngle(float radians);

    float getArcStart() const noexcept { return arcStart; }
    float getArcPosition() const noexcept { return arcPosition; }
    float getStartAngle() const noexcept { return startAngle; }
    float getEndAngle() const noexcept { return endAngle; }

    /** Draws the arcs and the thumb into the area with the given sweep values. */
    void drawArc(juce::Graphics& g, int x, int y, int width, int height, float start, float position,
                 float fromAngle, float toAngle);

    void paint(juce::Graphics& g) override;

private:
    void paintWith(juce::Graphics& g, fenwood::GradientBackground* gradient, juce::Rectangle<float> area,
                   int colourId);

    std::unique_ptr<fenwood::GradientBackground> lineGradient, fillGradient, thumbGradient;
    juce::String lineWidth;
    bool roundEnds = false;
    float arcStart = 0.0f;
    float arcPosition = 0.5f;
    float startAngle = -2.25f;
    float endAngle = 2.25f;

    JUCE_DECLARE_NON_COPYABLE(RotaryArcComponent)
};

/** The "RotaryArc" layout node: a rotary arc whose start, position and angles come from the layout or
    follow GUI state properties. It takes no mouse input. */
class RotaryArcItem : public fenwood::GuiItem
{
public:
    RotaryArcItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~RotaryArcItem() override;

    juce::Component* getWrappedComponent() override { return &arc; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    RotaryArcComponent& getArc() noexcept { return arc; }

private:
    RotaryArcComponent arc;
    juce::Value arcStartValue, arcPositionValue, startAngleValue, endAngleValue;

    JUCE_DECLARE_NON_COPYABLE(RotaryArcItem)
};

} // namespace velkor

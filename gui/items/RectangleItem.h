#pragma once

#include "guikit/GradientBackground.h"
#include "guikit/GuiItem.h"

#include <memory>

namespace velkor
{

/** A rounded rectangle, filled and optionally outlined, each with a plain colour or a gradient. The sizes
    are layout size texts, resolved at every paint against the height (or the width when stretched
    horizontally). */
class RectangleComponent : public juce::Component
{
public:
    enum ColourIds
    {
        lineColourId = 0,
        fillColourId = 1
    };

    /** White line and fill, no gradients, empty sizes. */
    RectangleComponent();

    /** An empty text removes the gradient; any other makes a new one from the text. */
    void setLineGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet);
    void setFillGradient(const juce::String& text, const fenwood::Stylesheet& stylesheet);

    void setCornerRadius(const juce::String& sizeText) { cornerRadius = sizeText; }
    void setLineWidth(const juce::String& sizeText) { lineWidth = sizeText; }
    void setStretchHorizontal(bool shouldStretch) { stretchHorizontal = shouldStretch; }

    void paint(juce::Graphics& g) override;

private:
    std::unique_ptr<fenwood::GradientBackground> lineGradient, fillGradient;
    juce::String cornerRadius, lineWidth;
    bool stretchHorizontal = false;

    JUCE_DECLARE_NON_COPYABLE(RectangleComponent)
};

/** The "Rectangle" layout node: a rounded rectangle drawn without bitmaps, taking no mouse input. */
class RectangleItem : public fenwood::GuiItem
{
public:
    RectangleItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &rectangle; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    RectangleComponent& getRectangle() noexcept { return rectangle; }

private:
    RectangleComponent rectangle;

    JUCE_DECLARE_NON_COPYABLE(RectangleItem)
};

} // namespace velkor

#pragma once

#include "guikit/GuiItem.h"

namespace velkor
{

/** The soft shadow of a rounded rectangle that fills the component less half the shadow radius on every
    side. The radius and the corner radius are layout size texts resolved at every paint against the
    height (or the width when stretched horizontally); an empty or zero radius means 10 pixels. */
class DropShadowComponent : public juce::Component
{
public:
    enum ColourIds
    {
        shadowColourId = 0
    };

    /** Black shadow, empty sizes. */
    DropShadowComponent();

    void setShadowRadius(const juce::String& sizeText) { shadowRadius = sizeText; }
    void setCornerRadius(const juce::String& sizeText) { cornerRadius = sizeText; }
    void setStretchHorizontal(bool shouldStretch) { stretchHorizontal = shouldStretch; }

    const juce::String& getShadowRadius() const noexcept { return shadowRadius; }

    /** The whole pixels of blur that a paint at the current size uses: the resolved radius (10 when it
        resolves to 0), kept between 1 and the smaller side, since the blur costs time in proportion to it
        and needs at least one pixel. */
    int getBlurRadius() const;

    /** Nothing below 3 x 3 pixels, where the blur has no room. */
    void paint(juce::Graphics& g) override;

private:
    juce::String shadowRadius, cornerRadius;
    bool stretchHorizontal = false;

    JUCE_DECLARE_NON_COPYABLE(DropShadowComponent)
};

/** The "DropShadow" layout node: a shadow drawn without bitmaps from the layout, cached as an image so
    that it is blurred again only when it repaints. It takes no mouse input. */
class DropShadowItem : public fenwood::GuiItem
{
public:
    DropShadowItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &shadow; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    DropShadowComponent& getShadow() noexcept { return shadow; }

private:
    DropShadowComponent shadow;

    JUCE_DECLARE_NON_COPYABLE(DropShadowItem)
};

} // namespace velkor

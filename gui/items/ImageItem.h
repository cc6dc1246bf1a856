#pragma once

#include "gui/items/NewImageComponent.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The texts a layout may give the picture placement attributes, as the layout editor offers them. */
struct ImagePlacementChoices
{
    static juce::StringArray stretchModes();
    static juce::StringArray horizontalJustifications();
    static juce::StringArray verticalJustifications();
};

/** The "Image" layout node: one embedded picture, bitmap or vector, placed by the node's stretch mode and
    justifications. It takes no mouse input. */
class ImageItem : public fenwood::GuiItem
{
public:
    ImageItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &image; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    NewImageComponent& getImageComponent() noexcept { return image; }

private:
    NewImageComponent image;

    JUCE_DECLARE_NON_COPYABLE(ImageItem)
};

} // namespace velkor

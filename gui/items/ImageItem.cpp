/*
 * Feeds a layout node's attributes into the one picture component it owns and lists those
 * attributes for the layout editor. update() reads them anew on each call: it loads the picture
 * when the name has a resource, then passes on the placement. The placement texts on offer come
 * from three lists, whose first entries are also the defaults given in getSettableProperties().
 */
#include "gui/items/ImageItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "resources/BinaryData.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier image("image");
const juce::Identifier stretchMode("stretch-mode");
const juce::Identifier horizontal("horizontal-justifiction");
const juce::Identifier vertical("vertical-justifiction");
} // namespace ids
} // namespace

juce::StringArray ImagePlacementChoices::stretchModes()
{
    return {"original-size", "maintain-aspect", "stretch-to-fit", "fill", "only-reduce", "only-increase"};
}

juce::StringArray ImagePlacementChoices::horizontalJustifications()
{
    return {"left", "center", "right"};
}

juce::StringArray ImagePlacementChoices::verticalJustifications()
{
    return {"top", "center", "bottom"};
}

ImageItem::ImageItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(image);
}

void ImageItem::update()
{
    // A name that no resource has keeps the picture shown so far.
    const auto name = getProperty(ids::image).toString();
    // Filled by the lookup and not read afterwards; only whether a resource was found counts.
    int size = 0;

    // An empty name ends the test before the lookup, and the node still gets its placement below.
    if (name.isNotEmpty() && BinaryData::getNamedResource(name.toRawUTF8(), size) != nullptr)
        image.setDrawable(getDrawableFromResource(name));

    image.setPlacement(toImagePlacement(getProperty(ids::horizontal).toString(),
                                        getProperty(ids::vertical).toString(),
                                        getProperty(ids::stretchMode).toString()));
    // The first false covers the picture, the second its child components, so clicks pass through
    // both.
    image.setInterceptsMouseClicks(false, false);
}

std::vector<fenwood::SettableProperty> ImageItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    return {
        {node, ids::image, SettableProperty::choice, 0,
         CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames())},
        {node, ids::stretchMode, SettableProperty::choice, "original-size",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::stretchModes())},
        {node, ids::horizontal, SettableProperty::choice, "left",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::horizontalJustifications())},
        {node, ids::vertical, SettableProperty::choice, "top",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::verticalJustifications())},
    };
}

} // namespace velkor

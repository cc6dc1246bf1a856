/*
 * Puts the preset panel into the layout and links it to the processor's preset manager. The
 * constructor makes the panel the manager's dialog parent; each update then hands over the
 * pictures, the extra menu name and the manager itself, and sets where the mouse state goes. Both
 * look the processor up through the canvas state and leave out the manager's part where none is
 * found.
 */
#include "gui/items/PresetMenuItem.h"

#include "gui/items/ProcessorAccess.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier normalImage("normal-image");
const juce::Identifier menuShownImage("menu-shown-image");
const juce::Identifier extraMenu("extra-menu");
const juce::Identifier mouseValue("mouse-value");
} // namespace ids
} // namespace

PresetMenuItem::PresetMenuItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(getComboColourTranslation());

    if (auto* processor = findInstrumentProcessor(getCanvasState()))
        processor->presetManager->setDialogParent(&panel);

    addAndMakeVisible(panel);
}

PresetMenuItem::~PresetMenuItem() = default;

void PresetMenuItem::update()
{
    panel.setImages(getImageFromResource(getProperty(ids::normalImage).toString()),
                    getImageFromResource(getProperty(ids::menuShownImage).toString()));

    auto& state = getCanvasState();
    auto* processor = findInstrumentProcessor(state);

    // An empty name leaves the manager's present one in place. The name is set before initialize,
    // so the manager already has it when the panel receives the manager.
    if (const auto extraMenu = getProperty(ids::extraMenu).toString(); extraMenu.isNotEmpty() && processor)
        processor->presetManager->setExtraMenuResourceName(extraMenu);

    // The panel gets plain pointers to objects the processor holds, and gets them again at every
    // update.
    if (processor != nullptr)
        panel.initialize(processor->presetManager.get(), &processor->canvasState);

    if (const auto path = getProperty(ids::mouseValue).toString(); path.isNotEmpty())
        mouseValue.publishTo(state.getPropertyAsValue(path));
    else
        mouseValue.stopPublishing();
}

std::vector<fenwood::SettableProperty> PresetMenuItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    const auto images = CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames());

    return {
        {node, ids::normalImage, SettableProperty::choice, {}, images},
        {node, ids::menuShownImage, SettableProperty::choice, {}, images},
        {node,
         ids::extraMenu,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(getResourceNamesWithSuffix("txt"))},
        {node, ids::mouseValue, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
    };
}

} // namespace velkor

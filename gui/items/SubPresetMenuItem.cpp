/*
 * Ties a layout node to the panel it wraps: the constructor sets up the colours and shows the
 * panel, and update() reads the node's attributes and hands them on. Two attributes name the
 * panel's pictures, and a third names the property of the canvas state that receives the mouse
 * state through the tracker. getSettableProperties() describes the attributes to the layout editor
 * with the same identifiers that update() looks up, so the two have to stay in step.
 */
#include "gui/items/SubPresetMenuItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "plugin/BufferNames.h"

namespace velkor
{

namespace
{
namespace ids
{
// These spellings are the keys looked up in the layout's nodes, so a changed one no longer matches
// layouts written with the old one. JUCE pools identifier strings, which makes comparing two of
// them a pointer comparison.
const juce::Identifier subPresetIndex("sub-preset-index");
const juce::Identifier presetsFolderName("presets-folder-name");
const juce::Identifier presetName("preset-name");
const juce::Identifier extension("extension");
const juce::Identifier parametersFile("parameters-file");
const juce::Identifier randomizeParametersFile("randomize-parameters-file");
const juce::Identifier extraMenu("extra-menu");
const juce::Identifier includeSamples("include-samples");
const juce::Identifier includeEnvelopes("include-envelopes");
const juce::Identifier includeSequences("include-sequences");
const juce::Identifier sampleBuffer("sample-buffer");
const juce::Identifier envelopeBuffer("envelope-buffer");
const juce::Identifier midiStateIndex("midi-state-index");
const juce::Identifier normalImage("normal-image");
const juce::Identifier menuShownImage("menu-shown-image");
const juce::Identifier showRandomize("show-randomize");
const juce::Identifier mouseValue("mouse-value");
} // namespace ids
} // namespace

// The node is moved into the base, so later code reads it through the base's member. The class
// declares the tracker after the panel, so it is built after the panel it refers to and destroyed
// before it.
subPresetMenuItem::subPresetMenuItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(getComboColourTranslation());
    addAndMakeVisible(panel);
}

subPresetMenuItem::~subPresetMenuItem() = default;

void subPresetMenuItem::update()
{
    // The manager of "sub-preset-index" would be the processor's; the instrument's processor has none, so
    // the panel keeps whatever binding it was given.
    panel.setImages(getImageFromResource(getProperty(ids::normalImage).toString()),
                    getImageFromResource(getProperty(ids::menuShownImage).toString()));

    // An empty path has to stop the tracker: otherwise, once the attribute is cleared, it would go
    // on writing into the property named before.
    if (const auto path = getProperty(ids::mouseValue).toString(); path.isNotEmpty())
        mouseValue.publishTo(getCanvasState().getPropertyAsValue(path));
    else
        mouseValue.stopPublishing();
}

std::vector<fenwood::SettableProperty> subPresetMenuItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    // These three menus are built once and shared by the rows below; each takes its list of names
    // at the moment of this call.
    const auto texts = CanvasGUIBuilder::createChoicesMenuLambda(getResourceNamesWithSuffix("txt"));
    const auto buffers = CanvasGUIBuilder::createChoicesMenuLambda(getPatchBufferNames());
    const auto images = CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames());

    return {
        {node, ids::subPresetIndex, SettableProperty::number, {}, {}},
        {node, ids::presetsFolderName, SettableProperty::text, {}, {}},
        {node, ids::presetName, SettableProperty::text, {}, {}},
        {node, ids::extension, SettableProperty::text, {}, {}},
        {node, ids::parametersFile, SettableProperty::choice, {}, texts},
        {node, ids::randomizeParametersFile, SettableProperty::choice, {}, texts},
        {node, ids::extraMenu, SettableProperty::choice, {}, texts},
        {node, ids::includeSamples, SettableProperty::toggle, {}, {}},
        {node, ids::includeEnvelopes, SettableProperty::toggle, {}, {}},
        {node, ids::includeSequences, SettableProperty::toggle, {}, {}},
        {node, ids::sampleBuffer, SettableProperty::choice, {}, buffers},
        {node, ids::envelopeBuffer, SettableProperty::choice, {}, buffers},
        {node, ids::midiStateIndex, SettableProperty::number, {}, {}},
        {node, ids::normalImage, SettableProperty::choice, {}, images},
        {node, ids::menuShownImage, SettableProperty::choice, {}, images},
        {node, ids::showRandomize, SettableProperty::toggle, {}, {}},
        {node, ids::mouseValue, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
    };
}

} // namespace velkor

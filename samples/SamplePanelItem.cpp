/*
 * Turns the properties of a layout node into settings of the sample panel, and lists the
 * properties that can be edited. update() sets every value afresh, so a property that is no longer
 * set falls back to its default instead of keeping the earlier value. The buffer name is only
 * stored for getBufferName().
 */
#include "samples/SamplePanelItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/Stylesheet.h"
#include "plugin/BufferNames.h"
#include "presets/ComboConventions.h"

#include <cmath>

namespace velkor
{
namespace
{
namespace ids
{
const juce::Identifier buffer("ORVA-buffer");
const juce::Identifier justification("justification");
const juce::Identifier textPadding("text-padding");
} // namespace ids
} // namespace

SamplePanelItem::SamplePanelItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(getComboColourTranslation());
    addAndMakeVisible(panel);
}

void SamplePanelItem::update()
{
    bufferName = getProperty(ids::buffer).toString();

    int flags = juce::Justification::centredLeft;
    if (const auto name = getProperty(ids::justification).toString(); name.isNotEmpty())
    {
        static const auto choices = fenwood::makeJustificationChoices();
        // An unknown name gives a null pointer here, and the centred-left default stands.
        if (const auto* value = choices.getVarPointer(name))
            flags = static_cast<int>(*value);
    }
    panel.setJustificationType(juce::Justification(flags));
    // A share of the height on each side: at most half, none for a value that is no number.
    const auto padding = static_cast<float>(getProperty(ids::textPadding));
    // Limiting alone would let a NaN through, hence the test first. 0.8 becomes 0.5 and -0.1
    // becomes 0.
    panel.setTextPadding(std::isfinite(padding) ? juce::jlimit(0.0f, 0.5f, padding) : 0.0f);
    // The padding takes effect only during layout, and the bounds may not have changed, so the
    // layout is run directly.
    panel.resized();
}

std::vector<fenwood::SettableProperty> SamplePanelItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    juce::StringArray justifications;
    // The same table that update() searches, so a justification offered here is also recognised
    // there.
    const auto choices = fenwood::makeJustificationChoices();
    for (int i = 0; i < choices.size(); ++i)
        justifications.add(choices.getName(i).toString());

    return {
        {node,
         ids::buffer,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(getPatchBufferNames())},
        {node,
         ids::justification,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(justifications)},
        {node, ids::textPadding, SettableProperty::number, {}, {}},
    };
}
} // namespace velkor

/*
 * Translates layout properties into settings of a JUCE label, as static functions that label-like
 * items share. An item takes the colour list when it is built, applies justification and font
 * height when it updates, and offers the justification entry to the layout editor. The name lookup
 * and the editor's menu both draw on makeJustificationChoices, so each name on offer can also be
 * resolved.
 */
#include "guikit/items/LabelStyle.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/Stylesheet.h"

namespace fenwood
{

LabelStyle::ColourTranslation LabelStyle::colourTranslation(const ColourTranslation& ownColours)
{
    ColourTranslation colours{{"label-background", juce::Label::backgroundColourId},
                              {"label-outline", juce::Label::outlineColourId},
                              {"label-text", juce::Label::textColourId},
                              {"label-editing-background", juce::Label::backgroundWhenEditingColourId},
                              {"label-editing-outline", juce::Label::outlineWhenEditingColourId},
                              {"label-editing-text", juce::Label::textWhenEditingColourId}};
    colours.insert(colours.end(), ownColours.begin(), ownColours.end());
    return colours;
}

int LabelStyle::justificationFor(const juce::String& name)
{
    // An empty text is kept from the lookup because it would have to become a juce::Identifier,
    // which must not be empty.
    if (name.isNotEmpty())
    {
        // Built at the first lookup and kept, as this runs at each item update.
        static const auto choices = makeJustificationChoices();

        // The pointer is null for an unknown name, which then falls through to the default below.
        if (const auto* flags = choices.getVarPointer(name))
            return static_cast<int>(*flags);
    }

    return juce::Justification::centredLeft;
}

juce::StringArray LabelStyle::justificationNames()
{
    const auto choices = makeJustificationChoices();
    juce::StringArray names;

    for (int i = 0; i < choices.size(); ++i)
        names.add(choices.getName(i).toString());

    return names;
}

SettableProperty LabelStyle::justificationProperty(const juce::ValueTree& node)
{
    return {node,
            "justification",
            SettableProperty::choice,
            {},
            CanvasGUIBuilder::createChoicesMenuLambda(justificationNames())};
}

void LabelStyle::applyJustification(const GuiItem& item, juce::Label& label)
{
    static const juce::Identifier justification("justification");
    label.setJustificationType(justificationFor(item.getProperty(justification).toString()));
}

float LabelStyle::layoutFontHeight(const GuiItem& item, const juce::Label& label, bool stretch)
{
    // A label not laid out yet has height 0 and would ask for a font of no height, so it uses
    // "font-size" instead. With stretch, a label 24 high gives 24; without stretch its height
    // plays no part.
    if (stretch && label.getHeight() > 0)
        return static_cast<float>(label.getHeight());

    static const juce::Identifier fontSize("font-size");
    return static_cast<float>(item.getProperty(fontSize));
}

} // namespace fenwood

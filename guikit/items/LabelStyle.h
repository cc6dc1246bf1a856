#pragma once

#include "guikit/GuiItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace fenwood
{

/** What the label-like items share: the label colours a layout can set, text placement by name and the
    font height a layout asks for, read from an item's node and set on the label it wraps. */
struct LabelStyle
{
    using ColourTranslation = std::vector<std::pair<juce::String, int>>;

    /** The label's colours by their layout names ("label-background", "label-outline", "label-text" and
        the same three while it is edited), followed by the item's own. */
    static ColourTranslation colourTranslation(const ColourTranslation& ownColours = {});

    /** The JUCE justification flags of one of the kit's justification names; centred-left (33) for an
        empty text or any other name. */
    static int justificationFor(const juce::String& name);

    /** The kit's justification names, as the layout editor offers them. */
    static juce::StringArray justificationNames();

    /** The "justification" entry of an item's settable properties, offering the kit's names. */
    static SettableProperty justificationProperty(const juce::ValueTree& node);

    /** Places the label's text by the item's "justification". */
    static void applyJustification(const GuiItem& item, juce::Label& label);

    /** The font height the item's layout asks for: with stretch, the label's own height where it has one;
        otherwise "font-size". */
    static float layoutFontHeight(const GuiItem& item, const juce::Label& label, bool stretch);
};

} // namespace fenwood

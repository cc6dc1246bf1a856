#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace fenwood
{

/** The layout's style sheet. So far it offers the built-in default style, which the processor base's
    default layout carries. */
class Stylesheet
{
public:
    /** The built-in "Style" node ("name" = "default") with its "Nodes", "Classes" and "Types". */
    static juce::ValueTree createDefaultStyle();
};

} // namespace fenwood

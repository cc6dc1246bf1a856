/*
 * Turns layout texts into pixel sizes and gradients for the vector shapes.
 */
#include "gui/items/ShapeStyle.h"

namespace velkor
{

float resolveShapeSize(const juce::String& text, float referenceLength)
{
    const auto number = text.getFloatValue();
    // With a reference of 80, "25%" gives 20, while "4" gives 4 at any reference.
    return text.containsChar('%') ? number * 0.01f * referenceLength : number;
}

std::unique_ptr<fenwood::GradientBackground> makeShapeGradient(const juce::String& text,
                                                               const fenwood::Stylesheet& stylesheet)
{
    if (text.isEmpty())
        return nullptr;

    auto gradient = std::make_unique<fenwood::GradientBackground>();
    gradient->setup(text, stylesheet);
    return gradient;
}

} // namespace velkor

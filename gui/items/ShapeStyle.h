#pragma once

#include "guikit/GradientBackground.h"

#include <memory>

namespace velkor
{

/** A size as a layout writes it, in pixels: a text that contains "%" anywhere is its leading number in
    percent of the reference length; any other text is its leading number of pixels. A text without a
    leading number (an empty one too) gives 0. */
float resolveShapeSize(const juce::String& text, float referenceLength);

/** The paint of a shape's part: no gradient for an empty text, else a new one read from the text with
    the style sheet's colours. */
std::unique_ptr<fenwood::GradientBackground> makeShapeGradient(const juce::String& text,
                                                               const fenwood::Stylesheet& stylesheet);

} // namespace velkor

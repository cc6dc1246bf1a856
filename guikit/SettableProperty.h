#pragma once

#include "guikit/ScaledPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace fenwood
{

/** One layout property that an item type understands, as a layout editor would offer it. */
struct SettableProperty
{
    /** The kind of value the property takes. */
    enum Kind
    {
        text = 0,
        number = 1,
        toggle = 3,
        choice = 4,
        gradient = 5
    };

    juce::ValueTree node;
    juce::Identifier name;
    int type = text;
    juce::var defaultValue;
    std::function<void(juce::ComboBox&)> menuFiller;
};

using SettablePropertyList = std::vector<SettableProperty>;

/** The names of the embedded PNG, JPEG and SVG resources (ending "_png", "_jpg" or "_svg" in any case),
    in natural order. */
juce::StringArray getImageResourceNames();

/** Draws the source rectangle of the image (truncated to whole pixels and clipped to the image) with its
    top-left corner at (destX, destY), scaled by destWidth / srcWidth and destHeight / srcHeight, at the
    context's opacity. Draws nothing for an invalid image or a source rectangle without area. With a kept
    picture, the scaled frame is kept there and drawn with the given resampling quality, so that the next
    paint of the same frame at the same size only copies it; without, it is scaled at each paint with the
    context's quality. */
void drawImageFrame(juce::Component* caller, juce::Graphics& g, const juce::Image& image, float destX,
                    float destY, float destWidth, float destHeight, float srcX, float srcY, float srcWidth,
                    float srcHeight, ScaledPicture* kept = nullptr,
                    juce::Graphics::ResamplingQuality quality = juce::Graphics::mediumResamplingQuality);

} // namespace fenwood

#pragma once

#include "envelopes/editor/TooltipLookAndFeel.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace Harnwick
{

class EnvelopeEditor;

/** The box that would show a node's time and value beside the pointer, in its own tooltip look. This
    editor never shows it: showing and drawing do nothing, and it stays hidden. Message thread only. */
class EnvelopeValuePopup
{
public:
    explicit EnvelopeValuePopup(EnvelopeEditor& owner) : editor(owner) {}

    /** Does nothing: the box is never shown. */
    void show() {}
    /** Does nothing: the box is never drawn. */
    void draw(juce::Graphics&) {}

    bool isShowing() const noexcept { return showing; }

    int nodeIndex = 0;
    bool showing = false;
    bool following = false;
    std::uint8_t state = 0;
    int offsetX = 4, offsetY = 4;
    double timeStep = 0.0078125, valueStep = 0.0078125;
    juce::String timeText, valueText;

    TooltipLookAndFeel look;

private:
    EnvelopeEditor& editor;
};

} // namespace Harnwick

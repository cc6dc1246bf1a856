#include "sequence/MidiFileDropper.h"

namespace velkor
{

MidiFileDropper::MidiFileDropper()
{
    setColour(boxColourId, juce::Colours::black);
    setInterceptsMouseClicks(false, false);
}

float MidiFileDropper::getCornerSize(float height) const
{
    if (cornerText.isEmpty())
        return defaultCorner;

    if (cornerText.contains("%"))
        return height * 0.01f * cornerText.getFloatValue();

    return cornerText.getFloatValue();
}

void MidiFileDropper::paint(juce::Graphics& g)
{
    const auto fileHovers = midiFileHovering.load();
    const auto folderHovers = folderHovering.load();

    if (!fileHovers && !folderHovers)
        return;

    const auto caption = folderHovers ? folderCaption : midiFileCaption;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour(findColour(boxColourId));
    g.fillRoundedRectangle(bounds, getCornerSize(bounds.getHeight()));

    if (!showCaption)
        return;

    g.setColour(captionColour);
    g.setFont(juce::Font(captionHeight));
    g.drawText(caption, getLocalBounds().translated(0, captionOffset.load()), juce::Justification::centred,
               true);
}

bool MidiFileDropper::hitTest(int, int)
{
    // A press is the only pointer event with a button down as it is hit-tested; the system's file drags
    // and plain hovering come without one.
    return !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

void MidiFileDropper::dragStateChanged()
{
    repaint();
}

} // namespace velkor

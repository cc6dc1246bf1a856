/*
 * Chooses a drawable from the button's state and paints it, leaving buttons without drawables to
 * the base class.
 */
#include "gui/items/ImageButtonExtra.h"

namespace velkor
{

const juce::Drawable* ImageButtonExtra::getDrawableFor(bool highlighted, bool down) const noexcept
{
    const juce::Drawable* chosen = nullptr;

    // Down and toggled on come before hovering, so a toggled button keeps its down picture under
    // the mouse.
    if (down || getToggleState())
        chosen = downDrawable.get();
    else if (highlighted)
        chosen = overDrawable.get();
    else
        chosen = normalDrawable.get();

    return chosen != nullptr ? chosen : normalDrawable.get();
}

void ImageButtonExtra::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (!hasDrawables())
    {
        juce::ImageButton::paintButton(g, highlighted, down);
        return;
    }

    // Nothing is painted when, say, only a down picture exists and the button is idle.
    if (const auto* picture = getDrawableFor(highlighted, down))
        picture->drawWithin(g, getLocalBounds().toFloat(), juce::RectanglePlacement(placement), 1.0f);
}

} // namespace velkor

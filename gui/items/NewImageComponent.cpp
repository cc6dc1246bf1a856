/*
 * Holds one shared drawable and a placement, repaints when a setter really changes either, and
 * fits the drawable into the current bounds at each paint.
 */
#include "gui/items/NewImageComponent.h"

namespace velkor
{

void NewImageComponent::setImageData(const void* data, size_t numBytes)
{
    setDrawable(data != nullptr && numBytes > 0 ? juce::Drawable::createFromImageData(data, numBytes)
                                                : nullptr);
}

void NewImageComponent::setDrawable(std::shared_ptr<const juce::Drawable> newDrawable)
{
    // Compares pointers, not pictures: the same valid bytes decoded again count as a new drawable
    // and repaint.
    if (drawable != newDrawable)
    {
        drawable = std::move(newDrawable);
        repaint();
    }
}

void NewImageComponent::setPlacement(int flags)
{
    if (placement != flags)
    {
        placement = flags;
        repaint();
    }
}

void NewImageComponent::paint(juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin(g, getLocalBounds().toFloat(), juce::RectanglePlacement(placement), 1.0f);
}

} // namespace velkor

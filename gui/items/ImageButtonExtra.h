#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkor
{

/** A picture button that paints drawables (bitmaps or vectors) placed in its bounds: the down picture while
    pressed or toggled on, the over picture under the mouse, else the normal one, falling back to the normal
    picture for a state without its own. Without any drawable it paints as a plain juce::ImageButton. */
class ImageButtonExtra : public juce::ImageButton
{
public:
    ImageButtonExtra() = default;

    // Drawings are shared with every other user of the same resource (fenwood::ResourceCache).
    std::shared_ptr<const juce::Drawable> normalDrawable;
    std::shared_ptr<const juce::Drawable> downDrawable;
    std::shared_ptr<const juce::Drawable> overDrawable;
    int placement = juce::RectanglePlacement::centred;

    bool hasDrawables() const noexcept
    {
        return normalDrawable != nullptr || downDrawable != nullptr || overDrawable != nullptr;
    }

    /** The drawable a paint in that state shows, or null. */
    const juce::Drawable* getDrawableFor(bool highlighted, bool down) const noexcept;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE(ImageButtonExtra)
};

} // namespace velkor

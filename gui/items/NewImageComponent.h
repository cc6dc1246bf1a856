#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkor
{

/** Shows one picture, bitmap or vector, fitted into its bounds by a placement. Takes no part in layout
    or mouse handling of its own. Message thread. */
class NewImageComponent : public juce::Component
{
public:
    NewImageComponent() = default;

    /** Replaces the picture by one made from the bytes (PNG, JPEG and GIF become a drawable image, SVG
        text a drawable tree); bytes that are no picture leave the component without one. */
    void setImageData(const void* data, size_t numBytes);

    /** Replaces the picture by a drawing that others may share (none leaves the component without one). */
    void setDrawable(std::shared_ptr<const juce::Drawable> newDrawable);

    /** juce::RectanglePlacement flags, used from the next paint on. */
    void setPlacement(int flags);

    int getPlacement() const noexcept { return placement; }
    const juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    void paint(juce::Graphics& g) override;

private:
    std::shared_ptr<const juce::Drawable> drawable;
    int placement = juce::RectanglePlacement::centred;

    JUCE_DECLARE_NON_COPYABLE(NewImageComponent)
};

} // namespace velkor

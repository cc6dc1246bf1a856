#pragma once

#include "guikit/look/JuceLookAndFeels.h"

#include <map>
#include <utility>
#include <vector>

namespace fenwood
{

/** "Skeuomorphic": rotary knobs as a shaded knob set in a round well, the value shown as a glowing pie with
    an arc along the well's edge and, on large knobs, a dot travelling around the knob. Well and knob
    shading depend only on the knob size and are rendered once per size into a small cache; a paint draws
    the two cached images and the value parts between them. The slider's enabled state does not change the
    drawing. Everything else as the V4 wrapper draws it. Message thread only. */
class Skeuomorphic : public JuceLookAndFeel_V4
{
public:
    /** The well (s wide, s + 3 high) and the knob (s x s) for a knob size s. */
    using KnobImages = std::pair<juce::Image, juce::Image>;

    Skeuomorphic();
    ~Skeuomorphic() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The cached images for knob size s, rendered and stored first when s is new; a new size arriving
        while more than cacheLimit sizes are held empties the cache. */
    const KnobImages& getKnobImages(int s);

    /** The knob sizes the cache holds, smallest first. */
    std::vector<int> getCachedKnobSizes() const;

    /** The knob size for a dial area whose shorter side is m: always even, 0 (nothing drawn) below 16. */
    static int knobSizeFor(int m) noexcept { return m < 16 ? 0 : (m % 2 == 0 ? m - 8 : m - 9); }

private:
    KnobImages renderKnobImages(int s) const;

    std::map<int, KnobImages> knobImageCache;
    const size_t cacheLimit = 6;

    const juce::Colour wellHighlight; // white, alpha 10
    const juce::Colour rimHighlight;  // white, alpha 42
    const juce::Colour knobEdge;      // black, alpha 42
    const juce::Colour outlineShade;  // black, alpha 92
    const juce::Colour deepShade;     // black, alpha 122
};

} // namespace fenwood

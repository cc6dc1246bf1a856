#pragma once

#include "guikit/look/JuceLookAndFeels.h"

#include <array>

namespace fenwood
{

/** Where the parts of a "FenwoodFinest" rotary knob go for a dial area, a value and a rotary range. Drawing
    uses exactly these numbers. Angles are radians clockwise from 12 o'clock. */
struct RotaryKnobGeometry
{
    struct ScaleLabel
    {
        float proportion = 0.0f; ///< position along the slider's range whose value text is shown
        juce::Rectangle<int> box;
        juce::Justification justification{juce::Justification::left};
    };

    static RotaryKnobGeometry compute(int x, int y, int width, int height, float sliderPos, float startAngle,
                                      float endAngle, bool enabled);

    /** Scale labels are shown when the first dial radius exceeds 90; the dial then moves inside them. */
    bool hasScaleLabels = false;
    std::array<ScaleLabel, 9> scaleLabels{};

    juce::Rectangle<float> dial; ///< the dial area after any labels (left, top, W, H)
    juce::Point<float> centre;
    float radius = 0.0f; ///< R of the dial

    /** Nine dots over the rotary range when the dial radius exceeds 50. */
    bool hasTickDots = false;
    std::array<juce::Rectangle<float>, 9> tickDots{};

    float lineWidth = 0.0f;  ///< thickness of track, value arc and pointer
    float arcRadius = 0.0f;  ///< radius of the track and value arcs
    float knobRadius = 0.0f; ///< the shaded knob
    float ringRadius = 0.0f; ///< the ring on the knob
    float valueAngle = 0.0f;
    bool hasValueArc = false; ///< enabled and arc radius above 10
    juce::Line<float> pointer;
};

/** "FenwoodFinest": the kit's own flat look. Rotary knobs with track and value arcs, tick dots and scale
    labels on large dials; combo boxes without an arrow (square inside property panels); tab buttons shaded
    along their bar's orientation. Popup items as the V4 wrapper draws them. */
class LookAndFeel : public JuceLookAndFeel_V4
{
public:
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    void drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                       bool isMouseDown) override;

    /** The corner size of a combo box: 0 anywhere inside a property panel's choice component, else 3. */
    static float getComboBoxCornerSize(const juce::ComboBox& box);
};

} // namespace fenwood

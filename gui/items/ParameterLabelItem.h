#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velkor
{

/** The "ParameterLabel" layout node: the text under a knob. At rest it shows a name (the parameter's name,
    the node's "text", or a line of a label list picked by a second parameter); when its parameter changes
    it shows the value for a while (a formatted number, the parameter's own text or a line of a value list
    picked through a response curve), and while the mouse is over it or presses it. It can be edited by
    typing a new value, can show a GUI state property instead of a parameter, and can hide itself in
    either mode.

    A label that lies over a control (a knob under its typing overlay) never hides it from the mouse: where
    a control lies under the label, presses, drags, the wheel and hovering reach the control, with its
    tooltip, and the item follows the control's mouse for its own area as it would its own (hovering and
    pressing show the value, a double-click opens the typing box). That double-click is the label's alone:
    the control's own double-click (a slider's return to its default) does not run first. While it is
    typed into the label takes the mouse itself, and its box is widened for the parameter's longest text
    (the text is made smaller where the box cannot grow enough).

    The typing box opens on the value as the user reads it: the value text, or the parameter's own text
    where the label hides its value (the knob's own label and the host show that one). A box closed with
    the text it opened with leaves the value exactly as it was, though that text is rounded; any other
    text sets the parameter to its reading of it. Names and values shown in capitals take them in every
    alphabet, whatever the process's locale. */
class ParameterLabelItem : public fenwood::GuiItem, private juce::Timer
{
public:
    /** How long a parameter change keeps the value on show. */
    static constexpr int holdTimeMs = 800;

    ParameterLabelItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ParameterLabelItem() override;

    juce::Component* getWrappedComponent() override { return &label; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    /** The response curves a value list can be read through. */
    static juce::StringArray valueScales();

    /** The line of a list of the size picked by a value in 0..1 after the named response curve: the curved
        value times (size - 1), truncated and clamped. A value that is no number picks the first line. */
    static int pickLine(double value, const juce::String& scale, int numLines);

    /** Switches to the value text; nothing while the label is being edited. */
    void showValue();

    /** Switches to the label text; nothing while the label is being edited or with "value-only". */
    void showLabel();

    /** The parameter changed to the value (in its own range): shows it for the hold time. */
    void parameterValueChanged(float value);

    /** The label parameter changed to the value (in its own range): picks the label line (and the bank of
        value lines). */
    void labelParameterValueChanged(float value);

    void valueChanged(juce::Value& value) override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void parentHierarchyChanged() override;

    /** The component that takes the mouse at a point of the label when the label lets it through: the
        deepest one of the item's siblings behind it that would take it there; null when none would. */
    juce::Component* findControlBehind(juce::Point<int> pointInLabel);

    juce::Label& getLabel() noexcept { return label; }
    const juce::Font& getItemFont() const noexcept { return itemFont; }
    const juce::String& getValueText() const noexcept { return valueText; }
    const juce::String& getLabelText() const noexcept { return labelText; }
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

    /** The hold timer's tick: the value's time is up. */
    void timerCallback() override;

private:
    /** The label, which lets the mouse through to a control behind it except while it is typed into. */
    class OverlayLabel : public juce::Label
    {
    public:
        explicit OverlayLabel(ParameterLabelItem& owner) : item(owner) {}
        bool hitTest(int x, int y) override;

    private:
        ParameterLabelItem& item;
    };

    bool flag(const juce::Identifier& name) const;
    /** Whether a mouse event of a control behind the label lies within the label. */
    bool isOverLabel(const juce::MouseEvent& event) const;
    /** The width of the longest text of the parameter at the item's typeface and the height: the texts
        it shows and those it reads from itself over its range; 0 without a parameter. */
    float getWidestText(float fontHeight) const;
    /** Widens the item, within its parent, for the longest text at the label's height (the text the box
        opens with among them), and answers the font height to type in: the label's height, or less where
        even the parent is too narrow. */
    float fitTypingBox(const juce::String& openingText);
    void restoreAfterTyping();
    juce::String formatted(double value) const;
    juce::String valueTextOnShow() const;
    /** The text the typing box opens with: the value text as shown, or the parameter's own text where the
        label hides its value. */
    juce::String typingText() const;
    /** Keeps the slider behind the label from returning to its default on the double-click that follows;
        the control is the one the mouse event came from. */
    void holdDoubleClickOf(juce::Component* control);
    /** Gives a held slider its double-click back. */
    void releaseHeldDoubleClick();

    OverlayLabel label{*this};
    juce::String valueText;
    juce::String labelText;
    juce::StringArray valueLines;
    juce::StringArray bankLines;
    juce::StringArray labelLines;
    juce::String valueScale;
    juce::Typeface::Ptr typeface;
    juce::Font itemFont;
    juce::Value value;
    float savedOpacity = 1.0f;
    /** The parent whose mouse the item follows for the controls behind the label. */
    juce::Component::SafePointer<juce::Component> watchedParent;
    /** Whether the pointer is over the label's area of a control behind it. */
    bool pointerOverArea = false;
    /** The slider whose double-click is held for the label's typing box, and whether it returned to its
        default on a double-click before. */
    juce::Component::SafePointer<juce::Slider> heldSlider;
    bool heldSliderReturns = false;
    /** The text the typing box opened with. */
    juce::String textOnOpening;
    /** The item's bounds before the typing box widened it, and the widened ones. */
    juce::Rectangle<int> boundsBeforeTyping, widenedBounds;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::RangedAudioParameter* labelParameter = nullptr;
    juce::RangedAudioParameter* attachedParameter = nullptr;

    // Last, so that they are gone before anything their callbacks use.
    std::unique_ptr<juce::ParameterAttachment> parameterAttachment;
    std::unique_ptr<juce::ParameterAttachment> labelParameterAttachment;

    JUCE_DECLARE_NON_COPYABLE(ParameterLabelItem)
};

} // namespace velkor

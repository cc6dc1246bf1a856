#pragma once

#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The "SystemInfoLabel" layout node: a label that shows one piece of live information, chosen by
    "value-source": the preset's name, a sub-preset's or sequence preset's name, the sample's name, the
    version, the sample rate or the OSC port. It looks again 20 times a second and touches the label only
    when the text changed. Names that stand for nothing chosen ("Default", "None") show in the second
    colour (22), the preset's "Default" also in the italic font. */
class SystemInfoLabelItem : public fenwood::GuiItem, private fenwood::FrameTimer
{
public:
    /** The label's colour ids for the normal text and for a name that stands for nothing chosen. */
    enum ColourIds
    {
        normalTextColourId = 21,
        italicTextColourId = 22
    };

    static constexpr int refreshHz = 20;

    SystemInfoLabelItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~SystemInfoLabelItem() override;

    juce::Component* getWrappedComponent() override { return &label; }
    void update() override;

    /** With "stretch", the fonts follow the label's new height. */
    void resized() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    /** The value sources in the order the layout editor offers them. */
    static juce::StringArray valueSources();

    /** Works out the text; only a text other than the one shown reaches the label. */
    void refreshText();

    juce::Label& getLabel() noexcept { return label; }
    const juce::Font& getNormalFont() const noexcept { return normalFont; }
    const juce::Font& getItemItalicFont() const noexcept { return italicFont; }
    using fenwood::FrameTimer::getTimerInterval;
    using fenwood::FrameTimer::isTimerRunning;

private:
    enum class Source
    {
        none,
        preset,
        subPreset,
        sample,
        sequence,
        version,
        sampleRate,
        oscPort
    };

    /** What a text is made from. While it stays the same the text does, so a steady tick compares it and
        returns without building a text. */
    struct Input
    {
        juce::String text;
        double number = 0.0;
        bool valid = false;

        bool operator==(const Input& other) const
        {
            return valid && other.valid && number == other.number && text == other.text;
        }
    };

    void timerCallback() override { refreshText(); }
    void loadNormalFont();
    void loadItalicFont();
    void applyAttributeHeight();
    Input readInput() const;

    juce::Label label;
    juce::Typeface::Ptr normalTypeface;
    juce::Typeface::Ptr italicTypeface;
    juce::Font normalFont;
    juce::Font italicFont;
    juce::String lastShownText{"initial text"};

    Source source = Source::none;
    bool upperCase = false;
    bool stretch = false;
    bool showingItalicFont = false;
    juce::Value nameProperty;
    Input lastInput;

    JUCE_DECLARE_NON_COPYABLE(SystemInfoLabelItem)
};

} // namespace velkor

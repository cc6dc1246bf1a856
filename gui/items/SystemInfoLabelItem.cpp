/*
 * Shows one live value as a label's text by polling. update() reads the attributes, loads the
 * fonts, picks the source, forgets what was shown and starts the timer; each tick then runs
 * refreshText(), which takes a reading with readInput(), turns it into text and sets the label if
 * that text is new. An unchanged reading ends a tick before a text is built, and an unchanged text
 * ends it before the label is touched. The fonts must be loaded before refreshText() runs, as it
 * hands one of them to the label.
 */
#include "gui/items/SystemInfoLabelItem.h"

#include "gui/items/LabelStyle.h"
#include "gui/look/Capitals.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier font("font");
const juce::Identifier fontItalic("font-italic");
const juce::Identifier fontSize("font-size");
const juce::Identifier upperCaseLabel("upper-case-label");
const juce::Identifier stretch("stretch");
const juce::Identifier valueSource("value-source");
const juce::Identifier sampleBuffer("sample-buffer");
const juce::Identifier midiStateIndex("midi-state-index");
const juce::Identifier subPresetIndex("sub-preset-index");
const juce::Identifier passMouseClicks("pass-mouse-clicks");
} // namespace ids

// Shown in place of an empty sub-preset or sequence name, and also the spelling that refreshText()
// looks for in the preset's name.
const char* const nothingChosen = "Default";
const char* const noSample = "None";
} // namespace

SystemInfoLabelItem::SystemInfoLabelItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), FrameTimer(static_cast<juce::Component&>(*this))
{
    setColourTranslation(LabelStyle::colourTranslation(
        {{"preset-text-normal", normalTextColourId}, {"preset-text-italic", italicTextColourId}}));
    addAndMakeVisible(label);
    // Defaults kept on the label itself, so that findColour() in refreshText() has a colour under
    // both ids even when the layout names none.
    label.setColour(normalTextColourId, juce::Colours::white);
    label.setColour(italicTextColourId, juce::Colour(211, 211, 211));
}

SystemInfoLabelItem::~SystemInfoLabelItem()
{
    // The timer is a base class and outlives the label and the fonts, so it is stopped here, while
    // a tick would still find them alive.
    stopTimer();
}

juce::StringArray SystemInfoLabelItem::valueSources()
{
    // The order is tied to the Source enum: a name's position plus 1 is its enumerator's value,
    // because none takes 0. "current-sample" at position 2 becomes 3, which is Source::sample. A
    // new name needs its enumerator at the matching place.
    return {"current-preset", "current-sub-preset", "current-sample", "current-sequence",
            "version-number", "sample-rate",        "osc-port"};
}

void SystemInfoLabelItem::update()
{
    LabelStyle::applyJustification(*this, label);

    stretch = getProperty(ids::stretch);
    loadNormalFont();
    loadItalicFont();
    applyAttributeHeight();

    if (static_cast<bool>(getProperty(ids::passMouseClicks)))
        label.setInterceptsMouseClicks(false, false);

    upperCase = getProperty(ids::upperCaseLabel);

    // An unknown or missing name gives -1 from indexOf() and so Source::none, whose text is empty.
    const auto sourceName = getProperty(ids::valueSource).toString();
    const auto index = valueSources().indexOf(sourceName);
    source = index < 0 ? Source::none : static_cast<Source>(index + 1);

    // The names the panels publish: the group "system", one property per index.
    nameProperty.referTo(juce::Value());
    // The value was detached just above, so a switch to another source keeps no link to the name
    // followed before. An index of 2 makes "system:current-sub-preset2"; sequences take their
    // index from "midi-state-index".
    if (source == Source::subPreset)
        nameProperty.referTo(getCanvasState().getPropertyAsValue(
            "system:current-sub-preset" + juce::String(static_cast<int>(getProperty(ids::subPresetIndex)))));
    else if (source == Source::sequence)
        nameProperty.referTo(getCanvasState().getPropertyAsValue(
            "system:current-sequence-preset" +
            juce::String(static_cast<int>(getProperty(ids::midiStateIndex)))));

    // Both memories are cleared so that refreshText() reaches the label even when the value is as
    // before, since the font, colour or capitals may have changed. The cleared input is not valid,
    // so it equals nothing, not even an empty reading.
    lastShownText = "initial text";
    lastInput = {};
    refreshText();
    startTimerHz(refreshHz);
}

void SystemInfoLabelItem::loadNormalFont()
{
    normalFont =
        LabelStyle::loadFont(getProperty(ids::font).toString(), juce::Font().getHeight(), normalTypeface);
}

void SystemInfoLabelItem::loadItalicFont()
{
    const auto name = getProperty(ids::fontItalic).toString();

    // Without a name italicFont keeps the font it has, which after construction is JUCE's default
    // one.
    if (name.isEmpty())
        return;

    italicFont = LabelStyle::loadFont(name, juce::Font().getHeight(), italicTypeface);
}

void SystemInfoLabelItem::applyAttributeHeight()
{
    // A height from the layout sizes both fonts: the label's own height with "stretch", else "font-size".
    const auto height = LabelStyle::layoutFontHeight(*this, label, stretch);

    if (height <= 0.0f)
        return;

    // This plain font just carries the height; the normal or italic font is put on the label
    // afterwards by the code that called here.
    label.setFont(juce::Font(height));
    normalFont = normalFont.withHeight(height);
    italicFont = italicFont.withHeight(height);
}

void SystemInfoLabelItem::resized()
{
    GuiItem::resized();

    // Comparing the heights skips a resize that changes just the width. The font is set again at
    // the end because applyAttributeHeight() leaves a plain one on the label.
    if (stretch && label.getHeight() > 0 &&
        label.getFont().getHeight() != static_cast<float>(label.getHeight()))
    {
        applyAttributeHeight();
        label.setFont(showingItalicFont ? italicFont : normalFont);
    }
}

SystemInfoLabelItem::Input SystemInfoLabelItem::readInput() const
{
    // valid marks a reading that was really taken, which tells an empty result from the cleared
    // lastInput. Without a processor the text stays empty and the number 0.
    Input input;
    input.valid = true;
    const auto* processor = builder.getCanvasState().pluginProcessor;

    switch (source)
    {
    case Source::preset:
        if (processor != nullptr)
            input.text = processor->sharedState->currentPresetName;
        break;
    case Source::subPreset:
    case Source::sequence:
        input.text = nameProperty.getValue().toString();
        break;
    case Source::version:
        if (processor != nullptr)
            input.text = processor->sharedState->versionText;
        break;
    case Source::sampleRate:
        if (processor != nullptr)
            input.number = processor->getSampleRate();
        break;
    case Source::oscPort:
        if (processor != nullptr)
            input.number = processor->sharedState->oscPort.load();
        break;
    case Source::sample:
    case Source::none:
        break;
    }

    return input;
}

void SystemInfoLabelItem::refreshText()
{
    auto input = readInput();

    if (input == lastInput)
        return;

    lastInput = input;
    const auto* processor = builder.getCanvasState().pluginProcessor;
    juce::String text;
    bool italicFontWanted = false;
    bool italicColourWanted = false;

    switch (source)
    {
    case Source::preset:
        text = input.text;
        // Tested on the raw name, before the capitals below turn "Default" into "DEFAULT".
        italicFontWanted = italicColourWanted = processor != nullptr && text == nothingChosen;
        break;
    case Source::subPreset:
    case Source::sequence:
        text = input.text.isEmpty() ? juce::String(nothingChosen) : input.text;
        italicColourWanted = input.text.isEmpty();
        break;
    case Source::sample:
        // No sample manager exists here, so no buffer has a sample loaded.
        text = noSample;
        italicColourWanted = true;
        break;
    case Source::version:
        if (processor != nullptr)
            text = "Version: " + input.text;
        break;
    case Source::sampleRate:
        if (processor != nullptr)
            text = juce::String(input.number);
        break;
    case Source::oscPort:
        if (processor != nullptr)
        {
            // A negative port means no connection: -1 gives "OSC Port: No Connection", 9000 gives
            // "OSC Port: 9000".
            const auto port = static_cast<int>(input.number);
            text = "OSC Port: " + (port < 0 ? juce::String("No Connection") : juce::String(port));
        }
        break;
    case Source::none:
        break;
    }

    if (upperCase && text.isNotEmpty())
        text = toCapitals(text);

    // Different readings can give the same text, such as an empty sub-preset name and one that
    // reads "Default", so the text is compared as well.
    if (text == lastShownText)
        return;

    if (stretch)
        applyAttributeHeight();

    label.setColour(juce::Label::textColourId,
                    label.findColour(italicColourWanted ? italicTextColourId : normalTextColourId));
    // Remembered for resized(), which has to put the same font back at the new height.
    showingItalicFont = italicFontWanted;
    label.setFont(showingItalicFont ? italicFont : normalFont);
    label.setText(text, juce::dontSendNotification);
    lastShownText = text;
}

std::vector<fenwood::SettableProperty> SystemInfoLabelItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    return {
        LabelStyle::justificationProperty(node),
        LabelStyle::fontProperty(node, ids::font, {}),
        LabelStyle::fontProperty(node, ids::fontItalic, {}),
        {node, ids::fontSize, SettableProperty::number, {}, {}},
        {node, ids::upperCaseLabel, SettableProperty::toggle, {}, {}},
        {node, ids::stretch, SettableProperty::toggle, {}, {}},
        {node, ids::valueSource, SettableProperty::choice, "current-preset",
         CanvasGUIBuilder::createChoicesMenuLambda(valueSources())},
        {node,
         ids::sampleBuffer,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(getPatchBufferNames())},
        {node, ids::midiStateIndex, SettableProperty::number, {}, {}},
        {node, ids::subPresetIndex, SettableProperty::number, {}, {}},
        {node, ids::passMouseClicks, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor

/*
 * Connects a drop box to one sequence and to two GUI state properties. update() gives the box its
 * sequence and corner text, binds the values and starts the timer. The timer polls the box for a
 * finished import and writes the matching bar choice out, while a change of the convert property
 * comes in through valueChanged() and starts the batch conversion with this component as its
 * owner.
 */
#include "sequence/MidiFileDropperItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "sequence/MidiFileConversion.h"
#include "sequence/SequenceLookup.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier midiStateIndex("midi-state-index");
const juce::Identifier editorBars("editor-bars-value");
const juce::Identifier convertMidiFiles("convert-midi-files-value");
const juce::Identifier cornerRadius("corner-radius");
} // namespace ids
} // namespace

MidiFileDropperItem::MidiFileDropperItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"colour", MidiFileDropper::boxColourId}});
    addAndMakeVisible(dropper);
}

MidiFileDropperItem::~MidiFileDropperItem()
{
    // Stopped before the members go, as the timer callback reads the drop box.
    stopTimer();
    convertValue.removeListener(this);
}

// The inverse of the 1 << choice in MidiEditorItem, which also calls this: 8 bars give 3, and 1 <<
// 3 is 8. Callers must check for -1 before writing the result to a property.
int MidiFileDropperItem::barChoiceFor(int bars)
{
    switch (bars)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return -1;
    }
}

void MidiFileDropperItem::update()
{
    auto& state = getCanvasState();
    dropper.midiState =
        SequenceLookup::findMidiState(state, static_cast<int>(getProperty(ids::midiStateIndex)));
    dropper.cornerText = getProperty(ids::cornerRadius).toString();
    dropper.repaint();

    const auto barsPath = getProperty(ids::editorBars).toString();
    // This value is only written, never listened to, so it needs no listener handling.
    barsValue.referTo(barsPath.isNotEmpty() ? state.getPropertyAsValue(barsPath) : juce::Value());

    // Taken off before rebinding, since referTo() would otherwise report the new source as a
    // change and could start a conversion.
    convertValue.removeListener(this);
    const auto convertPath = getProperty(ids::convertMidiFiles).toString();
    convertValue.referTo(convertPath.isNotEmpty() ? state.getPropertyAsValue(convertPath) : juce::Value());

    if (convertPath.isNotEmpty())
        convertValue.addListener(this);

    startTimerHz(pollRateHz);
}

void MidiFileDropperItem::valueChanged(juce::Value& value)
{
    if (!value.refersToSameSourceAs(convertValue))
    {
        GuiItem::valueChanged(value);
        return;
    }

    // Also ends the callback that the reset below can cause.
    if (static_cast<double>(value.getValue()) == 0.0)
        return;

    value = 0;
    convertMidiFiles();
}

void MidiFileDropperItem::convertMidiFiles()
{
    MidiFileConversion::start(*this, dropper, getCanvasState(),
                              static_cast<int>(getProperty(ids::midiStateIndex)));
}

void MidiFileDropperItem::timerCallback()
{
    // Reading the flag clears it, so later polls leave the property alone until the next import.
    if (!dropper.consumeImportedFlag())
        return;

    // A length of 3 bars, for example, has no choice, so the property keeps its value.
    if (const auto choice = barChoiceFor(dropper.importedBars);
        choice >= 0 && !getProperty(ids::editorBars).toString().isEmpty())
        barsValue = choice;
}

std::vector<fenwood::SettableProperty> MidiFileDropperItem::getSettableProperties() const
{
    using fenwood::SettableProperty;
    const auto properties = builder.createPropertiesMenuLambda();

    return {
        {node, ids::midiStateIndex, SettableProperty::number, {}, {}},
        {node, ids::editorBars, SettableProperty::choice, {}, properties},
        {node, ids::convertMidiFiles, SettableProperty::choice, {}, properties},
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
    };
}

} // namespace velkor

/*
 * Ties a piano-roll editor to one sequence and to properties of the GUI state. update() reads the
 * layout attributes, looks the sequence up, writes the settings into the editor, binds the watched
 * values and starts the timer. After that, changes travel both ways: a changed property comes in
 * through valueChanged(), which passes it to the editor and, for bars and playback, on to the
 * sequence, while tick() sends the length of an imported file back out through barsValue. The
 * sequence pointer may be null, so it is checked before each use.
 */
#include "sequence/MidiEditorItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "sequence/MidiFileConversion.h"
#include "sequence/MidiFileDropperItem.h"
#include "sequence/SequenceLookup.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
// Attributes whose names end in "-value" hold the path of a GUI state property to watch; the
// others hold the setting itself.
const juce::Identifier midiStateIndex("midi-state-index");
const juce::Identifier editorBars("editor-bars-value");
const juce::Identifier editorKey("editor-key-value");
const juce::Identifier editorScale("editor-scale-value");
const juce::Identifier editorSnap("editor-snap-enabled-value");
const juce::Identifier playbackEnabled("playback-enabled-value");
const juce::Identifier panic("panic-value");
const juce::Identifier convertMidiFiles("convert-midi-files-value");
const juce::Identifier cornerRadius("corner-radius");
const juce::Identifier noteCornerRadius("note-corner-radius");
const juce::Identifier alternatingGrid("alternating-grid");
const juce::Identifier lowerNoteLimit("lower-note-limit");
const juce::Identifier upperNoteLimit("uppper-note-limit");
const juce::Identifier pianoRollWidth("piano-roll-width");
const juce::Identifier hidePianoRoll("hide-piano-roll");
} // namespace ids

// Table entries without a layout name are skipped and so get no translation from a layout colour.
std::vector<std::pair<juce::String, int>> editorColours()
{
    std::vector<std::pair<juce::String, int>> translation;

    for (const auto& entry : Harnwick::MidiComponent::colourTable)
        if (juce::String(entry.layoutName).isNotEmpty())
            translation.emplace_back(entry.layoutName, entry.id);

    return translation;
}
} // namespace

MidiEditorItem::MidiEditorItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(editorColours());
    addAndMakeVisible(editor);
}

MidiEditorItem::~MidiEditorItem()
{
    // The members are destroyed before the juce::Timer base, so the timer stops here, while the
    // editor that tick() uses still exists.
    stopTimer();

    for (auto* value :
         {&barsValue, &keyValue, &scaleValue, &snapValue, &playbackValue, &panicValue, &convertValue})
        value->removeListener(this);

    editor.setMidiState(nullptr);
}

int MidiEditorItem::divisionFor(juce::ModifierKeys mods)
{
    // Shift counts only together with Ctrl: Shift alone still gives 16.
    if (!mods.isCtrlDown())
        return 16;

    return mods.isShiftDown() ? 48 : 32;
}

void MidiEditorItem::watch(juce::Value& value, const juce::Identifier& attribute)
{
    // Value::referTo() notifies the listeners when the source changes, so the listener comes off
    // first and rebinding does not run valueChanged(). Removing a listener that was not added does
    // nothing, which covers the first call.
    value.removeListener(this);
    const auto path = getProperty(attribute).toString();
    // Without a path the value is bound to a fresh, private source, which also drops the property
    // it was bound to before.
    value.referTo(path.isNotEmpty() ? getCanvasState().getPropertyAsValue(path) : juce::Value());

    if (path.isNotEmpty())
        value.addListener(this);
}

void MidiEditorItem::update()
{
    auto* state =
        SequenceLookup::findMidiState(getCanvasState(), static_cast<int>(getProperty(ids::midiStateIndex)));

    // update() can run again with the sequence unchanged; the editor is handed a model only when
    // it is a different one.
    if (state != editor.getMidiState())
        editor.setMidiState(state);

    // Layout numbers, kept within [lowest, highest] before any conversion to int; no number gives the
    // fallback.
    const auto number = [this](const juce::Identifier& name, double fallback, double lowest, double highest)
    {
        const auto value = getProperty(name);
        const auto given =
            value.isVoid() || value.toString().isEmpty() ? fallback : static_cast<double>(value);
        // jlimit lets NaN through, and converting NaN to int is undefined, so the finite check
        // comes first. An upper note limit of 200 becomes 127; an empty one takes its fallback,
        // also 127.
        return juce::jlimit(lowest, highest, std::isfinite(given) ? given : fallback);
    };

    editor.dropCornerText = getProperty(ids::cornerRadius).toString();
    editor.getNoteEditor().noteCornerFactor = (float)number(ids::noteCornerRadius, 0.0, 0.0, 1.0e4);
    editor.getNoteEditor().alternatingRows = static_cast<bool>(getProperty(ids::alternatingGrid));
    editor.lowestNote = (int)number(ids::lowerNoteLimit, 0.0, 0.0, 127.0);
    // Keeps the range from turning upside down: a lower limit of 60 with an upper one of 40 gives
    // 60 to 60.
    editor.highestNote = juce::jmax(editor.lowestNote, (int)number(ids::upperNoteLimit, 127.0, 0.0, 127.0));
    editor.pianoRollWidth = (int)number(ids::pianoRollWidth, 75.0, 0.0, 1.0e4);
    editor.pianoRollHidden = static_cast<bool>(getProperty(ids::hidePianoRoll));
    // Runs after the fields above are set, so that layout and redraw work with the new values.
    editor.resized();
    editor.refresh();

    watch(barsValue, ids::editorBars);
    watch(keyValue, ids::editorKey);
    watch(scaleValue, ids::editorScale);
    watch(snapValue, ids::editorSnap);
    watch(playbackValue, ids::playbackEnabled);
    watch(panicValue, ids::panic);
    watch(convertValue, ids::convertMidiFiles);

    startTimerHz(pollRateHz);
}

void MidiEditorItem::valueChanged(juce::Value& value)
{
    auto* state = editor.getMidiState();

    if (value.refersToSameSourceAs(barsValue))
    {
        const auto choice = static_cast<int>(value.getValue());

        // Checked before the shift, which is undefined for a negative count. A choice of 3 passes
        // and gives 1 << 3 = 8 bars.
        if (choice < 0 || choice > 4)
            return;

        const auto bars = 1 << choice;
        editor.bars = bars;

        // Without a sequence only the editor's own bar count changes.
        if (state != nullptr)
        {
            state->bars = bars;
            state->storeInState();
        }

        editor.refresh();
    }
    else if (value.refersToSameSourceAs(keyValue) || value.refersToSameSourceAs(scaleValue))
    {
        // Both values are read whichever one changed, because they are applied together. A key
        // changed while the scale is 0 is therefore picked up once a scale is chosen.
        const auto key = static_cast<int>(keyValue.getValue());
        const auto scale = static_cast<int>(scaleValue.getValue());

        if (scale == 0)
        {
            editor.scaleHighlighting = false;
        }
        else
        {
            // Choice 0 is taken by "off", so the scales start at 1 here and at 0 in the editor:
            // choice 3 passes 2.
            editor.setKeyAndScale(key, scale - 1);
            editor.scaleHighlighting = true;
        }

        editor.refresh();
    }
    else if (value.refersToSameSourceAs(snapValue))
    {
        editor.snap = static_cast<bool>(value.getValue());
        editor.refresh();
    }
    else if (value.refersToSameSourceAs(playbackValue))
    {
        // The processor keeps no sequence of its own: muting the model is all there is to it.
        if (state != nullptr)
        {
            state->muted = !static_cast<bool>(value.getValue());
            state->needsReset = true;
            state->storeInState();
            editor.refresh();
        }
    }
    else if (value.refersToSameSourceAs(panicValue))
    {
        // Going back to 0 does nothing, and the value is not reset here, unlike the conversion
        // trigger below.
        if (static_cast<double>(value.getValue()) > 0.0 && state != nullptr)
            state->requestAllNotesOff();
    }
    else if (value.refersToSameSourceAs(convertValue))
    {
        if (static_cast<double>(value.getValue()) == 0.0)
            return;

        // Reset first, so that the next non-zero value is a change again. The reset may call back
        // into this method, where the zero check above ends it.
        value = 0;
        convertMidiFiles();
    }
    else
    {
        GuiItem::valueChanged(value);
    }
}

void MidiEditorItem::convertMidiFiles()
{
    // The editor is a member of this component, so it lives as long as the owner passed here, as
    // start() requires.
    MidiFileConversion::start(*this, editor, getCanvasState(),
                              static_cast<int>(getProperty(ids::midiStateIndex)));
}

void MidiEditorItem::tick(juce::ModifierKeys mods)
{
    editor.gridDivision = divisionFor(mods);

    // The flag is consumed by reading it, so one import sets the bar choice once.
    if (!editor.consumeImportedFlag())
        return;

    const auto* state = editor.getMidiState();
    const auto choice =
        MidiFileDropperItem::barChoiceFor(state != nullptr ? state->bars.load() : editor.bars.load());

    // An imported length of 8 bars writes 3, which returns through valueChanged() as 1 << 3 = 8. A
    // length such as 3 bars has no choice (-1) and leaves the property as it is.
    if (choice >= 0 && getProperty(ids::editorBars).toString().isNotEmpty())
        barsValue = choice;
}

void MidiEditorItem::timerCallback()
{
    tick(juce::ModifierKeys::getCurrentModifiersRealtime());
}

// Attributes that hold a property path get the builder's properties menu; plain settings are
// numbers or toggles.
std::vector<fenwood::SettableProperty> MidiEditorItem::getSettableProperties() const
{
    using fenwood::SettableProperty;
    const auto properties = builder.createPropertiesMenuLambda();

    return {
        {node, ids::midiStateIndex, SettableProperty::number, {}, {}},
        {node, ids::editorBars, SettableProperty::choice, {}, properties},
        {node, ids::editorKey, SettableProperty::choice, {}, properties},
        {node, ids::editorScale, SettableProperty::choice, {}, properties},
        {node, ids::editorSnap, SettableProperty::choice, {}, properties},
        {node, ids::playbackEnabled, SettableProperty::choice, {}, properties},
        {node, ids::panic, SettableProperty::choice, {}, properties},
        {node, ids::convertMidiFiles, SettableProperty::choice, {}, properties},
        {node, ids::cornerRadius, SettableProperty::number, {}, {}},
        {node, ids::noteCornerRadius, SettableProperty::number, {}, {}},
        {node, ids::alternatingGrid, SettableProperty::toggle, {}, {}},
        {node, ids::lowerNoteLimit, SettableProperty::number, {}, {}},
        {node, ids::upperNoteLimit, SettableProperty::number, {}, {}},
        {node, ids::pianoRollWidth, SettableProperty::number, {}, {}},
        {node, ids::hidePianoRoll, SettableProperty::toggle, {}, {}},
    };
}

} // namespace velkor

/*
 * Keeps sequences reachable by index in the GUI state's object store. Entering and finding build
 * their key with the same function, so a sequence is found under the index it had when it was
 * entered.
 */
#include "sequence/SequenceLookup.h"

namespace velkor
{

SequenceLookup::SequenceLookup(Harnwick::MidiState& state, Harnwick::SequencePresetManager* manager)
    : midiState(&state), presetManager(manager)
{
}

juce::Identifier SequenceLookup::storeIdFor(int index)
{
    return "midi-state-" + juce::String(index);
}

SequenceLookup* SequenceLookup::enter(fenwood::CanvasGUIState& state, Harnwick::MidiState& midiState,
                                      Harnwick::SequencePresetManager* presetManager)
{
    return state.createAndAddObject<SequenceLookup>(storeIdFor(midiState.index), midiState, presetManager);
}

SequenceLookup* SequenceLookup::find(fenwood::CanvasGUIState& state, int index)
{
    return state.getObjectWithType<SequenceLookup>(storeIdFor(index));
}

Harnwick::MidiState* SequenceLookup::findMidiState(fenwood::CanvasGUIState& state, int index)
{
    // Null covers two cases that callers cannot tell apart: no entry under this index, or an entry
    // whose sequence has been deleted.
    const auto* entry = find(state, index);
    return entry != nullptr ? entry->getMidiState() : nullptr;
}

Harnwick::SequencePresetManager* SequenceLookup::findPresetManager(fenwood::CanvasGUIState& state, int index)
{
    const auto* entry = find(state, index);
    return entry != nullptr ? entry->getPresetManager() : nullptr;
}

} // namespace velkor

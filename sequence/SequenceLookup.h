#pragma once

#include "guikit/CanvasGUIState.h"
#include "sequence/MidiState.h"
#include "sequence/SequencePresetManager.h"

namespace velkor
{

/** How the sequence node types find the sequence of their "midi-state-index": whoever owns a sequence
    (and its preset manager) enters it in the GUI state's object store under "midi-state-<index>"; the
    entry refers to both weakly, so a sequence that is gone reads as none. Without an entry the node
    types stay inert. Message thread only. */
class SequenceLookup
{
public:
    SequenceLookup(Harnwick::MidiState& midiState, Harnwick::SequencePresetManager* presetManager);
    virtual ~SequenceLookup() = default;

    Harnwick::MidiState* getMidiState() const { return midiState.get(); }
    Harnwick::SequencePresetManager* getPresetManager() const { return presetManager.get(); }

    /** The store id of an index. */
    static juce::Identifier storeIdFor(int index);

    /** Enters the sequence under its own index; null when that index is taken. */
    static SequenceLookup* enter(fenwood::CanvasGUIState& state, Harnwick::MidiState& midiState,
                                 Harnwick::SequencePresetManager* presetManager);

    /** The entry of the index, or null. */
    static SequenceLookup* find(fenwood::CanvasGUIState& state, int index);
    static Harnwick::MidiState* findMidiState(fenwood::CanvasGUIState& state, int index);
    static Harnwick::SequencePresetManager* findPresetManager(fenwood::CanvasGUIState& state, int index);

private:
    juce::WeakReference<Harnwick::MidiState> midiState;
    juce::WeakReference<Harnwick::SequencePresetManager> presetManager;
};

} // namespace velkor

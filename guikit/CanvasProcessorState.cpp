/*
 * Links a processor's parameters, transport, MIDI and saved state to the GUI. A table from id to
 * parameter serves the attachments, the saving and the restoring, and is refreshed before the last
 * two because parameters may arrive late. The audio thread stores the host's position in atomics;
 * on the message thread a timer, which runs only while an editor is open and the rate is above 0,
 * copies them into the "playhead" properties. MIDI blocks pass through the keyboard bridge first
 * and then the MIDI-learn mapper.
 */
#include "guikit/CanvasProcessorState.h"

#include "runtime/OutsideXml.h"

#include <algorithm>

namespace fenwood
{

namespace
{
// These names are part of the saved format: restoring skips entries under any other name, so
// renaming one loses the values in states already saved.
const juce::Identifier paramType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

// Gives an empty string for a parameter that carries no id; callers must test for that.
juce::String idOf(juce::AudioProcessorParameter* parameter)
{
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        return withId->getParameterID();

    return {};
}
} // namespace

// Finds only the parameters the owner has at this moment. When the state is a member of a
// processor base class, a derived class adds its own later, and refreshParameterLookup must then
// pick them up.
CanvasProcessorState::CanvasProcessorState(juce::AudioProcessor& owner) : processor(owner), midiMapper(*this)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parameterLookup[ranged->getParameterID()] = ranged;
}

CanvasProcessorState::~CanvasProcessorState()
{
    // The timer stops first, so no tick reaches a half-destroyed object. Editors that are still
    // open must also drop this listener, or their deletion would call into freed memory; the safe
    // pointers are null for those already gone.
    stopTimer();

    for (auto& editor : openEditors)
        if (auto* component = editor.getComponent())
            component->removeComponentListener(this);
}

juce::StringArray CanvasProcessorState::getParameterNames()
{
    juce::StringArray names;

    for (auto& entry : parameterLookup)
        names.add(entry.first);

    // Natural order puts "gain2" before "gain10", where the map's plain text order has them the
    // other way round.
    names.sortNatural();
    return names;
}

juce::RangedAudioParameter* CanvasProcessorState::getParameter(const juce::String& parameterID)
{
    auto found = parameterLookup.find(parameterID);
    return found != parameterLookup.end() ? found->second : nullptr;
}

// An id without a parameter yields null, so the caller must check. The attachment refers to both
// parameter and control and has to be destroyed before either; no undo manager is involved. The
// other two overloads work alike.
std::unique_ptr<juce::ButtonParameterAttachment>
CanvasProcessorState::createAttachment(const juce::String& id, juce::Button& button)
{
    if (auto* parameter = getParameter(id))
        return std::make_unique<juce::ButtonParameterAttachment>(*parameter, button, nullptr);

    return {};
}

std::unique_ptr<juce::ComboBoxParameterAttachment>
CanvasProcessorState::createAttachment(const juce::String& id, juce::ComboBox& comboBox)
{
    if (auto* parameter = getParameter(id))
        return std::make_unique<juce::ComboBoxParameterAttachment>(*parameter, comboBox, nullptr);

    return {};
}

std::unique_ptr<juce::SliderParameterAttachment>
CanvasProcessorState::createAttachment(const juce::String& id, juce::Slider& slider)
{
    if (auto* parameter = getParameter(id))
        return std::make_unique<juce::SliderParameterAttachment>(*parameter, slider, nullptr);

    return {};
}

juce::PopupMenu CanvasProcessorState::createParameterMenu()
{
    juce::StringArray ids;

    for (auto* parameter : processor.getParameterTree().getParameters(false))
    {
        const auto id = idOf(parameter);

        if (id.isNotEmpty())
            ids.add(id);
    }

    ids.sortNatural();

    juce::PopupMenu menu;
    // Numbering starts at 1 because a JUCE menu returns 0 when it is dismissed. The ids are sorted
    // by then, so item 1 is the first in natural order.
    int itemId = 1;

    for (auto& id : ids)
        menu.addItem(itemId++, id, true, false);

    return menu;
}

juce::AudioProcessor* CanvasProcessorState::getProcessor()
{
    return &processor;
}

ApplicationSettings::ReadTicket CanvasProcessorState::setApplicationSettingsFile(const juce::File& file)
{
    // The file first: from another thread its reading is posted, and the MIDI-learn table's rebuild after it,
    // which holds the controllers played meanwhile until this very file name has been read (not one another
    // instance names).
    const auto ticket = CanvasGUIState::setApplicationSettingsFile(file);
    midiMapper.holdUntilRead(ticket);
    // Comes after the hold, since finding new parameters requests a rebuild of the MIDI-learn
    // table.
    refreshParameterLookup();
    return ticket;
}

void CanvasProcessorState::refreshParameterLookup()
{
    bool changed = false;

    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            // Indexing inserts a null pointer for an unknown id, so the comparison below catches a
            // new parameter as well as a different object under a known id.
            auto& entry = parameterLookup[ranged->getParameterID()];
            changed = changed || entry != ranged;
            entry = ranged;
        }
    }

    // Bindings stored before these parameters existed can act now. Saving and restoring (which refresh
    // too, possibly on a host thread) find nothing new once the parameters are in.
    if (changed)
        midiMapper.requestRebuild();
}

//======================================================================================================
void CanvasProcessorState::setPlayheadUpdateFrequency(int rateHz)
{
    // A negative rate is stored as 0, which updatePlayheadPublishing takes as "off".
    playheadRateHz = juce::jmax(0, rateHz);
    updatePlayheadPublishing();
}

// The list is extended before the count is stored and publishing is updated, since both are
// derived from it. The count may be relaxed: other threads learn from it only whether an editor is
// open, and read no further data on its strength.
void CanvasProcessorState::watchEditor(juce::Component& editor)
{
    editor.addComponentListener(this);
    openEditors.emplace_back(&editor);
    openEditorCount.store((int)openEditors.size(), std::memory_order_relaxed);
    updatePlayheadPublishing();
}

void CanvasProcessorState::componentBeingDeleted(juce::Component& component)
{
    // Matches by address while the component is still being destroyed, and clears out entries
    // whose component has already gone.
    openEditors.erase(std::remove_if(openEditors.begin(), openEditors.end(),
                                     [&component](const auto& editor)
                                     { return editor == nullptr || editor.getComponent() == &component; }),
                      openEditors.end());
    openEditorCount.store((int)openEditors.size(), std::memory_order_relaxed);
    // If another editor remains, the first in the list takes over the notes and the frames; if
    // none does, the timer stops.
    updatePlayheadPublishing();
}

// Brings keyboard display, frame source and timer in line with the list of editors and the rate;
// call it after changing either. The keyboard is handled before the rate is tested, so it shows
// notes even when play-head publishing is off.
void CanvasProcessorState::updatePlayheadPublishing()
{
    // Only an editor shows the play head: without one the properties wait, and are brought up to date as
    // one opens.
    // The keyboard's keys show the host's notes while an editor is open.
    keyboardNotes.showOn(openEditors.empty() ? nullptr : openEditors.front().getComponent());

    if (playheadRateHz <= 0 || openEditors.empty())
    {
        stopTimer();
        setFrameComponent(nullptr);
        return;
    }

    // On the frames of an open editor's window, so that publishing wakes the message loop no more often.
    setFrameComponent(openEditors.front().getComponent());

    // Whole milliseconds: 30 Hz gives 1000 / 30 = 33 ms. A rate above 1000 Hz would divide to 0
    // and is held at 1 ms.
    const int interval = juce::jmax(1, 1000 / playheadRateHz);

    // When publishing starts, the values are set at once instead of after the first interval.
    if (!isTimerRunning())
        publishPlayheadProperties();

    // Compared first, so that opening a second editor at the same rate does not start the timer
    // afresh.
    if (getTimerInterval() != interval)
        startTimer(interval);
}

// Call it from the processor's block callback, the only time a JUCE play head can be relied on to
// answer. Without a play head or a position the stored values stay as they are.
void CanvasProcessorState::updatePlayheadInformation(juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;

    const auto position = playHead->getPosition();

    if (!position.hasValue())
        return;

    if (const auto seconds = position->getTimeInSeconds())
        timeInSeconds.exchange(*seconds);

    // Counts four quarter notes to a bar: a position of 6 quarter notes gives 1.5.
    if (const auto quarterNotes = position->getPpqPosition())
        timeInBars.exchange(*quarterNotes * 0.25);

    if (const auto tempo = position->getBpm())
        bpm.exchange(*tempo);

    if (const auto signature = position->getTimeSignature())
    {
        timeSigNumerator.exchange(signature->numerator);
        timeSigDenominator.exchange(signature->denominator);
    }

    // Unlike the values above, these two flags are not optional in a position, so they are stored
    // whenever there is one.
    isPlaying.exchange(position->getIsPlaying());
    isRecording.exchange(position->getIsRecording());
}

void CanvasProcessorState::publishPlayheadProperties()
{
    // Static, so the names are looked up in JUCE's string pool once and not at every tick.
    static const juce::Identifier group{"playhead"}, bpmId{"bpm"}, secondsId{"timeInSeconds"},
        barsId{"timeInBars"}, numeratorId{"timeSigNumerator"}, denominatorId{"timeSigDenominator"},
        playingId{"isPlaying"}, recordingId{"isRecording"};

    // The group is looked up, or made, only when it is not the one of the properties now (as after a
    // restored state); each value is then set where it lies, and setting an equal value notifies nobody.
    // While the group is in place and the values are those published last (a stopped transport), nothing
    // is set at all.
    auto root = getPropertyRoot();
    const PublishedPlayhead now{bpm.load(),
                                timeInSeconds.load(),
                                timeInBars.load(),
                                timeSigNumerator.load(),
                                timeSigDenominator.load(),
                                isPlaying.load(),
                                isRecording.load()};

    // Comparing the parent notices a group that was taken out of the tree; writing to that one
    // would reach no item.
    if (!playheadNode.isValid() || playheadNode.getParent() != root)
    {
        // May find a group that a restored state brought along. Control then falls through to the
        // setters even if the transport has not moved, because that group can hold old values.
        playheadNode = root.getOrCreateChildWithName(group, nullptr);
        published.reset();
    }
    else if (published && published->sameAs(now))
    {
        return;
    }

    published = now;

    playheadNode.setProperty(bpmId, bpm.load(), nullptr);
    playheadNode.setProperty(secondsId, timeInSeconds.load(), nullptr);
    playheadNode.setProperty(barsId, timeInBars.load(), nullptr);
    playheadNode.setProperty(numeratorId, timeSigNumerator.load(), nullptr);
    playheadNode.setProperty(denominatorId, timeSigDenominator.load(), nullptr);
    playheadNode.setProperty(playingId, isPlaying.load(), nullptr);
    playheadNode.setProperty(recordingId, isRecording.load(), nullptr);
}

//======================================================================================================
void CanvasProcessorState::processMidiBuffer(juce::MidiBuffer& buffer, int numSamples,
                                             bool injectIndirectEvents)
{
    // The keyboard comes first: notes it injects are then already in the buffer when the mapper
    // goes through it.
    exchangeKeyboardNotes(buffer, numSamples, injectIndirectEvents);
    midiMapper.processMidiBuffer(buffer);
}

void CanvasProcessorState::exchangeKeyboardNotes(juce::MidiBuffer& buffer, int numSamples,
                                                 bool injectIndirectEvents)
{
    keyboardNotes.exchange(buffer, numSamples, injectIndirectEvents);
}

void CanvasProcessorState::mapMidiController(int controllerNumber, const juce::String& parameterID)
{
    midiMapper.mapMidiController(controllerNumber, parameterID);
}

void CanvasProcessorState::unmapMidiController(int controllerNumber)
{
    midiMapper.unmapMidiController(controllerNumber);
}

//======================================================================================================
void CanvasProcessorState::getStateInformation(juce::MemoryBlock& destData)
{
    // Includes parameters created since the last refresh, which would otherwise be missing from
    // the saved data.
    refreshParameterLookup();
    storeParameterValues();

    destData.reset();
    juce::MemoryOutputStream out(destData, false);
    getStateTree().writeToStream(out);
}

void CanvasProcessorState::storeParameterValues()
{
    auto& tree = getStateTree();

    for (auto& [id, parameter] : parameterLookup)
    {
        // Saved in the parameter's own units, not normalised: a linear range of 0 to 10 standing
        // at 0.5 is stored as 5.
        const double value = parameter->convertFrom0to1(parameter->getValue());
        auto entry = tree.getChildWithProperty(idProperty, id);

        // Reusing the entry keeps repeated saves from adding duplicates. Entries whose id is not
        // in the table are left untouched.
        if (entry.isValid())
        {
            entry.setProperty(valueProperty, value, nullptr);
            continue;
        }

        juce::ValueTree param(paramType);
        param.setProperty(idProperty, id, nullptr);
        param.setProperty(valueProperty, value, nullptr);
        tree.appendChild(param, nullptr);
    }
}

void CanvasProcessorState::setStateInformation(const void* data, int sizeInBytes,
                                               juce::AudioProcessorEditor* editor)
{
    // Data the reader could not walk without overflowing the stack or reserving room for claimed counts is
    // ignored as any other blob that is not this state.
    if (data == nullptr || sizeInBytes <= 0 ||
        !velkor::OutsideXml::isAcceptableBinaryTree(data, (size_t)sizeInBytes))
        return;

    const auto restored = juce::ValueTree::readFromData(data, (size_t)sizeInBytes);

    // The last check before anything is changed; a tree of another type leaves the current state
    // intact.
    if (!restored.isValid() || restored.getType() != getStateTree().getType())
        return;

    // Replaces the contents but keeps the tree object, so listeners on it stay attached. Child
    // nodes held from before are now detached, which publishPlayheadProperties checks for.
    getStateTree().copyPropertiesAndChildrenFrom(restored, nullptr);

    // Must precede the restoring, which finds parameters only through the table.
    refreshParameterLookup();
    restoreParameterValues();

    int width = 0, height = 0;

    if (editor != nullptr && getLastEditorSize(width, height))
    {
        // The host may call from another thread, so the resize is posted to the message thread.
        // The editor can be closed before it runs, hence the safe pointer; the size travels by
        // value.
        juce::Component::SafePointer<juce::AudioProcessorEditor> target(editor);
        juce::MessageManager::callAsync(
            [target, width, height]
            {
                if (auto* e = target.getComponent())
                    e->setSize(width, height);
            });
    }
}

// Parameters without an entry keep their current value, entries with an unknown id are passed
// over, and of two entries with the same id the later one wins.
void CanvasProcessorState::restoreParameterValues()
{
    for (const auto& child : getStateTree())
    {
        if (child.getType() != paramType || !child.hasProperty(idProperty) ||
            !child.hasProperty(valueProperty))
            continue;

        // The reverse of storing: 5 in a linear range of 0 to 10 becomes 0.5. JUCE first brings
        // the value within the range, so 12 becomes 1. Notifying the host also updates attached
        // controls.
        if (auto* parameter = getParameter(child[idProperty].toString()))
            parameter->setValueNotifyingHost(parameter->convertTo0to1((float)child[valueProperty]));
    }
}

} // namespace fenwood

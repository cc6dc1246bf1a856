/*
 * Exports the current sequence as a MIDI file when a drag begins and hands that file to an
 * external drag. A press clears the gesture's flag, and the first drag movement sets it and
 * exports; later movements return at once, so a gesture exports at most once. The shared sequence
 * is copied under the state's lock, and the conversion and writing work on the copy. A failed step
 * gives an empty File, and no drag starts.
 */
#include "sequence/DragToExportMidiComponent.h"

#include "guikit/SettingsFolder.h"
#include "runtime/UserFile.h"
#include "sequence/MidiState.h"

#include <cmath>

namespace Harnwick
{
namespace
{
constexpr int ticksPerQuarter = 960;
const juce::Colour boxColour{0xff008000};

juce::String twoDigits(int value)
{
    return juce::String(value).paddedLeft('0', 2);
}

/** Microseconds per quarter note for a tempo, within what a tempo event can hold. */
int microsecondsPerQuarter(double bpm)
{
    if (!(bpm > 0.0) || !std::isfinite(bpm))
        bpm = 120.0;

    // A tempo event has three bytes for this value. 120 BPM gives 500000 and 140 BPM gives 428571,
    // the fraction dropped; tempos below about 3.58 BPM are held at the maximum.
    return (int)juce::jlimit(1.0, (double)0xffffff, std::trunc(60000000.0 / bpm));
}
} // namespace

juce::File DragToExportMidiComponent::getExportFolder()
{
    return fenwood::getSettingsFolder().getChildFile("Midi Exports");
}

juce::String DragToExportMidiComponent::makeExportFileName()
{
    return makeExportFileName(juce::Time::getCurrentTime());
}

juce::String DragToExportMidiComponent::makeExportFileName(juce::Time time)
{
    const auto hours = time.getHours();
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 15 becomes 3 PM.
    const auto hour12 = hours % 12 == 0 ? 12 : hours % 12;

    // The product's name is the name of its settings folder.
    return fenwood::getSettingsFolder().getFileName() + " Midi Export " + juce::String(time.getYear()) + " " +
           juce::Time::getMonthName(time.getMonth(), true) + " " + twoDigits(time.getDayOfMonth()) + " at " +
           juce::String(hour12) + "." + twoDigits(time.getMinutes()) + "." + twoDigits(time.getSeconds()) +
           (hours < 12 ? " AM" : " PM") + ".mid";
}

juce::MidiFile DragToExportMidiComponent::writeMidiFile(const juce::MidiMessageSequence& sequence) const
{
    const auto bpm = midiState != nullptr ? midiState->bpm : 120.0;
    const auto numerator = midiState != nullptr ? midiState->timeSignatureNumerator : 4;
    const auto denominator = midiState != nullptr ? midiState->timeSignatureDenominator : 4;

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);

    // In a type 1 file the tempo and time signature belong in the first track, so this one is
    // added before the notes.
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent(juce::MidiMessage::tempoMetaEvent(microsecondsPerQuarter(bpm)).withTimeStamp(0.0));
    tempoTrack.addEvent(juce::MidiMessage::timeSignatureMetaEvent(numerator, denominator).withTimeStamp(0.0));
    file.addTrack(tempoTrack);

    juce::MidiMessageSequence notes(sequence);

    // The sequence counts time in quarter notes: 1.5 becomes tick 1440.
    for (auto* holder : notes)
        holder->message.setTimeStamp(holder->message.getTimeStamp() * ticksPerQuarter);

    // Events are stored as distances from the one before, so their times must not fall. Pairing
    // looks forward from each note-on for its note-off and therefore needs the sorted order.
    notes.sort();
    notes.updateMatchedPairs();
    file.addTrack(notes);
    return file;
}

juce::File DragToExportMidiComponent::exportSequence()
{
    if (midiState == nullptr)
        return {};

    const auto folder = getExportFolder();

    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return {};

    juce::MidiMessageSequence copy;
    {
        const juce::ScopedLock sl(midiState->lock);
        copy = midiState->sequence;
    }

    // A second export within the same second replaces the first.
    const auto file = folder.getChildFile(makeExportFileName());
    // The file is complete in memory before the disk is touched, so a failed conversion leaves an
    // existing export as it was.
    juce::MemoryOutputStream bytes;

    if (!writeMidiFile(copy).writeTo(bytes, 1) ||
        !velkor::UserFile::replaceWhole(file, bytes.getData(), bytes.getDataSize()))
        return {};

    return file;
}

void DragToExportMidiComponent::paint(juce::Graphics& g)
{
    g.fillAll(boxColour);
}

void DragToExportMidiComponent::mouseEnter(const juce::MouseEvent&)
{
    // mouseDrag() sets the normal cursor; entering again brings the hand back.
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

void DragToExportMidiComponent::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void DragToExportMidiComponent::mouseDown(const juce::MouseEvent&)
{
    exportedThisGesture = false;
}

void DragToExportMidiComponent::mouseDrag(const juce::MouseEvent&)
{
    if (exportedThisGesture)
        return;

    // Set before the export, so a failed one is not tried again at every further movement.
    exportedThisGesture = true;
    setMouseCursor(juce::MouseCursor::NormalCursor);

    const auto file = exportSequence();

    if (file != juce::File())
        startExternalDrag({file.getFullPathName()});
}

void DragToExportMidiComponent::mouseUp(const juce::MouseEvent&)
{
    exportedThisGesture = false;
}

// The true allows the receiving application to move the file instead of copying it.
bool DragToExportMidiComponent::startExternalDrag(const juce::StringArray& files)
{
    // On Linux the drag finds its window through the source component.
    return performExternalDragDropOfFiles(files, true, this, nullptr);
}

} // namespace Harnwick

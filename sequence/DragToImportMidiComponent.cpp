#include "sequence/DragToImportMidiComponent.h"

#include "sequence/MidiState.h"

#include <array>
#include <cmath>
#include <vector>

namespace Harnwick
{
namespace
{
/** How much earlier than written a note-off is placed, so that a note ending where the next one
    starts is over before it. */
constexpr double noteOffAdvance = 0.00025;

/** Every note-off placed `noteOffAdvance` earlier, but never before its own note-on (zero-length
    notes, files with many ticks per quarter) nor before the start. */
void endNotesEarlier(juce::MidiMessageSequence& sequence)
{
    for (auto* holder : sequence)
        if (holder->message.isNoteOff())
            holder->message.setTimeStamp(juce::jmax(0.0, holder->message.getTimeStamp() - noteOffAdvance));

    for (auto* holder : sequence)
    {
        if (!holder->message.isNoteOn() || holder->noteOffObject == nullptr)
            continue;

        auto& off = holder->noteOffObject->message;

        if (off.getTimeStamp() < holder->message.getTimeStamp())
            off.setTimeStamp(holder->message.getTimeStamp());
    }

    sequence.sort();
    sequence.updateMatchedPairs();
}
} // namespace

bool DragToImportMidiComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;

    if (extensions.isEmpty())
        extensions.add(".mid");

    const auto& path = files[0];

    if (acceptFolders && juce::File(path).isDirectory())
    {
        folderHovering = true;
        return true;
    }

    if (!extensions.contains(path.fromLastOccurrenceOf(".", true, false).toLowerCase()))
        return false;

    midiFileHovering = true;
    return true;
}

void DragToImportMidiComponent::fileDragEnter(const juce::StringArray&, int, int)
{
    if (midiFileHovering)
        dragStateChanged();

    if (folderHovering && acceptFolders)
        dragStateChanged();
}

void DragToImportMidiComponent::fileDragMove(const juce::StringArray&, int, int) {}

void DragToImportMidiComponent::fileDragExit(const juce::StringArray&)
{
    if (midiFileHovering)
    {
        midiFileHovering = false;
        dragStateChanged();
    }

    if (folderHovering && acceptFolders)
    {
        folderHovering = false;
        dragStateChanged();
    }
}

void DragToImportMidiComponent::filesDropped(const juce::StringArray& files, int, int)
{
    if (midiFileHovering)
    {
        if (midiState != nullptr && !files.isEmpty())
            importMidiFile(juce::File(files[0]));

        midiFileHovering = false;
        dragStateChanged();
    }

    if (folderHovering && acceptFolders)
    {
        folderHovering = false;
        dragStateChanged();
    }
}

void DragToImportMidiComponent::setCaptionOffset(int offset)
{
    captionOffset = offset;
}

std::optional<juce::MidiMessageSequence> DragToImportMidiComponent::loadMidiFile(const juce::File& file)
{
    auto result = readMidiFile(file, midiState != nullptr);

    if (!result)
        return std::nullopt;

    if (midiState != nullptr)
    {
        midiState->bars = result->bars;
        midiState->storeInState();
        midiState->sendChangeMessage();
    }

    importedBars = result->bars;
    sequenceImported = true;
    return std::move(result->sequence);
}

bool DragToImportMidiComponent::importMidiFile(const juce::File& file)
{
    if (midiState == nullptr)
        return false;

    auto result = readMidiFile(file, true);

    if (!result)
        return false;

    {
        const juce::ScopedLock sl(midiState->lock);

        // The loop is reset over the bar count from before the import.
        midiState->clearSequence();
        midiState->bars = result->bars;
        midiState->sequence.swapWith(result->sequence);
        midiState->needsReset = true;
        midiState->storeInState();
    }

    midiState->sendChangeMessage();
    importedBars = result->bars;
    sequenceImported = true;
    return true;
}

bool DragToImportMidiComponent::consumeImportedFlag()
{
    const auto imported = sequenceImported;
    sequenceImported = false;
    return imported;
}

std::optional<DragToImportMidiComponent::ReadResult>
DragToImportMidiComponent::readMidiFile(const juce::File& file, bool endNotesEarly)
{
    // JUCE reads the whole file into memory: a dropped file of gigabytes named ".mid" is refused first.
    constexpr juce::int64 largestMidiFile = 16 * 1024 * 1024;
    if (file.getSize() > largestMidiFile)
        return std::nullopt;

    juce::FileInputStream input(file);

    if (!input.openedOk())
        return std::nullopt;

    juce::MidiFile midiFile;

    if (!midiFile.readFrom(input, true))
        return std::nullopt;

    const auto ticksPerQuarter = (double)midiFile.getTimeFormat();

    if (ticksPerQuarter <= 0.0)
        return std::nullopt; // SMPTE timing

    ReadResult result;
    const auto* track = midiFile.getTrack(0);

    if (track == nullptr || track->getNumEvents() == 0)
        return result;

    const auto firstTick = track->getEventTime(0);
    std::array<int, 128> held{};

    for (const auto* holder : *track)
    {
        const auto& message = holder->message;
        const auto isOn = message.isNoteOn();

        if (!isOn && !message.isNoteOff())
            continue;

        // A note-off counts only while a note of its number is held (on any channel).
        auto& count = held[(size_t)message.getNoteNumber()];

        if (isOn)
            ++count;
        else if (count <= 0)
            continue;
        else
            --count;

        result.sequence.addEvent(
            juce::MidiMessage(message, (message.getTimeStamp() - firstTick) / ticksPerQuarter));
    }

    result.sequence.updateMatchedPairs();

    if (endNotesEarly)
        endNotesEarlier(result.sequence);

    if (result.sequence.getNumEvents() > 0)
    {
        double lastNoteOff = 0.0;

        for (const auto* holder : result.sequence)
            if (holder->message.isNoteOff())
                lastNoteOff = juce::jmax(lastNoteOff, holder->message.getTimeStamp());

        result.bars = barsForLength(lastNoteOff);
    }

    return result;
}

int DragToImportMidiComponent::barsForLength(double lastNoteOff)
{
    const auto lengthInBars = juce::jmax(0.0, lastNoteOff) / 4.0;

    if (!(lengthInBars > 1.0))
        return 1;

    const auto exponent = std::ceil(std::log2(lengthInBars));

    if (!(exponent < 30.0))
        return MidiState::maximumBars;

    return 1 << (int)exponent;
}

} // namespace Harnwick

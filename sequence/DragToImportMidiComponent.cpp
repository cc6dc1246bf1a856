#include "sequence/DragToImportMidiComponent.h"

#include "runtime/UserFile.h"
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
    notes, files with many ticks per quarter) nor before the start. The pairs stay linked; the events
    are sorted again. */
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

    // Stable: events at one time keep their order. No note-off passes another note-on of its note and
    // channel (that note-on would have ended its note), so the links stay those the order gives.
    sequence.sort();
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

    // The loop is reset over the bar count from before the import.
    midiState->clearSequence();
    midiState->bars = result->bars;
    midiState->sequence.swapWith(result->sequence);
    midiState->needsReset = true;
    midiState->storeInState();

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
    const auto stream = velkor::UserFile::openForReading(file);

    if (stream == nullptr || stream->getTotalLength() > largestMidiFile)
        return std::nullopt;

    auto& input = *stream;

    juce::MidiFile midiFile;

    // Notes are paired below, in one pass.
    if (!midiFile.readFrom(input, false))
        return std::nullopt;

    const auto ticksPerQuarter = (double)midiFile.getTimeFormat();

    if (ticksPerQuarter <= 0.0)
        return std::nullopt; // SMPTE timing

    ReadResult result;
    const auto* track = midiFile.getTrack(0);

    if (track == nullptr || track->getNumEvents() == 0)
        return result;

    const auto firstTick = track->getEventTime(0);

    // One pass pairs the notes as JUCE's matching would, without its search and inserts (which take time
    // growing with the square of the events). Per channel and note: the note-on that sounds, and whether a
    // note-off of it was dropped. A note-off counts only while a note of its number is held on any channel;
    // a note-on of a sounding note first ends it (a note-off at the same time), which counts like a note-off
    // of the file unless the note's own note-off was dropped (then it only stands in for that one).
    struct Sounding
    {
        juce::MidiMessageSequence::MidiEventHolder* on = nullptr;
        bool ownOffDropped = false;
    };
    std::array<std::array<Sounding, 128>, 16> sounding{};
    std::array<int, 128> held{};
    int events = 0;
    const auto timeOf = [&](const juce::MidiMessage& message)
    { return (message.getTimeStamp() - firstTick) / ticksPerQuarter; };

    for (const auto* holder : *track)
    {
        const auto& message = holder->message;
        const auto isOn = message.isNoteOn();

        if (!isOn && !message.isNoteOff())
            continue;

        const auto note = (size_t)message.getNoteNumber();
        auto& open = sounding[(size_t)message.getChannel() - 1][note];
        auto& count = held[note];

        if (isOn)
        {
            // Past the cap only the notes that sound are ended.
            if (events + (open.on != nullptr ? 2 : 1) > maximumImportedEvents)
                continue;

            if (open.on != nullptr)
            {
                open.on->noteOffObject = result.sequence.addEvent(
                    juce::MidiMessage::noteOff(message.getChannel(), (int)note), timeOf(message));
                ++events;

                if (!open.ownOffDropped && count > 0)
                    --count;
            }

            open = {result.sequence.addEvent(juce::MidiMessage(message, timeOf(message))), false};
            ++count;
            ++events;
            continue;
        }

        if (count <= 0)
        {
            if (open.on != nullptr)
                open.ownOffDropped = true;
            continue;
        }

        --count;
        ++events;
        auto* added = result.sequence.addEvent(juce::MidiMessage(message, timeOf(message)));

        if (open.on != nullptr)
        {
            open.on->noteOffObject = added;
            open = {};
        }
    }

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

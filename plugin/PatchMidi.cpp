/*
 * Converts MIDI between sample positions in a block and times in milliseconds on the engine clock.
 * collect fills the event list through makeEvent before the patch runs, and emit turns the patch's
 * records back into buffer positions.
 */
#include "plugin/PatchMidi.h"

#include <algorithm>

namespace PatchMidi
{

ORVA::MidiEvent makeEvent(const juce::MidiMessageMetadata& message, double now, double sampleRate) noexcept
{
    ORVA::MidiEvent event;
    // At 48000 Hz, sample 480 lies 10 ms after now.
    event.time = now + (1.0 / sampleRate) * (1000.0 * message.samplePosition);
    event.port = 0;
    // Longer messages, such as SysEx, are cut to their first three bytes.
    event.length = (ORVA::Index)std::clamp(message.numBytes, 0, 3);

    for (ORVA::Index i = 0; i < event.length; ++i)
        event.data[i] = message.data[i];

    event.target = nullptr;
    return event;
}

std::size_t collect(const juce::MidiBuffer& midi, double now, double sampleRate, ORVA::MidiEventList& events)
{
    events.clear();
    std::size_t dropped = 0;

    for (const auto message : midi)
    {
        const auto event = makeEvent(message, now, sampleRate);

        // Checked first, because push_back on a full list would allocate.
        if (events.size() >= events.capacity())
            ++dropped;
        else if (events.empty() || events.back().time <= event.time)
            events.push_back(event);
        else
            ORVA::insertByTimeWithinCapacity(events, event);
    }

    return dropped;
}

void emit(ORVA::MidiEventList& events, double now, double samplesPerMillisecond, juce::MidiBuffer& midi)
{
    for (const auto& event : events)
    {
        if (event.length == 0)
            continue;

        // With 48 samples per millisecond, 10 ms gives 480; times before the block land on 0.
        const auto position = std::max(0, (int)((event.time - now) * samplesPerMillisecond + 0.5));
        midi.addEvent(event.data, (int)event.length, position);
    }

    events.clear();
}

} // namespace PatchMidi

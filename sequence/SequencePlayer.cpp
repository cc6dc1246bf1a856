#include "sequence/SequencePlayer.h"

#include "sequence/MidiState.h"

#include <algorithm>
#include <cmath>

namespace Harnwick
{
namespace
{
/** A loop shorter than one tick of the editor's grid is not played as a loop. */
constexpr double shortestLoop = 1.0 / 960.0;
/** Beyond this many wraps in one block the rest of the block stays silent. */
constexpr int maximumWrapsPerBlock = 64;
/** Tempos and rates outside these would make a block span more of the sequence than is sensible. */
constexpr double lowestTempo = 1.0;
constexpr double highestTempo = 2000.0;
constexpr double lowestSampleRate = 1000.0;
/** A note lands on the first sample at or after its time; this absorbs rounding of the times. */
constexpr double sampleTolerance = 1.0e-6;

struct Region
{
    double length = 4.0;
    bool loops = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    /** Where playback at `position` wraps, and where it goes on from there. */
    double wrapPoint(double position) const { return loops && position < loopEnd ? loopEnd : length; }
    double wrapTarget(double position) const { return loops && position < loopEnd ? loopStart : 0.0; }

    /** The sequence position for a host position: the sequence repeats along the timeline; with the
        loop on it plays up to the loop end once, then the loop region over and over. */
    double fromHost(double hostPosition) const
    {
        if (hostPosition < 0.0)
            return hostPosition;

        if (loops)
            return hostPosition < loopEnd
                       ? hostPosition
                       : loopStart + std::fmod(hostPosition - loopStart, loopEnd - loopStart);

        return std::fmod(hostPosition, length);
    }
};

Region readRegion(const MidiState& state)
{
    Region region;
    region.length = juce::jlimit(1, MidiState::maximumBars, state.bars.load()) * 4.0;
    region.loopStart = state.loopStart.load();
    region.loopEnd = state.loopEnd.load();
    region.loops = state.loopEnabled.load() && std::isfinite(region.loopStart) &&
                   std::isfinite(region.loopEnd) && region.loopStart >= 0.0 &&
                   region.loopEnd <= region.length && region.loopEnd - region.loopStart >= shortestLoop;
    return region;
}

/** The model's notes come from outside too: only channels 1 to 16 and notes 0 to 127 are played. */
bool isPlayable(int channel, int note)
{
    return channel >= 1 && channel <= 16 && note >= 0 && note <= 127;
}

int toSampleOffset(double samplePosition, int numSamples)
{
    const auto offset = (int)std::ceil(samplePosition - sampleTolerance);
    return juce::jlimit(0, numSamples - 1, offset);
}
} // namespace

std::unique_ptr<PlaybackNotes> PlaybackNotes::of(const juce::MidiMessageSequence& sequence)
{
    auto notes = std::make_unique<PlaybackNotes>();
    notes->events.reserve((size_t)sequence.getNumEvents());

    for (const auto* holder : sequence)
    {
        const auto& message = holder->message;

        if (message.getRawDataSize() != 3 || !(message.isNoteOn() || message.isNoteOff()))
            continue;

        const auto* bytes = message.getRawData();
        Event event;
        event.time = message.getTimeStamp();
        event.status = bytes[0];
        event.note = bytes[1];
        event.velocity = bytes[2];
        event.endsAtOnce = message.isNoteOn() && holder->noteOffObject != nullptr &&
                           holder->noteOffObject->message.getTimeStamp() <= event.time;
        notes->events.push_back(event);
    }

    return notes;
}

void SequencePlayer::render(MidiState& state, juce::MidiBuffer& midi, juce::Optional<double> hostBpm,
                            const PlaybackTransport& transport)
{
    const auto numSamples = transport.numSamples;

    if (numSamples <= 0 || !(transport.sampleRate >= lowestSampleRate) ||
        !std::isfinite(transport.sampleRate))
        return;

    const fenwood::RealtimeHandOver<PlaybackNotes>::Read notes(state.playbackNotes);

    if (state.needsReset.exchange(false))
        releaseAll(midi, 0);

    {
        // The message thread may be appending a request: then they wait for a later block.
        const juce::ScopedTryLock sl(state.lock);

        if (sl.isLocked())
            answerRequests(state, midi);
    }

    const auto hostPlaying = transport.hostPlaying;
    state.isPlaying = hostPlaying;

    if (wasHostPlaying && !hostPlaying)
        state.stopRaised = true;

    wasHostPlaying = hostPlaying;

    const auto running = (hostPlaying || state.isPreviewing.load()) && !state.playheadDragging.load();

    if (!running)
    {
        if (wasRunning)
            releaseAll(midi, 0);

        wasRunning = false;
        return;
    }

    auto bpm = hostBpm.hasValue() ? *hostBpm : state.bpm;

    if (!(bpm > 0.0) || !std::isfinite(bpm))
        bpm = state.bpm > 0.0 && std::isfinite(state.bpm) ? state.bpm : 120.0;

    bpm = juce::jlimit(lowestTempo, highestTempo, bpm);

    const auto samplesPerBeat = transport.sampleRate * 60.0 / bpm;
    const auto region = readRegion(state);
    const auto useHostPosition =
        hostPlaying && transport.ppqPosition.hasValue() && std::isfinite(*transport.ppqPosition);
    auto position = useHostPosition ? region.fromHost(*transport.ppqPosition) : state.playPosition.load();

    if (!std::isfinite(position))
        position = 0.0;

    if (!useHostPosition && position >= region.length)
        position = 0.0;

    // A jump (the host moved, a block was skipped, the play position was dragged) leaves the notes
    // that sounded without their note-offs: end them here.
    const auto blockBeats = numSamples / samplesPerBeat;

    if (wasRunning && std::abs(position - expectedPosition) > 0.5 * blockBeats + 1.0e-9)
        releaseAll(midi, 0);

    if (!wasRunning)
        state.notificationRaised = true;

    const auto muted = state.muted.load();

    if (muted)
        releaseAll(midi, 0);

    Window window;
    window.samplesPerBeat = samplesPerBeat;

    for (int wraps = 0;; ++wraps)
    {
        const auto wrapPoint = region.wrapPoint(position);
        const auto wrapSample = window.firstSample + (wrapPoint - position) * samplesPerBeat;
        const auto wrapsHere = wrapSample <= (double)numSamples;

        window.from = position;
        window.to =
            wrapsHere ? wrapPoint : position + ((double)numSamples - window.firstSample) / samplesPerBeat;
        playWindow(notes.get(), midi, window, numSamples, muted);

        if (!wrapsHere)
        {
            position = window.to;
            break;
        }

        releaseAll(midi, toSampleOffset(wrapSample, numSamples));
        position = region.wrapTarget(position);
        window.firstSample = wrapSample;

        if (wraps == maximumWrapsPerBlock)
        {
            position += ((double)numSamples - wrapSample) / samplesPerBeat;
            break;
        }
    }

    state.playPosition = position;
    expectedPosition = useHostPosition ? region.fromHost(*transport.ppqPosition + blockBeats) : position;
    wasRunning = true;
}

void SequencePlayer::playWindow(const PlaybackNotes* notes, juce::MidiBuffer& midi, const Window& window,
                                int numSamples, bool muted)
{
    if (notes == nullptr || window.to <= window.from || window.to <= 0.0)
        return;

    using Event = PlaybackNotes::Event;
    const auto begin = notes->events.begin();
    const auto end = notes->events.end();
    auto it = std::lower_bound(begin, end, window.from,
                               [](const Event& event, double time) { return event.time < time; });

    while (it != end)
    {
        const auto time = it->time;

        if (time >= window.to)
            break;

        // Events at one time: note-offs first, so that a note ending where the same note starts
        // again does not cut the new one; then the note-ons, each followed by its note-off when
        // that lies at the same time (a note of zero length).
        auto groupEnd = it;

        while (groupEnd != end && groupEnd->time == time)
            ++groupEnd;

        const auto offset =
            toSampleOffset(window.firstSample + (time - window.from) * window.samplesPerBeat, numSamples);

        for (auto event = it; event != groupEnd; ++event)
            if (event->isNoteOff())
                noteOff(midi, event->getChannel(), event->note, offset);

        if (!muted)
        {
            for (auto event = it; event != groupEnd; ++event)
            {
                if (!event->isNoteOn())
                    continue;

                noteOn(midi, event->getChannel(), event->note, event->velocity, offset);

                if (event->endsAtOnce)
                    noteOff(midi, event->getChannel(), event->note, offset);
            }
        }

        it = groupEnd;
    }
}

void SequencePlayer::answerRequests(MidiState& state, juce::MidiBuffer& midi)
{
    // Note-offs first: a note the editor moves is stopped and then started at its new pitch.
    for (const auto note : state.noteOffRequests)
    {
        if (note < 0 || note > 127)
            continue;

        bool ended = false;

        for (int channel = 1; channel <= 16; ++channel)
        {
            if (sounding[(size_t)channel - 1][(size_t)note])
            {
                noteOff(midi, channel, note, 0);
                ended = true;
            }
        }

        if (!ended)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    }

    const auto velocities = state.noteOnVelocities.size();

    for (size_t i = 0; i < state.noteOnRequests.size(); ++i)
    {
        const auto note = state.noteOnRequests[i];

        if (note < 0 || note > 127)
            continue;

        const auto velocity = i < velocities ? juce::jlimit(1, 127, state.noteOnVelocities[i]) : 100;
        noteOn(midi, 1, note, (juce::uint8)velocity, 0);
    }

    state.noteOffRequests.clear();
    state.noteOnRequests.clear();
    state.noteOnVelocities.clear();
}

void SequencePlayer::releaseAll(juce::MidiBuffer& midi, int sampleOffset)
{
    if (soundingCount == 0)
        return;

    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (sounding[(size_t)channel - 1][(size_t)note])
                noteOff(midi, channel, note, sampleOffset);
}

void SequencePlayer::noteOn(juce::MidiBuffer& midi, int channel, int note, juce::uint8 velocity,
                            int sampleOffset)
{
    if (!isPlayable(channel, note) || velocity > 127)
        return;

    auto& isSounding = sounding[(size_t)channel - 1][(size_t)note];

    if (isSounding)
        midi.addEvent(juce::MidiMessage::noteOff(channel, note), sampleOffset);
    else
        ++soundingCount;

    isSounding = true;
    midi.addEvent(juce::MidiMessage::noteOn(channel, note, velocity), sampleOffset);
}

void SequencePlayer::noteOff(juce::MidiBuffer& midi, int channel, int note, int sampleOffset)
{
    if (!isPlayable(channel, note))
        return;

    auto& isSounding = sounding[(size_t)channel - 1][(size_t)note];

    if (!isSounding)
        return;

    isSounding = false;
    --soundingCount;
    midi.addEvent(juce::MidiMessage::noteOff(channel, note), sampleOffset);
}

} // namespace Harnwick

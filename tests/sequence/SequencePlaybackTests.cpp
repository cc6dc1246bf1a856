// The playback routine: timing against the host, loop, mute, reset, requests and a busy lock.

#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sequence_test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double samplesPerBeat = sampleRate * 60.0 / 120.0; // 22050 at 120 bpm

/** One played event at its place in the whole run. */
struct Played
{
    bool on = false;
    int note = 0;
    int velocity = 0;
    juce::int64 sample = 0;

    bool operator==(const Played& other) const
    {
        return on == other.on && note == other.note && velocity == other.velocity && sample == other.sample;
    }
};

std::ostream& operator<<(std::ostream& out, const Played& p)
{
    return out << (p.on ? "on " : "off ") << p.note << " v" << p.velocity << " @" << p.sample;
}

/** Drives a model block by block the way a host does; the notes the test put in the model are handed to
    playback first, as an edit does. */
struct Host
{
    explicit Host(Harnwick::MidiState& model) : state(model) { state.publishSequence(); }

    /** Runs one block; returns its events with their place in the run. */
    std::vector<Played> block(bool playing = true, bool withPosition = true)
    {
        juce::MidiBuffer midi;
        Harnwick::PlaybackTransport transport;
        transport.sampleRate = sampleRate;
        transport.numSamples = blockSize;
        transport.hostPlaying = playing;

        if (withPosition)
            transport.ppqPosition = (double)position / samplesPerBeat;

        state.passInNextMidiBuffer(midi, juce::Optional<double>(120.0), transport);

        std::vector<Played> events;

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            EXPECT_TRUE(metadata.samplePosition >= 0 && metadata.samplePosition < blockSize);
            events.push_back({message.isNoteOn(), message.getNoteNumber(),
                              message.isNoteOn() ? message.getVelocity() : 0,
                              position + metadata.samplePosition});
        }

        position += blockSize;

        return events;
    }

    std::vector<Played> run(int blocks, bool playing = true, bool withPosition = true)
    {
        std::vector<Played> all;

        for (int i = 0; i < blocks; ++i)
        {
            const auto events = block(playing, withPosition);
            all.insert(all.end(), events.begin(), events.end());
        }

        return all;
    }

    Harnwick::MidiState& state;
    juce::int64 position = 0;
};

/** The first sample at or after the beat. */
juce::int64 at(double beat)
{
    return (juce::int64)std::ceil(beat * samplesPerBeat);
}

/** One bar with notes at beats 0, 1, 2.5 and 3.25, looped over the bar. */
void loopedBar(Harnwick::MidiState& state)
{
    addNote(state.sequence, 60, 0.0, 0.5);
    addNote(state.sequence, 62, 1.0, 2.0);
    addNote(state.sequence, 64, 2.5, 3.0);
    addNote(state.sequence, 65, 3.25, 3.75);
    state.bars = 2;
    state.loopEnabled = true;
    state.loopStart = 0.0;
    state.loopEnd = 4.0;
}
} // namespace

TEST(SequencePlayback, LoopedBarPutsNotesAtExactOffsets)
{
    // The host's position and our own clock (a preview from the ruler) give the same places.
    for (const bool withPosition : {true, false})
    {
        Model model;
        loopedBar(model.state);
        Host host(model.state);

        if (!withPosition)
            model.state.isPreviewing = true;

        // Three passes over the bar.
        const auto events = host.run((int)(at(12.0) / blockSize), withPosition, withPosition);

        std::vector<Played> ons;
        for (const auto& e : events)
            if (e.on)
                ons.push_back(e);

        std::vector<Played> expected;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& [note, beat] :
                 std::vector<std::pair<int, double>>{{60, 0.0}, {62, 1.0}, {64, 2.5}, {65, 3.25}})
                expected.push_back({true, note, 100, at(beat + 4.0 * pass)});

        EXPECT_EQ(ons, expected) << (withPosition ? "host position" : "preview");
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Played& e) { return !e.on; }), 12);
    }
}

TEST(SequencePlayback, NoteOffsEndTheirNotesAndTheSequenceRepeatsWithoutLoop)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 0.5);
    addNote(model.state.sequence, 70, 3.0, 5.0); // runs past the single bar's end
    model.state.bars = 1;
    Host host(model.state);

    const auto events = host.run((int)(at(8.0) / blockSize));
    const std::vector<Played> expected = {
        {true, 60, 100, at(0.0)}, {false, 60, 0, at(0.5)}, {true, 70, 100, at(3.0)},
        {false, 70, 0, at(4.0)}, // ended at the wrap
        {true, 60, 100, at(4.0)}, {false, 60, 0, at(4.5)}, {true, 70, 100, at(7.0)},
    };
    EXPECT_EQ(events, expected);
    EXPECT_NEAR(model.state.playPosition.load(), std::fmod((double)host.position / samplesPerBeat, 4.0),
                1.0e-9);
}

TEST(SequencePlayback, MuteAndResetEndSoundingNotes)
{
    for (const bool byMute : {true, false})
    {
        Model model;
        addNote(model.state.sequence, 60, 0.0, 3.0);
        addNote(model.state.sequence, 62, 1.0, 2.0);
        Host host(model.state);

        host.run(2); // note 60 sounds
        if (byMute)
            model.state.muted = true;
        model.state.needsReset = true;

        const auto events = host.block();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], (Played{false, 60, 0, host.position - blockSize}));
        EXPECT_FALSE(model.state.needsReset);

        // Muted, nothing more plays; unmuted, note 62 starts at beat 1.
        const auto later = host.run((int)(at(3.0) / blockSize));
        if (byMute)
            EXPECT_TRUE(later.empty());
        else
            EXPECT_EQ(later.front(), (Played{true, 62, 100, at(1.0)}));
    }
}

TEST(SequencePlayback, HostStopEndsNotesAndRunsTheStopTask)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 3.0);
    struct Listener : Harnwick::MidiState::MidiStateListener
    {
        void stateChanged() override {}
        void playbackChanged() override { ++started; }
        void playbackStopped() override { ++stopped; }
        int started = 0, stopped = 0;
    } listener;
    model.state.listener = &listener;
    Host host(model.state);

    host.run(3);
    EXPECT_TRUE(model.state.isPlaying);
    EXPECT_TRUE(pumpMessagesUntil([&] { return listener.started == 1; }));

    const auto events = host.block(false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].on);
    EXPECT_FALSE(model.state.isPlaying);
    EXPECT_TRUE(host.block(false).empty());

    EXPECT_TRUE(pumpMessagesUntil([&] { return listener.stopped == 1; }));
    EXPECT_TRUE(pumpMessagesUntil([&] { return model.state.needsReset.load(); }));
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        {
            const juce::ScopedLock sl(model.state.lock);
            return model.state.noteOffRequests.size() == 128;
        }));

    // The next block answers them: every note gets its note-off.
    EXPECT_EQ(host.block(false).size(), 128u);
    model.state.listener = nullptr;
}

TEST(SequencePlayback, RequestsAreAnsweredInTheNextBlock)
{
    Model model;
    Host host(model.state);
    {
        const juce::ScopedLock sl(model.state.lock);
        model.state.noteOnRequests = {60, 128, -1, 64};
        model.state.noteOnVelocities = {90, 100, 100, 0};
        model.state.noteOffRequests = {61, 200, -1};
    }

    const auto events = host.block(false);
    const std::vector<Played> expected = {{false, 61, 0, 0}, {true, 60, 90, 0}, {true, 64, 1, 0}};
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(model.state.noteOnRequests.empty());
    EXPECT_TRUE(model.state.noteOnVelocities.empty());
    EXPECT_TRUE(model.state.noteOffRequests.empty());

    // A note-off request ends the auditioned note; an out-of-range one is ignored.
    {
        const juce::ScopedLock sl(model.state.lock);
        model.state.noteOffRequests = {60, -1};
    }
    EXPECT_EQ(host.block(false), (std::vector<Played>{{false, 60, 0, blockSize}}));
}

// The editor holds the model's lock while it edits, sorts, re-pairs and stores the notes. Playback does not
// wait for it, and it does not drop the block either: the notes play from the copy handed over last, and
// only the requests wait for the next block.
TEST(SequencePlayback, AnEditHoldingTheLockDelaysOnlyTheRequests)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 0.01);
    Host host(model.state);
    {
        const juce::ScopedLock sl(model.state.lock);
        model.state.noteOnRequests = {72};
        model.state.noteOnVelocities = {80};
    }

    std::atomic<bool> holding{false}, release{false};
    std::thread editor(
        [&]
        {
            const juce::ScopedLock sl(model.state.lock);
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
    while (!holding)
        std::this_thread::yield();

    EXPECT_EQ(host.block(), (std::vector<Played>{{true, 60, 100, 0}, {false, 60, 0, at(0.01)}}));
    release = true;
    editor.join();

    EXPECT_EQ(host.block(), (std::vector<Played>{{true, 72, 80, blockSize}}));
}

// An edit of a playing sequence reaches playback with its store; a note added to a later part plays.
TEST(SequencePlayback, AnEditReachesPlaybackWithItsStore)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 0.5);
    Host host(model.state);
    host.run(2);

    addNote(model.state.sequence, 64, 1.0, 1.5);
    model.state.storeInState();
    EXPECT_EQ(
        host.run((int)(at(2.0) / blockSize)),
        (std::vector<Played>{{false, 60, 0, at(0.5)}, {true, 64, 100, at(1.0)}, {false, 64, 0, at(1.5)}}));
}

TEST(SequencePlayback, JumpOfTheHostEndsSoundingNotes)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 3.0);
    addNote(model.state.sequence, 62, 2.0, 2.5);
    Host host(model.state);

    host.run(2);
    host.position = at(2.0) - 100; // the host jumped forward
    const auto events = host.block();
    const std::vector<Played> expected = {{false, 60, 0, at(2.0) - 100}, {true, 62, 100, at(2.0)}};
    EXPECT_EQ(events, expected);
}

TEST(SequencePlayback, NotesAtOneTimeEndBeforeTheyStartAndZeroLengthNotesEnd)
{
    // Note 60 ends where it starts again, with the new note-on stored before the note-off.
    Model retrigger;
    auto& first = retrigger.state.sequence;
    first.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100).withTimeStamp(0.0));
    first.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90).withTimeStamp(1.0));
    first.addEvent(juce::MidiMessage::noteOff(1, 60).withTimeStamp(1.0));
    first.addEvent(juce::MidiMessage::noteOff(1, 60).withTimeStamp(2.0));
    Host host(retrigger.state);
    EXPECT_EQ(
        host.run((int)(at(2.5) / blockSize)),
        (std::vector<Played>{
            {true, 60, 100, 0}, {false, 60, 0, at(1.0)}, {true, 60, 90, at(1.0)}, {false, 60, 0, at(2.0)}}));

    // A note of zero length starts and ends.
    Model zeroLength;
    addNote(zeroLength.state.sequence, 70, 0.5, 0.5);
    Host other(zeroLength.state);
    EXPECT_EQ(other.run((int)(at(2.5) / blockSize)),
              (std::vector<Played>{{true, 70, 100, at(0.5)}, {false, 70, 0, at(0.5)}}));
}

TEST(SequencePlayback, NonsenseFromStoredFormsDoesNotStopTheAudioThread)
{
    Model model;
    addNote(model.state.sequence, 60, 0.0, 0.5);
    model.state.bars = 1;
    model.state.loopEnabled = true;
    model.state.loopStart = 1.0;
    model.state.loopEnd = 1.0 + 1.0e-12; // a loop too short to play
    Host host(model.state);

    EXPECT_EQ(host.run((int)(at(4.0) / blockSize)).size(), 2u);

    model.state.loopStart = std::numeric_limits<double>::quiet_NaN();
    model.state.playPosition = std::numeric_limits<double>::infinity();
    model.state.isPreviewing = true;
    host.position = 0;
    EXPECT_FALSE(host.run(4, false, false).empty());
}

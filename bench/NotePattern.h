#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

/** A producer's pattern through a whole processor, as a host plays it with no editor open: a note about
    every 500 ms, held for half of it, at 48 kHz in blocks of blockSize (64 or 512: the period is a whole
    number of either). */
struct NotePattern
{
    static constexpr double rate = 48000.0;
    static constexpr int period = 47 * 512; // samples between note-ons
    static constexpr int gateLength = period / 2;

    NotePattern(juce::AudioProcessor& played, int block)
        : blockSize(block), processor(played), buffer(2, block)
    {
        processor.setPlayConfigDetails(0, 2, rate, block);
        processor.prepareToPlay(rate, block);
        midi.ensureSize(1024);
    }

    /** One block; notes start and end at their sample within it. */
    void playBlock(bool withNotes)
    {
        midi.clear();
        const long start = position % period;
        const long toNoteOn = (period - start) % period, toNoteOff = (gateLength - start + period) % period;
        if (withNotes && toNoteOn < blockSize)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), (int)toNoteOn);
        if (withNotes && toNoteOff < blockSize)
            midi.addEvent(juce::MidiMessage::noteOff(1, 36), (int)toNoteOff);
        processor.processBlock(buffer, midi);
        position += blockSize;
    }

    void playSeconds(double seconds, bool withNotes)
    {
        const auto blocks = (long)(seconds * rate / blockSize);
        for (long b = 0; b < blocks; ++b)
            playBlock(withNotes);
    }

    /** Plays on to the start of the next period. */
    void playToTheNextNote()
    {
        while (position % period != 0)
            playBlock(true);
    }

    float peak() const
    {
        return juce::jmax(buffer.getMagnitude(0, 0, blockSize), buffer.getMagnitude(1, 0, blockSize));
    }

    const int blockSize;
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long position = 0;
};

/** Nanoseconds per sample, and seconds of audio per second of processing time on one core. */
inline void reportRealTime(benchmark::State& state, long blocks, int blockSize)
{
    const double samples = (double)blocks * blockSize;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(samples / NotePattern::rate, benchmark::Counter::kIsRate);
}

#pragma once

// What the editor benchmarks run beside an editor: a host's audio thread feeding blocks at the pace of
// real time, silent or with a note every half second, and the process's CPU time to read it by.

#include <juce_audio_processors/juce_audio_processors.h>

#include <ctime>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace bench_support
{
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
           1.0e-6 * (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

/** CPU time of the calling thread alone. */
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** Feeds the processor 512-sample blocks at 44.1 kHz in real time from a thread of its own until it goes;
    with notes, a note starts every half second and is held for half of it. */
class RealTimeAudioFeed
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    RealTimeAudioFeed(juce::AudioProcessor& p, bool notes) : processor(p), playNotes(notes)
    {
        thread = std::thread([this] { run(); });
    }

    ~RealTimeAudioFeed()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        const int blocksPerNote = (int)(0.5 * sampleRate / blockSize);
        auto next = std::chrono::steady_clock::now();

        for (int block = 0; running; ++block)
        {
            juce::MidiBuffer midi;
            if (playNotes && block % blocksPerNote == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
            if (playNotes && block % blocksPerNote == blocksPerNote / 2)
                midi.addEvent(juce::MidiMessage::noteOff(1, 36), 0);
            buffer.clear();
            processor.processBlock(buffer, midi);
            next += std::chrono::microseconds((long)(1.0e6 * blockSize / sampleRate));
            std::this_thread::sleep_until(next);
        }
    }

    juce::AudioProcessor& processor;
    const bool playNotes;
    std::atomic<bool> running{true};
    std::thread thread;
};
} // namespace bench_support

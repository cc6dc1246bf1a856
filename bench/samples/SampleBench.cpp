// A five-minute stereo 24-bit 48 kHz WAV through a sample slot: the read into its buffer, the store of
// its node with compressed data and the restore from that node. Each also reports the peak memory the
// step adds, as a multiple of the float data (115.2 MB).
#include "samples/SampleManager.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

namespace juce
{
// JUCE defines this function but its public headers don't declare it; read() needs it to pump
// messages by hand.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int rate = 48000;
// 14,400,000 frames per channel; two channels of 4-byte floats make the 115.2 MB of floatBytes.
constexpr int frames = rate * 60 * 5;
constexpr double floatBytes = 2.0 * frames * sizeof(float);

// Failure sets the flag too, so the wait in read() ends either way.
class Reader : public Harnwick::AudioReader
{
public:
    void fileLoaded(const juce::File&) override { loaded = true; }
    void loadFailed() override { loaded = true; }
    bool loaded = false;
};

struct Slot
{
    Slot()
    {
        file.getParentDirectory().createDirectory();
        writeFile();
        manager = std::make_unique<Harnwick::SampleManager>("sample1", file.getParentDirectory(), "Samples",
                                                            tree, reader, buffer);
    }

    void writeFile()
    {
        // A JUCE file output stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        // The writer now owns the stream and deletes it; keeping it here as well would free it
        // twice.
        stream.release();

        // Two tones with a noise floor near -60 dB, as a recording has.
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
        juce::AudioBuffer<float> chunk(2, 48000);
        for (int start = 0; start < frames; start += chunk.getNumSamples())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < chunk.getNumSamples(); ++i)
                {
                    const float t = (float)(start + i) / (float)rate;
                    // The channel index shifts the first tone by one radian, so the channels
                    // differ. The sum peaks near 0.601 and can't clip.
                    chunk.setSample(c, i,
                                    0.4f * std::sin(2.0f * 3.14159265f * 110.0f * t + (float)c) +
                                        0.2f * std::sin(2.0f * 3.14159265f * 1375.0f * t) + noise(random));
                }
            writer->writeFromAudioSampleBuffer(chunk, 0, chunk.getNumSamples());
        }
    }

    // Blocks until the reader is called back, dispatching messages meanwhile so that a callback
    // posted to this thread can run. The flag is cleared before the load starts, or an early
    // callback would be lost.
    void read()
    {
        reader.loaded = false;
        manager->loadSampleFile(file);
        while (!reader.loaded)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }

    // Declared first so that JUCE is up before the other members and outlives them. The manager
    // comes last because it is given the tree, reader and buffer.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("gorvanth-sample-bench")
                          .getChildFile("five-minutes.wav");
    juce::ValueTree tree{"Parameters"};
    juce::AudioBuffer<float> buffer;
    Reader reader;
    std::unique_ptr<Harnwick::SampleManager> manager;
};

// Built on first use, so the WAV is written once. The benchmarks share its buffer and tree, and
// their order matters.
Slot& slot()
{
    static Slot instance;
    return instance;
}

// Returns the number after the field name, in kB; stol skips the padding and stops at the unit.
long readStatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

/** The most memory that one run of the step adds, over the float data; -1 where the peak cannot be reset. */
template <typename Step>
double peakOverData(Step&& step)
{
    {
        // Writing 5 resets the process's peak resident size. The inner scope closes the stream,
        // which flushes the write before the step runs.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.good())
            return -1.0;
    }
    const long before = readStatusKb("VmRSS");
    step();
    const long peak = readStatusKb("VmHWM");
    // Growth of 225,000 kB is 230.4 million bytes, which gives 2.0.
    return (double)(peak - before) * 1024.0 / floatBytes;
}

void BM_ReadFiveMinuteWav(benchmark::State& state)
{
    auto& s = slot();
    s.read();
    // Frees the samples of the first read, so the measured one has to allocate its buffer again.
    s.buffer = juce::AudioBuffer<float>();
    state.counters["peak_over_data"] = peakOverData([&] { s.read(); });
    for (auto _ : state)
        s.read();
    state.counters["MB_per_s"] =
        benchmark::Counter(floatBytes / 1.0e6, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is used because the wait sleeps, which CPU time would miss.
BENCHMARK(BM_ReadFiveMinuteWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StoreCompressed(benchmark::State& state)
{
    auto& s = slot();
    if (s.manager->numSamples != frames)
        s.read();
    Harnwick::SampleManager::Options options;
    options.compressionLevel = (int)state.range(0);
    // The level is set at construction, so each one needs a new manager. It has loaded no file
    // itself, hence the fields copied below; the samples are still in the shared buffer.
    s.manager = std::make_unique<Harnwick::SampleManager>("sample1", s.file.getParentDirectory(), "Samples",
                                                          s.tree, s.reader, s.buffer, options);
    s.manager->numChannels = s.reader.numChannels;
    s.manager->numSamples = s.reader.numSamples;
    s.manager->sampleRate = s.reader.sampleRate;
    s.manager->path = s.file.getFullPathName();

    // Drops the previous node, so its text doesn't blur the memory figure.
    s.tree.removeAllChildren(nullptr);
    state.counters["peak_over_data"] = peakOverData([&] { s.manager->storeSampleNode(true); });
    for (auto _ : state)
        s.manager->storeSampleNode(true);
    const auto text = s.tree.getChildWithName("sample1")["base64Data"].toString();
    state.counters["text_over_data"] = (double)text.getNumBytesAsUTF8() / floatBytes;
}
// Level -1, zlib's default, runs last and leaves its node for the restore.
BENCHMARK(BM_StoreCompressed)->Arg(6)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Restores what the last store wrote: the default level.
void BM_RestoreCompressed(benchmark::State& state)
{
    auto& s = slot();
    if (!s.tree.getChildWithName("sample1").hasProperty("base64Data"))
        s.manager->storeSampleNode(true);
    // A deep copy, taken before the measurement so it doesn't count towards the peak.
    const juce::AudioBuffer<float> original(s.buffer);

    state.counters["peak_over_data"] = peakOverData([&] { s.manager->deSerializeSample(); });
    for (auto _ : state)
        s.manager->deSerializeSample();

    bool same = original.getNumSamples() == s.buffer.getNumSamples();
    // Bit-exact comparison; a length mismatch ends the loop before any samples are read.
    for (int c = 0; same && c < 2; ++c)
        same = memcmp(original.getReadPointer(c), s.buffer.getReadPointer(c),
                      sizeof(float) * (size_t)frames) == 0;
    if (!same)
        state.SkipWithError("the restored samples differ from the stored ones");
}
BENCHMARK(BM_RestoreCompressed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

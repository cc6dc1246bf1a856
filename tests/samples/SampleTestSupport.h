#pragma once

#include "presets/PresetDialogs.h"
#include "samples/AudioReader.h"
#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace samples_test
{

/** A test signal: channel c, sample i. */
float signalAt(int channel, int index);

/** A file written by the format's writer, filled with signalAt; none when the format cannot write it. */
juce::File writeWith(juce::AudioFormat& format, const juce::File& file, int channels, int frames, double rate,
                     int bits, const juce::StringPairArray& metadata, int quality = 0);

/** Files written by JUCE's own writers into the private HOME; every writer fills them with signalAt. */
juce::File writeWav(const juce::File& file, int channels, int frames, double rate, int bits,
                    const juce::StringPairArray& metadata = {});
/** Loop 0 of a "smpl" chunk from start to end. */
juce::File writeWavWithLoop(const juce::File& file, int start, int end);
/** An AIFF file with two markers (ids 1 and 2 at the given offsets) and an INST chunk whose sustain loop
    has the given play mode and runs from marker 1 to marker 2. */
juce::File writeAiffWithSustainLoop(const juce::File& file, int startOffset, int endOffset, int loopType);
juce::File writeAiff(const juce::File& file, int channels, int frames);
/** FLAC and Ogg Vorbis files, which the Windows build can neither write nor read (MinGW on Debian has no
    libFLAC or libvorbis): there each fails the test and gives no file (CompressedFiles_<platform>.cpp). */
juce::File writeFlac(const juce::File& file, int channels, int frames);
juce::File writeOgg(const juce::File& file, int channels, int frames);

/** The formats the reader reads (WAV, AIFF, FLAC, Ogg Vorbis; WAV and AIFF in the Windows build), and
    their wildcard. */
#if JUCE_USE_FLAC
inline constexpr int readableFormatCount = 4;
inline const juce::String readableFormats = "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg";
#else
inline constexpr int readableFormatCount = 2;
inline const juce::String readableFormats = "*.wav;*.bwf;*.aiff;*.aif";
#endif

/** A folder below the private HOME, emptied for each use. */
juce::File freshFolder(const juce::String& name);

/** A reader that writes down its notifications in order. */
class RecordingReader : public Harnwick::AudioReader
{
public:
    void loadStarted() override { events.add("loadStarted"); }
    void fileLoaded(const juce::File&) override { events.add("fileLoaded"); }
    void stateRestored() override { events.add("stateRestored"); }
    void dataRestored() override { events.add("dataRestored"); }
    void memoryLoaded() override { events.add("memoryLoaded"); }
    void loadFailed() override { events.add("loadFailed"); }
    void dataCleared() override { events.add("dataCleared"); }
    void conversionFinished() override { events.add("conversionFinished"); }

    bool has(const juce::String& event) const { return events.contains(event); }

    juce::StringArray events;
};

/** A format reader with chosen information and metadata, holding silence. */
class StubFormatReader : public juce::AudioFormatReader
{
public:
    StubFormatReader(double rate, int channels, juce::int64 frames, const juce::StringPairArray& values,
                     const juce::String& format = "WAV file");
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
};

/** Dialogs that record what is asked and answer when the test says so. */
class ScriptedDialogs : public velkor::PresetDialogs
{
public:
    struct Question
    {
        juce::String kind, title, message;
        std::function<void(bool)> answer;
    };

    void confirm(const juce::String& title, const juce::String& message, juce::Component*,
                 std::function<void(bool)> onAnswer) override
    {
        questions.push_back({"ok-cancel", title, message, std::move(onAnswer)});
    }
    void askYesNo(const juce::String& title, const juce::String& message, juce::Component*,
                  std::function<void(bool)> onAnswer) override
    {
        questions.push_back({"yes-no", title, message, std::move(onAnswer)});
    }
    void warn(const juce::String& title, const juce::String& message, juce::Component*) override
    {
        warnings.add(title + ": " + message);
    }
    void chooseFileToSave(const juce::String&, const juce::File&, const juce::String&, juce::Component*,
                          std::function<void(const juce::File&)>) override
    {
    }
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String& pattern,
                          juce::Component*, std::function<void(const juce::File&)> onChosen) override
    {
        choosers.push_back({title, start, pattern, std::move(onChosen)});
    }

    void askForText(const juce::String& title, const juce::String& message, const juce::String& initialText,
                    juce::Component*, std::function<void(const juce::String&, bool)> onAnswer) override
    {
        prompts.push_back({title, message, initialText, std::move(onAnswer)});
    }

    struct Prompt
    {
        juce::String title, message, initialText;
        std::function<void(const juce::String&, bool)> answer;
    };

    struct Chooser
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        std::function<void(const juce::File&)> choose;
    };

    std::vector<Question> questions;
    std::vector<Chooser> choosers;
    std::vector<Prompt> prompts;
    juce::StringArray warnings;
};

/** A processor that owns the "Parameters" tree, as the plug-in's does. */
class StateHolder : public test_support::BareProcessor
{
public:
    StateHolder();

    const juce::String getName() const override { return "StateHolder"; }
    /** The host's save and restore: the state tree as binary XML. */
    void getStateInformation(juce::MemoryBlock& data) override;
    void setStateInformation(const void* data, int size) override;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState state;
};

} // namespace samples_test

#pragma once

#include "presets/PresetDialogs.h"
#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace presets_test
{

/** Loads preset `id` of the processor's manager, or its default preset for 0, and gives the preset's file. */
template <typename Processor>
juce::File loadPresetOrDefault(Processor& p, int id)
{
    if (id == 0)
        p.presetManager->loadDefaultPreset();
    else
        p.presetManager->loadPresetById(id);
    return p.presetManager->getPresetFile(id);
}

/** Points HOME at a fresh temporary folder for as long as it lives. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getFolder() const { return folder.getFile(); }

private:
    juce::TemporaryFile folder;
    juce::String previousHome;
};

/** A processor with a few parameters and the "Parameters" state tree with an undo history. */
class StateHolder : public test_support::BareProcessor
{
public:
    StateHolder();

    const juce::String getName() const override { return "StateHolder"; }
    bool acceptsMidi() const override { return true; }

    float getPlain(const juce::String& id) const;
    void setPlain(const juce::String& id, float value);

    juce::UndoManager undoManager{30000, 30};
    juce::AudioProcessorValueTreeState state;
};

/** Dialogs that answer when the test says so. */
class ScriptedDialogs : public velkor::PresetDialogs
{
public:
    struct Question
    {
        juce::String title, message;
        std::function<void(bool)> answer;
    };
    struct Chooser
    {
        juce::String title;
        juce::File start;
        bool saving = false;
        std::function<void(const juce::File&)> choose;
    };

    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override
    {
        parents.push_back(parent);
        questions.push_back({title, message, std::move(onAnswer)});
    }
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override
    {
        parents.push_back(parent);
        warnings.add(title + ": " + message);
    }
    void askForText(const juce::String& title, const juce::String& message, const juce::String& initialText,
                    juce::Component*, std::function<void(const juce::String&, bool)> onAnswer) override
    {
        questions.push_back({title, message, [initialText, onAnswer = std::move(onAnswer)](bool ok) {
                                 onAnswer(initialText, ok);
                             }});
    }
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        parents.push_back(parent);
        choosers.push_back({title, start, true, std::move(onChosen)});
    }
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String&,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override
    {
        parents.push_back(parent);
        choosers.push_back({title, start, false, std::move(onChosen)});
    }

    /** Answers the oldest open question. */
    void answer(bool ok);
    /** Picks a file in the oldest open chooser. */
    void choose(const juce::File& file);

    std::vector<Question> questions;
    std::vector<Chooser> choosers;
    juce::StringArray warnings;
    /** The parent every call was given, in order. */
    std::vector<juce::Component*> parents;
};

/** Writes a preset file holding the given attack time. */
void writePreset(const juce::File& file, float attack);

} // namespace presets_test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velkor
{

/** The questions and notices of the preset commands. Every call returns at once; the answer
    arrives later on the message thread through the callback (never from inside the call when
    the native dialogs are used), so no modal loop is needed. */
class PresetDialogs
{
public:
    virtual ~PresetDialogs() = default;

    /** An OK/Cancel question; the callback gets true for OK. */
    virtual void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                         std::function<void(bool)> onAnswer) = 0;

    /** A Yes/No question; the callback gets true for Yes. Dialogs that have no such box ask it as an
        OK/Cancel question. */
    virtual void askYesNo(const juce::String& title, const juce::String& message, juce::Component* parent,
                          std::function<void(bool)> onAnswer)
    {
        confirm(title, message, parent, std::move(onAnswer));
    }

    /** A notice with a single button; nothing waits for it. */
    virtual void warn(const juce::String& title, const juce::String& message, juce::Component* parent) = 0;

    /** A save chooser starting at the given place; the callback gets the chosen file, or a
        default-constructed one when the user cancelled. */
    virtual void chooseFileToSave(const juce::String& title, const juce::File& start,
                                  const juce::String& pattern, juce::Component* parent,
                                  std::function<void(const juce::File&)> onChosen) = 0;

    /** An open chooser for one existing file; as above. */
    virtual void chooseFileToOpen(const juce::String& title, const juce::File& start,
                                  const juce::String& pattern, juce::Component* parent,
                                  std::function<void(const juce::File&)> onChosen) = 0;

    /** Asks for a line of text, offering the given text; the callback gets the text and true for OK, or
        false when the user cancelled. No platform has a native prompt: this is JUCE's own alert window
        with a text field, shown asynchronously, for every kind of dialogs that does not ask otherwise. */
    virtual void askForText(const juce::String& title, const juce::String& message,
                            const juce::String& initialText, juce::Component* parent,
                            std::function<void(const juce::String&, bool)> onAnswer);
};

/** The platform's own message boxes and file choosers, all asynchronous. */
class NativePresetDialogs : public PresetDialogs
{
public:
    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override;
    void askYesNo(const juce::String& title, const juce::String& message, juce::Component* parent,
                  std::function<void(bool)> onAnswer) override;
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override;
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String& pattern,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override;
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String& pattern,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override;

private:
    /** The chooser opened last; a new one replaces (and closes) it. */
    std::unique_ptr<juce::FileChooser> fileChooser;
};

} // namespace velkor

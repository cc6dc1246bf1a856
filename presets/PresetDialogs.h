#pragma once

#include "presets/DialogLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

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
        false when the user cancelled. */
    virtual void askForText(const juce::String& title, const juce::String& message,
                            const juce::String& initialText, juce::Component* parent,
                            std::function<void(const juce::String&, bool)> onAnswer) = 0;

    /** The notice that a file of the kind (capitalised, as "Preset" or "Sample") could not be deleted, naming
        the file. */
    void reportNotDeleted(const juce::String& kindName, const juce::File& file, juce::Component* parent);
};

/** The real dialogs, all asynchronous. Each opens as a window of its own on the desktop (never inside the
    component given as parent, which only tells where the editor is): centred over the editor's window,
    wholly within the user area of the display that shows it, in front of it and modal, and drawn in the
    editor's look. The boxes are JUCE's alert windows without an icon, sized as JUCE sizes them but never
    wider than the editor's window, their text wrapped within them (a path wider than a line broken after
    a folder separator, or anywhere in a name longer than a line); the choosers are JUCE's file
    browser in a window of its own, with the keyboard in its file name, so that typing a name and pressing
    Return chooses it. Every dialog leaves the screen as soon as it is answered (Return, a button, Escape),
    before its callback runs. Closing this object closes every dialog it still shows; their callbacks then get
    the answer of a cancel. */
class NativePresetDialogs : public PresetDialogs
{
public:
    NativePresetDialogs();
    ~NativePresetDialogs() override;

    void confirm(const juce::String& title, const juce::String& message, juce::Component* parent,
                 std::function<void(bool)> onAnswer) override;
    void askYesNo(const juce::String& title, const juce::String& message, juce::Component* parent,
                  std::function<void(bool)> onAnswer) override;
    void warn(const juce::String& title, const juce::String& message, juce::Component* parent) override;
    void chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String& pattern,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override;
    void chooseFileToOpen(const juce::String& title, const juce::File& start, const juce::String& pattern,
                          juce::Component* parent, std::function<void(const juce::File&)> onChosen) override;
    void askForText(const juce::String& title, const juce::String& message, const juce::String& initialText,
                    juce::Component* parent,
                    std::function<void(const juce::String&, bool)> onAnswer) override;

    /** Where a dialog of the size goes: centred over the window of the editor that holds the component,
        wholly within the user area of the display that shows that window (shrunk to it when larger); with
        no component on screen, centred on the main display. */
    static juce::Rectangle<int> placeOverEditor(int width, int height, juce::Component* inside);

private:
    class ChooserWindow;

    /** A box without an icon in this look, with the buttons (the first one answers 1 and Return presses
        it; the last one answers 0 and Escape presses it); not shown yet. */
    juce::AlertWindow* makeBox(const juce::String& title, const juce::String& message,
                               const juce::StringArray& buttons, juce::Component* parent);
    /** Shows the box over the editor and hands its answer (the button's) to the callback; the box deletes
        itself when it closes. */
    void showBox(juce::AlertWindow* box, juce::Component* parent, std::function<void(int)> onResult);
    void openChooser(const juce::String& title, const juce::File& start, const juce::String& pattern,
                     int flags, juce::Component* parent, std::function<void(const juce::File&)> onChosen);

    /** The look of every window, made with the first one (see getLook). */
    DialogLookAndFeel& getLook();

    /** First, so that it outlives every window drawn with it. */
    std::optional<DialogLookAndFeel> look;
    /** The chooser opened last; a new one replaces (and closes) it. */
    std::unique_ptr<ChooserWindow> chooser;
    /** The boxes still open. */
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> boxes;
};

} // namespace velkor

/*
 * Turns each preset question into an asynchronous JUCE dialog and its numeric result into the
 * caller's callback. Message boxes and the text prompt move the callback into a modal callback
 * object that JUCE owns until the dialog closes. File choosers instead live in one shared member,
 * because they must outlast the call that launches them.
 */
#include "plugin/PresetDialogs.h"

namespace velkor
{

void NativePresetDialogs::confirm(const juce::String& title, const juce::String& message,
                                  juce::Component* parent, std::function<void(bool)> onAnswer)
{
    // With a callback given, the box returns at once and its return value means nothing; the
    // answer comes as result, 1 for OK and 0 for Cancel.
    juce::NativeMessageBox::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, parent,
                                            juce::ModalCallbackFunction::create(
                                                [onAnswer = std::move(onAnswer)](int result)
                                                {
                                                    if (onAnswer)
                                                        onAnswer(result == 1);
                                                }));
}

void NativePresetDialogs::askYesNo(const juce::String& title, const juce::String& message,
                                   juce::Component* parent, std::function<void(bool)> onAnswer)
{
    juce::NativeMessageBox::showYesNoBox(juce::MessageBoxIconType::QuestionIcon, title, message, parent,
                                         juce::ModalCallbackFunction::create(
                                             [onAnswer = std::move(onAnswer)](int result)
                                             {
                                                 // An empty onAnswer is allowed: the question is
                                                 // still shown and its answer dropped.
                                                 if (onAnswer)
                                                     onAnswer(result == 1);
                                             }));
}

void NativePresetDialogs::warn(const juce::String& title, const juce::String& message,
                               juce::Component* parent)
{
    // The null callback means nobody is told when the notice closes.
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, parent,
                                                nullptr);
}

void NativePresetDialogs::chooseFileToSave(const juce::String& title, const juce::File& start,
                                           const juce::String& pattern, juce::Component* parent,
                                           std::function<void(const juce::File&)> onChosen)
{
    // Saving and opening share this member, so starting either one ends a chooser still open from
    // the other.
    fileChooser = std::make_unique<juce::FileChooser>(title, start, pattern, true, false, parent);
    // The flags leave out warnAboutOverwriting, so callers can't count on being asked here before
    // an existing file is picked. onChosen is called without a check and must not be empty.
    fileChooser->launchAsync(juce::FileBrowserComponent::saveMode,
                             [onChosen = std::move(onChosen)](const juce::FileChooser& chooser)
                             { onChosen(chooser.getResult()); });
}

void NativePresetDialogs::chooseFileToOpen(const juce::String& title, const juce::File& start,
                                           const juce::String& pattern, juce::Component* parent,
                                           std::function<void(const juce::File&)> onChosen)
{
    fileChooser = std::make_unique<juce::FileChooser>(title, start, pattern, true, false, parent);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectFiles,
                             [onChosen = std::move(onChosen)](const juce::FileChooser& chooser)
                             { onChosen(chooser.getResult()); });
}

void PresetDialogs::askForText(const juce::String& title, const juce::String& message,
                               const juce::String& initialText, juce::Component* parent,
                               std::function<void(const juce::String&, bool)> onAnswer)
{
    // Static, so the callback can use it without a capture after this function has returned.
    static const juce::String fieldName("text");

    // A plain pointer, since the window must outlive this call; enterModalState below takes over
    // its deletion.
    auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::QuestionIcon, parent);
    window->addTextEditor(fieldName, initialText);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The window deletes itself when it closes; the answer is read before that.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
    // The last argument hands the window to JUCE for deletion once it is dismissed, so nothing
    // here may delete it.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safeWindow, onAnswer = std::move(onAnswer)](int result)
                                {
                                    const auto text = safeWindow != nullptr
                                                          ? safeWindow->getTextEditorContents(fieldName)
                                                          : juce::String();
                                    // Cancel passes on the typed text too, with false, so the flag
                                    // decides and not whether the text is empty.
                                    if (onAnswer)
                                        onAnswer(text, result == 1);
                                }),
                            true);
}

} // namespace velkor

#include "presets/PresetDialogs.h"

namespace velkor
{

namespace
{
/** JUCE's own size for its file chooser. */
constexpr int chooserWidth = 600, chooserHeight = 500;

/** The file name field of a file browser, where a name is typed. */
juce::TextEditor* findFileNameField(juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*>(child); field != nullptr && !field->isReadOnly())
            return field;
    return nullptr;
}

/** Keeps a dialog window in front of the editor: above it when the editor's window floats above others,
    and raised with the keyboard focus. */
void bringInFront(juce::Component& window, juce::Component* inside)
{
    if (auto* top = inside != nullptr ? inside->getTopLevelComponent() : nullptr;
        top != nullptr && top->isAlwaysOnTop())
        window.setAlwaysOnTop(true);

    window.toFront(true);
}

/** Takes a dialog's window off the screen once it has been answered. */
void closeWindow(juce::Component* window)
{
    if (window == nullptr)
        return;
    window->setVisible(false);
    window->removeFromDesktop();
}

/** The text with every word wider than a line (a long path, say) broken into lines that fit: after the
    last folder separator within the line, else after the last character that fits. */
juce::String breakLongWords(const juce::String& text, const juce::Font& font, float lineWidth)
{
    // A hair of room, so that the layout, which adds the same widths, never finds a piece too wide.
    const auto room = lineWidth - 1.0f;
    const auto fitted = [&](juce::String word)
    {
        juce::String lines;
        while (word.length() > 1 && font.getStringWidthFloat(word) > room)
        {
            // The longest start that fits, at least one character.
            int fits = 1, tooLong = word.length();
            while (tooLong - fits > 1)
            {
                const auto middle = (fits + tooLong) / 2;
                if (font.getStringWidthFloat(word.substring(0, middle)) <= room)
                    fits = middle;
                else
                    tooLong = middle;
            }
            if (const auto separator = word.substring(0, fits).lastIndexOfAnyOf("/\\"); separator > 0)
                fits = separator + 1;
            lines << word.substring(0, fits) << "\n";
            word = word.substring(fits);
        }
        return lines + word;
    };

    juce::String result, word;
    for (auto character : text)
    {
        if (!juce::CharacterFunctions::isWhitespace(character))
        {
            word += character;
            continue;
        }
        result << fitted(word) << juce::String::charToString(character);
        word.clear();
    }
    return result + fitted(word);
}

/** A question or notice box that lays itself out within the widest it may be (see fitWithin), and hands the
    keyboard to its text field, when it has one, whenever the window itself is given it. */
struct DialogBox : public juce::AlertWindow
{
    DialogBox(const juce::String& title, const juce::String& message)
        : juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon, nullptr), wholeMessage(message)
    {
    }

    /** Sizes the box as JUCE sizes it, but no wider than the width: its lines then wrap within it, a word
        wider than a line (a path) broken into pieces that fit, and its buttons and text field go where
        JUCE puts them. */
    void fitWithin(int widest)
    {
        widestWidth = widest;
        layOut();
    }

    void lookAndFeelChanged() override
    {
        juce::AlertWindow::lookAndFeelChanged();
        if (widestWidth > 0)
            layOut();
    }

    void paint(juce::Graphics& g) override { getLookAndFeel().drawAlertBox(g, *this, textArea, text); }

    void focusGained(FocusChangeType) override
    {
        if (auto* field = findChildWithID(fieldID))
            field->grabKeyboardFocus();
    }

    static constexpr const char* fieldID = "text";

    /** Marks the box's text field so that the box finds it again. */
    juce::TextEditor* addField(const juce::String& initialText)
    {
        addTextEditor(fieldID, initialText);
        auto* field = getTextEditor(fieldID);
        field->setComponentID(fieldID);
        return field;
    }

private:
    void layOut()
    {
        // JUCE's measures for a box (AlertWindow::updateLayout).
        constexpr int edgeGap = 10, titleHeight = 24, sideRoom = 40, narrowest = 350, spacer = 16,
                      fieldHeight = 22, fieldRoom = 50;

        juce::Array<juce::Button*> buttons;
        juce::Array<juce::TextEditor*> fields;
        for (auto* child : getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*>(child))
                buttons.add(button);
            else if (auto* field = dynamic_cast<juce::TextEditor*>(child))
                fields.add(field);
        }

        int buttonsWidth = 40;
        for (auto* button : buttons)
            buttonsWidth += spacer + button->getWidth();
        const auto widestBox = juce::jmax(widestWidth, buttonsWidth, narrowest);

        // As JUCE does, lines the longer the more text there is, but within the widest box.
        auto& look = getLookAndFeel();
        const auto messageFont = look.getAlertWindowMessageFont(), titleFont = look.getAlertWindowTitleFont();
        const auto longest = juce::jmax(messageFont.getStringWidthFloat(wholeMessage),
                                        messageFont.getStringWidthFloat(getName()));
        const auto lineWidth = juce::jmin(300.0f + 2.0f * std::sqrt(messageFont.getHeight() * longest),
                                          (float)(widestBox - sideRoom));

        juce::AttributedString shown;
        shown.append(breakLongWords(getName(), titleFont, lineWidth), titleFont);
        if (wholeMessage.isNotEmpty())
            shown.append("\n\n" + breakLongWords(wholeMessage, messageFont, lineWidth), messageFont);
        shown.setColour(findColour(textColourId));
        shown.setJustification(juce::Justification::centredTop);
        text.createLayout(shown, lineWidth);

        const auto width =
            juce::jlimit(juce::jmax(narrowest, buttonsWidth), widestBox, (int)text.getWidth() + sideRoom);
        const auto textBottom = 16 + titleHeight + (int)text.getHeight();
        auto height = textBottom + fields.size() * fieldRoom;
        if (!buttons.isEmpty())
            height += 20 + buttons.getFirst()->getHeight();
        setSize(width, height);

        textArea = {edgeGap, edgeGap, width - 2 * edgeGap, height - edgeGap};
        for (auto* child : getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                label->setBounds(textArea);

        auto y = textBottom;
        for (auto* field : fields)
        {
            field->setBounds(proportionOfWidth(0.1f), y, proportionOfWidth(0.8f), fieldHeight);
            y += fieldHeight + 10;
        }

        auto x = width + spacer;
        for (auto* button : buttons)
            x -= button->getWidth() + spacer;
        x /= 2;
        for (auto* button : buttons)
        {
            button->setTopLeftPosition(x, proportionOfHeight(0.95f) - button->getHeight());
            x += button->getWidth() + spacer;
        }
    }

    /** The message as given: the box's own copy is cut at 2,048 characters. */
    juce::String wholeMessage;
    juce::TextLayout text;
    juce::Rectangle<int> textArea;
    int widestWidth = 0;
};

/** The screen area of the editor window that holds the component (empty while it is not showing), and the
    display it is on (the primary one without an editor), or none without a display. */
std::pair<juce::Rectangle<int>, const juce::Displays::Display*> editorAreaAndDisplay(juce::Component* inside)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto* top = inside != nullptr ? inside->getTopLevelComponent() : nullptr;
    const auto editorArea =
        top != nullptr && top->isShowing() ? top->getScreenBounds() : juce::Rectangle<int>();
    return {editorArea,
            editorArea.isEmpty() ? displays.getPrimaryDisplay() : displays.getDisplayForRect(editorArea)};
}

/** The widest a box may be over the editor that holds the component: no wider than the editor's window, and
    than JUCE's own limit for a box (0.7 of the display's width). */
int widestBoxOver(juce::Component* inside)
{
    constexpr int margin = 24;
    const auto [editorArea, display] = editorAreaAndDisplay(inside);
    auto widest = display != nullptr ? (int)((float)display->userArea.getWidth() * 0.7f) : 800;
    if (!editorArea.isEmpty())
        widest = juce::jmin(widest, editorArea.getWidth() - 2 * margin);
    return widest;
}
} // namespace

/** JUCE's file browser in a window of its own, with the keyboard in the file name whenever the window is
    given it; Escape cancels it. */
class NativePresetDialogs::ChooserWindow
{
public:
    ChooserWindow(const juce::String& title, const juce::File& start, const juce::String& pattern, int flags)
        : filter(pattern, {}, {}), browser(flags, start, &filter, nullptr),
          window(title, {}, browser, false, juce::Colour(DialogLookAndFeel::panelColour), nullptr)
    {
        window.fileName = findFileNameField(browser);

        // The name field keeps Escape to itself; here it cancels the chooser, as it does anywhere else in it.
        if (auto* name = window.fileName)
            name->onEscapeKey = [this] { window.exitModalState(0); };
    }

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::FileChooserDialogBox& getWindow() noexcept { return window; }
    juce::TextEditor* getFileName() noexcept { return window.fileName; }

private:
    struct Window : public juce::FileChooserDialogBox
    {
        using juce::FileChooserDialogBox::FileChooserDialogBox;

        bool keyPressed(const juce::KeyPress& key) override
        {
            if (key != juce::KeyPress::escapeKey)
                return juce::FileChooserDialogBox::keyPressed(key);

            exitModalState(0);
            return true;
        }

        void focusGained(FocusChangeType) override
        {
            if (fileName != nullptr)
                fileName->grabKeyboardFocus();
        }

        juce::TextEditor* fileName = nullptr;
    };

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    Window window;
};

void PresetDialogs::reportNotDeleted(const juce::String& kindName, const juce::File& file,
                                     juce::Component* parent)
{
    warn("Delete " + kindName,
         "The " + kindName.toLowerCase() + " could not be deleted:\n" + file.getFullPathName(), parent);
}

NativePresetDialogs::NativePresetDialogs() = default;

DialogLookAndFeel& NativePresetDialogs::getLook()
{
    // Made with the first window, on the message thread: a look-and-feel writes a global of JUCE's as it is
    // made, and the dialogs are made with their instance, which a host may make on a thread of its own.
    if (!look.has_value())
        look.emplace();
    return *look;
}

NativePresetDialogs::~NativePresetDialogs()
{
    // The windows go before the look they are drawn with; their callbacks hear a cancel.
    for (auto& box : boxes)
        if (box != nullptr)
            delete box.getComponent();

    chooser.reset();
}

juce::Rectangle<int> NativePresetDialogs::placeOverEditor(int width, int height, juce::Component* inside)
{
    const auto [editorArea, display] = editorAreaAndDisplay(inside);

    if (display == nullptr)
        return {width, height};

    const auto screen = display->userArea;
    const auto centre = editorArea.isEmpty() ? screen.getCentre() : editorArea.getCentre();

    return juce::Rectangle<int>(juce::jmin(width, screen.getWidth()), juce::jmin(height, screen.getHeight()))
        .withCentre(centre)
        .constrainedWithin(screen);
}

juce::AlertWindow* NativePresetDialogs::makeBox(const juce::String& title, const juce::String& message,
                                                const juce::StringArray& buttons, juce::Component*)
{
    // No associated component: the box never reaches into the editor, which may close while it is open.
    auto* box = new DialogBox(title, message);
    box->setLookAndFeel(&getLook());

    for (int i = 0; i < buttons.size(); ++i)
    {
        const bool first = i == 0, last = i == buttons.size() - 1;
        box->addButton(buttons[i], first && !last ? 1 : 0,
                       first ? juce::KeyPress(juce::KeyPress::returnKey) : juce::KeyPress(),
                       last ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
    }

    return box;
}

void NativePresetDialogs::showBox(juce::AlertWindow* box, juce::Component* parent,
                                  std::function<void(int)> onResult)
{
    boxes.removeIf([](const auto& open) { return open == nullptr; });
    boxes.add(box);

    juce::Component::SafePointer<juce::AlertWindow> shown(box);
    box->enterModalState(true,
                         juce::ModalCallbackFunction::create(
                             [shown, onResult = std::move(onResult)](int result)
                             {
                                 // Gone from the screen before the answer is acted on, so that whatever the
                                 // answer opens next shows alone; deleted once this returns.
                                 closeWindow(shown.getComponent());
                                 if (onResult)
                                     onResult(result);
                             }),
                         true);
    if (auto* dialog = dynamic_cast<DialogBox*>(box))
        dialog->fitWithin(widestBoxOver(parent));
    box->setBounds(placeOverEditor(box->getWidth(), box->getHeight(), parent));
    bringInFront(*box, parent);
}

void NativePresetDialogs::confirm(const juce::String& title, const juce::String& message,
                                  juce::Component* parent, std::function<void(bool)> onAnswer)
{
    showBox(makeBox(title, message, {"OK", "Cancel"}, parent), parent,
            [onAnswer = std::move(onAnswer)](int result)
            {
                if (onAnswer)
                    onAnswer(result == 1);
            });
}

void NativePresetDialogs::askYesNo(const juce::String& title, const juce::String& message,
                                   juce::Component* parent, std::function<void(bool)> onAnswer)
{
    showBox(makeBox(title, message, {"Yes", "No"}, parent), parent,
            [onAnswer = std::move(onAnswer)](int result)
            {
                if (onAnswer)
                    onAnswer(result == 1);
            });
}

void NativePresetDialogs::warn(const juce::String& title, const juce::String& message,
                               juce::Component* parent)
{
    showBox(makeBox(title, message, {"OK"}, parent), parent, nullptr);
}

void NativePresetDialogs::askForText(const juce::String& title, const juce::String& message,
                                     const juce::String& initialText, juce::Component* parent,
                                     std::function<void(const juce::String&, bool)> onAnswer)
{
    auto* box = makeBox(title, message, {"OK", "Cancel"}, parent);
    auto* field = static_cast<DialogBox*>(box)->addField(initialText);
    field->setFont(getLook().getDialogFont(16.0f, false));

    // The box deletes itself after the answer is read.
    juce::Component::SafePointer<juce::AlertWindow> safeBox(box);
    showBox(box, parent,
            [safeBox, onAnswer = std::move(onAnswer)](int result)
            {
                const auto text =
                    safeBox != nullptr ? safeBox->getTextEditorContents(DialogBox::fieldID) : juce::String();
                if (onAnswer)
                    onAnswer(text, result == 1);
            });
    field->grabKeyboardFocus();
}

void NativePresetDialogs::openChooser(const juce::String& title, const juce::File& start,
                                      const juce::String& pattern, int flags, juce::Component* parent,
                                      std::function<void(const juce::File&)> onChosen)
{
    chooser = std::make_unique<ChooserWindow>(title, start, pattern, flags);
    auto& window = chooser->getWindow();
    window.setLookAndFeel(&getLook());

    juce::Component::SafePointer<juce::FileBrowserComponent> browser(&chooser->getBrowser());
    juce::Component::SafePointer<juce::Component> shown(&window);
    window.enterModalState(true,
                           juce::ModalCallbackFunction::create(
                               [browser, shown, onChosen = std::move(onChosen)](int result)
                               {
                                   const auto chosen = result != 0 && browser != nullptr
                                                           ? browser->getSelectedFile(0)
                                                           : juce::File();
                                   // Leaving the modal state leaves a window on the screen: it goes
                                   // whatever the answer, before the answer opens anything else.
                                   closeWindow(shown.getComponent());
                                   if (onChosen)
                                       onChosen(chosen);
                               }),
                           false);
    window.setBounds(placeOverEditor(chooserWidth, chooserHeight, parent));
    bringInFront(window, parent);

    // Typing goes into the file name at once.
    if (auto* name = chooser->getFileName())
    {
        name->setFont(getLook().getDialogFont(16.0f, false));
        name->applyFontToAllText(name->getFont());
        name->grabKeyboardFocus();
    }
}

void NativePresetDialogs::chooseFileToSave(const juce::String& title, const juce::File& start,
                                           const juce::String& pattern, juce::Component* parent,
                                           std::function<void(const juce::File&)> onChosen)
{
    openChooser(title, start, pattern,
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, parent,
                std::move(onChosen));
}

void NativePresetDialogs::chooseFileToOpen(const juce::String& title, const juce::File& start,
                                           const juce::String& pattern, juce::Component* parent,
                                           std::function<void(const juce::File&)> onChosen)
{
    openChooser(title, start, pattern,
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, parent,
                std::move(onChosen));
}

} // namespace velkor

// The dialogs every manager asks through (presets, sub-presets, samples, sequences): windows of their own
// over the editor, wholly on its screen, in front of it and in its look.

#include "guikit/GuikitTestSupport.h"
#include "guikit/SettingsFolder.h"
#include "presets/DialogLookAndFeel.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetFolder.h"
#include "support/ComponentSearch.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using test_support::findInside;
using velkor::NativePresetDialogs;

// Runs the dialogs over a real editor window but inspects them from within: geometry, child
// components and snapshots are read through JUCE, and keys are handed straight to components
// instead of being sent as device input. Each test opens a dialog through the shared panel, waits
// in openWindow, then answers or cancels it before the next one opens.
class PresetDialogsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        // Xvfb has no window manager: keep running through the errors of atoms it lacks.
        guikit_test::tolerateXErrors();

        // An editor at the top of the screen, its preset box a few pixels below the edge.
        editor.setSize(1120, 800);
        panel.setBounds(438, 8, 240, 48);
        editor.addAndMakeVisible(panel);
        editor.addToDesktop(0);
        editor.setTopLeftPosition(0, 0);
        editor.setVisible(true);
        // Dialogs are placed by the editor's screen position, so the tests wait until it is really
        // showing.
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor.isShowing(); }));
    }

    void TearDown() override
    {
        // Releasing the owner first closes its dialogs, cancelling catches any other modal
        // component, and the pump delivers the callbacks that are left before the fixture is
        // destroyed.
        dialogs.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test_support::pumpMessagesFor(20);
    }

    juce::Rectangle<int> screen() const
    {
        // The result is dereferenced without a check because SetUp skips the test when there is no
        // display. The user area leaves out space that the desktop reserves, such as task bars.
        return juce::Desktop::getInstance()
            .getDisplays()
            .getDisplayForRect(editor.getScreenBounds())
            ->userArea;
    }

    static constexpr int slowWaitMs = 10000;

    juce::Component* openWindow()
    {
        // A loaded X server may take seconds to map a window and give it the keyboard.
        test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, slowWaitMs);
        // Modality can begin before the window has settled, so work queued by the opening gets a
        // moment to run before callers measure it.
        test_support::pumpMessagesFor(20);
        // Null if no dialog came up in time; callers assert on it before use.
        return juce::Component::getCurrentlyModalComponent();
    }

    /** The checks every dialog passes: a window of its own, over the editor, on its screen, in front. */
    void expectOverTheEditor(juce::Component& window)
    {
        EXPECT_TRUE(window.isOnDesktop()) << "a window of its own";
        EXPECT_FALSE(editor.isParentOf(&window));
        EXPECT_TRUE(screen().contains(window.getScreenBounds())) << window.getScreenBounds().toString();
        // The 2 pixels leave room for halves lost in integer division. An editor of 1120 x 800 at
        // the origin has its centre at (560, 400): a box centred at (559, 400) passes, one at
        // (557, 400) does not.
        EXPECT_LE(window.getScreenBounds().getCentre().getDistanceFrom(editor.getScreenBounds().getCentre()),
                  2)
            << "centred over the editor";
        EXPECT_TRUE(window.isCurrentlyModal());
        EXPECT_NE(dynamic_cast<velkor::DialogLookAndFeel*>(&window.getLookAndFeel()), nullptr);
    }

    juce::Component editor, panel;
    std::unique_ptr<NativePresetDialogs> dialogs = std::make_unique<NativePresetDialogs>();
};

TEST_F(PresetDialogsTest, EveryQuestionAndNoticeIsABoxOverTheEditorWithItsTextsAndEscapeCancels)
{
    struct Case
    {
        const char* kind;
        juce::StringArray buttons;
    };

    for (const auto& [kind, buttons] : {Case{"confirm", {"OK", "Cancel"}}, Case{"askYesNo", {"Yes", "No"}},
                                        Case{"warn", {"OK"}}, Case{"askForText", {"OK", "Cancel"}}})
    {
        SCOPED_TRACE(kind);
        const juce::String title = "Delete Preset",
                           message = "Are you sure you want to delete the selected preset?";
        // An optional keeps "not answered yet" apart from "answered no", which matters here
        // because the expected answer is false.
        std::optional<bool> answer;
        const juce::String which(kind);

        if (which == "confirm")
            dialogs->confirm(title, message, &panel, [&](bool ok) { answer = ok; });
        else if (which == "askYesNo")
            dialogs->askYesNo(title, message, &panel, [&](bool ok) { answer = ok; });
        else if (which == "warn")
            dialogs->warn(title, message, &panel);
        else
            dialogs->askForText(title, message, "Kick 1", &panel,
                                [&](const juce::String& text, bool ok) { answer = ok && text == "Kick 1"; });

        auto* box = dynamic_cast<juce::AlertWindow*>(openWindow());
        ASSERT_NE(box, nullptr);
        expectOverTheEditor(*box);
        EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ(box->getName(), title);
        // Title and message are shown as one text joined by a full stop: "Delete Preset. Are you
        // sure you want to delete the selected preset?"
        EXPECT_EQ(findInside<juce::Label>(*box)->getText(), title + ". " + message);

        // Gathered in child order, so the comparison checks the sequence of the buttons as well as
        // their texts.
        juce::StringArray shown;
        for (auto* child : box->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
                shown.add(button->getButtonText());
        EXPECT_EQ(shown, buttons);

        if (which == "askForText")
        {
            EXPECT_TRUE(test_support::pumpMessagesUntil(
                [&]
                { return dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()); },
                slowWaitMs))
                << "typing goes into the field";
        }

        // AlertWindow does not offer keyPressed publicly, so the call goes through the base class;
        // being virtual, it still reaches the box's own handling.
        static_cast<juce::Component*>(box)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        if (which != "warn")
        {
            // The modal manager calls back asynchronously once the box has left the modal stack.
            EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(answer, std::optional<bool>(false));
        }
    }
}

TEST_F(PresetDialogsTest, AFailedSavesPathWrapsWithinTheBoxOverTheEditorAtEverySize)
{
    // The notices of two saves that fail, with paths that have no space to wrap at: a 300-character name, and
    // a long path whose first folder is a file.
    const auto root = fenwood::getSettingsFolder().getChildFile("Presets");
    // Making "Kick" a real folder leaves the 300-character name as the only obstacle for the first
    // target.
    ASSERT_TRUE(root.getChildFile("Kick").createDirectory());
    // A plain file at this path means that no folder can be made below it, which is what defeats
    // the second target.
    ASSERT_TRUE(root.getChildFile("Blocked").replaceWithText("a file where a folder would be"));
    const auto repeated = [](int length)
    {
        // The 14-letter word is appended until the text is long enough and then cut: for 300 it
        // grows to 22 x 14 = 308 characters and loses the last 8.
        juce::String text;
        while (text.length() < length)
            text << "DeepPunchyKick";
        return text.substring(0, length);
    };
    // With its extension the first name has 307 characters, above the 255-byte limit for a name on
    // common Linux file systems. In the second path the longest name has 240 + 7 = 247, within
    // that limit, so there the file in the way is the cause.
    const juce::File targets[] = {root.getChildFile("Kick/" + repeated(300) + ".preset"),
                                  root.getChildFile("Blocked/" + repeated(200) + "/" + repeated(200) + "/" +
                                                    repeated(240) + ".preset")};
    velkor::PresetFolder folder(
        {root, "preset", "Preset", {}, 25, {}},
        {[](const juce::File& file)
         { return velkor::FolderWalk::writeXmlFile(juce::XmlElement("Parameters"), file); },
         {},
         {},
         {}});
    // The folder opens its own dialogs, so it must be given the panel for the notice to be placed
    // over this editor.
    folder.setDialogParent(&panel);

    for (const auto& target : targets)
        for (const auto percent : {80, 100, 120})
        {
            SCOPED_TRACE(juce::String(target.getFullPathName().length()) + " characters, " +
                         juce::String(percent) + " %");
            // Multiplying before dividing keeps the integers exact: 1120 * 80 / 100 is 896,
            // whereas 80 / 100 on its own would be 0.
            editor.setSize(1120 * percent / 100, 800 * percent / 100);
            test_support::pumpMessagesFor(20);
            // The call reports the failure by its result straight away; the notice is then picked
            // up by openWindow like any other dialog.
            EXPECT_FALSE(folder.saveReporting(target));
            auto* box = dynamic_cast<juce::AlertWindow*>(openWindow());
            ASSERT_NE(box, nullptr);
            expectOverTheEditor(*box);
            const auto text = findInside<juce::Label>(*box)->getText();
            // The path must appear unbroken in the label's text, so wrapping may happen only when
            // it is drawn. The text after the blank line is left open.
            EXPECT_TRUE(text.startsWith("Save Preset. The preset could not be saved to\n" +
                                        target.getFullPathName() + "\n\n"))
                << text;

            // Only the left and right edges are held to the editor. A long path may make the box
            // taller, and its height is limited by the screen check in expectOverTheEditor.
            const auto area = box->getScreenBounds(), editorArea = editor.getScreenBounds();
            EXPECT_GE(area.getX(), editorArea.getX()) << area.toString() << " over " << editorArea.toString();
            EXPECT_LE(area.getRight(), editorArea.getRight())
                << area.toString() << " over " << editorArea.toString();

            const auto picture = box->createComponentSnapshot(box->getLocalBounds());
            // The loop variable refers into the array, so the pointer difference is the index of
            // the target, 0 or 1, and each size gets a picture name of its own.
            test_support::keepPicture(picture, "save-error-box-" + juce::String(&target - targets) + "-" +
                                                   juce::String(percent));

            // Text is light on the dark panel: none in the margins at the sides, nor beside the button.
            const auto* button = findInside<juce::TextButton>(*box);
            ASSERT_NE(button, nullptr);
            const auto buttonArea = button->getBounds();
            const auto isText = [&](int x, int y) { return picture.getPixelAt(x, y).getBrightness() > 0.5f; };
            int atTheSides = 0, besideTheButton = 0, inTheBox = 0;
            // The outermost pixels are left out so that a light border does not count as text. In
            // a picture 500 wide, x from 1 to 7 and from 492 to 498 count as the sides.
            for (int y = 8; y < picture.getHeight() - 8; ++y)
                for (int x = 1; x < picture.getWidth() - 1; ++x)
                {
                    if (!isText(x, y))
                        continue;
                    // The row of the button starts 4 pixels above it and reaches down to the end
                    // of the scan. Light pixels on the button, or within 2 pixels of it, fall
                    // through to inTheBox, so the button's own text counts there.
                    if (x < 8 || x >= picture.getWidth() - 8)
                        ++atTheSides;
                    else if (y >= buttonArea.getY() - 4 && !buttonArea.expanded(2).contains(x, y))
                        ++besideTheButton;
                    else
                        ++inTheBox;
                }
            EXPECT_EQ(atTheSides, 0) << "text runs off the box";
            EXPECT_EQ(besideTheButton, 0) << "text runs into the button's row";
            EXPECT_GT(inTheBox, 2000) << "the text is drawn";

            // The box must go before the next round, or openWindow would find the old one still
            // modal and return it.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test_support::pumpMessagesFor(20);
        }
}

TEST_F(PresetDialogsTest, AnEditorPartlyOffTheScreenKeepsItsBoxesWhollyOnIt)
{
    // At (-600, -500) the editor's centre lies at (-40, -100), off the screen, so a box that was
    // merely centred would hang over the edge. For the same reason the centring check of
    // expectOverTheEditor is not used here.
    for (const auto& corner : {juce::Point<int>(-600, -500), juce::Point<int>(1300, 900)})
    {
        SCOPED_TRACE(corner.toString());
        editor.setTopLeftPosition(corner);
        test_support::pumpMessagesFor(20);
        dialogs->confirm("Overwrite Preset", "Are you sure you want to overwrite the selected preset?",
                         &panel, {});

        auto* box = openWindow();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(screen().contains(box->getScreenBounds())) << box->getScreenBounds().toString();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test_support::pumpMessagesFor(20);
    }
}

TEST_F(PresetDialogsTest, ChoosersAreWindowsOfTheirOwnWhereANameTypedAndReturnChooseIt)
{
    const auto folder = test_support::getTestHome().getChildFile("Chosen");
    folder.createDirectory();
    std::optional<juce::File> chosen;
    dialogs->chooseFileToSave("Save Preset As", folder, "*.preset", &panel,
                              [&](const juce::File& f) { chosen = f; });

    auto* window = openWindow();
    ASSERT_NE(window, nullptr);
    expectOverTheEditor(*window);
    EXPECT_GE(window->getWidth(), 400);
    EXPECT_GE(window->getHeight(), 300);
    auto* browser = findInside<juce::FileBrowserComponent>(*window);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getRoot(), folder);

    // The keyboard is in the file name.
    juce::TextEditor* name = nullptr;
    // The condition also stores the focused field in name, so the field found by the wait is the
    // one used below; focus on another kind of component leaves it null and the wait goes on.
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [&]
        { return (name = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent())); },
        slowWaitMs));
    // Shows that the focused field belongs to the chooser and is not some other text field.
    EXPECT_TRUE(browser->isParentOf(name));
    name->setText("My Kick");
    name->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return chosen.has_value(); }));
    // The name comes back as typed, without an extension taken from the pattern.
    EXPECT_EQ(*chosen, folder.getChildFile("My Kick"));

    // An open chooser: Escape cancels it.
    chosen.reset();
    // The same window pointer is used again, which is fine only because the first chooser has
    // already answered.
    dialogs->chooseFileToOpen("Load Preset", folder, "*.preset", &panel,
                              [&](const juce::File& f) { chosen = f; });
    window = openWindow();
    ASSERT_NE(window, nullptr);
    expectOverTheEditor(*window);
    window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return chosen.has_value(); }));
    // A cancelled chooser still calls back, and an empty File is how the caller tells it from a
    // choice.
    EXPECT_EQ(*chosen, juce::File());
}

TEST_F(PresetDialogsTest, DialogsStillOpenCloseWithTheirOwnerAndHearACancel)
{
    std::optional<bool> answer;
    std::optional<juce::File> chosen;
    // Two dialogs are left open together, so destroying their owner has to close both and not just
    // the one in front.
    dialogs->confirm("Delete Preset", "Are you sure you want to delete the selected preset?", &panel,
                     [&](bool ok) { answer = ok; });
    dialogs->chooseFileToOpen("Load Preset", test_support::getTestHome(), "*.preset", &panel,
                              [&](const juce::File& f) { chosen = f; });
    ASSERT_NE(openWindow(), nullptr);

    dialogs.reset();
    // The callbacks may arrive after the owner is gone, so messages are pumped until both are in.
    // Each hears the same as on a cancel: false for the question, an empty File for the chooser.
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return answer.has_value() && chosen.has_value(); }));
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(chosen, std::optional<juce::File>(juce::File()));
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

} // namespace

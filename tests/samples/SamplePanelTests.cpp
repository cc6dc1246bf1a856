// The slot's combo box and drop target on the real components: presses as JUCE delivers them, choices,
// drags and painting.
#include "SampleTestSupport.h"

#include "guikit/GuikitTestSupport.h"
#include "guikit/PixelProbes.h"
#include "samples/SampleDropper.h"
#include "samples/SamplePanel.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

using Harnwick::SampleManager;
using Harnwick::SamplePanel;
using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

namespace
{
bool hasDisplay()
{
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

/** A press on the component, made as JUCE makes one, with the given buttons and keys. */
juce::MouseEvent pressOn(juce::Component& component, juce::ModifierKeys mods)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    // The component is both receiver and originator, so the centre is in its own coordinates. The
    // click count is 1 and the last argument says that nothing was dragged.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1,
                            false);
}

/** Samples/Set with s1.wav ... s5.wav. */
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp here, yet googletest still runs TearDown, which therefore
        // must not touch the manager: it is still null.
        if (!hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
        guikit_test::tolerateXErrors();
        root = samples_test::freshFolder("panel").getChildFile("Samples");
        // The folder was just emptied, so exactly five files are listed. The tests count on id 3
        // being s3.wav.
        for (int i = 1; i <= 5; ++i)
            samples_test::writeWav(root.getChildFile("Set/s" + juce::String(i) + ".wav"), 1, 16, 44100.0, 16);
        manager =
            std::make_unique<SampleManager>("sample1", root, "Samples", holder.state.state, reader, buffer);
        panel.setBounds(0, 0, 200, 30);
    }

    void TearDown() override
    {
        // JUCE keeps these modifiers in a static, so keys left set by a test would reach the next
        // one.
        juce::ModifierKeys::currentModifiers = {};
        panel.hidePopup();
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }

    int selectedFileNumber()
    {
        // Taken from the stored path and not from currentId, so a test can check both: "s3.wav"
        // becomes "s3", then 3. A name without digits at its end gives 0.
        return juce::File(manager->path.toString()).getFileNameWithoutExtension().getTrailingIntValue();
    }

    // The manager is built on these three, so they are declared before it and destroyed after it;
    // the panel is destroyed before the manager it was given.
    samples_test::StateHolder holder;
    juce::AudioBuffer<float> buffer;
    samples_test::RecordingReader reader;
    std::unique_ptr<SampleManager> manager;
    SamplePanel panel;
    juce::Component window;
    juce::File root;
};
} // namespace

TEST_F(PanelTest, WithoutASlotShowsNoneAndAPressOnlyOpensItsMenu)
{
    EXPECT_EQ(panel.getTextWhenNothingSelected(), "None");
    EXPECT_EQ(panel.getTextWhenNoChoicesAvailable(), "No Samples");
    EXPECT_EQ(panel.getNumItems(), 0);
    panel.refreshSampleList();
    // Called directly, so the test needs no wait for the timer. It has to cope with no manager
    // being set.
    panel.timerCallback();
    panel.mouseDown(
        pressOn(panel, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(panel.isPopupActive());
    EXPECT_EQ(panel.getText(), "");
}

TEST_F(PanelTest, ChoosingAnEntryLoadsItAndTheListIsRebuiltHalfASecondLater)
{
    panel.setManager(manager.get());
    panel.refreshSampleList();
    EXPECT_EQ(panel.getSelectedId(), 0);

    // ComboBox reports the change asynchronously by default, so the load can start only once
    // messages are pumped.
    panel.setSelectedId(3);
    ASSERT_TRUE(pumpMessagesUntil([&] { return reader.has("fileLoaded"); }));
    EXPECT_EQ(selectedFileNumber(), 3);
    EXPECT_EQ(manager->currentId, 3);

    // A file that turns up meanwhile is in the list once it is rebuilt, with id 3 still chosen.
    samples_test::writeWav(root.getChildFile("Set/s6.wav"), 1, 16, 44100.0, 16);
    pumpMessagesFor(200);
    // Still the five old entries, which shows that the rebuild is delayed and not part of the
    // load.
    EXPECT_EQ(manager->getIdMap().size(), 5u);
    ASSERT_TRUE(pumpMessagesUntil([&] { return manager->getIdMap().size() == 6; }, 30000));
    // The rebuild must put the selection back. s6 comes after s3 in the list, so id 3 still means
    // the same file.
    EXPECT_EQ(panel.getSelectedId(), 3);
    EXPECT_EQ(panel.getText(), "s3");
    guikit_test::writePng(guikit_test::snapshotOf(panel), "sample-panel-chosen.png");
}

TEST_F(PanelTest, ModifiedAndRightPressesStepInsteadOfOpeningTheMenu)
{
    panel.setManager(manager.get());
    panel.refreshSampleList();
    // Starting in the middle, the presses below lead from 3 to 4, 5, 4, 3 and 2, so they never
    // pass an end of the list.
    manager->loadSampleById(3);

    using M = juce::ModifierKeys;
    struct Press
    {
        const char* what;
        int mods, expected;
    };
    // Each row starts where the one before it ended, so the order matters. Ctrl or the right
    // button goes one up; shift turns either into one down, so ctrl with shift takes 3 to 2.
    for (const auto& press :
         {Press{"ctrl", M::ctrlModifier | M::leftButtonModifier, 4},
          Press{"right", M::rightButtonModifier, 5},
          Press{"shift", M::shiftModifier | M::leftButtonModifier, 4},
          Press{"shift and right", M::shiftModifier | M::rightButtonModifier, 3},
          Press{"ctrl and shift", M::ctrlModifier | M::shiftModifier | M::leftButtonModifier, 2}})
    {
        SCOPED_TRACE(press.what);
        const auto event = pressOn(panel, M(press.mods));
        panel.mouseDown(event);
        // The release must neither step a second time nor open the menu, so both checks come after
        // it.
        panel.mouseUp(event);
        EXPECT_EQ(manager->currentId, press.expected);
        EXPECT_FALSE(panel.isPopupActive());
    }

    // A stepped load shows at the next press: the list is rebuilt and the stepped file selected.
    EXPECT_TRUE(manager->steppedFlag);
    panel.mouseDown(pressOn(panel, M(M::leftButtonModifier)));
    EXPECT_FALSE(manager->steppedFlag);
    EXPECT_EQ(panel.getSelectedId(), 2);
    EXPECT_TRUE(panel.isPopupActive());
}

TEST_F(PanelTest, OnePressOnTheWindowStepsOnce)
{
    panel.setManager(manager.get());
    window.setSize(220, 40);
    window.addAndMakeVisible(panel);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return window.getPeer() != nullptr && window.isShowing(); }));
    panel.refreshSampleList();
    manager->loadSampleById(1);

    // On the box's text (its label) and on its arrow.
    for (const auto x : {40.0f, 190.0f})
    {
        // The panel lies at 0, 0 in the window, so both x values are its own coordinates too. From
        // id 1 the two presses lead to 2 and 3.
        const int before = manager->currentId;
        const juce::ModifierKeys mods(juce::ModifierKeys::ctrlModifier |
                                      juce::ModifierKeys::leftButtonModifier);
        for (const bool down : {true, false})
        {
            // The release keeps ctrl held but drops the left button; with the button still set it
            // would not count as a release.
            const auto now = down ? mods : juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
            juce::ModifierKeys::currentModifiers = now;
            window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {x, 15.0f},
                                               now, juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation,
                                               juce::Time::currentTimeMillis());
            pumpMessagesFor(20);
        }
        // The label is a child whose mouse events the combo box also listens to, so one press
        // could be handled twice. Exactly one step shows that it is not.
        EXPECT_EQ(manager->currentId, before + 1) << "pressed at " << x;
    }
}

TEST_F(PanelTest, AnUnlistedFileShowsItsNameWithNothingSelectedAndAFolderChangeRebuilds)
{
    const auto elsewhere = samples_test::freshFolder("outside");
    samples_test::writeWav(elsewhere.getChildFile("Loose.wav"), 1, 16, 44100.0, 16);
    panel.setManager(manager.get());
    manager->loadSampleFile(elsewhere.getChildFile("Loose.wav"));
    manager->refreshFlag = true;
    panel.timerCallback();
    EXPECT_FALSE(manager->refreshFlag);
    // The expected text ends in a space, while a listed file shows its plain name, such as "s3".
    EXPECT_EQ(panel.getText(), "Loose ");
    EXPECT_EQ(panel.getSelectedId(), 0);

    // The panel's watcher, once its owner gives it the folder, tells the panel of a new file.
    panel.getWatcher().addListener(&panel);
    panel.getWatcher().addFolder(root.getChildFile("Set"));
    samples_test::writeWav(root.getChildFile("Set/s9.wav"), 1, 16, 44100.0, 16);
    EXPECT_TRUE(pumpMessagesUntil([&] { return manager->getIdMap().size() == 6; }, 30000));
    EXPECT_TRUE(manager->steppedFlag);
    panel.getWatcher().removeListener(&panel);
}

//==================================================================================================
// Dropper

namespace
{
class DropperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = samples_test::freshFolder("dropper");
        // The capitals test that the extension is matched without regard to case.
        kick = samples_test::writeWav(folder.getChildFile("KICK.WAV"), 2, 64, 44100.0, 16);
        dropper.reader = &reader;
        dropper.targetBuffer = &buffer;
        dropper.setSize(100, 40);
    }

    juce::Image paint()
    {
        // The image starts fully transparent, so a pixel with alpha above 0 was painted by the
        // dropper.
        juce::Image image(juce::Image::ARGB, dropper.getWidth(), dropper.getHeight(), true);
        juce::Graphics g(image);
        dropper.paintEntireComponent(g, false);
        return image;
    }

    samples_test::RecordingReader reader;
    juce::AudioBuffer<float> buffer;
    Harnwick::SampleDropper dropper;
    juce::File folder, kick;
};
} // namespace

TEST_F(DropperTest, TakesOneAudioFileByItsExtensionInAnyCase)
{
    const auto noExtension = folder.getChildFile("kick");
    noExtension.replaceWithText("x");
    const auto subFolder = folder.getChildFile("Drums");
    subFolder.createDirectory();

    struct Drag
    {
        const char* what;
        juce::StringArray files;
        bool acceptFolders, interested;
    };
    // The second row holds the same acceptable file twice, so its refusal comes from the number of
    // files and not their kind.
    const Drag drags[] = {
        {"KICK.WAV", {kick.getFullPathName()}, false, true},
        {"two files", {kick.getFullPathName(), kick.getFullPathName()}, false, false},
        {"no extension", {noExtension.getFullPathName()}, false, false},
        {"a folder, not allowed", {subFolder.getFullPathName()}, false, false},
        {"a folder, allowed", {subFolder.getFullPathName()}, true, true},
    };
    for (const auto& drag : drags)
    {
        SCOPED_TRACE(drag.what);
        dropper.acceptFolders = drag.acceptFolders;
        // Asking about a drag sets one of these flags when the answer is yes, so a row must not
        // inherit them from the row before.
        dropper.fileHovering = dropper.folderHovering = false;
        EXPECT_EQ(dropper.isInterestedInFileDrag(drag.files), drag.interested);
        EXPECT_EQ(dropper.fileHovering || dropper.folderHovering, drag.interested);
    }
    EXPECT_TRUE(dropper.acceptedExtensions.contains(".wav"));

    Harnwick::SampleDropper withoutReader;
    EXPECT_FALSE(withoutReader.isInterestedInFileDrag({kick.getFullPathName()}));
}

TEST_F(DropperTest, PaintsItsBoxOnlyWhileAFileHovers)
{
    dropper.setColour(0, juce::Colours::red);
    dropper.setCornerRadius("10%");
    // The 10% is taken of the shorter side: 0.1 * 40 = 4, where the width of 100 would give 10.
    EXPECT_FLOAT_EQ(dropper.getCornerSize(), 4.0f);
    dropper.fileCaption = "Drop Sample";

    const auto idle = paint();
    EXPECT_EQ(
        guikit_test::countPixels(idle, idle.getBounds(), [](juce::Colour c) { return c.getAlpha() != 0; }),
        0);

    // Asking comes first, as in a real drag: this call sets fileHovering, on which the painting
    // depends.
    ASSERT_TRUE(dropper.isInterestedInFileDrag({kick.getFullPathName()}));
    dropper.fileDragEnter({kick.getFullPathName()}, 10, 10);
    const auto hovering = paint();
    EXPECT_TRUE(guikit_test::isNear(hovering.getPixelAt(5, 20), juce::Colours::red));
    EXPECT_TRUE(guikit_test::isNear(hovering.getPixelAt(95, 5), juce::Colours::red));
    // With radius 4 the arc's centre is at (4, 4); even the inner corner of this pixel, at (1, 1),
    // is about 4.24 away, so the pixel stays clear.
    EXPECT_EQ(hovering.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(hovering.getPixelAt(99, 39).getAlpha(), 0);
    // The caption, in white, in the middle.
    EXPECT_GT(guikit_test::countNear(hovering, {20, 10, 60, 20}, juce::Colours::white, 40), 10);
    guikit_test::writePng(hovering, "sample-dropper-hovering.png");

    dropper.fileDragExit({kick.getFullPathName()});
    EXPECT_FALSE(dropper.fileHovering);
    const auto left = paint();
    EXPECT_EQ(left.getPixelAt(50, 20).getAlpha(), 0);
}

TEST_F(DropperTest, ADropReadsTheFileIntoTheTargetAndPressesPassThrough)
{
    ASSERT_TRUE(dropper.isInterestedInFileDrag({kick.getFullPathName()}));
    dropper.fileDragEnter({kick.getFullPathName()}, 5, 5);
    dropper.filesDropped({kick.getFullPathName()}, 5, 5);
    EXPECT_FALSE(dropper.fileHovering);
    // The drop ends the hover at once, but the load is reported later, so messages are pumped
    // until the reader has heard of it.
    ASSERT_TRUE(pumpMessagesUntil([&] { return reader.has("fileLoaded"); }));
    EXPECT_EQ(buffer.getNumChannels(), 2);
    EXPECT_EQ(buffer.getNumSamples(), 64);

    // Hovers hit it, presses go below.
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_TRUE(dropper.hitTest(5, 5));
    // hitTest looks at the static modifiers, so setting them stands for a held button.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE(dropper.hitTest(5, 5));
    juce::ModifierKeys::currentModifiers = {};

    // Without a reader a drop reads nothing but ends the hover.
    dropper.reader = nullptr;
    // Set by hand, because isInterestedInFileDrag refuses without a reader and would not set it.
    dropper.fileHovering = true;
    dropper.filesDropped({kick.getFullPathName()}, 5, 5);
    EXPECT_FALSE(dropper.fileHovering);
}

// The editor that the shipped layout makes on the real processor, in a window on the display, with a note
// playing: every node has its item, everything shown is drawn and in place, from 80 % to 120 %.

#include "ShippedEditorFixture.h"

#include "gui/look/Capitals.h"
#include "guikit/SettingsFolder.h"
#include "support/ProcessLocale.h"
#include "support/XInput.h"

using namespace shipped_layout;

namespace
{

TEST_F(ShippedEditor, IsCompleteFromEightyToOneHundredAndTwentyPercent)
{
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_EQ(editor->getHeight(), 800);
    checkComplete("100-at-open");

    zoom("80%", 896, 640);
    checkComplete("80");
    zoom("100%", 1120, 800);
    checkComplete("100");
    zoom("120%", 1344, 960);
    checkComplete("120");
    zoom("100%", 1120, 800);

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, TheKeyboardTakesTheAddedFifth)
{
    auto* keyboard = itemsOf("KeyboardComponent").front();
    auto* main = itemWith("View", "id", "Main");
    ASSERT_NE(main, nullptr);

    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 960; }));
    play(6);
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_NEAR(inEditor(*keyboard).getHeight(), 160, 2);
    EXPECT_NEAR(inEditor(*main).getHeight(), 800, 2);
    checkComplete("100-keyboard");

    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 800; }));
    play(4);
    EXPECT_EQ(inEditor(*keyboard).getHeight(), 0);
    EXPECT_EQ(inEditor(*main).getHeight(), 800);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, EnvelopeTabsDisplaySwitchAndOptions)
{
    // Tab 3 shows editor 3 alone.
    auto* tab3 = itemWith("GlowingRadioButton", "button-radio-value", "2");
    ASSERT_NE(tab3, nullptr);
    click(*tab3);
    EXPECT_EQ((int)processor->canvasState.getPropertyAsValue("tab-selected:value-1").getValue(), 2);
    for (auto* envelope : itemsOf("EnvelopeEditor"))
        EXPECT_EQ(envelope->isShowing(), envelope->getNode()["ORVA-buffer"].toString() == "envBuffer3")
            << envelope->getNode()["ORVA-buffer"].toString();

    // The display swaps between the oscilloscope and the wavetable.
    auto* scope = itemWith("Plot", "source", "oscilloscope");
    auto* table = itemWith("Plot", "source", "orvab-buffer-wt_display_synced");
    ASSERT_TRUE(scope != nullptr && table != nullptr);
    EXPECT_TRUE(scope->isShowing());
    EXPECT_FALSE(table->isShowing());
    click(*itemWith("ImageButton", "onClick", "Show Oscilloscope"));
    EXPECT_FALSE(scope->isShowing());
    EXPECT_TRUE(table->isShowing());
    test_support::keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()),
                              "shipped-100-wavetable");
    click(*itemWith("ImageButton", "onClick", "Show Oscilloscope"));
    EXPECT_TRUE(scope->isShowing());

    // The options button opens the options in place of the master knobs.
    auto* options = itemWith("View", "id", "Options");
    auto* master = itemWith("View", "id", "Master");
    ASSERT_TRUE(options != nullptr && master != nullptr);
    EXPECT_FALSE(options->isShowing());
    click(*itemWith("ImageButton", "value", "tab-selected:value-4"));
    EXPECT_TRUE(options->isShowing());
    EXPECT_FALSE(master->isShowing());
    checkComplete("100-options");
    click(*itemWith("ImageButton", "value", "tab-selected:value-4"));
    EXPECT_TRUE(master->isShowing());

    // The envelope section grows and shrinks with its button.
    auto* section = itemWith("View", "id", "Envelope Section");
    const int before = section->getHeight();
    click(*itemWith("ImageButton", "value", "tab-selected:value-3"));
    EXPECT_GT(section->getHeight(), before + 40);
    checkComplete("100-large-envelopes");
    click(*itemWith("ImageButton", "value", "tab-selected:value-3"));
    EXPECT_EQ(section->getHeight(), before);

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(ShippedEditor, NextPresetChangesTheNameShown)
{
    const auto before = processor->sharedState->currentPresetName;
    click(*itemWith("ImageButton", "onClick", "Next Preset"));
    ASSERT_TRUE(
        test_support::pumpMessagesUntil([&] { return processor->presetManager->getCurrentPresetId() > 0; }));
    play(6);

    // The preset panel publishes the loaded preset's name.
    if (pendingTypes.count("PresetMenu") != 0)
        return;

    ASSERT_TRUE(
        test_support::pumpMessagesUntil([&] { return processor->sharedState->currentPresetName != before; }));

    if (auto* label = itemWith("SystemInfoLabel", "value-source", "current-preset"))
    {
        auto* shown = dynamic_cast<juce::Label*>(label->getWrappedComponent());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getText(), velkor::toCapitals(processor->sharedState->currentPresetName));
    }
}

TEST_F(ShippedEditor, ASavedPresetsNameIsShownInCapitalsInEveryAlphabet)
{
    // The header above the preset menu, in the locale the tests run in, in "C" (a host's usual) and in
    // C.UTF-8.
    auto* header = itemWith("SystemInfoLabel", "value-source", "current-preset");
    ASSERT_NE(header, nullptr);
    auto* shown = dynamic_cast<juce::Label*>(header->getWrappedComponent());
    ASSERT_NE(shown, nullptr);
    // A folder of its own, gone afterwards: the other tests of this home see the factory presets only.
    const auto folder = velkor::PresetManager::getPresetRootFolder().getChildFile("Accented Names");
    ASSERT_FALSE(folder.exists());
    ASSERT_TRUE(folder.createDirectory());
    const struct Removal
    {
        juce::File folder;
        ~Removal() { folder.deleteRecursively(); }
    } removal{folder};

    struct Case
    {
        const char* name;
        const char* header;
    };
    const Case cases[] = {
        {"Kick é 808", "KICK É 808"},
        {"Ήχος κρουστός", "ΉΧΟΣ ΚΡΟΥΣΤΌΣ"},
        {"Бочка ёж", "БОЧКА ЁЖ"},
        {"Große Trommel", "GROSSE TROMMEL"},
    };
    const auto utf8 = [](const char* text) { return juce::String(juce::CharPointer_UTF8(text)); };

    const auto locales = test_support::localesToTry();
    for (const auto& locale : locales)
    {
        test_support::ScopedProcessLocale scoped(locale);
        if (!scoped.isSet())
            continue;

        for (const auto& c : cases)
        {
            SCOPED_TRACE(locale + ", " + c.name);
            const auto file = folder.getChildFile(utf8(c.name) + ".preset");
            const auto before = shown->getText();
            ASSERT_TRUE(processor->presetManager->savePreset(file.getFullPathName()));
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return shown->getText() != before; }));
            EXPECT_EQ(shown->getText(), utf8(c.header));
            if (&locale == &locales.front())
            {
                play(2);
                const auto around = editor->getLocalArea(shown, shown->getLocalBounds()).expanded(40, 10);
                test_support::keepPicture(editor->createComponentSnapshot(around),
                                          "shipped-preset-name-" + juce::String(&c - cases));
            }
            ASSERT_TRUE(processor->presetManager->loadPresetFile(
                velkor::PresetManager::getPresetRootFolder().getChildFile("Kick/Deep & Punchy.preset")));
            ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return shown->getText() == "DEEP & PUNCHY"; }));
        }
    }
}

TEST_F(ShippedEditor, MenusAndATooltipOnTheScreen)
{
    // Menus stay open and tooltips show only in the foreground application; without a window manager the
    // window takes the focus itself.
    editor->toFront(true);
    play(4);

    auto* settings = itemWith("PopupMenu", "title", "Settings Menu");
    auto* presets = itemsOf("PresetMenu").empty() ? nullptr : itemsOf("PresetMenu").front();

    for (auto [item, name] : {std::pair{settings, "settings-menu"}, std::pair{presets, "preset-menu"}})
    {
        if (item == nullptr)
            continue;
        auto* box = dynamic_cast<juce::ComboBox*>(item->getWrappedComponent());
        ASSERT_NE(box, nullptr) << name;
        box->showPopup();
        play(20);
        const auto picture = test_support::grabScreen({0, 0, 1400, 900}); // menus may reach past the window
        test_support::keepPicture(picture, juce::String("shipped-100-") + name);
        EXPECT_LT(averageBrightness(picture), 0.3f) << name;
        juce::PopupMenu::dismissAllActiveMenus();
        play(10);
    }

    if (itemsOf("Tooltips").empty())
        return;

    // Tooltips on, the mouse resting on the dice.
    if (processor->sharedState->tooltipDelay.load() > 10000)
    {
        ASSERT_TRUE(processor->runTrigger("Show Tool Tips"));
    }
    auto* dice = itemWith("ImageButton", "parameter", "randomize");
    ASSERT_NE(dice, nullptr);
    // The pointer is moved as a mouse moves it: a warp alone sends JUCE no motion at times, leaving the
    // component under the mouse the one the menus left.
    const auto centre = dice->getScreenBounds().getCentre();
    test_support::XInput mouse;
    ASSERT_TRUE(mouse.isAvailable());
    mouse.moveTo(centre);
    play(10);
    mouse.moveTo(centre + juce::Point<int>(1, 1));
    auto* tips = editor->getBuilder().getTooltipWindow();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(test_support::pumpMessagesUntil([&] { return tips->isVisible(); }, 30000))
        << "a tooltip shows";
    play(4);
    test_support::keepPicture(test_support::grabScreen({0, 0, 1120, 800}), "shipped-100-tooltip");
}

/** The user's own layout file in the settings folder takes the place of the embedded one. */
class UserLayoutFile : public ShippedEditor
{
protected:
    void SetUp() override {}

    void openWith(const char* resourceName)
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        auto file = fenwood::getSettingsFolder().getChildFile("canvas.xml");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(resourceText(resourceName)));
        ShippedEditor::SetUp();
        file.deleteFile();
    }
};

TEST_F(UserLayoutFile, TheEmbeddedLayoutCopiedThereOpensTheSameEditor)
{
    openWith("canvas_xml");
    if (IsSkipped())
        return;
    EXPECT_TRUE(processor->canvasState.getGuiTree().isEquivalentTo(loadLayout("canvas_xml")));
    checkComplete("user-file");
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(UserLayoutFile, TheVariantOpensWithoutAssertion)
{
    openWith("canvas_ios_xml");
    if (IsSkipped())
        return;
    EXPECT_TRUE(processor->canvasState.getGuiTree().isEquivalentTo(loadLayout("canvas_ios_xml")));
    play(4);
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

} // namespace

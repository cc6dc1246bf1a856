// The "PopupMenu" node type: the menu text format, ticks, what a choice runs, parameter menus and the
// modifier clicks that step through the entries.

#include "MenuFixture.h"

#include "gui/items/PopupMenuItem.h"

using namespace items_test;
using velkor::PopupMenuItem;

namespace
{
juce::StringArray lines(std::initializer_list<const char*> texts)
{
    juce::StringArray result;
    for (const auto* text : texts)
        result.add(text);
    return result;
}

/** The settings menu without Alt and with no switch on. */
const juce::StringArray settingsMenu = lines({"Copy Envelope:1",
                                              "Paste Envelope:2",
                                              "-",
                                              "Clear Envelope:3",
                                              "Flip Envelope:4",
                                              "Reverse Envelope:5",
                                              "-",
                                              "MIDI Learn:6",
                                              "Reset MIDI Learn:7",
                                              "Enable OSC:8",
                                              "-",
                                              "[Set Size",
                                              "80%:9",
                                              "90%:10",
                                              "100%:11",
                                              "110%:12",
                                              "120%:13",
                                              "]",
                                              "Set Current Size As Default:19",
                                              "-",
                                              "Show Keyboard:21",
                                              "Show Oscilloscope:22",
                                              "Show Tool Tips:23",
                                              "-",
                                              "Open Manual...:24",
                                              "Go To Website...:25"});
} // namespace

class PopupMenuItemTest : public ProgramItemTest
{
protected:
    void SetUp() override
    {
        // A menu that opens is a real window.
        guikit_test::tolerateXErrors();

        // Every switch the tick test reads, off.
        auto& shared = *processor.sharedState;
        shared.showOscilloscope = false;
        shared.rendererChoice = 0;
        shared.editorWidth = 0;
        shared.midiLearnEnabled = false;
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor(20);
        ProgramItemTest::TearDown();
    }

    void buildMenu(const juce::String& attributes)
    {
        build(R"(<PopupMenu id="m" class="nomargin" )" + attributes + "/>", 200, 24);
    }

    PopupMenuItem& menuItem() { return item<PopupMenuItem>("m"); }
    juce::ComboBox& box() { return menuItem().getComboBox(); }
    juce::StringArray shown() { return describeMenu(*box().getRootMenu()); }

    /** Chooses an entry as the combo box reports a user's choice. */
    void choose(int id)
    {
        box().setSelectedId(id, juce::sendNotificationSync);
        pumpMessagesFor(10);
    }

    /** A press on the combo box, delivered to the box and then to the item listening to it. */
    void press(juce::ModifierKeys modifiers)
    {
        const auto e = mouseEventOn(box(), modifiers);
        box().mouseDown(e);
        static_cast<juce::Component&>(menuItem()).mouseDown(e);
        box().mouseUp(mouseEventOn(box(), modifiers.withoutMouseButtons()));
        pumpMessagesFor(20);
    }

    juce::var property(const juce::String& path)
    {
        return processor.canvasState.getPropertyAsValue(path).getValue();
    }
};

TEST_F(PopupMenuItemTest, TheSettingsMenuNumbersItsEntriesAndShowsTheSecretOneOnlyWithAlt)
{
    buildMenu(R"(label-file="Settings_Menu_Items_txt")");
    EXPECT_EQ(joined(shown()), joined(settingsMenu));

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    menuItem().buildMenu();
    auto withAlt = settingsMenu;
    withAlt.insert(withAlt.indexOf("Set Current Size As Default:19") + 1, "Use Direct2D:20");
    EXPECT_EQ(joined(shown()), joined(withAlt));

    // Hidden again at the next build without Alt.
    juce::ModifierKeys::currentModifiers = {};
    menuItem().buildMenu();
    EXPECT_EQ(joined(shown()), joined(settingsMenu));

    buildMenu(R"(label-file="Settings_Menu_iOS_txt")");
    EXPECT_EQ(joined(shown()),
              joined(lines({"Copy Envelope:1", "Paste Envelope:2", "-", "Clear Envelope:3", "Flip Envelope:4",
                            "Reverse Envelope:5", "-", "MIDI Learn:6", "Reset MIDI Learn:7", "Enable OSC:8",
                            "-", "Show Keyboard:9", "Show Oscilloscope:10", "Dynamic Knobs:11", "-",
                            "Open Manual...:12", "Go To Website...:13"})));

    // A name no resource has gives an empty box.
    buildMenu(R"(label-file="No_Such_txt")");
    EXPECT_EQ(box().getNumItems(), 0);
}

TEST(MenuTextFormat, LinesSubMenusAndSecretEntries)
{
    struct Case
    {
        const char* text;
        bool alt;
        juce::StringArray expected;
    };
    const Case cases[] = {
        {"", false, {}},
        {"One\nTwo\n", false, lines({"One:1", "Two:2", ":3"})},
        {"One\r\nTwo\rThree", false, lines({"One:1", "Two:2", "Three:3"})},
        // JUCE's menu keeps one separator of several in a row.
        {"A\n-\n----\nB", false, lines({"A:1", "-", "B:2"})},
        // Elements follow their number, not their place in the line.
        {"[Two]<item2>B</item2><item1>A</item1>\nNext", false, lines({"[Two", "A:1", "B:2", "]", "Next:8"})},
        // A title without elements: an empty, disabled sub-menu that still moves the ids on.
        {"[Empty]\nNext", false, lines({"[Empty!", "]", "Next:6"})},
        {"[Sub]<item1>A</item1><item2>-</item2><item3></item3><item5>B", false,
         lines({"[Sub", "A:1", "-", "B:2", "]"})},
        {"[No end<item1>A</item1>", false, lines({"[No end<item1>A</item1>", "A:1", "]"})},
        {"<SECRET>Hidden\n<SECRET WINDOWS ONLY>Also\nAfter", false, lines({"After:3"})},
        {"<SECRET>Hidden\n<SECRET WINDOWS ONLY>Also\nAfter", true, lines({"Hidden:1", "Also:2", "After:3"})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::PopupMenu menu;
        PopupMenuItem::fillMenuFromText(menu, PopupMenuItem::splitLines(c.text), c.alt,
                                        [](const juce::String&) { return false; });
        EXPECT_EQ(joined(describeMenu(menu)), joined(c.expected));
    }

    // Every entry that is on gains the marker, in sub-menus and secret entries too.
    juce::PopupMenu menu;
    PopupMenuItem::fillMenuFromText(menu, PopupMenuItem::splitLines("A\n[S]<item1>B</item1>\n<SECRET>C"),
                                    true, [](const juce::String& text) { return text != "A"; });
    EXPECT_EQ(joined(describeMenu(menu)), joined(lines({"A:1", "[S", "BIS_TICKED:2", "]", "CIS_TICKED:8"})));
}

TEST_F(PopupMenuItemTest, TicksFollowTheSwitchesAndAChoiceRunsTheEntrysTrigger)
{
    processor.sharedState->midiLearnEnabled = true;
    processor.sharedState->editorWidth = 1120;
    buildMenu(R"(label-file="Settings_Menu_Items_txt" value="menu-index")");

    const auto entries = shown();
    EXPECT_TRUE(entries.contains("MIDI LearnIS_TICKED:6"));
    EXPECT_EQ(entries.joinIntoString(",")
                  .fromFirstOccurrenceOf("[Set Size,", false, false)
                  .upToFirstOccurrenceOf(",]", false, false),
              "80%:9,90%:10,100%IS_TICKED:11,110%:12,120%:13");

    // The marker is dropped before the trigger is looked up; the command menu then shows no selection.
    choose(6);
    EXPECT_FALSE(processor.sharedState->midiLearnEnabled.load());
    EXPECT_LE(box().getSelectedId(), 0);
    EXPECT_TRUE(property("menu-index").isVoid());

    menuItem().buildMenu();
    EXPECT_TRUE(shown().contains("MIDI Learn:6"));
}

TEST_F(PopupMenuItemTest, AnEntryWithoutTriggerFlipsItsMenuSwitch)
{
    processor.canvasState.addTrigger("Go To Website...", {});
    buildMenu(R"(label-file="Settings_Menu_Items_txt")");

    for (const int expected : {1, 0, 1})
    {
        choose(25);
        EXPECT_EQ(static_cast<int>(property("menu:Go_To_Website...")), expected);

        menuItem().buildMenu();
        EXPECT_EQ(shown().contains("Go To Website...IS_TICKED:25"), expected == 1);
    }
}

TEST_F(PopupMenuItemTest, AnItemTriggerWinsOverTheEntrysOwnTrigger)
{
    auto& counted = countTrigger("Counted");
    auto& clear = countTrigger("Clear Envelope");
    auto& flip = countTrigger("Flip Envelope");
    buildMenu(R"(label-file="Settings_Menu_Items_txt" item-trigger-3="Counted" item-trigger-4="Unknown")");

    choose(3);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(clear, 0);

    // An item trigger that names nothing registered leaves the entry to its own trigger.
    choose(4);
    EXPECT_EQ(flip, 1);

    // With "parameter" set the entries run nothing, even when the parameter does not exist.
    buildMenu(R"(label-file="Settings_Menu_Items_txt" parameter="no_such" item-trigger-3="Counted")");
    choose(3);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(clear, 0);
}

TEST_F(PopupMenuItemTest, AChosenTextEndingInTheTickMarkerNamesWhatStandsBeforeItsFirstMarker)
{
    auto& keyboard = countTrigger("Show Keyboard");
    buildMenu(R"(label-file="Settings_Menu_Items_txt")");

    struct Case
    {
        const char* text;
        int keyboardRuns;    // the trigger "Show Keyboard" ran this often
        const char* flipped; // else the menu switch that the choice turned on
    };
    const Case cases[] = {
        // An entry whose own text carries the marker, ticked on top of it.
        {"Show KeyboardIS_TICKEDIS_TICKED", 1, nullptr},
        {"Show KeyboardIS_TICKEDxIS_TICKED", 1, nullptr},
        // A marker only in the middle: the whole text.
        {"Show KeyboardIS_TICKED now", 0, "menu:Show_KeyboardIS_TICKED_now"},
    };

    int id = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        keyboard = 0;
        box().addItem(c.text, ++id);
        choose(id);
        EXPECT_EQ(keyboard, c.keyboardRuns);
        if (c.flipped != nullptr)
            EXPECT_EQ(static_cast<int>(property(c.flipped)), 1);
        EXPECT_LE(box().getSelectedId(), 0);
    }
    EXPECT_TRUE(processor.canvasState.getPropertyRoot()
                    .getChildWithName("menu")
                    .getProperty("Show_KeyboardIS_TICKED")
                    .isVoid())
        << "the name is not the text before the last marker";
}

TEST_F(PopupMenuItemTest, AParameterMenuListsTheValueTextsInColumnsAndFollowsTheParameter)
{
    buildMenu(R"(parameter="layer_mode" items-per-column="11" value="layer:index")");
    auto* parameter = processor.canvasState.getParameter("layer_mode");
    ASSERT_NE(parameter, nullptr);

    juce::StringArray expected;
    for (int i = 0; i < 12; ++i)
    {
        expected.add(parameter->getText(static_cast<float>(i) / 11.0f, 0) + ":" + juce::String(i + 1));
        if (i == 10)
            expected.add("|");
    }
    EXPECT_EQ(joined(shown()), joined(expected));

    choose(4);
    EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getValue()), 3.0f);
    EXPECT_EQ(static_cast<int>(property("layer:index")), 3);
    EXPECT_EQ(box().getSelectedId(), 4);

    // The parameter moved elsewhere moves the box; a rebuild keeps following it.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(7.0f));
    EXPECT_TRUE(pumpMessagesUntil([&] { return box().getSelectedId() == 8; }));
    menuItem().buildMenu();
    EXPECT_EQ(box().getSelectedId(), 8);
}

TEST_F(PopupMenuItemTest, ModifierClicksStepWithoutOpeningTheMenu)
{
    auto& copy = countTrigger("Copy Envelope");
    auto& website = countTrigger("Go To Website...");
    buildMenu(R"(label-file="Settings_Menu_Items_txt")");

    // Nothing selected: right or Ctrl click selects 1 and so runs it; a command menu then shows nothing
    // selected again, so each click runs the first entry once more.
    press(rightButton);
    EXPECT_EQ(copy, 1);
    press(leftButton.withFlags(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(copy, 2);
    EXPECT_FALSE(box().isPopupActive());

    // Shift click from nothing selected steps to -1, which no entry has: nothing runs.
    press(leftButton.withFlags(juce::ModifierKeys::shiftModifier));
    press(rightButton.withFlags(juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(copy, 2);
    EXPECT_EQ(website, 0);
    EXPECT_FALSE(box().isPopupActive());

    // A plain click opens the menu and runs nothing.
    const auto e = mouseEventOn(box(), leftButton);
    box().mouseDown(e);
    static_cast<juce::Component&>(menuItem()).mouseDown(e);
    EXPECT_TRUE(box().isPopupActive());
    pumpMessagesFor(20);
    EXPECT_EQ(copy, 2);
}

TEST_F(PopupMenuItemTest, ParameterMenusStepThroughTheirValues)
{
    buildMenu(R"(parameter="layer_mode")");
    auto* parameter = processor.canvasState.getParameter("layer_mode");
    parameter->setValueNotifyingHost(parameter->convertTo0to1(10.0f));
    pumpMessagesFor(20);

    const auto plain = [&] { return parameter->convertFrom0to1(parameter->getValue()); };

    press(rightButton);
    EXPECT_FLOAT_EQ(plain(), 11.0f);
    press(leftButton.withFlags(juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ(plain(), 0.0f); // past the last, back to the first
    press(leftButton.withFlags(juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ(plain(), 11.0f); // before the first, the last
    press(leftButton.withFlags(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ(plain(), 10.0f);
}

/*
 * Checks how CanvasGUIBuilder gives a layout its style sheet, stores item factories by name and
 * fills combo boxes with choices. The style tests load a layout through LayoutFixture, then
 * compare the nodes in the state's tree with the style and palette the builder has made current.
 * The menu tests run a filler on a combo box and read the box's menu back as pairs of item ID and
 * text. No test needs a working item factory, because factories are only stored and looked up.
 */
#include "GuikitTestSupport.h"
#include "LayoutFixture.h"

#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/Stylesheet.h"

#include <gtest/gtest.h>

using fenwood::CanvasGUIBuilder;
using guikit_test::LayoutFixture;

namespace
{
juce::String oneLine(const juce::ValueTree& tree)
{
    // One line without the XML header lets a whole tree be compared with a literal, including the
    // order of children and attributes.
    return tree.toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

std::vector<std::pair<int, juce::String>> itemsOf(juce::ComboBox& comboBox)
{
    // Flattens the menu: the iterator enters submenus, while separators and submenu titles are
    // left out, so only entries that can be chosen are returned.
    std::vector<std::pair<int, juce::String>> items;

    for (juce::PopupMenu::MenuItemIterator it(*comboBox.getRootMenu(), true); it.next();)
        if (!it.getItem().isSeparator && it.getItem().subMenu == nullptr)
            items.emplace_back(it.getItem().itemID, it.getItem().text);

    return items;
}

using Items = std::vector<std::pair<int, juce::String>>;

// Registered and compared, never called: these tests build no item tree.
[[noreturn]] std::unique_ptr<fenwood::GuiItem> firstSliderFactory(CanvasGUIBuilder&, const juce::ValueTree&)
{
    std::abort();
}

[[noreturn]] std::unique_ptr<fenwood::GuiItem> secondSliderFactory(CanvasGUIBuilder&, const juce::ValueTree&)
{
    std::abort();
}
} // namespace

TEST(CanvasGUIBuilder, LayoutWithoutStylesGainsTheDefaultStyleInOneUndoStep)
{
    LayoutFixture layout(R"(<canvas><View><Slider id="s"/></View></canvas>)");
    auto& canvas = layout.state.getGuiTree();

    const auto styles = canvas.getChildWithName("Styles");
    ASSERT_TRUE(styles.isValid());
    ASSERT_EQ(styles.getNumChildren(), 1);

    // The default style, as built in, plus the empty palette that selecting it adds.
    auto expected = fenwood::Stylesheet::createDefaultStyle();
    // This tree is only compared as text and belongs to no layout, so it is built without an undo
    // manager.
    juce::ValueTree palettes("Palettes");
    palettes.appendChild(juce::ValueTree("default"), nullptr);
    expected.appendChild(palettes, nullptr);
    EXPECT_EQ(oneLine(styles.getChild(0)), oneLine(expected));

    auto& sheet = layout.stylesheet();
    // ValueTree equality means the same underlying node, not equal content, so the sheet must
    // point into the layout's own tree rather than at a copy.
    EXPECT_EQ(sheet.getCurrentStyle(), styles.getChild(0));
    EXPECT_EQ(sheet.getCurrentPalette(), styles.getChild(0).getChildWithName("Palettes").getChild(0));
    EXPECT_EQ(layout.builder->getStyleProperty("slider-textbox", layout.node("s")).toString(),
              "textbox-below");
    EXPECT_NE(sheet.getStyleClass("group"), nullptr);

    auto& undo = layout.builder->getUndoManager();
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), 4); // "Styles", the style, "Palettes", "default"
    // One undo has to take back all four actions, and canUndo being false afterwards shows that no
    // other transaction was left behind.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(oneLine(canvas), R"(<canvas><View><Slider id="s"/></View></canvas>)");
    EXPECT_FALSE(undo.canUndo());
}

TEST(CanvasGUIBuilder, EmptyStylesGetsTheDefaultStyleAndSelectedPicksByName)
{
    {
        // Here the "Styles" node exists but is empty, which must lead to the same default as
        // having no such node.
        LayoutFixture layout(R"(<canvas><Styles/><View/></canvas>)");
        const auto styles = layout.state.getGuiTree().getChildWithName("Styles");
        ASSERT_EQ(styles.getNumChildren(), 1);
        EXPECT_EQ(styles.getChild(0)["name"].toString(), "default");
    }
    {
        LayoutFixture layout(
            R"(<canvas><Styles selected="b"><Style name="a"/><Style name="b"/></Styles></canvas>)");
        auto styles = layout.state.getGuiTree().getChildWithName("Styles");
        EXPECT_EQ(layout.stylesheet().getCurrentStyle(), styles.getChild(1));
        EXPECT_FALSE(styles.getChild(0).getChildWithName("Palettes").isValid()); // only the chosen one

        // An empty "selected" names no style, so the first child is taken: the current style moves
        // from "b" to "a" once the sheet is updated.
        styles.setProperty("selected", "", nullptr);
        layout.builder->updateStylesheet();
        EXPECT_EQ(layout.stylesheet().getCurrentStyle(), styles.getChild(0));
        // Style "a" had no palettes while "b" was current; being selected is what adds them.
        EXPECT_TRUE(styles.getChild(0).getChildWithName("Palettes").getChild(0).hasType("default"));
    }
}

TEST(CanvasGUIBuilder, FirstFactoryRegisteredUnderANameStays)
{
    LayoutFixture layout("<canvas/>");
    auto& builder = *layout.builder;

    builder.registerFactory("Slider", firstSliderFactory);
    builder.registerFactory("Slider", secondSliderFactory);
    builder.registerFactory("slider", secondSliderFactory);

    // The lookup is compared by function address, which tells the two factories apart without
    // running either.
    EXPECT_EQ(builder.getFactory("Slider"), &firstSliderFactory);
    EXPECT_EQ(builder.getFactory("slider"), &secondSliderFactory); // names are case-sensitive
    EXPECT_EQ(builder.getFactory("Knob"), nullptr);
}

TEST(CanvasGUIBuilder, MenuFillersNumberTheirItemsFromOne)
{
    // Supplies a fixed parameter menu, so the "parameters" case does not depend on real plugin
    // parameters.
    struct StateWithParameters : fenwood::CanvasGUIState
    {
        juce::PopupMenu createParameterMenu() override
        {
            juce::PopupMenu menu;
            menu.addItem(1, "cutoff");
            menu.addItem(2, "drive");
            return menu;
        }
    };

    StateWithParameters state;
    CanvasGUIBuilder builder(state);
    // Triggers and objects are added out of alphabetical order on purpose. The expected lists are
    // sorted, for example "input" as 1 before "output" as 2, although "output" was added first.
    state.addTrigger("Undo", [] {});
    state.addTrigger("Next Preset", [] {});
    state.addTrigger("Clear", [] {});
    state.createAndAddObject<fenwood::CanvasLevelSource>("output");
    state.createAndAddObject<fenwood::CanvasOscilloscope>("scope", 0);
    state.createAndAddObject<fenwood::CanvasLevelSource>("input");

    struct Case
    {
        const char* name;
        CanvasGUIBuilder::MenuFiller filler;
        Items expected;
    };

    // Each expected list starts again at 1. The oscilloscope appears only among the plot sources,
    // since the object menus select by type.
    const Case cases[] = {
        {"choices",
         CanvasGUIBuilder::createChoicesMenuLambda({"A", "B", "C"}),
         {{1, "A"}, {2, "B"}, {3, "C"}}},
        {"no choices", CanvasGUIBuilder::createChoicesMenuLambda({}), {}},
        {"parameters", builder.createParameterMenuLambda(), {{1, "cutoff"}, {2, "drive"}}},
        {"triggers", builder.createTriggerMenuLambda(), {{1, "Clear"}, {2, "Next Preset"}, {3, "Undo"}}},
        {"level sources",
         builder.createObjectsMenuLambda<fenwood::CanvasLevelSource>(),
         {{1, "input"}, {2, "output"}}},
        {"plot sources", builder.createObjectsMenuLambda<fenwood::CanvasPlotSource>(), {{1, "scope"}}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::ComboBox comboBox;
        comboBox.addItem("left over", 99); // the parameter and trigger menus replace what was there
        c.filler(comboBox);

        auto items = itemsOf(comboBox);

        // A filler that appends leaves item 99 in front. Dropping it lets one expected list serve
        // both kinds: 99, 1, 2, 3 becomes 1, 2, 3, and a box holding only 99 becomes empty.
        if (!items.empty() && items.front().first == 99)
            items.erase(items.begin());

        EXPECT_EQ(items, c.expected);
    }

    // The loop above accepts a leftover item, so replacement is checked separately here; -1 means
    // that no item has the ID 99.
    juce::ComboBox replaced;
    replaced.addItem("left over", 99);
    builder.createTriggerMenuLambda()(replaced);
    EXPECT_EQ(replaced.indexOfItemId(99), -1);
}

TEST(CanvasGUIBuilder, PropertiesFillerListsTheStatePropertiesByGroup)
{
    LayoutFixture layout("<canvas/>");
    // Asking for the value is enough to create the property, so nothing has to be assigned before
    // the menu is filled.
    layout.state.getPropertyAsValue("visibility:value-2");

    juce::ComboBox comboBox;
    layout.builder->createPropertiesMenuLambda()(comboBox);

    juce::StringArray texts;

    // The search is recursive because "value-2" sits in the submenu of "visibility". Submenu
    // titles are kept, unlike in itemsOf, since "visibility" is itself such a title.
    for (juce::PopupMenu::MenuItemIterator it(*comboBox.getRootMenu(), true); it.next();)
        texts.add(it.getItem().text);

    EXPECT_TRUE(texts.contains("visibility"));
    EXPECT_TRUE(texts.contains("value-2"));
    EXPECT_TRUE(texts.contains("New property"));
}

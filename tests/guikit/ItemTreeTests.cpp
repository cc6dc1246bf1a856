/*
 * Checks how a layout given as XML becomes a tree of items and how that tree follows later
 * changes. Each test makes a CanvasGUIState and then an Editor on it, which loads the layout,
 * registers TestItem and, unless told otherwise, builds the items into a 400 by 300 parent. The
 * tests then edit the layout, style or palette trees, resize, or send keys. A changed root address
 * stands for a full rebuild, the TestItem update counts for items reading themselves again, and
 * widths or pixels for the layout. The state is declared before the editor because the editor
 * keeps a reference to it.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"

#include <gtest/gtest.h>

using guikit_test::Editor;

namespace
{
// Built at 400 by 300, the column gives each of its three children a band 100 high: the row at y 0
// to 100, "contents" at 100 to 200 and "tabs" at 200 to 300. Blue starts at 25% of 400 = 100 and
// is 200 wide. The tab bar takes the first 20 of its band, so the page below it starts at y = 220.
// The tab colour differs from the item backgrounds, so the bar can't be mistaken for a page.
const char* const acceptanceLayout = R"(<canvas><View id="root" flex-direction="column">
    <View id="row">
      <TestItem id="red" background-color="ffff0000"/><TestItem id="green" background-color="ff00ff00"/>
    </View>
    <View id="contents" display="contents">
      <TestItem id="blue" pos-x="25%" pos-width="50%" background-color="ff0000ff"/>
    </View>
    <View id="tabs" display="tabbed" tab-height="20" background-color="ff303030">
      <TestItem id="yellow" caption="A" background-color="ffffff00" tab-color="ffb0b0b0"/>
      <TestItem id="magenta" background-color="ffff00ff" tab-color="ffb0b0b0"/>
      <TestItem id="cyan" tab-caption="C" background-color="ff00ffff" tab-color="ffb0b0b0"/>
    </View>
  </View></canvas>)";

// Walks depth first and adds a parent before its children, in child order. A component that isn't
// a GuiItem, such as a TestItem's content, adds no id, but its children are still visited, so
// items nested inside helper components are found too.
void collectItemIds(juce::Component& component, juce::StringArray& ids)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component))
        ids.add(item->getNode()["id"].toString());

    for (auto* child : component.getChildren())
        collectItemIds(*child, ids);
}

// Counts exact matches, alpha included, so blended edge pixels don't count. That suits the opaque,
// flat item backgrounds it is used on.
int count(const juce::Image& image, juce::Colour colour)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt(x, y) == colour ? 1 : 0;

    return n;
}
} // namespace

TEST(ItemTree, AcceptanceLayoutRendersEveryItemWhereTheLayoutPutsIt)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, acceptanceLayout);

    juce::StringArray ids;
    collectItemIds(editor.parent, ids);
    // The pages of unselected tabs are expected as well: they stay in the component tree even
    // though they must not show in the image.
    EXPECT_EQ(ids, juce::StringArray({"root", "row", "red", "green", "contents", "blue", "tabs", "yellow",
                                      "magenta", "cyan"}));
    // Only the outermost View becomes a RootItem; a nested View is an ordinary container.
    EXPECT_NE(dynamic_cast<fenwood::RootItem*>(&editor.item("root")), nullptr);
    EXPECT_EQ(dynamic_cast<fenwood::RootItem*>(&editor.item("row")), nullptr);
    EXPECT_TRUE(editor.item("row").isContainer());

    // The snapshot paints the parent and its children into an image, so no window on the desktop
    // is needed.
    const auto image = editor.parent.createComponentSnapshot(editor.parent.getLocalBounds());
    juce::PNGImageFormat png;
    // The picture is written for looking at by eye; no expectation reads it back.
    juce::FileOutputStream out(
        juce::File::getCurrentWorkingDirectory().getChildFile("item-tree-acceptance.png"));
    // A FileOutputStream on an existing file starts at its end. Without the rewind and the
    // truncation, a second run would append its picture to the earlier one.
    out.setPosition(0);
    out.truncate();
    png.writeImageToStream(image, out);

    const struct
    {
        int x, y;
        juce::Colour colour;
    } probes[] = {
        {100, 50, juce::Colour(0xffff0000)},
        {300, 50, juce::Colour(0xff00ff00)}, // the row halves
        {200, 150, juce::Colour(0xff0000ff)},
        {50, 150, juce::Colour(0x00000000)}, // contents: middle half only
        {350, 150, juce::Colour(0x00000000)},
        {200, 270, juce::Colour(0xffffff00)}, // the selected tab's child
    };

    for (const auto& probe : probes)
        EXPECT_EQ(image.getPixelAt(probe.x, probe.y), probe.colour) << probe.x << ", " << probe.y;

    // Magenta and cyan are the pages of the unselected tabs. Counting over the whole image shows
    // that they appear nowhere, not just that they are missing at the probed point.
    EXPECT_EQ(count(image, juce::Colour(0xffff00ff)), 0);
    EXPECT_EQ(count(image, juce::Colour(0xff00ffff)), 0);
}

TEST(ItemTree, UnknownTypesAreSkippedAndTheRebuildReplacesTheWholeTree)
{
    fenwood::CanvasGUIState state;
    // The last argument holds back the build, so the state before the first createGUI() can be
    // checked.
    Editor editor(state,
                  R"(<canvas><View><TestItem id="a"/><NoSuchType id="x"><TestItem id="inner"/></NoSuchType>)"
                  R"(<TestItem id="b"/></View></canvas>)",
                  400, 300, false);

    EXPECT_EQ(editor.builder->getTooltipWindow(), nullptr);

    editor.builder->createGUI();
    auto* firstTooltip = editor.builder->getTooltipWindow();
    auto* firstRoot = &editor.root();
    ASSERT_NE(firstTooltip, nullptr);
    // Of the three children in the layout, "a" and "b" remain. The unknown type is dropped
    // together with what it contains, so "inner" isn't moved up to the root.
    ASSERT_EQ(editor.root().getChildren().size(), 2u);
    EXPECT_EQ(editor.root().findGuiItemWithId("inner"), nullptr);
    EXPECT_EQ(editor.root().getBounds(), editor.parent.getLocalBounds());

    editor.builder->createGUI();
    // The first root and tooltip window are used here as addresses to compare with; after the
    // rebuild they must not be dereferenced.
    EXPECT_NE(&editor.root(), firstRoot);
    EXPECT_NE(editor.builder->getTooltipWindow(), firstTooltip);
    // One child means that the old root was taken out of the parent rather than left beneath the
    // new one.
    EXPECT_EQ(editor.parent.getNumChildComponents(), 1);
}

TEST(ItemTree, StyleEditsRecolourColoursAndRebuildForEverythingElse)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><Styles><Style name="s"><Types><TestItem/></Types></Style></Styles>
        <View><TestItem id="a"/></View></canvas>)");
    // A ValueTree is a handle on shared data, so setting a property through this copy changes the
    // stylesheet's own tree and notifies its listeners.
    auto rule = editor.style().getChildWithName("Types").getChildWithName("TestItem");
    auto* root = &editor.root();
    auto* item = &editor.item("a");

    // A colour can be applied in place: root and item keep their addresses, and only the
    // decoration changes.
    rule.setProperty("border-color", "ff123456", nullptr);
    EXPECT_EQ(&editor.root(), root);
    EXPECT_EQ(&editor.item("a"), item);
    EXPECT_EQ(editor.item("a").getDecoration().borderColour, juce::Colour(0xff123456));

    // A margin isn't a colour, so this edit replaces the whole tree. The earlier item pointer is
    // stale from here on, which is why the item is looked up again by id.
    rule.setProperty("margin", "7", nullptr);
    EXPECT_NE(&editor.root(), root);
    EXPECT_FLOAT_EQ(editor.item("a").getDecoration().margin.top, 7.0f);

    // The palette is listened to as well.
    root = &editor.root();
    // The temporary ValueTree refers to the same palette data, so the change reaches whoever
    // listens to it. Even a colour added to the palette rebuilds, unlike a colour edited in a
    // style rule.
    juce::ValueTree(editor.builder->getStylesheet().getCurrentPalette())
        .setProperty("accent", "ff00ff00", nullptr);
    EXPECT_NE(&editor.root(), root);
}

TEST(ItemTree, ItemsLeaveTheStyleTheyRegisteredWithAfterAnotherStyleIsSelected)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><Styles>
        <Style name="one"><Classes><c/></Classes></Style><Style name="two"><Classes><c/></Classes></Style>
      </Styles><View><TestItem id="a" class="c"/><View><TestItem id="b" class="c"/></View></View></canvas>)");
    // Keeps a handle on style "one", since style() returns the other style once the selection has
    // changed.
    auto one = editor.style();
    ASSERT_EQ(one["name"].toString(), "one");

    state.getGuiTree().getChildWithName("Styles").setProperty("selected", "two", nullptr);
    editor.builder->createGUI();
    ASSERT_EQ(editor.style()["name"].toString(), "two");
    // Taken after the rebuild, so that a later change of address can only come from the edits that
    // follow.
    auto* root = &editor.root();

    // The items made for style "one" are gone; an edit of that style must reach none of them.
    one.getChildWithName("Classes").getChildWithName("c").setProperty("background-color", "ff010203",
                                                                      nullptr);
    // The two edits try both routes: the colour above would recolour items in place, while the
    // margin would rebuild the tree and change the root's address.
    one.getChildWithName("Classes").getChildWithName("c").setProperty("margin", "3", nullptr);

    EXPECT_EQ(&editor.root(), root);
    EXPECT_NE(editor.item("a").getDecoration().backgroundColour, juce::Colour(0xff010203));

    // Nor may an edit of the style now selected reach them, whichever tree they listened on.
    editor.style().getChildWithName("Classes").getChildWithName("c").setProperty("background-color",
                                                                                 "ff040506", nullptr);
    // Item "b" sits in a nested View, so this also shows that the recolouring gets past the root's
    // direct children.
    EXPECT_EQ(editor.item("b").getDecoration().backgroundColour, juce::Colour(0xff040506));
}

TEST(ItemTree, ResizingInsideTheValidWindowLaysOutWithoutRestyling)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><Styles><Style name="s"><Classes>
        <wide background-color="ff0000ff"><media min-width="500"/></wide></Classes></Style></Styles>
        <View><TestItem id="a" class="wide"/></View></canvas>)");
    auto& item = editor.testItem("a");
    // Lays out once before the count is taken, so that updates caused by the first layout aren't
    // charged to the resizes below.
    editor.builder->updateLayout({0, 0, 400, 300});
    const int before = item.updates;

    // 400 and 450 both lie below the rule's min-width of 500, so the styles that apply stay the
    // same. The item gets its new width without an update().
    editor.builder->updateLayout({0, 0, 450, 320});
    EXPECT_EQ(item.updates, before);
    EXPECT_EQ(item.getWidth(), 450);

    // 520 passes the limit of 500: the rule starts to apply, and one update() brings in its
    // background. The item reference stays usable because crossing the limit restyles the existing
    // item.
    editor.builder->updateLayout({0, 0, 520, 320});
    EXPECT_EQ(item.updates, before + 1);
    EXPECT_EQ(item.getDecoration().backgroundColour, juce::Colour(0xff0000ff));
}

TEST(ItemTree, ANewLayoutRebuilds)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View><TestItem id="a"/></View></canvas>)");

    const char* other = R"(<canvas><View><TestItem id="b"/></View></canvas>)";
    // No createGUI() follows, so the builder has to notice the replaced layout by itself.
    state.setGuiValueTree(other, std::strlen(other));

    EXPECT_EQ(editor.root().findGuiItemWithId("a"), nullptr);
    EXPECT_NE(editor.root().findGuiItemWithId("b"), nullptr);
}

//======================================================================================================
TEST(RootItem, UndoAndRedoKeysRunTheirTriggers)
{
    fenwood::CanvasGUIState state;
    int undos = 0, redos = 0;
    state.addTrigger("Undo", [&] { ++undos; });
    state.addTrigger("Redo", [&] { ++redos; });
    Editor editor(state, R"(<canvas><View/></canvas>)");

    using M = juce::ModifierKeys;
    // Each row gives a key, its modifiers, whether the root should consume it, and how often each
    // trigger should run. Ctrl is required, Shift turns undo into redo, and the case of the letter
    // makes no difference.
    const struct
    {
        int keyCode;
        int modifiers;
        bool handled;
        int undos, redos;
    } cases[] = {
        {'z', M::ctrlModifier, true, 1, 0},                    // Ctrl+Z arrives in lower case on Linux
        {'Z', M::ctrlModifier | M::shiftModifier, true, 0, 1}, // Ctrl+Shift+Z in upper case
        {'z', M::ctrlModifier | M::shiftModifier, true, 0, 1}, //
        {'z', M::ctrlModifier | M::altModifier, true, 1, 0},   // Alt does not matter
        {'z', 0, false, 0, 0},                                 //
        {'Z', M::shiftModifier, false, 0, 0},                  //
        {'z', M::altModifier, false, 0, 0},                    //
        {'y', M::ctrlModifier, false, 0, 0},                   //
    };

    for (const auto& c : cases)
    {
        // Resets both counters so that each row's expected numbers stand for that key press alone.
        undos = redos = 0;
        EXPECT_EQ(editor.root().keyPressed(juce::KeyPress(c.keyCode, M(c.modifiers), 0)), c.handled)
            << c.keyCode << " " << c.modifiers;
        EXPECT_EQ(undos, c.undos);
        EXPECT_EQ(redos, c.redos);
    }
}

TEST(RootItem, KeysWithoutTheirTriggerAreLeftToTheEditor)
{
    fenwood::CanvasGUIState state;
    int undos = 0;
    state.addTrigger("Undo", [&] { ++undos; });
    Editor editor(state, R"(<canvas><View/></canvas>)");

    using M = juce::ModifierKeys;
    // With no "Redo" trigger the key is reported as not handled. It must not fall back to undo
    // either: the final count of 1 belongs to the Ctrl+Z press below.
    EXPECT_FALSE(editor.root().keyPressed(juce::KeyPress('Z', M(M::ctrlModifier | M::shiftModifier), 0)));
    EXPECT_TRUE(editor.root().keyPressed(juce::KeyPress('z', M(M::ctrlModifier), 0)));
    EXPECT_EQ(undos, 1);
}

TEST(RootItem, TooltipColoursFromTheLayoutButNotTheRootBackground)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View background-color="ffff0000" tooltip-background="FF894949"
        tooltip-text="white" tooltip-outline="transparent"/></canvas>)");
    auto* tooltip = editor.builder->getTooltipWindow();
    ASSERT_NE(tooltip, nullptr);

    EXPECT_EQ(tooltip->findColour(juce::TooltipWindow::backgroundColourId), juce::Colour(0xff894949));
    EXPECT_EQ(tooltip->findColour(juce::TooltipWindow::textColourId), juce::Colours::white);
    // Compares the full value, so "transparent" has to give transparent black and not just some
    // colour with zero alpha.
    EXPECT_EQ(tooltip->findColour(juce::TooltipWindow::outlineColourId), juce::Colour(0x00000000));
    // The layout asks for opaque red, yet the root's decoration must keep a fully transparent
    // background.
    EXPECT_EQ(editor.root().getDecoration().backgroundColour.getAlpha(), 0);
}

TEST(ItemTree, AChangedNodeReadsItselfAgainAndItsContainerLaysOutAgain)
{
    fenwood::CanvasGUIState state;
    Editor editor(state,
                  R"(<canvas><Styles><Style name="s"><Classes><big recursive="1" flex-grow="3"/></Classes>
        </Style></Styles><View id="root" flex-direction="row">
          <View id="left" flex-direction="row"><TestItem id="a"/><TestItem id="b"/></View>
          <View id="right"><TestItem id="c"/></View>
        </View></canvas>)");
    auto& a = editor.testItem("a");
    auto& b = editor.testItem("b");
    auto& c = editor.testItem("c");
    // Takes the three counts in the order a, b, c. The references stay valid through the test
    // because these node edits keep the items instead of rebuilding them.
    const auto updates = [&] { return std::vector<int>{a.updates, b.updates, c.updates}; };
    auto before = updates();
    // Left and right share 400 equally, 200 each, and a and b halve the left one.
    EXPECT_EQ(a.getWidth(), 100);

    // An item's own property: that item alone, laid out anew beside its sibling.
    juce::ValueTree(a.getNode()).setProperty("flex-grow", 3.0f, nullptr);
    // With flex-grow 3 against 1, a gets three quarters of 200 = 150 and b the remaining 50. Item
    // b moves without an update() of its own.
    EXPECT_EQ(updates(), std::vector<int>({before[0] + 1, before[1], before[2]}));
    EXPECT_EQ(a.getWidth(), 150);
    EXPECT_EQ(b.getWidth(), 50);

    // A container's own property: its children stay as they are and move with it.
    before = updates();
    juce::ValueTree(editor.item("left").getNode()).setProperty("flex-grow", 3.0f, nullptr);
    // Left now gets three quarters of 400 = 300, and a three quarters of that = 225, while none of
    // the test items reads itself again.
    EXPECT_EQ(updates(), before);
    EXPECT_EQ(editor.item("left").getWidth(), 300);
    EXPECT_EQ(a.getWidth(), 225);

    // A class may style what lies below: the container's branch reads itself again.
    before = updates();
    juce::ValueTree(editor.item("right").getNode()).setProperty("class", "big", nullptr);
    EXPECT_EQ(updates(), std::vector<int>({before[0] + 1, before[1] + 1, before[2] + 1}));
}

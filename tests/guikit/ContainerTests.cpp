/*
 * Builds containers from small layout texts and checks which children they show, where the tab bar
 * and viewport lie, and when the viewport counts as opaque. Most tests follow one path: a GUI
 * state, an editor built on it, then a look at the container's children, tab bar or scroller. Some
 * go on to change a property, a parameter, the layout node or the style, and check that the
 * container follows. Changes through the tab bar or a property are awaited by pumping messages,
 * while parameter, caption and style changes are checked at once.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

using guikit_test::Editor;

namespace
{
// Gives one flag per child in child order, so comparing the whole vector also checks the number of
// children.
std::vector<bool> visibility(fenwood::Container& container)
{
    std::vector<bool> shown;

    for (auto& child : container.getChildren())
        shown.push_back(child->isVisible());

    return shown;
}

// Each tab gets its name in a different way: from "caption", from neither attribute (the fallback
// "Tab 1" counts from zero), and from "tab-caption".
const char* const threeTabs = R"(<canvas><View id="tabs" display="tabbed" tab-selected="tabs:sel">
    <TestItem caption="A"/><TestItem/><TestItem tab-caption="C"/>
  </View></canvas>)";
} // namespace

TEST(Container, TabNamesClicksAndTheSelectedStateProperty)
{
    // Declared before the editor that is built on it, so it is destroyed after the editor.
    fenwood::CanvasGUIState state;
    Editor editor(state, threeTabs);
    auto& tabs = editor.root();
    auto* bar = tabs.getTabBar();
    // An assertion rather than an expectation, because every later step dereferences the pointer.
    ASSERT_NE(bar, nullptr);

    EXPECT_EQ(bar->getTabNames(), juce::StringArray({"A", "Tab 1", "C"}));
    // Nothing has been written to "tabs:sel" yet, and the first tab is shown.
    EXPECT_EQ(visibility(tabs), std::vector<bool>({true, false, false}));
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(0, 0, 400, 30));

    bar->setCurrentTabIndex(2); // as a click does: with a change message
    // JUCE delivers change messages asynchronously, so the children switch only once the message
    // loop has run.
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return tabs.getChildren()[2]->isVisible(); }));
    EXPECT_EQ(visibility(tabs), std::vector<bool>({false, false, true}));
    EXPECT_EQ(static_cast<int>(state.getPropertyAsValue("tabs:sel").getValue()), 2);

    // The opposite direction: the property is written and the tabs have to follow it.
    state.getPropertyAsValue("tabs:sel") = 1;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return tabs.getChildren()[1]->isVisible(); }));
    EXPECT_EQ(visibility(tabs), std::vector<bool>({false, true, false}));

    // A resize keeps the bar; a child's new caption renames its tab, the selection kept.
    tabs.setSize(500, 300);
    // Compares pointers, so a new bar with the same tabs would fail here.
    EXPECT_EQ(tabs.getTabBar(), bar);
    EXPECT_EQ(bar->getWidth(), 500);
    auto caption = tabs.getChildren()[1]->getNode();
    caption.setProperty("tab-caption", "B", nullptr);
    // The bar is fetched again after the renaming, so these checks do not depend on the older
    // pointer. No messages are pumped: the new name has to be there as soon as the property is
    // set.
    ASSERT_NE(tabs.getTabBar(), nullptr);
    EXPECT_EQ(tabs.getTabBar()->getTabNames(), juce::StringArray({"A", "B", "C"}));
    EXPECT_EQ(tabs.getTabBar()->getCurrentTabIndex(), 1);
    EXPECT_EQ(visibility(tabs), std::vector<bool>({false, true, false}));
}

// A bar of 50 in a view only 40 high is cut to 40, which leaves the child a height of 0 and not
// -10.
TEST(Container, TabBarTakesAtMostTheHeightThereIs)
{
    fenwood::CanvasGUIState state;
    Editor editor(state,
                  R"(<canvas><View display="tabbed" tab-height="50"><TestItem/><TestItem/></View></canvas>)",
                  400, 40);

    EXPECT_EQ(editor.root().getTabBar()->getHeight(), 40);
    EXPECT_EQ(editor.root().getChildren()[0]->getHeight(), 0);
}

TEST(Container, ViewAspectPlacesTheTabbedViewport)
{
    struct Case
    {
        const char* justification;
        int width, height;
        juce::Rectangle<int> expected;
    };

    // With an aspect of 2, a 400 x 300 view gives a viewport 400 / 2 = 200 high, starting at (300
    // - 200) / 2 = 50. At 400 x 100 the height is the limit: the width is 100 * 2 = 200, and
    // "right" starts at 400 - 200 = 200.
    const Case cases[] = {
        {"left", 400, 300, {0, 50, 400, 200}},   // taller than the aspect: centred vertically
        {"right", 400, 300, {0, 50, 400, 200}},  //
        {"left", 400, 100, {0, 0, 200, 100}},    // wider: full height at the left
        {"right", 400, 100, {200, 0, 200, 100}}, // ... or at the right
        {"centred", 400, 100, {0, 0, 200, 100}}, // any other text: only the size changes
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.justification) + " " + juce::String(c.width) + "x" +
                     juce::String(c.height));
        fenwood::CanvasGUIState state;
        const auto layout =
            juce::String(R"(<canvas><View display="tabbed" view-aspect="2" view-justification=")") +
            c.justification + R"("><TestItem/></View></canvas>)";
        // The text stays in a named string, so the raw pointer remains valid while the editor is
        // being built.
        Editor editor(state, layout.toRawUTF8(), c.width, c.height);

        EXPECT_EQ(editor.root().getScroller().getBounds(), c.expected);
    }
}

TEST(Container, ParameterPicksTheNearestTabWithinRange)
{
    TestProcessor processor;
    // Done before the editor is built, as the layout refers to "cutoff" by name.
    processor.canvasState.refreshParameterLookup();
    Editor editor(
        processor.canvasState,
        R"(<canvas><View display="tabbed" parameter="cutoff"><TestItem/><TestItem/></View></canvas>)");
    auto& tabs = editor.root();

    // "cutoff" runs from 0 to 10.
    const std::pair<float, std::vector<bool>> cases[] = {
        {0.36f, {false, true}}, // 3.6: nearest 4, limited to the last tab
        {0.04f, {true, false}}, // 0.4: tab 0
        {0.06f, {false, true}}, // 0.6: tab 1
    };

    // Each case selects the other tab than the one before it, so a parameter change that had no
    // effect would be noticed.
    for (const auto& [normalised, shown] : cases)
    {
        processor.cutoff->setValueNotifyingHost(normalised);
        // Checked without pumping messages: a parameter change made on this thread has to switch
        // the tab directly.
        EXPECT_EQ(visibility(tabs), shown) << normalised;
        EXPECT_EQ(tabs.getTabBar()->getCurrentTabIndex(), shown[1] ? 1 : 0);
    }

    // Takes the GUI down first, then lets pending messages run while the processor and its state
    // still exist.
    editor.builder.reset();
    guikit_test::pumpMessagesFor(5);
}

TEST(Container, VerticalScrollingGrowsTheContentAndLeavesRoomForTheScrollBar)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View flex-direction="column" scroll-mode="scroll-vertical">
        <TestItem min-height="200"/><TestItem min-height="200"/></View></canvas>)");
    auto& root = editor.root();
    // Asked of the scroller, since the default thickness comes from the look-and-feel.
    const int thickness = root.getScroller().getScrollBarThickness();

    // Two children of at least 200 each make the content 400 high, and both lose the scroll bar's
    // width.
    EXPECT_EQ(root.getViewedContent().getBounds(), juce::Rectangle<int>(0, 0, 400 - thickness, 400));
    EXPECT_EQ(root.getChildren()[1]->getBounds(), juce::Rectangle<int>(0, 200, 400 - thickness, 200));
}

TEST(Container, AColourEditInTheStyleDecidesAgainWhetherItsViewportIsOpaque)
{
    fenwood::CanvasGUIState state;
    Editor editor(state,
                  R"(<canvas><Styles><Style name="s"><Types><View background-color="ff202020"/></Types>)"
                  R"(</Style></Styles><View><View id="v"><TestItem/></View></View></canvas>)");
    auto* view = dynamic_cast<fenwood::Container*>(editor.root().findGuiItemWithId("v"));
    ASSERT_NE(view, nullptr);
    // The starting point must be opaque, or the later change to false would prove nothing.
    ASSERT_TRUE(view->getScroller().isOpaque());

    // Only the alpha digits change, from ff to 00, so the result depends on transparency alone.
    editor.style().getChildWithName("Types").getChild(0).setProperty("background-color", "00202020", nullptr);
    // The same pointer also means that "view" may still be used below.
    ASSERT_EQ(editor.root().findGuiItemWithId("v"), view); // recoloured, not rebuilt
    EXPECT_FALSE(view->getScroller().isOpaque());
    EXPECT_FALSE(view->isOpaque());

    editor.style().getChildWithName("Types").getChild(0).setProperty("background-color", "ff202020", nullptr);
    EXPECT_TRUE(view->getScroller().isOpaque());
}

TEST(Container, WithoutChildNodesNothingIsLaidOutOrBound)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View display="tabbed" rotate-value="anim:turn"/></canvas>)");

    EXPECT_TRUE(editor.root().getScroller().getBounds().isEmpty());
    // A bound "anim:turn" would show up as an "anim" node in the property tree.
    EXPECT_FALSE(state.getPropertyRoot().getChildWithName("anim").isValid());
}

// An opaque viewport needs a background of full alpha, no radius and no gradient painted in its
// place. Each false case breaks just one of these; the alpha 80, about half, is already too
// little.
TEST(Container, ItsViewportIsOpaqueOnlyWhenTheBackgroundCoversItsCorners)
{
    // A rounded view leaves its corners unpainted; an opaque viewport would leave them undrawn on screen.
    const std::pair<const char*, bool> cases[] = {
        {R"(<canvas><View><View id="v" background-color="FF202020"><TestItem/></View></View></canvas>)",
         true},
        {R"(<canvas><View><View id="v" background-color="FF202020" radius="8"><TestItem/></View></View></canvas>)",
         false},
        {R"(<canvas><View><View id="v" background-color="80202020"><TestItem/></View></View></canvas>)",
         false},
        // The gradient, painted instead of the colour, fills the box as a path, with a soft edge.
        {R"x(<canvas><View><View id="v" background-color="FF202020" background-gradient="linear(0,00ff0000,00ff0000)">)x"
         R"(<TestItem/></View></View></canvas>)",
         false},
        // With one stop the colour is painted.
        {R"x(<canvas><View><View id="v" background-color="FF202020" background-gradient="linear(0,ff0000ff)">)x"
         R"(<TestItem/></View></View></canvas>)",
         true},
    };

    for (const auto& [layout, opaque] : cases)
    {
        SCOPED_TRACE(layout);
        fenwood::CanvasGUIState state;
        Editor editor(state, layout);
        auto* view = dynamic_cast<fenwood::Container*>(editor.root().findGuiItemWithId("v"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getScroller().isOpaque(), opaque);
    }
}

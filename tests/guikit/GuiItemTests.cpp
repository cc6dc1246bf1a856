#include "FadedItems.h"
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"
#include "TestProcessor.h"

#include "guikit/ApplicationSettings.h"

#include <gtest/gtest.h>

#include <functional>

using guikit_test::Editor;
using guikit_test::keyboardNode;
using guikit_test::listBoxNode;
using guikit_test::prepareStockItems;
using guikit_test::TestItem;

namespace
{
// One item of 100 x 50 at (100, 100) in a "contents" root view of 400 x 300; the attributes go on it.
juce::String placedItem(const juce::String& attributes)
{
    return R"(<canvas><View display="contents"><TestItem id="it" pos-x="100" pos-y="100" pos-width="100" )"
           R"(pos-height="50" )" +
           attributes + "/></View></canvas>";
}

/** The pixels of the item at (100, 100, 100, 50) that the editor leaves see-through. */
int holesInPlacedItem(Editor& editor)
{
    const auto image = editor.parent.createComponentSnapshot(editor.parent.getLocalBounds());
    int holes = 0;

    for (int y = 100; y < 150; ++y)
        for (int x = 100; x < 200; ++x)
            holes += image.getPixelAt(x, y).getAlpha() < 255 ? 1 : 0;

    return holes;
}

// Red at half alpha over green: JUCE blends the whole item in a layer over what lies beneath it.
const juce::Colour halfRedOverGreen(0xff808000);

/** The layouts in which green lies beneath the red item "it" at (100, 100, 100, 50): an item before it, a
    view around it, or both around a view. The attributes go on "it". */
struct HalfTransparentCase
{
    const char* name;
    const char* layout;
    bool opaqueWhenWhole; // whether "it" may be marked opaque at full alpha
};

const HalfTransparentCase halfTransparentCases[] = {
    {"item over an item",
     R"(<canvas><View display="contents"><TestItem pos-x="0" pos-y="0" pos-width="400" pos-height="300" )"
     R"(background-color="ff00ff00"/><TestItem id="it" pos-x="100" pos-y="100" pos-width="100" )"
     R"(pos-height="50" background-color="ffff0000" %attributes%/></View></canvas>)",
     true},
    {"item in a view",
     R"(<canvas><View display="contents"><View display="contents" background-color="ff00ff00">)"
     R"(<TestItem id="it" pos-x="100" pos-y="100" pos-width="100" pos-height="50" )"
     R"(background-color="ffff0000" %attributes%/></View></View></canvas>)",
     true},
    {"view in a view",
     R"(<canvas><View display="contents"><View display="contents" background-color="ff00ff00">)"
     R"(<View id="it" display="contents" pos-x="100" pos-y="100" pos-width="100" pos-height="50" )"
     R"(background-color="ffff0000" %attributes%><TestItem/></View></View></View></canvas>)",
     true},
    {"item in a half-transparent view in a view",
     R"(<canvas><View display="contents"><View display="contents" background-color="ff00ff00">)"
     R"(<View id="it" display="contents" pos-x="100" pos-y="100" pos-width="100" pos-height="50" )"
     R"(%attributes%><TestItem background-color="ffff0000"/></View></View></View></canvas>)",
     false},
};

/** The colour the editor shows at the centre of "it". */
juce::Colour centreOfIt(Editor& editor)
{
    return editor.parent.createComponentSnapshot(editor.parent.getLocalBounds()).getPixelAt(150, 125);
}

juce::Point<float> corner(const juce::AffineTransform& transform)
{
    return juce::Point<float>(100.0f, 100.0f).transformedBy(transform);
}
} // namespace

TEST(GuiItem, TransformAndOpacityFromLayoutAndBoundStateValues)
{
    struct Case
    {
        const char* attributes;
        juce::Point<float> topLeft; // where the item's top-left corner ends up
        float alpha;
    };

    const Case cases[] = {
        {R"(scale="0")", {100.0f, 100.0f}, 1.0f},                                   // 0 counts as 1
        {R"(opacity="0.5" opacity-value="anim:quarter")", {100.0f, 100.0f}, 0.75f}, // layout + state
        {R"(opacity="0.9" opacity-value="anim:half")", {100.0f, 100.0f}, 1.0f},     // sum limited to 1
        {R"(opacity="")", {100.0f, 100.0f}, 1.0f},                                  // empty: fully opaque
        // A quarter turn clockwise about the centre (150, 125), then half the width to the right.
        {R"(rotate="0.25" horizontal-position="0.5")", {225.0f, 75.0f}, 1.0f},
        {R"(scale="2" vertical-position="-1")", {50.0f, 25.0f}, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        state.getPropertyAsValue("anim:quarter") = 0.25;
        state.getPropertyAsValue("anim:half") = 0.5;
        Editor editor(state, placedItem(c.attributes).toRawUTF8());
        auto& item = editor.item("it");

        EXPECT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
        const auto topLeft = corner(item.getTransform());
        EXPECT_NEAR(topLeft.x, c.topLeft.x, 1e-3);
        EXPECT_NEAR(topLeft.y, c.topLeft.y, 1e-3);
        EXPECT_NEAR(item.getAlpha(), c.alpha, 1.0 / 255); // a component keeps its alpha in eight bits
    }
}

TEST(GuiItem, ZeroWidthKeepsTheLastTransformAndAlpha)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, placedItem(R"(rotate="0.25" opacity="0.5" opacity-value="anim:fade")").toRawUTF8());
    auto& item = editor.item("it");
    const auto transform = item.getTransform();
    ASSERT_FALSE(transform.isIdentity());

    item.setBounds(100, 100, 0, 50);
    state.getPropertyAsValue("anim:fade") = 0.3;
    guikit_test::pumpMessagesFor(20);

    EXPECT_EQ(item.getTransform(), transform);
    EXPECT_NEAR(item.getAlpha(), 0.5f, 1.0 / 255);
}

TEST(GuiItem, BoundRotateValueTurnsTheItemWithoutALayoutPass)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, placedItem(R"(rotate-value="anim:turn")").toRawUTF8());
    auto& item = editor.testItem("it");
    const int updatesBefore = item.updates;
    EXPECT_TRUE(item.getTransform().isIdentity());

    state.getPropertyAsValue("anim:turn") = 0.5;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return !item.getTransform().isIdentity(); }));

    // Half a turn about the centre (150, 125) takes the top-left corner to the bottom-right one.
    const auto topLeft = corner(item.getTransform());
    EXPECT_NEAR(topLeft.x, 200.0f, 1e-3);
    EXPECT_NEAR(topLeft.y, 150.0f, 1e-3);
    EXPECT_EQ(item.updates, updatesBefore);
    EXPECT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
}

TEST(GuiItem, ContentsPositionsInPixelsPercentagesAndSizeLimits)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View display="contents">
        <TestItem id="percent" pos-x="25%" pos-y="10" pos-height="20"/>
        <TestItem id="pixels" pos-x="25" pos-y="50%" pos-width="30" pos-height="20"/>
        <TestItem id="limits" pos-width="100" pos-height="20" min-width="300" max-width="200"/>
        <TestItem id="tie" pos-x="0.5" pos-y="1.5" pos-width="2.5" pos-height="3.5"/>
      </View></canvas>)");

    // A missing "pos-width" is the full width; the maximum is applied after the minimum; halves go to even.
    EXPECT_EQ(editor.item("percent").getBounds(), juce::Rectangle<int>(100, 10, 400, 20));
    EXPECT_EQ(editor.item("pixels").getBounds(), juce::Rectangle<int>(25, 150, 30, 20));
    EXPECT_EQ(editor.item("limits").getBounds().getWidth(), 200);
    EXPECT_EQ(editor.item("tie").getBounds(), juce::Rectangle<int>(0, 2, 2, 4));
}

// A damaged or hand-edited layout may place an item at any number at all. JUCE keeps a component's place in
// ints and adds the places of its ancestors up, so a number beyond every screen must land far off, within
// reach, and not wrap round to the far side (or overflow those sums): three views deep, each at the number.
TEST(GuiItem, PlacesBeyondEveryScreenAreHeldWithinReach)
{
    constexpr int far = fenwood::GuiItem::farthestPosition;

    struct Case
    {
        const char* number;
        int expected; // the place and size of each item in its parent; 0 where only the reach is checked
    };

    const Case cases[] = {{"1e300", far}, {"-1e300", -far}, {"1e300%", far}, {"3e9", far},
                          {"inf", 0},     {"-inf", 0},      {"nan", 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        const auto at =
            juce::String("pos-x=\"%\" pos-y=\"%\" pos-width=\"%\" pos-height=\"%\"").replace("%", c.number);
        const auto layout = "<canvas><View display=\"contents\"><View id=\"outer\" display=\"contents\" " +
                            at + "><View id=\"inner\" display=\"contents\" " + at + "><TestItem id=\"it\" " +
                            at + "/></View></View></View></canvas>";
        fenwood::CanvasGUIState state;
        Editor editor(state, layout.toRawUTF8());

        for (const auto* id : {"outer", "inner", "it"})
        {
            const auto bounds = editor.item(id).getBounds();

            for (const int value : {bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight()})
                EXPECT_TRUE(value >= -far && value <= far) << id << " " << bounds.toString();

            if (c.expected != 0)
            {
                EXPECT_EQ(bounds.getX(), c.expected) << id;
                EXPECT_EQ(bounds.getY(), c.expected) << id;
                EXPECT_EQ(bounds.getWidth(), juce::jmax(0, c.expected))
                    << id; // a component has no negative size
            }
        }

        // Where the innermost item lies in the editor: the sum of the three places.
        const auto corner = editor.parent.getLocalPoint(&editor.item("it"), juce::Point<int>());

        if (c.expected != 0)
        {
            EXPECT_EQ(corner, juce::Point<int>(3 * c.expected, 3 * c.expected));
        }
    }
}

// An opaque item is painted without what lies below it, so it must paint every pixel of its bounds itself:
// rounded corners or a picture with see-through pixels would show holes where the item below belongs.
TEST(GuiItem, OpaqueOnlyWhenItsBackgroundPaintsEveryPixel)
{
    struct Case
    {
        const char* attributes;
        bool opaque;
    };
    const Case cases[] = {
        {R"(background-color="ffff0000")", true},
        {R"(background-color="ffff0000" radius="12")", false},
        {R"(background-color="80ff0000")", false},
        {R"(background-image="Background_Main_png" image-placement="stretch")", true},
        {R"(background-image="Background_Main_png" image-placement="stretch" background-alpha="0.5")", false},
        {R"(background-image="Hamburger_Icon_png" image-placement="stretch")", false},
        {R"(background-image="Hamburger_Icon_png" background-color="ff0000ff")", true},
        // A gradient with two stops is painted instead of the colour. It fills the box as a path, whose edge
        // JUCE leaves a little see-through even where its colours are opaque.
        {R"x(background-color="ffff0000" background-gradient="linear(0,00ff0000,00ff0000)")x", false},
        {R"x(background-color="ffff0000" background-gradient="linear(0,ff0000ff,ffff0000)")x", false},
        // With fewer stops the colour is painted.
        {R"x(background-color="ffff0000" background-gradient="linear(0,00ff0000)")x", true},
        {R"x(background-color="ffff0000" background-gradient="linear(30)")x", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        const auto layout = R"(<canvas><View display="contents">)"
                            R"(<TestItem id="below" pos-x="0" pos-y="0" pos-width="400" pos-height="300" )"
                            R"(background-color="ff00ff00"/>)" +
                            placedItem(c.attributes).fromFirstOccurrenceOf("<TestItem", true, false);
        Editor editor(state, layout.toRawUTF8());
        auto& item = editor.item("it");
        ASSERT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
        EXPECT_EQ(item.isOpaque(), c.opaque);
        EXPECT_EQ(holesInPlacedItem(editor), 0);
    }
}

// JUCE leaves out of what it paints beneath an item everything that an opaque item covers, whatever the
// alpha that item is drawn with: an item, a view, or an item in a view, shown at less than full alpha, must
// show what lies beneath it through itself.
TEST(GuiItem, AHalfTransparentItemShowsWhatLiesBeneathIt)
{
    const char* const opacities[] = {R"(opacity="0.5")", R"(opacity="0.25" opacity-value="anim:quarter")"};

    for (const auto& c : halfTransparentCases)
        for (const char* attributes : opacities)
        {
            SCOPED_TRACE(juce::String(c.name) + ", " + attributes);
            fenwood::CanvasGUIState state;
            state.getPropertyAsValue("anim:quarter") = 0.25;
            Editor editor(state, juce::String(c.layout).replace("%attributes%", attributes).toRawUTF8());
            auto& item = editor.item("it");
            ASSERT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
            ASSERT_NEAR(item.getAlpha(), 0.5f, 1.0 / 255);

            const auto shown = centreOfIt(editor);
            EXPECT_TRUE(guikit_test::isNear(shown, halfRedOverGreen)) << shown.toString();
            EXPECT_FALSE(item.isOpaque());
        }
}

// A bound opacity value that changes at run time decides again whether the item hides what lies beneath it:
// not at half alpha, and again at full alpha, where it may paint alone.
TEST(GuiItem, ABoundOpacityValueDecidesAgainWhetherTheItemHidesWhatLiesBeneathIt)
{
    for (const auto& c : halfTransparentCases)
    {
        SCOPED_TRACE(c.name);
        fenwood::CanvasGUIState state;
        state.getPropertyAsValue("anim:fade") = 0.0;
        Editor editor(
            state,
            juce::String(c.layout).replace("%attributes%", R"(opacity-value="anim:fade")").toRawUTF8());
        auto& item = editor.item("it");
        ASSERT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
        EXPECT_EQ(centreOfIt(editor).getARGB(), 0xffff0000u);
        EXPECT_EQ(item.isOpaque(), c.opaqueWhenWhole);

        state.getPropertyAsValue("anim:fade") = -0.5;
        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return item.getAlpha() < 1.0f; }));
        const auto shown = centreOfIt(editor);
        EXPECT_TRUE(guikit_test::isNear(shown, halfRedOverGreen)) << shown.toString();
        EXPECT_FALSE(item.isOpaque());

        state.getPropertyAsValue("anim:fade") = 0.0;
        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return item.getAlpha() == 1.0f; }));
        EXPECT_EQ(centreOfIt(editor).getARGB(), 0xffff0000u);
        EXPECT_EQ(item.isOpaque(), c.opaqueWhenWhole);
    }
}

// Items are made before they are placed in their container: an item made anew in a half-transparent view
// decides once it is there.
TEST(GuiItem, AnItemMadeAnewInAHalfTransparentViewShowsWhatLiesBeneathIt)
{
    const auto& c = halfTransparentCases[3];
    ASSERT_EQ(juce::String(c.name), "item in a half-transparent view in a view");
    fenwood::CanvasGUIState state;
    Editor editor(state, juce::String(c.layout).replace("%attributes%", R"(opacity="0.5")").toRawUTF8());
    auto& view = editor.container("it");
    ASSERT_NEAR(view.getAlpha(), 0.5f, 1.0 / 255);

    // A child node added at run time makes the view build all its items again, the red one too.
    auto node = view.getNode();
    node.appendChild(juce::ValueTree("TestItem"), nullptr);
    ASSERT_EQ(view.getChildren().size(), 2u);

    const auto shown = centreOfIt(editor);
    EXPECT_TRUE(guikit_test::isNear(shown, halfRedOverGreen)) << shown.toString();
    EXPECT_FALSE(view.getChildren()[0]->isOpaque());
}

// A list box (and its viewport) and a keyboard set themselves opaque from their colours.
TEST(GuiItem, AHalfTransparentStockItemShowsWhatLiesBeneathWhateverItHolds)
{
    guikit_test::expectAFadedItemHidesNothing("list box", listBoxNode, prepareStockItems);
    guikit_test::expectAFadedItemHidesNothing("keyboard", keyboardNode, prepareStockItems);
}

// JUCE's components claim opacity again of their own accord: the keyboard whenever its colours change, the
// list box also when it is placed anew or its look-and-feel changes. Inside a half-transparent item or
// view they must still hide nothing.
TEST(GuiItem, StockComponentsClaimingOpacityAgainInsideAHalfTransparentItemHideNothing)
{
    using guikit_test::FadedEditor;

    struct Case
    {
        const char* name;
        const char* node;
        bool inFadingView;
        const char* style;
        std::function<void(FadedEditor&)> change;
    };

    const auto setOn = [](const char* id, const char* property, const char* value)
    {
        return [=](FadedEditor& e)
        { juce::ValueTree(e.editor->item(id).getNode()).setProperty(property, value, nullptr); };
    };
    const auto recolourKeys = [](FadedEditor& e)
    {
        e.editor->style()
            .getChildWithName("Types")
            .getChildWithName("KeyboardComponent")
            .setProperty("white-note-color", "ffe0e0e0", nullptr);
    };
    const char* const keysStyle =
        R"(<Styles><Style name="s"><Types><KeyboardComponent white-note-color="ffffffff"/></Types>)"
        R"(</Style></Styles>)";

    const Case cases[] = {
        {"keyboard recoloured by its style", keyboardNode, false, keysStyle, recolourKeys},
        {"keyboard in a view recoloured by its style", keyboardNode, true, keysStyle, recolourKeys},
        {"list box given another look-and-feel", listBoxNode, false, "",
         setOn("it", "lookAndFeel", "LookAndFeel_V2")},
        {"list box in a view given another look-and-feel", listBoxNode, true, "",
         setOn("fade", "lookAndFeel", "LookAndFeel_V2")},
        {"list box made anew in a view", listBoxNode, true, "",
         [](FadedEditor& e) {
             juce::ValueTree(e.editor->item("fade").getNode())
                 .appendChild(juce::ValueTree("TestItem"), nullptr);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FadedEditor e(guikit_test::fadedLayout(c.node, c.inFadingView, R"(opacity="0.5")", c.style),
                      prepareStockItems);
        ASSERT_EQ(guikit_test::seeThroughPixels(e.snapshot()), 0);

        c.change(e);
        guikit_test::pumpMessagesFor(50);
        EXPECT_EQ(guikit_test::seeThroughPixels(e.snapshot()), 0);
        EXPECT_TRUE(guikit_test::opaqueInside(e.item()).empty());
    }
}

// The root item holds the tooltip window, which JUCE makes opaque: a half-transparent root must not hide
// the editor beneath a tip.
TEST(GuiItem, AHalfTransparentRootKeepsItsTooltipWindowFromHidingWhatLiesBeneath)
{
    fenwood::CanvasGUIState state;
    state.getPropertyAsValue("anim:fade") = 0.0;
    Editor editor(state, R"(<canvas><View opacity-value="anim:fade"><TestItem/></View></canvas>)");
    auto& tips = editor.root().getTooltipWindow();
    ASSERT_EQ(tips.getParentComponent(), &editor.root());
    EXPECT_TRUE(tips.isOpaque());

    state.getPropertyAsValue("anim:fade") = -0.5;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor.root().getAlpha() < 1.0f; }));
    EXPECT_FALSE(tips.isOpaque());

    state.getPropertyAsValue("anim:fade") = 0.0;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor.root().getAlpha() == 1.0f; }));
    EXPECT_TRUE(tips.isOpaque());
}

// A colour edit in the style recolours the items without reading their layout again; what they paint then
// decides whether they are opaque, as it does when they are made.
TEST(GuiItem, AColourEditInTheStyleDecidesTheOpaqueFlagAgain)
{
    struct Case
    {
        const char* rule;     // the "Types" rule of the item
        const char* property; // set in it at run time ...
        const char* value;    // ... to this
        bool opaqueBefore, opaqueAfter;
    };
    const Case cases[] = {
        {R"(background-color="ffff0000")", "background-color", "00ff0000", true, false},
        {R"(background-color="80ff0000")", "background-color", "ffff0000", false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.rule) + " " + c.property + "=" + c.value);
        fenwood::CanvasGUIState state;
        const auto layout =
            juce::String(R"(<canvas><Styles><Style name="s"><Types><TestItem %rule%/></Types>)"
                         R"(</Style></Styles><View display="contents">)"
                         R"(<View id="below" pos-x="0" pos-y="0" pos-width="400" pos-height="300" )"
                         R"(background-color="ff00ff00"/>)")
                .replace("%rule%", c.rule) +
            placedItem("").fromFirstOccurrenceOf("<TestItem", true, false);
        Editor editor(state, layout.toRawUTF8());
        auto& item = editor.item("it");
        ASSERT_EQ(item.getBounds(), juce::Rectangle<int>(100, 100, 100, 50));
        ASSERT_EQ(item.isOpaque(), c.opaqueBefore);

        auto rule =
            state.getGuiTree().getChildWithName("Styles").getChild(0).getChildWithName("Types").getChild(0);
        rule.setProperty(c.property, c.value, nullptr);
        ASSERT_EQ(&editor.item("it"), &item); // recoloured, not rebuilt
        EXPECT_EQ(item.isOpaque(), c.opaqueAfter);
        EXPECT_EQ(holesInPlacedItem(editor), 0);
    }
}

// A layout that turns an item's vector background into a picture shows the picture, as an item made with
// the picture does, not the old drawing over it; a name that finds no resource keeps the drawing.
TEST(GuiItem, ARestyleFromAVectorToABitmapBackgroundShowsTheBitmapAlone)
{
    const auto snapshot = [](fenwood::GuiItem& item)
    { return item.createComponentSnapshot(item.getLocalBounds()); };
    const auto differing = [](const juce::Image& a, const juce::Image& b)
    {
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;

        return count;
    };

    fenwood::CanvasGUIState pictureState;
    Editor pictureOnly(
        pictureState,
        placedItem(R"(background-image="Knob_Panel_png" image-placement="stretch")").toRawUTF8());
    const auto picture = snapshot(pictureOnly.item("it"));

    fenwood::CanvasGUIState state;
    Editor editor(state,
                  placedItem(R"(background-image="Icon_Attack_svg" image-placement="stretch")").toRawUTF8());
    const auto drawing = snapshot(editor.item("it"));
    ASSERT_GT(differing(drawing, picture), 100);

    juce::ValueTree(editor.item("it").getNode())
        .setProperty("background-image", "No_Such_Picture_png", nullptr);
    EXPECT_EQ(differing(snapshot(editor.item("it")), drawing), 0);

    juce::ValueTree(editor.item("it").getNode()).setProperty("background-image", "Knob_Panel_png", nullptr);
    EXPECT_EQ(differing(snapshot(editor.item("it")), picture), 0);
}

TEST(GuiItem, ClassEditUpdatesOnlyTheItemsListingTheClass)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas>
        <Styles><Style name="s"><Classes><hot/><cold/></Classes></Style></Styles>
        <View><TestItem id="hot" class="big hot"/><TestItem id="cold" class="cold"/><TestItem id="plain"/></View>
      </canvas>)");

    auto& hot = editor.testItem("hot");
    auto& cold = editor.testItem("cold");
    auto& plain = editor.testItem("plain");
    const int hotBefore = hot.updates, coldBefore = cold.updates, plainBefore = plain.updates;
    auto* rootBefore = &editor.root();

    editor.style().getChildWithName("Classes").getChildWithName("hot").setProperty("background-color",
                                                                                   "ff102030", nullptr);

    ASSERT_EQ(&editor.root(), rootBefore); // a colour edit rebuilds nothing
    EXPECT_EQ(hot.updates, hotBefore + 1);
    EXPECT_EQ(cold.updates, coldBefore);
    EXPECT_EQ(plain.updates, plainBefore);
    EXPECT_EQ(hot.getDecoration().backgroundColour, juce::Colour(0xff102030));
}

TEST(GuiItem, NodeEditsReachTheItemAndChildNodesRebuildTheContainer)
{
    fenwood::CanvasGUIState state;
    Editor editor(state, R"(<canvas><View><View id="box"><TestItem id="first"/></View></View></canvas>)");
    auto& box = editor.container("box");
    juce::Component::SafePointer<TestItem> first(&editor.testItem("first"));
    const int updatesBefore = first->updates;

    // An own property: the nearest container re-reads its children, this item among them.
    juce::ValueTree(first->getNode()).setProperty("background-color", "ff00ff00", nullptr);
    EXPECT_EQ(first->updates, updatesBefore + 1);
    EXPECT_EQ(first->getDecoration().backgroundColour, juce::Colour(0xff00ff00));

    juce::ValueTree(box.getNode()).appendChild(juce::ValueTree("TestItem", {{"id", "second"}}), nullptr);

    ASSERT_EQ(box.getChildren().size(), 2u);
    EXPECT_EQ(first, nullptr); // rebuilt, not appended to
    EXPECT_EQ(box.getChildren()[1]->getNode()["id"].toString(), "second");
    EXPECT_EQ(box.getChildren()[1]->getParentComponent(), &box.getViewedContent());
}

//======================================================================================================
namespace
{
class DragToLearn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        processor->canvasState.refreshParameterLookup();
        mappings().removeAllChildren(nullptr);
    }

    void TearDown() override
    {
        mappings().removeAllChildren(nullptr);
        processor.reset();
        guikit_test::pumpMessagesFor(5);
    }

    static juce::ValueTree mappings()
    {
        return fenwood::ApplicationSettings::getInstance()->settingsTree.getOrCreateChildWithName("mappings",
                                                                                                  nullptr);
    }

    static juce::DragAndDropTarget::SourceDetails drag(const juce::String& description)
    {
        return {description, nullptr, {10, 10}};
    }

    std::unique_ptr<TestProcessor> processor;
};
} // namespace

TEST_F(DragToLearn, DropsMapOnlyPositiveControllersOntoItemsWithAParameter)
{
    Editor editor(processor->canvasState, R"(<canvas><View>
        <TestItem id="gain" parameter="gain"/><TestItem id="none"/><TestItem id="ghost" parameter="nosuch"/>
      </View></canvas>)");

    editor.item("gain").itemDropped(drag("dragCC:12"));
    editor.item("gain").itemDropped(drag("dragCC:0"));
    editor.item("gain").itemDropped(drag("something else 14"));
    editor.item("none").itemDropped(drag("dragCC:13"));

    ASSERT_EQ(mappings().getNumChildren(), 1);
    EXPECT_EQ(static_cast<int>(mappings().getChild(0)["cc"]), 12);
    EXPECT_EQ(mappings().getChild(0)["parameter"].toString(), "gain");
}

TEST_F(DragToLearn, HighlightOnlyWhileALearnDragHoversOverAnExistingParameter)
{
    Editor editor(processor->canvasState, R"(<canvas><View>
        <TestItem id="gain" parameter="gain"/><TestItem id="ghost" parameter="nosuch"/>
      </View></canvas>)");
    auto& gain = editor.item("gain");
    auto& ghost = editor.item("ghost");

    gain.itemDragEnter(drag("other"));
    EXPECT_TRUE(gain.getDropHighlightName().isEmpty());

    gain.itemDragEnter(drag("dragCC:7"));
    EXPECT_EQ(gain.getDropHighlightName(), "Gain");

    // The red circle over the item while highlighted.
    const auto image = gain.createComponentSnapshot(gain.getLocalBounds());
    const auto centre = image.getPixelAt(gain.getWidth() / 2, gain.getHeight() / 2);
    EXPECT_GT(centre.getRed(), 0);
    EXPECT_EQ(centre.getGreen(), 0);

    gain.itemDragExit(drag("dragCC:7"));
    EXPECT_TRUE(gain.getDropHighlightName().isEmpty());

    ghost.itemDragEnter(drag("dragCC:7"));
    EXPECT_TRUE(ghost.getDropHighlightName().isEmpty());
}

TEST(GuiItem, VisibilityFollowsItsStateProperty)
{
    fenwood::CanvasGUIState state;
    state.getPropertyAsValue("show:item") = false;
    state.getPropertyAsValue("show:box") = true;
    Editor editor(state, R"(<canvas><View>
        <TestItem id="item" visibility="show:item"/><View id="box" visibility="show:box"><TestItem/></View>
      </View></canvas>)");
    auto& item = editor.item("item");
    auto& box = editor.container("box");

    EXPECT_FALSE(item.isVisible());
    EXPECT_TRUE(box.isVisible());

    state.getPropertyAsValue("show:item") = true;
    state.getPropertyAsValue("show:box") = false;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return item.isVisible() && !box.isVisible(); }));

    // A later restyle and layout pass keep what the state says.
    editor.root().updateInternal();
    editor.root().resized();
    EXPECT_TRUE(item.isVisible());
    EXPECT_FALSE(box.isVisible());
}

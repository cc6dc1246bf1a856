/*
 * Drives a mouse area item with pointer events and checks what its expressions write into the
 * shared state. All but one of the behaviour tests that send events build a one-node layout, hand
 * synthesised events straight to the item's mouse callbacks, and read the output values back at
 * once. The last test sends its events through a real window's peer instead, so JUCE itself turns
 * raw positions and buttons into presses and drags. Output and slider values may name the same
 * state entry, so what a drag writes is also what the slider reads; state is therefore set before
 * each build that depends on it.
 */
#include "BehaviourFixture.h"
#include "guikit/GuikitTestSupport.h"

#include <cmath>

using behaviour_test::BehaviourTest;
using behaviour_test::flushMessages;
using velkor::MouseAreaItem;

namespace
{
/** A "MouseArea" node with id "area" that fills the 200 x 100 root view. */
juce::String areaNode(const juce::String& attributes)
{
    return R"(<MouseArea id="area" )" + attributes + "/>";
}

// Packs the four flags into one number, so a single output shows them all: a press gives 1 + 2 =
// 3, and a test can mask out the bit it cares about.
const juce::String flagsExpression =
    "mouse_is_down + mouse_was_clicked_down * 2 + mouse_was_clicked * 4 + mouse_was_double_clicked * 8";

/** Sends synthesised mouse events to a mouse area's own component, as JUCE hands them to its listener. */
class MouseDriver
{
public:
    explicit MouseDriver(MouseAreaItem& areaItem) : item(areaItem), area(*areaItem.getWrappedComponent()) {}

    void move(float x, float y) { item.mouseMove(event(x, y)); }
    void enter(float x, float y) { item.mouseEnter(event(x, y)); }
    void exit(float x, float y) { item.mouseExit(event(x, y)); }

    void down(float x, float y, juce::ModifierKeys mods = {})
    {
        // Stored before the event is made, because event() passes it on as the mouse-down
        // position; later drags and the release keep reporting this point.
        downAt = {x, y};
        // withFlags adds the left button to the given modifiers, so a shift passed in is kept.
        item.mouseDown(event(x, y, mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
    }

    // Carries the left button only, never shift: a drag that is slowed by shift must have taken
    // that from the press.
    void drag(float x, float y) { item.mouseDrag(event(x, y, juce::ModifierKeys::leftButtonModifier)); }
    void up(float x, float y) { item.mouseUp(event(x, y)); }

    void doubleClick(float x, float y)
    {
        // The full press and release come first, so the item has handled an ordinary click by the
        // time the double-click arrives with a click count of 2.
        down(x, y);
        up(x, y);
        item.mouseDoubleClick(event(x, y, {}, 2));
    }

    /** An event at the point, of the area's component unless another one is given. */
    juce::MouseEvent event(float x, float y, juce::ModifierKeys mods = {}, int clicks = 1,
                           juce::Component* target = nullptr) const
    {
        auto* component = target != nullptr ? target : &area;
        const auto now = juce::Time::getCurrentTime();
        // The component is passed both as event component and as originator, and the press time
        // equals the event time; the final false says the mouse has not been dragged, even for
        // events sent by drag().
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, component, component, now, downAt, now, clicks, false);
    }

private:
    MouseAreaItem& item;
    juce::Component& area;
    juce::Point<float> downAt;
};
} // namespace

TEST_F(BehaviourTest, MouseAreaClickFlagsLastOneMillisecond)
{
    // The second expression adds 1 to its own last result, so "m:count" tells how many times the
    // item has evaluated: once for the press, once for the release, once more when the flags
    // expire.
    build(areaNode(
        R"(expression-1=")" + flagsExpression +
        R"(" output-value-1="m:flags" expression-2="previous_output + 1" output-value-2="m:count")"));
    auto& item = this->item<MouseAreaItem>("area");
    ASSERT_EQ(item.getWrappedComponent()->getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    MouseDriver mouse(item);

    mouse.down(10, 10);
    EXPECT_EQ(read("m:flags"), juce::var(3.0)); // down and clicked-down
    mouse.up(10, 10);
    // Bits are tested one by one here: the button is up and the click flag is set, while the state
    // of the clicked-down bit is left open.
    const int atRelease = (int)read("m:flags");
    EXPECT_EQ(atRelease & 1, 0);
    EXPECT_EQ(atRelease & 4, 4);
    EXPECT_EQ(read("m:count"), juce::var(2.0));

    // About a millisecond later the one-shot flags are gone, and that was an evaluation too.
    EXPECT_TRUE(test_support::pumpMessagesUntil([this] { return read("m:flags") == juce::var(0.0); }, 30000));
    EXPECT_EQ(read("m:count"), juce::var(3.0));

    mouse.doubleClick(10, 10);
    EXPECT_EQ((int)read("m:flags") & 8, 8);
    EXPECT_TRUE(test_support::pumpMessagesUntil([this] { return read("m:flags") == juce::var(0.0); }, 30000));
}

TEST_F(BehaviourTest, MouseAreaDragsTheSliderValues)
{
    struct Step
    {
        float x, y;
    };

    struct Case
    {
        const char* name;
        const char* attributes;
        // Holds shift during the press alone.
        bool shift;
        Step press;
        // Absolute positions, not offsets; expectedX and expectedY need one entry for each of
        // them, since the loop indexes all three together.
        std::vector<Step> drags;
        std::vector<float> expectedX; // after each drag
        std::vector<float> expectedY;
    };

    const char* const slider = R"(slider-x-value="m:x" slider-y-value="m:y")";

    // Every case starts at x = 0.2 and y = 0.5 in a 200 x 100 area, and a step counts as its share
    // of the width or height: 100 right adds 100 / 200, giving 0.7. Shift at the press scales that
    // to a twentieth, 0.025. Clipping happens at each step, so coming back from beyond the end
    // takes effect at once: 0.2 + 0.9 stops at 1.0, and 10 back gives 0.95. Without clipping the
    // same path runs 1.1, 1.2, 1.15. Where y uses both axes, 50 right adds 0.25 to y and x stays
    // put.
    const Case cases[] = {
        {"right by half the width", slider, false, {50, 50}, {{150, 50}}, {0.7f}, {0.5f}},
        {"with shift at the press", slider, true, {50, 50}, {{150, 50}}, {0.225f}, {0.5f}},
        {"up raises y, down lowers it",
         slider,
         false,
         {100, 50},
         {{100, 25}, {100, 75}},
         {0.2f, 0.2f},
         {0.75f, 0.25f}},
        {"sensitivity per width",
         R"(slider-x-value="m:x" slider-x-sensitivity="2")",
         false,
         {0, 0},
         {{20, 0}},
         {0.4f},
         {0.0f}},
        {"past 1 and back",
         slider,
         false,
         {0, 50},
         {{180, 50}, {200, 50}, {190, 50}},
         {1.0f, 1.0f, 0.95f},
         {0.5f, 0.5f, 0.5f}},
        {"past 0 and back", slider, false, {60, 50}, {{0, 50}, {10, 50}}, {0.0f, 0.05f}, {0.5f, 0.5f}},
        {"past 1 upwards and back", slider, false, {0, 80}, {{0, 0}, {0, 10}}, {0.2f, 0.2f}, {1.0f, 0.9f}},
        {"past 1 and back without clipping",
         R"(slider-x-value="m:x" slider-y-value="m:y" sider-dont-clip="1")",
         false,
         {0, 50},
         {{180, 50}, {200, 50}, {190, 50}, {160, 50}},
         {1.1f, 1.2f, 1.15f, 1.0f},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"y follows both axes",
         R"(slider-x-value="m:x" slider-y-value="m:y" slider-y-uses-both-axis="1")",
         false,
         {100, 50},
         {{150, 50}, {150, 25}},
         {0.2f, 0.2f},
         {0.75f, 1.0f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case wrote its results to these same entries, so both are set again before
        // the item is built.
        state().getPropertyAsValue("m:x").setValue(0.2);
        state().getPropertyAsValue("m:y").setValue(0.5);
        // Both outputs are written on every case, also for an axis without a slider value: in the
        // sensitivity case "m:y" goes from 0.5 to 0.0.
        build(areaNode(R"(expression-1="mouse_slider_x" output-value-1="m:x")"
                       R"( expression-2="mouse_slider_y" output-value-2="m:y" )" +
                       juce::String(c.attributes)));
        auto& item = this->item<MouseAreaItem>("area");
        MouseDriver mouse(item);

        mouse.down(c.press.x, c.press.y,
                   c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

        for (size_t i = 0; i < c.drags.size(); ++i)
        {
            mouse.drag(c.drags[i].x, c.drags[i].y);
            EXPECT_NEAR((double)read("m:x"), c.expectedX[i], 1e-6) << "drag " << i;
            EXPECT_NEAR((double)read("m:y"), c.expectedY[i], 1e-6) << "drag " << i;
        }

        mouse.up(c.drags.back().x, c.drags.back().y);
        // Comes last in the loop body, as item and mouse refer to an item that belongs to this
        // build.
        builder.reset();
    }
}

TEST_F(BehaviourTest, MouseAreaDoubleClickSetsTheDefault)
{
    // Differs from the default of 0.5, so the check below cannot pass on an untouched value.
    state().getPropertyAsValue("m:x").setValue(0.9);
    build(areaNode(R"(expression-1="mouse_slider_x" output-value-1="m:x" slider-x-value="m:x")"
                   R"( slider-x-default="0.5" slider-y-default="0.3")"));
    MouseDriver mouse(item<MouseAreaItem>("area"));

    mouse.doubleClick(100, 50);
    EXPECT_EQ(read("m:x"), juce::var(0.5));
    EXPECT_EQ(item<MouseAreaItem>("area").getSliderValues().y, 0.0f) << "no slider-y-value, no effect";

    // The next drag starts from the default.
    mouse.down(100, 50);
    // 20 of 200 pixels add 0.1 to the default of 0.5.
    mouse.drag(120, 50);
    EXPECT_NEAR((double)read("m:x"), 0.6, 1e-6);
    mouse.up(120, 50);
}

TEST_F(BehaviourTest, MouseAreaWhileDisabledTracksButWritesNothing)
{
    state().getPropertyAsValue("ctl:enable").setValue(0);
    build(areaNode(R"(expression-1="mouse_x" output-value-1="m:x" expression-2="mouse_is_over")"
                   R"( output-value-2="m:over" enable="ctl:enable")"));
    MouseDriver mouse(item<MouseAreaItem>("area"));

    mouse.enter(20, 10);
    mouse.move(50, 10);
    EXPECT_TRUE(read("m:x").isVoid());
    EXPECT_TRUE(read("m:over").isVoid());

    // Enabling alone evaluates nothing; the outputs appear with the next mouse event.
    write("ctl:enable", 1);
    EXPECT_TRUE(read("m:x").isVoid()) << "enable is not watched";
    mouse.move(150, 10);
    // 150 / 200. The hover flag was tracked during the disabled time, so it is right without a
    // second enter.
    EXPECT_EQ(read("m:x"), juce::var(0.75));
    EXPECT_EQ(read("m:over"), juce::var(1.0)) << "entered while disabled";

    mouse.exit(250, 10);
    EXPECT_EQ(read("m:over"), juce::var(0.0));
    // 250 / 200: the position is not limited to the area, and leaving it is itself an evaluation.
    EXPECT_EQ(read("m:x"), juce::var(1.25));
}

TEST_F(BehaviourTest, MouseAreaExpressionsKeepTheirOwnPreviousOutput)
{
    build(areaNode(R"(expression-1="previous_output + 1" output-value-1="m:one")"
                   R"( expression-2="previous_output + 10" output-value-2="m:two")"
                   R"( expression-3="" output-value-3="m:three" expression-4="a + previous_a")"
                   R"( output-value-4="m:four")"));
    // Building the item evaluates nothing, so even an output with an empty expression is still
    // void.
    EXPECT_TRUE(read("m:three").isVoid()) << "created at update";

    MouseDriver mouse(item<MouseAreaItem>("area"));
    mouse.move(10, 10);
    mouse.move(20, 10);
    // Two moves give 1 + 1 and 10 + 10, so neither expression sees the other's result. The empty
    // expression and the one with names that have no value here both write 0.
    EXPECT_EQ(read("m:one"), juce::var(2.0));
    EXPECT_EQ(read("m:two"), juce::var(20.0));
    EXPECT_EQ(read("m:three"), juce::var(0.0));
    EXPECT_EQ(read("m:four"), juce::var(0.0));
}

TEST_F(BehaviourTest, MouseAreaIgnoresEventsOfOtherComponents)
{
    build(areaNode(R"(expression-1="previous_output + 1" output-value-1="m:count")"));
    auto& item = this->item<MouseAreaItem>("area");
    MouseDriver mouse(item);

    // One event names the wrapping item and the next the parent, neither being the wrapped
    // component. Both must be dropped before evaluation, or the count below would be above 1.
    item.mouseMove(mouse.event(10, 10, {}, 1, &item));
    item.mouseDown(mouse.event(10, 10, juce::ModifierKeys::leftButtonModifier, 1, &parent));
    EXPECT_TRUE(read("m:count").isVoid());

    mouse.move(10, 10);
    EXPECT_EQ(read("m:count"), juce::var(1.0));
}

TEST_F(BehaviourTest, MouseAreaOffersItsAttributes)
{
    build(areaNode(""));
    const auto list = item<MouseAreaItem>("area").getSettableProperties();
    const char* expected[] = {"expression-1",         "expression-2",
                              "expression-3",         "expression-4",
                              "output-value-1",       "output-value-2",
                              "output-value-3",       "output-value-4",
                              "slider-x-value",       "slider-y-value",
                              "slider-x-default",     "slider-y-default",
                              "slider-x-sensitivity", "slider-y-sensitivity",
                              "sider-dont-clip",      "slider-y-uses-both-axis",
                              "unbounded-movement",   "enable"};
    // Stops the test on a different size, since the loop indexes expected by the list's length.
    ASSERT_EQ(list.size(), std::size(expected));

    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].name.toString(), expected[i]);
        EXPECT_TRUE(list[i].defaultValue.isVoid());
    }
}

TEST_F(BehaviourTest, MouseAreaDragInARealWindow)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    state().getPropertyAsValue("m:x").setValue(0.2);
    build(areaNode(R"(expression-1="mouse_slider_x" output-value-1="m:x" slider-x-value="m:x")"
                   R"( expression-2="window_width" output-value-2="m:window")"));
    parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    parent.setTopLeftPosition(20, 20);
    parent.setVisible(true);
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [this] { return parent.getPeer() != nullptr && parent.isShowing(); }));
    test_support::pumpMessagesFor(100);
    auto* peer = parent.getPeer();

    // The current modifiers are a global of JUCE that send() overwrites, so they are put back at
    // the end; the checks in between use EXPECT, which lets the test run on to that point after a
    // failure.
    const auto savedModifiers = juce::ModifierKeys::currentModifiers;
    auto send = [peer](float x, float y, bool held)
    {
        const auto mods =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {x, y}, mods,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        test_support::pumpMessagesFor(20);
    };

    // The pointer arrives with no button held first, so that the next call, at the same point, is
    // seen as a press.
    send(50, 50, false);
    send(50, 50, true);

    // Ten steps of 10 pixels add up to 100 / 200 = 0.5 on top of the initial 0.2.
    for (float x = 60; x <= 150; x += 10)
        send(x, 50, true);

    EXPECT_NEAR((double)read("m:x"), 0.7, 1e-6);
    send(150, 50, false);
    // The release must not move the slider.
    EXPECT_NEAR((double)read("m:x"), 0.7, 1e-6);
    EXPECT_EQ(read("m:window"), juce::var(200.0));

    juce::ModifierKeys::currentModifiers = savedModifiers;
    parent.removeFromDesktop();
}

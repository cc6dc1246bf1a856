/*
 * Builds an XY pad inside an editor, sends it synthetic mouse and wheel events directly, and
 * checks the resulting parameters, output properties, hit areas, menu items and pixels. Parameters
 * and attachment values are read right after an event, whereas a changed output property is first
 * waited for while messages are pumped. The tests work on a 100 x 100 pad, so a pixel is a
 * hundredth of an axis, and y runs upwards: 20 pixels from the top is 0.8. Gesture counters
 * registered on parameters show whether a begin was matched by an end.
 */
#include "ControlsFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

#include <thread>

using fenwood::XYDragComponent;
using fenwood::XYDraggerItem;
using guikit_test::ControlsEditor;
using guikit_test::ControlsProcessor;
using guikit_test::mouseEvent;
using guikit_test::pumpMessagesUntil;
using guikit_test::singleNode;

namespace
{
/** Counts the change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers itself with the parameter and leaves again in the destructor, so a counter must be
    // destroyed before its parameter. Declaring it after the fixture in a test gives that order.
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    // The conditional yields the counter itself, not a copy, so the increment lands in begins or
    // in ends.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
};

// The compiler joins the raw strings into one attribute list; the blank before each closing
// bracket keeps neighbouring attributes apart. The last one has none, which is why BoundPad adds a
// blank before its extra attributes.
const char* boundPad = R"(parameter-x="gain" parameter-y="cutoff" parameter-z="active" )"
                       R"(output-value-x="xy:x" output-value-inverted-x="xy:x-inverted" )"
                       R"(output-value-y="xy:y" output-value-inverted-y="xy:y-inverted" )"
                       R"(output-value-z="xy:z" output-value-inverted-z="xy:z-inverted")";

// A path without a value reads as 0.0, so a wait for 0.0 tells something only after another value
// has been seen there.
double property(fenwood::CanvasGUIState& state, const juce::String& path)
{
    return static_cast<double>(state.getPropertyAsValue(path).getValue());
}

/** A 100 x 100 pad on x "gain" (0.5), y "cutoff" (5 of 10) and z "active" (off): the handle sits at
    (50, 50). */
struct BoundPad
{
    // Switches "active" off before the editor exists, so that the pad is built on the known
    // starting value of z.
    explicit BoundPad(const juce::String& extra = {})
    {
        processor.active->setValueNotifyingHost(0.0f);
        editor = std::make_unique<ControlsEditor>(
            processor.canvasState,
            singleNode("XYDragComponent", juce::String(boundPad) + " " + extra, 100, 100));
    }

    XYDragComponent& pad() { return editor->get<XYDraggerItem>("it").getPad(); }
    fenwood::CanvasGUIState& state() { return processor.canvasState; }

    // Declared before the editor, which is built on this processor's canvas state: members are
    // destroyed in reverse order, so the editor goes first.
    ControlsProcessor processor;
    std::unique_ptr<ControlsEditor> editor;
};
} // namespace

TEST(XYDraggerItem, PressWithoutMovingHoldsZForOneGestureAndLeavesXAndY)
{
    BoundPad fixture;
    auto& pad = fixture.pad();
    auto& p = fixture.processor;
    GestureCounter x(*p.gain), y(*p.cutoff), z(*p.active);
    ASSERT_EQ(pad.getHandlePosition(), juce::Point<float>(50.0f, 50.0f));

    // The point is about 2.2 pixels from the centre, inside the handle's reach. Being off the
    // centre, it also shows that a press alone does not snap the handle to the pointer: x and y
    // keep 0.5 and 5.
    pad.mouseDown(mouseEvent(pad, {51.0f, 52.0f}));
    EXPECT_TRUE(pad.isHandleHot());
    EXPECT_TRUE(p.active->get());
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(fixture.state(), "xy:z") == 1.0; }));
    EXPECT_EQ(property(fixture.state(), "xy:z-inverted"), 0.0);

    pad.mouseUp(mouseEvent(pad, {51.0f, 52.0f}));
    EXPECT_FALSE(p.active->get());
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(fixture.state(), "xy:z") == 0.0; }));
    EXPECT_EQ(property(fixture.state(), "xy:z-inverted"), 1.0);

    EXPECT_FLOAT_EQ(p.gain->get(), 0.5f);
    EXPECT_FLOAT_EQ(p.cutoff->get(), 5.0f);

    // Grabbing the handle opens a gesture on x and y as well as z, although only z changes, and
    // the release closes the three.
    for (const auto* counter : {&x, &y, &z})
    {
        EXPECT_EQ(counter->begins, 1);
        EXPECT_EQ(counter->ends, 1);
    }
}

TEST(XYDraggerItem, DragBeyondThePadKeepsParametersAndOutputsWithinRange)
{
    BoundPad fixture;
    auto& pad = fixture.pad();
    auto& p = fixture.processor;

    pad.mouseDown(mouseEvent(pad, {50.0f, 50.0f}));
    // x at 150 of 100 pixels is clamped to 1.0. y at 20 gives 1 - 20 / 100 = 0.8, which is 8 on
    // the cutoff's range up to 10.
    pad.mouseDrag(mouseEvent(pad, {150.0f, 20.0f}));

    EXPECT_FLOAT_EQ(p.gain->get(), 1.0f);
    EXPECT_NEAR(p.cutoff->get(), 8.0f, 1e-5);
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(fixture.state(), "xy:x") == 1.0; }));
    EXPECT_EQ(property(fixture.state(), "xy:x-inverted"), 0.0);
    EXPECT_NEAR(property(fixture.state(), "xy:y"), 0.8, 1e-6);
    EXPECT_NEAR(property(fixture.state(), "xy:y-inverted"), 0.2, 1e-6);

    // Beyond the opposite corner: -30 is clamped to the left edge and 130 to the bottom edge, and
    // the bottom is 0 for y.
    pad.mouseDrag(mouseEvent(pad, {-30.0f, 130.0f}));
    EXPECT_FLOAT_EQ(p.gain->get(), 0.0f);
    EXPECT_FLOAT_EQ(p.cutoff->get(), 0.0f);
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(fixture.state(), "xy:y") == 0.0; }));
    EXPECT_EQ(property(fixture.state(), "xy:x-inverted"), 1.0);
    pad.mouseUp(mouseEvent(pad, {-30.0f, 130.0f}));
}

TEST(XYDraggerItem, ReachOfHandleAndLinesPerCrosshair)
{
    struct Probe
    {
        // The point to test, followed by the expected answers in the column order that the
        // crosshairs table below refers to by number.
        juce::Point<int> at;
        bool withBothLines, onlyHorizontalLine, onlyVerticalLine, noLines;
    };

    // The handle at (50, 50) answers within 6 pixels (radius 4 + sense 2), a line within 3.
    const Probe probes[] = {
        {{55, 50}, true, true, true, true},     // handle
        {{54, 54}, true, true, true, true},     // handle, 5.7 away
        {{55, 55}, false, false, false, false}, // 7.1 away, off both lines
        {{52, 90}, true, false, true, false},   // vertical line
        {{53, 90}, false, false, false, false}, // 3 beside it
        {{10, 48}, true, true, false, false},   // horizontal line
        {{10, 47}, false, false, false, false},
    };

    // The value "vertical" goes with column 1, where only the horizontal line is there: the pad
    // answers at (10, 48) but not at (52, 90). It is the line whose drag changes y. "horizontal"
    // is the mirror case.
    const std::pair<const char*, int> crosshairs[] = {{"", 0},
                                                      {R"(xy-crosshair="vertical")", 1},
                                                      {R"(xy-crosshair="horizontal")", 2},
                                                      {R"(xy-crosshair="no-crosshair")", 3}};

    for (const auto& [attributes, column] : crosshairs)
    {
        SCOPED_TRACE(attributes);
        BoundPad fixture(attributes);
        auto& pad = fixture.pad();

        for (const auto& probe : probes)
        {
            SCOPED_TRACE(probe.at.toString());
            // Must keep the order of the Probe fields, since the column number picks from it.
            const bool expected[] = {probe.withBothLines, probe.onlyHorizontalLine, probe.onlyVerticalLine,
                                     probe.noLines};
            EXPECT_EQ(pad.hitTest(probe.at.x, probe.at.y), expected[column]);
        }
    }
}

TEST(XYDraggerItem, GrabbingTheHorizontalLineMovesOnlyY)
{
    BoundPad fixture(R"(xy-crosshair="vertical")");
    auto& pad = fixture.pad();
    auto& p = fixture.processor;
    GestureCounter x(*p.gain), y(*p.cutoff);

    // 40 pixels from the handle and 1 from the horizontal line, so the line is grabbed. The
    // following drag goes 80 pixels sideways, which must not reach the gain, and up to y = 20,
    // which is 8 on the cutoff.
    pad.mouseDown(mouseEvent(pad, {10.0f, 51.0f}));
    EXPECT_FALSE(pad.isHandleHot());
    EXPECT_TRUE(pad.isYLineHot());
    pad.mouseDrag(mouseEvent(pad, {90.0f, 20.0f}));
    pad.mouseUp(mouseEvent(pad, {90.0f, 20.0f}));

    EXPECT_FLOAT_EQ(p.gain->get(), 0.5f);
    EXPECT_NEAR(p.cutoff->get(), 8.0f, 1e-5);
    // The axis that is not grabbed must open no gesture at all, unlike a press on the handle.
    EXPECT_EQ(x.begins, 0);
    EXPECT_EQ(y.begins, 1);
    EXPECT_EQ(y.ends, 1);
}

TEST(XYDraggerItem, JumpToClickMovesAnAxisWithoutParameterAndHoldsZUntilRelease)
{
    // No processor here: the pad runs on a bare canvas state and its values are read from the
    // attachments. The state is declared first because the editor uses it until it is destroyed.
    fenwood::CanvasGUIState state;
    ControlsEditor editor(
        state, singleNode("XYDragComponent",
                          R"(xy-jump-to-click="1" output-value-x="xy:x" output-value-z="xy:z")", 100, 100));
    auto& pad = editor.get<XYDraggerItem>("it").getPad();
    // With jump-to-click the pad must answer near its corner too, before a press has placed the
    // handle.
    EXPECT_TRUE(pad.hitTest(90, 5));

    pad.mouseDown(mouseEvent(pad, {30.0f, 40.0f}));
    // The press alone moves the handle, without a drag: 30 / 100 = 0.3 for x and 1 - 40 / 100 =
    // 0.6 for y.
    EXPECT_FLOAT_EQ(pad.xAttachment.getValue(), 0.3f);
    EXPECT_FLOAT_EQ(pad.yAttachment.getValue(), 0.6f);
    EXPECT_FLOAT_EQ(pad.zAttachment.getValue(), 1.0f);
    EXPECT_EQ(pad.getHandlePosition(), juce::Point<float>(30.0f, 40.0f));
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(state, "xy:z") == 1.0; }));
    EXPECT_NEAR(property(state, "xy:x"), 0.3, 1e-6);

    pad.mouseUp(mouseEvent(pad, {30.0f, 40.0f}));
    EXPECT_FLOAT_EQ(pad.zAttachment.getValue(), 0.0f);
    EXPECT_TRUE(pumpMessagesUntil([&] { return property(state, "xy:z") == 0.0; }));
}

TEST(XYDraggerItem, OneWheelStepPerEventOverTheHandle)
{
    struct Case
    {
        float start;
        juce::Point<float> at;
        float deltaX, deltaY;
        float result;
    };

    // From 4, deltas of 0.1 and 5.0 both give 5 and -0.1 gives 3, so the sign counts and the size
    // does not. Starting at 10 or 0, a step outwards leaves the value at its end of the range.
    const Case cases[] = {
        {4.0f, {50.0f, 50.0f}, 0.0f, 0.1f, 5.0f},   {4.0f, {50.0f, 50.0f}, 0.0f, -0.1f, 3.0f},
        {4.0f, {50.0f, 50.0f}, 0.0f, 5.0f, 5.0f}, // however large
        {4.0f, {50.0f, 50.0f}, 0.3f, 0.0f, 3.0f}, // sideways only counts as down
        {10.0f, {50.0f, 50.0f}, 0.0f, 0.1f, 10.0f}, {0.0f, {50.0f, 50.0f}, 0.0f, -0.1f, 0.0f},
        {4.0f, {20.0f, 20.0f}, 0.0f, 0.1f, 4.0f}, // away from the handle
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.start) + " " + c.at.toString() + " " + juce::String(c.deltaY));
        BoundPad fixture(R"(wheel-parameter="steps")");
        auto& pad = fixture.pad();
        auto& steps = *fixture.processor.steps;
        // The host call takes a value from 0 to 1, so the start is converted first. It is set
        // before the counter registers, which then sees the wheel's gestures alone.
        steps.setValueNotifyingHost(steps.convertTo0to1(c.start));
        GestureCounter gestures(steps);

        pad.mouseWheelMove(mouseEvent(pad, c.at), {c.deltaX, c.deltaY, false, false, false});
        EXPECT_FLOAT_EQ(steps.get(), c.result);
        // Compares the two counts instead of expecting 1, because a row that moves nothing may do
        // without a gesture.
        EXPECT_EQ(gestures.begins, gestures.ends);
    }
}

// Item ids are one above the value's index, since a popup menu reports 0 when it is dismissed: id
// 3 picks index 2, "Saw".
TEST(XYDraggerItem, RightClickMenuOffersEveryValueAndSetsThePickedOne)
{
    BoundPad fixture(R"(right-click="shape")");
    auto& pad = fixture.pad();
    auto& shape = *fixture.processor.shape;
    shape.setValueNotifyingHost(shape.convertTo0to1(1.0f)); // "Triangle"

    juce::StringArray texts;
    juce::Array<int> ids;
    juce::String ticked;

    const auto menu = pad.createRightClickMenu();

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        texts.add(it.getItem().text);
        ids.add(it.getItem().itemID);

        if (it.getItem().isTicked)
            ticked = it.getItem().text;
    }

    EXPECT_EQ(texts, juce::StringArray({"Sine", "Triangle", "Saw", "Square", "Noise"}));
    EXPECT_EQ(ids, juce::Array<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(ticked, "Triangle");

    GestureCounter gestures(shape);
    pad.rightClickMenuItemChosen(3);
    EXPECT_EQ(shape.getIndex(), 2);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);

    pad.rightClickMenuItemChosen(0); // dismissed
    EXPECT_EQ(shape.getIndex(), 2);

    // A continuous parameter has no value texts.
    auto node = fixture.editor->item("it").getNode();
    // Changes the attribute on the live node, without an undo manager. The next menu must follow
    // it, so createRightClickMenu cannot rely on a parameter looked up earlier.
    node.setProperty("right-click", "gain", nullptr);
    EXPECT_EQ(pad.createRightClickMenu().getNumItems(), 0);
}

TEST(XYDraggerItem, AutomationFromAnotherThreadMovesTheHandle)
{
    BoundPad fixture;
    auto& pad = fixture.pad();
    const auto handleColour = pad.findColour(XYDragComponent::handleColourId);

    std::thread automation([&] { fixture.processor.gain->setValueNotifyingHost(0.25f); });
    // Joined before anything is read, so there is no race, and the new value must be visible
    // before this thread has handled any message.
    automation.join();

    EXPECT_FLOAT_EQ(pad.xAttachment.getValue(), 0.25f);
    EXPECT_EQ(pad.getHandlePosition(), juce::Point<float>(25.0f, 50.0f));
    guikit_test::pumpMessagesFor(20);

    const auto image = guikit_test::snapshotOf(pad);
    // x = 0.25 puts the handle at 25. The horizontal line still crosses rows 49 and 50, so the old
    // handle is probed at row 47, above it.
    EXPECT_EQ(image.getPixelAt(25, 50), handleColour);
    EXPECT_EQ(image.getPixelAt(51, 47).getAlpha(), 0); // where the handle was
}

TEST(XYDraggerItem, DrawsLinesWithAGapAndTheHandleInOrangeShades)
{
    BoundPad fixture;
    auto& pad = fixture.pad();
    // Darkening by 0.4 divides each channel by 1.4: 255 becomes 182.1 and 165 becomes 117.9, cut
    // to 182 and 117.
    const juce::Colour cold(182, 117, 0); // orange darkened by 0.4, truncated
    const juce::Colour hot = juce::Colours::orange;
    EXPECT_EQ(pad.findColour(XYDragComponent::handleColourId), cold);

    auto image = guikit_test::snapshotOf(pad);
    EXPECT_EQ(image.getPixelAt(50, 50), cold); // handle
    EXPECT_EQ(image.getPixelAt(49, 10), cold); // vertical line, 2 pixels wide
    EXPECT_EQ(image.getPixelAt(50, 90), cold);
    EXPECT_EQ(image.getPixelAt(10, 49), cold);         // horizontal line
    EXPECT_EQ(image.getPixelAt(48, 10).getAlpha(), 0); // beside the line
    // With a radius of 4 the gap reaches 7.2 pixels from the centre, so the line above ends near
    // 42.8. Row 44 lies in the gap and outside the handle.
    EXPECT_EQ(image.getPixelAt(49, 44).getAlpha(), 0); // gap of 1.8 radii around the handle
    EXPECT_EQ(image.getPixelAt(56, 49).getAlpha(), 0);

    // 1 pixel beside the vertical line and 30 above the handle, so the other line and the handle
    // must keep the cold colour.
    pad.mouseMove(mouseEvent(pad, {51.0f, 20.0f})); // over the vertical line only
    image = guikit_test::snapshotOf(pad);
    EXPECT_EQ(image.getPixelAt(49, 10), hot);
    EXPECT_EQ(image.getPixelAt(10, 49), cold);
    EXPECT_EQ(image.getPixelAt(50, 50), cold);

    pad.mouseExit(mouseEvent(pad, {51.0f, 20.0f}));
    EXPECT_FALSE(pad.isXLineHot());
}

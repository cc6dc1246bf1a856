/*
 * Checks how a slider built from a canvas node takes on its attributes, draws film strips and
 * moving images, snaps while dragged, and binds to parameters and state properties. Most tests
 * build an editor around a single Slider node, fetch the item by its id "it" and look at the
 * slider inside; a few use an AutoOrientationSlider alone to set frames and counts directly.
 * Changes to node attributes are expected to show at once, while the dynamic-knobs setting and
 * some property bindings arrive through the message queue, so those tests pump messages until the
 * value is there.
 */
#include "ControlsFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

using fenwood::AutoOrientationSlider;
using fenwood::SliderItem;
using guikit_test::ControlsEditor;
using guikit_test::ControlsProcessor;
using guikit_test::mouseEvent;
using guikit_test::singleNode;

namespace
{
/** A strip of frames of the given size stacked top to bottom; frame i is filled with frameColour(i). */
juce::Colour frameColour(int i)
{
    // Fits a byte up to frame 127, where red is 254 and green 1. Red and green differ by 2 and
    // blue by 160 between neighbours, so a tolerance of 1 still tells them apart.
    return juce::Colour(static_cast<juce::uint8>(i * 2), static_cast<juce::uint8>(255 - i * 2),
                        static_cast<juce::uint8>(i % 2 == 0 ? 40 : 200));
}

juce::Image makeStrip(int frames, int width, int height)
{
    juce::Image strip(juce::Image::ARGB, width, height * frames, true);
    juce::Graphics g(strip);

    for (int i = 0; i < frames; ++i)
    {
        g.setColour(frameColour(i));
        g.fillRect(0, i * height, width, height);
    }

    return strip;
}

// The drawable keeps the image's own size, so the transform tests can follow its corners from (0,
// 0) to (width, height).
std::unique_ptr<juce::Drawable> makeRedImage(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::red);
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage(image);
    return drawable;
}

bool imagesEqual(const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first because the loops below run over the bounds of a alone.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;

    return true;
}
} // namespace

TEST(SliderItem, StyleFollowsTheSizeUnlessATypeIsGiven)
{
    struct Case
    {
        const char* type;
        int width, height;
        juce::Slider::SliderStyle style, styleAfterTurning;
    };

    const auto H = juce::Slider::LinearHorizontal, V = juce::Slider::LinearVertical,
               both = juce::Slider::RotaryHorizontalVerticalDrag, R = juce::Slider::Rotary;

    // Three times as wide as high gives a horizontal slider, three times as high as wide a
    // vertical one, and 2 to 1 a rotary one. A named type wins over the size: "linear-vertical"
    // stays vertical at 300 x 100.
    const Case cases[] = {
        {"", 300, 100, H, V},        {"", 100, 300, V, H},       {"", 200, 100, both, both},
        {"auto", 301, 100, H, V},    {"rotary", 300, 100, R, R}, {"linear-vertical", 300, 100, V, V},
        {"unknown", 300, 100, H, H}, // another text keeps the style it had and no longer follows the size
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.type) + " " + juce::String(c.width) + "x" + juce::String(c.height));
        fenwood::CanvasGUIState state;
        // An empty type leaves the attribute out altogether instead of writing an empty value.
        const auto attributes = juce::String(*c.type ? juce::String("slider-type=\"") + c.type + "\"" : "");
        ControlsEditor editor(state, singleNode("Slider", attributes, c.width, c.height));
        auto& slider = editor.get<SliderItem>("it").getSlider();

        EXPECT_EQ(slider.getBounds().getWidth(), c.width);
        EXPECT_EQ(slider.getBounds().getHeight(), c.height);
        EXPECT_EQ(slider.getSliderStyle(), c.style);

        // Swapping the sides resizes the live slider, which shows whether the style is worked out
        // again or was fixed when the item was built.
        slider.setSize(c.height, c.width);
        EXPECT_EQ(slider.getSliderStyle(), c.styleAfterTurning);
    }
}

TEST(SliderItem, DragSensitivityFocusWheelAndVelocitySettings)
{
    struct Case
    {
        const char* attributes;
        int sensitivity;
        bool wheel;
    };

    // Zero, a negative number and text that is no number all fall back to a sensitivity of 300.
    const Case cases[] = {
        {"", 300, true},
        {R"(sensitivity="0")", 300, true},
        {R"(sensitivity="abc")", 300, true},
        {R"(sensitivity="-20")", 300, true},
        {R"(sensitivity="500" disable-scroll-wheel="1")", 500, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        ControlsEditor editor(state, singleNode("Slider", c.attributes, 80, 80));
        auto& slider = editor.get<SliderItem>("it").getSlider();

        EXPECT_EQ(slider.getMouseDragSensitivity(), c.sensitivity);
        EXPECT_EQ(slider.isScrollWheelEnabled(), c.wheel);
        EXPECT_FALSE(slider.getWantsKeyboardFocus());
        EXPECT_FALSE(slider.getMouseClickGrabsKeyboardFocus());
        // These values are the same for each case, whatever the attributes say. Velocity mode
        // itself starts off; the dynamic-knobs setting switches it, as the last test shows.
        EXPECT_EQ(slider.getVelocitySensitivity(), 4.0);
        EXPECT_EQ(slider.getVelocityThreshold(), 1);
        EXPECT_EQ(slider.getVelocityOffset(), 0.0);
        EXPECT_TRUE(slider.getVelocityModeIsSwappable());
        EXPECT_FALSE(slider.getVelocityBasedMode());
    }
}

TEST(SliderItem, TextBoxSuffixAndPassedClicks)
{
    fenwood::CanvasGUIState state;
    ControlsEditor editor(state,
                          singleNode("Slider", R"(slider-textbox="textbox-left" suffix=" Hz")", 200, 60));
    auto& item = editor.get<SliderItem>("it");
    auto& slider = item.getSlider();

    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_TRUE(slider.isTextBoxEditable());
    EXPECT_EQ(slider.getTextValueSuffix(), " Hz");
    bool children = false;
    bool self = false;
    // The call fills its arguments in the order self, then children, the reverse of their
    // declaration above.
    slider.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    EXPECT_TRUE(children);

    auto node = item.getNode();
    // An unknown position puts the text box below instead of leaving it at the left, where it was.
    node.setProperty("slider-textbox", "textbox-sideways", nullptr);
    node.setProperty("pass-mouse-clicks", "1", nullptr);
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    slider.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}

TEST(SliderItem, FilmstripShowsFrameZeroAtTheMinimumAndTheLastAtTheMaximum)
{
    fenwood::CanvasGUIState state;
    ControlsEditor editor(
        state, singleNode("Slider",
                          R"(slider-type="rotary-horizontal-vertical" slider-textbox="no-textbox" )"
                          R"(num-filmstrip-images="128")",
                          100, 60));
    auto& slider = editor.get<SliderItem>("it").getSlider();
    slider.filmstripImage = makeStrip(128, 64, 64);
    slider.setRange(0.0, 10.0);

    // Square frames in a wide area fill its height and stand in the middle.
    ASSERT_EQ(slider.getLookAndFeel().getSliderLayout(slider).sliderBounds, slider.getLocalBounds());
    // The 64 x 64 frame shrinks to the height of 60, and the 40 pixels of width left over are
    // split into 20 on each side.
    EXPECT_EQ(slider.getFilmstripFrameArea(), juce::Rectangle<float>(20.0f, 0.0f, 60.0f, 60.0f));

    // Frames are spread over 127 steps, so 5.0 of 10.0 gives 63.5, which rounds to the even 64.
    const std::pair<double, int> values[] = {{0.0, 0}, {10.0, 127}, {5.0, 64}};

    for (const auto& [value, frame] : values)
    {
        SCOPED_TRACE(value);
        slider.setValue(value, juce::dontSendNotification);
        EXPECT_EQ(slider.getFilmstripFrameIndex(), frame);

        const auto image = guikit_test::snapshotOf(slider);
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(50, 30), frameColour(frame), 1));
        // Close to the frame's top-left corner at (20, 0), so a frame drawn too small or off its
        // place fails even if the centre is right.
        EXPECT_TRUE(guikit_test::isNear(image.getPixelAt(22, 2), frameColour(frame), 1));
        EXPECT_EQ(image.getPixelAt(10, 30).getAlpha(), 0); // beside the frame
        EXPECT_EQ(image.getPixelAt(90, 30).getAlpha(), 0);
    }
}

TEST(SliderItem, FilmstripFrameIndexRoundsHalvesToEven)
{
    struct Case
    {
        int frames;
        double proportion;
        int frame;
    };

    // The index is the proportion times (frames - 1). 0.5 of 4 frames is 1.5 and gives 2, but 0.5
    // of 6 frames is 2.5 and also gives 2. Rounding halves up would give 1, 3 and 1 for the
    // second, third and fourth case.
    const Case cases[] = {{4, 0.5, 2}, {2, 0.5, 0}, {6, 0.5, 2}, {3, 0.25, 0}, {3, 0.75, 2}, {1, 1.0, 0}};

    AutoOrientationSlider slider;
    slider.setRange(0.0, 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.frames) + " at " + juce::String(c.proportion));
        slider.filmstripImage = makeStrip(c.frames, 8, 8);
        slider.frameCount = c.frames;
        slider.setValue(c.proportion, juce::dontSendNotification);
        EXPECT_EQ(slider.getFilmstripFrameIndex(), c.frame);
    }
}

TEST(SliderItem, UnusableFilmstripLeavesTheDrawingToTheLookAndFeel)
{
    // No frames, a negative count, and more frames than the strip has rows (frames of no height).
    const int counts[] = {0, -3, 129, 1000};

    AutoOrientationSlider slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setSize(64, 64);
    slider.setValue(3.0, juce::dontSendNotification);
    // Taken before a strip is set, as the picture the look and feel draws by itself. Style, size
    // and value must not change after this, or the comparisons in the loop mean nothing.
    const auto plain = guikit_test::snapshotOf(slider);

    for (int count : counts)
    {
        SCOPED_TRACE(count);
        // The strip is 128 pixels high, so 129 frames would get 128 / 129, which is 0 whole rows
        // each.
        slider.filmstripImage = makeStrip(1, 64, 128);
        slider.frameCount = count;
        // An index of -1 together with an empty area stands for a strip that cannot be used.
        EXPECT_EQ(slider.getFilmstripFrameIndex(), -1);
        EXPECT_TRUE(slider.getFilmstripFrameArea().isEmpty());
        EXPECT_TRUE(imagesEqual(guikit_test::snapshotOf(slider), plain));
    }
}

TEST(SliderItem, LinearImagesTravelTheFreeSpaceShortenedByTheStartAngle)
{
    struct Case
    {
        const char* attributes;
        juce::Point<float> originAtMaximum; // where the image's top-left corner goes at the maximum
        juce::Point<float> originAtMinimum;
    };

    // A 20 x 10 image scaled to the height (20) of a 200-pixel slider: 160 pixels of free width.
    const Case cases[] = {
        {R"(image-mode="horizontal")", {0.8580986f * 160.0f, 0.0f}, {0.0f, 0.0f}},
        {R"(image-mode="horizontal" start-angle="-3.14159265")", {160.0f, 0.0f}, {0.0f, 0.0f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        fenwood::CanvasGUIState state;
        ControlsEditor editor(
            state,
            singleNode("Slider", juce::String(R"(slider-textbox="no-textbox" )") + c.attributes, 200, 20));
        auto& slider = editor.get<SliderItem>("it").getSlider();
        slider.image = makeRedImage(20, 10);
        slider.setRange(0.0, 1.0);

        slider.setValue(1.0, juce::dontSendNotification);
        // Maps two opposite corners of the image. Their distance of 40 x 20 proves the scale, and
        // the first one alone gives the position.
        const auto top = juce::Point<float>().transformedBy(slider.getImageTransform());
        const auto bottom = juce::Point<float>(20.0f, 10.0f).transformedBy(slider.getImageTransform());
        EXPECT_NEAR(top.x, c.originAtMaximum.x, 1e-3);
        EXPECT_NEAR(top.y, c.originAtMaximum.y, 1e-3);
        EXPECT_NEAR(bottom.x - top.x, 40.0f, 1e-3);
        EXPECT_NEAR(bottom.y - top.y, 20.0f, 1e-3);

        const auto image = guikit_test::snapshotOf(slider);
        // Cut down to a whole pixel, 137 in the first case. The probe 20 further right is the
        // middle of the 40-pixel image, and the one 2 to the left lies just outside it.
        const int right = static_cast<int>(c.originAtMaximum.x);
        EXPECT_EQ(image.getPixelAt(right + 20, 10), juce::Colours::red);
        EXPECT_EQ(image.getPixelAt(right - 2, 10).getAlpha(), 0);

        slider.setValue(0.0, juce::dontSendNotification);
        const auto start = juce::Point<float>().transformedBy(slider.getImageTransform());
        EXPECT_NEAR(start.x, c.originAtMinimum.x, 1e-3);
    }
}

TEST(SliderItem, VerticalImageRisesAndRotaryImageTurnsFromTheStartAngle)
{
    fenwood::CanvasGUIState state;
    ControlsEditor editor(
        state, singleNode("Slider", R"(slider-textbox="no-textbox" image-mode="vertical")", 20, 200));
    auto& slider = editor.get<SliderItem>("it").getSlider();
    slider.image = makeRedImage(10, 20); // scaled by 2 to the width: 40 high, 160 free
    slider.setRange(0.0, 1.0);

    slider.setValue(0.0, juce::dontSendNotification);
    // Screen y grows downwards, so the minimum has the larger y, about 137.3, and the maximum sits
    // at the top.
    EXPECT_NEAR(juce::Point<float>().transformedBy(slider.getImageTransform()).y, 0.8580986f * 160.0f, 1e-3);
    slider.setValue(1.0, juce::dontSendNotification);
    EXPECT_NEAR(juce::Point<float>().transformedBy(slider.getImageTransform()).y, 0.0f, 1e-3);

    // Rotary: a square image pointing up from its centre turns by the start angle at the minimum and by its
    // negative at the maximum.
    auto node = editor.item("it").getNode();
    // The same slider changes mode through its node, so image, size and angle are all replaced
    // before the next transform is read.
    node.setProperty("image-mode", "rotary", nullptr);
    node.setProperty("start-angle", "-2", nullptr);
    slider.image = makeRedImage(20, 20);
    slider.setSize(40, 40);

    const std::pair<double, float> turns[] = {{0.0, -2.0f}, {1.0, 2.0f}, {0.5, 0.0f}};

    for (const auto& [value, angle] : turns)
    {
        SCOPED_TRACE(value);
        slider.setValue(value, juce::dontSendNotification);
        const auto t = slider.getImageTransform();
        const auto centre = juce::Point<float>(10.0f, 10.0f).transformedBy(t);
        // The middle of the image's top edge, 10 above its centre and so 20 after scaling. At -2
        // radians it lands near (1.8, 28.3), to the lower left.
        const auto tip = juce::Point<float>(10.0f, 0.0f).transformedBy(t);
        EXPECT_NEAR(centre.x, 20.0f, 1e-3);
        EXPECT_NEAR(centre.y, 20.0f, 1e-3);
        // Clockwise on screen from 12 o'clock; the image is scaled by 2 to fill the slider.
        EXPECT_NEAR(tip.x, 20.0f + 20.0f * std::sin(angle), 1e-3);
        EXPECT_NEAR(tip.y, 20.0f - 20.0f * std::cos(angle), 1e-3);
    }
}

TEST(SliderItem, SnapsWhileDraggingUnlessShiftOrWithCtrlUnderModifierSnap)
{
    struct Case
    {
        const char* attributes;
        juce::ModifierKeys dragMods;
        double intervalWhileDragging;
        double intervalAfterRelease;
        juce::Range<double> rangeAfterUpdate;
    };

    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto withShift = juce::ModifierKeys(left | juce::ModifierKeys::shiftModifier);
    const auto withCtrl = juce::ModifierKeys(left | juce::ModifierKeys::ctrlModifier);
    const char* plain = R"(min-value="0" max-value="4" interval="0.5")";
    const char* modifier = R"(min-value="0" max-value="4" interval="0.5" modifier-snap="1")";

    // Without "modifier-snap" a drag snaps unless shift is held, and with it only while ctrl is
    // held. The interval after release is the resting one: 0.5 comes back after a shift drag, and
    // 0 after a ctrl drag.
    const Case cases[] = {
        {plain, left, 0.5, 0.5, {0.0, 4.0}},
        {plain, withShift, 0.0, 0.5, {0.0, 4.0}},
        // With "modifier-snap" the update leaves JUCE's own range (0 to 10) until the first drag.
        {modifier, left, 0.0, 0.0, {0.0, 10.0}},
        {modifier, withCtrl, 0.5, 0.0, {0.0, 10.0}},
        // An interval below 0 reads as 0.
        {R"(min-value="0" max-value="4" interval="-1")", left, 0.0, 0.0, {0.0, 4.0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.attributes) + " mods " + juce::String(c.dragMods.getRawFlags()));
        fenwood::CanvasGUIState state;
        ControlsEditor editor(state, singleNode("Slider",
                                                juce::String(R"(slider-type="linear-horizontal" )"
                                                             R"(slider-textbox="no-textbox" )") +
                                                    c.attributes,
                                                200, 20));
        auto& slider = editor.get<SliderItem>("it").getSlider();
        // Has to be read before the first mouse event, since the drag brings in the node's range
        // of 0 to 4 in each case.
        EXPECT_EQ(slider.getRange(), c.rangeAfterUpdate);

        slider.mouseDown(mouseEvent(slider, {10.0f, 10.0f}, c.dragMods));
        slider.mouseDrag(mouseEvent(slider, {77.0f, 10.0f}, c.dragMods));
        EXPECT_EQ(slider.getRange(), juce::Range<double>(0.0, 4.0));
        EXPECT_EQ(slider.getInterval(), c.intervalWhileDragging);
        // Proves that the drag moved the value at all; a value still at 0 would pass the snapping
        // check below.
        EXPECT_GT(slider.getValue(), 1.0);

        // Multiples of 0.5 are exact in binary, so the remainder can be compared with 0. A free
        // drag has an interval of 0, for which fmod gives NaN, so it is measured against 0.5
        // instead.
        if (c.intervalWhileDragging > 0.0)
            EXPECT_EQ(std::fmod(slider.getValue(), c.intervalWhileDragging), 0.0);
        else
            EXPECT_NE(std::fmod(slider.getValue(), 0.5), 0.0);

        slider.mouseUp(mouseEvent(slider, {77.0f, 10.0f}, c.dragMods));
        EXPECT_EQ(slider.getInterval(), c.intervalAfterRelease);
    }
}

TEST(SliderItem, EmptySnapRangeIsNeverHandedToTheSlider)
{
    // "max-value" not above "min-value": the range stays as it was and the value a number.
    fenwood::CanvasGUIState state;
    ControlsEditor editor(state, singleNode("Slider",
                                            R"(slider-type="linear-horizontal" slider-textbox="no-textbox" )"
                                            R"(min-value="5" max-value="5" interval="1")",
                                            200, 20));
    auto& slider = editor.get<SliderItem>("it").getSlider();
    // The flag is set even though the range is empty, so it alone does not tell that minimum and
    // maximum can be used.
    EXPECT_TRUE(slider.snapRangeSet);

    slider.mouseDown(mouseEvent(slider, {10.0f, 10.0f}));
    slider.mouseDrag(mouseEvent(slider, {120.0f, 10.0f}));
    slider.mouseUp(mouseEvent(slider, {120.0f, 10.0f}));

    EXPECT_EQ(slider.getRange(), juce::Range<double>(0.0, 10.0));
    EXPECT_TRUE(std::isfinite(slider.getValue()));
    // A range of no length would make this a division by zero, giving NaN or infinity.
    EXPECT_TRUE(std::isfinite(slider.valueToProportionOfLength(slider.getValue())));
}

TEST(SliderItem, ParameterAttachmentFollowsTheNodesOwnParameter)
{
    ControlsProcessor processor;
    // The editor uses the processor's own state, through which the name "cutoff" finds its
    // parameter.
    ControlsEditor editor(processor.canvasState, singleNode("Slider", R"(parameter="cutoff")", 80, 80));
    auto& item = editor.get<SliderItem>("it");

    EXPECT_TRUE(item.hasAttachment());
    EXPECT_EQ(item.getControlledParameterID(), "cutoff");
    EXPECT_EQ(item.getSlider().getRange(), juce::Range<double>(0.0, 10.0));
    EXPECT_EQ(item.getSlider().getValue(), 5.0);

    // Takes a 0..1 position: 0.2 of the range 0 to 10 is the 2.0 the slider shows.
    processor.cutoff->setValueNotifyingHost(0.2f);
    EXPECT_EQ(item.getSlider().getValue(), 2.0);

    auto node = item.getNode();
    node.setProperty("parameter", "nothing", nullptr);
    EXPECT_FALSE(item.hasAttachment());
    // With the attachment gone the slider moves alone, and the parameter keeps the 2.0 it had.
    item.getSlider().setValue(7.0);
    EXPECT_FLOAT_EQ(processor.cutoff->get(), 2.0f);
}

TEST(SliderItem, StatePropertyBindingModes)
{
    ControlsProcessor processor;
    auto& state = processor.canvasState;
    ControlsEditor editor(state, R"(<canvas><View display="contents">
        <Slider id="drives" parameter="cutoff" value="knob:target" value-sets-parameter="1"/>
        <Slider id="normal" parameter="cutoff" value="knob:position" normalized="1"/>
        <Slider id="direct" value="knob:direct"/>
      </View></canvas>)");

    // The property drives the parameter, through the parameter's range; the attached slider follows.
    processor.cutoff->setValueNotifyingHost(0.0f);
    // Given in the parameter's own units, not as a 0..1 position: 5.0 in the range 0 to 10 is the
    // 0.5 checked below. The parameter was set to 0 first so that reaching 5 must come from here.
    state.getPropertyAsValue("knob:target") = 5.0;
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return processor.cutoff->get() == 5.0f; }));
    EXPECT_FLOAT_EQ(processor.cutoff->convertTo0to1(processor.cutoff->get()), 0.5f);
    EXPECT_EQ(editor.get<SliderItem>("drives").getSlider().getValue(), 5.0);

    // The property receives the slider's 0..1 position, not the parameter's value.
    EXPECT_TRUE(state.getPropertyRoot().getChildWithName("knob").hasProperty("position"));
    // With "normalized" the property gets 7.5 / 10 = 0.75. It arrives later, so the test waits for
    // it.
    editor.get<SliderItem>("normal").getSlider().setValue(7.5);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil(
        [&] { return static_cast<double>(state.getPropertyAsValue("knob:position").getValue()) == 0.75; }));

    // The slider shows and edits the property itself.
    auto& direct = editor.get<SliderItem>("direct").getSlider();
    // No messages are pumped from here on, so both directions have to take effect at once.
    state.getPropertyAsValue("knob:direct") = 3.0;
    EXPECT_EQ(direct.getValue(), 3.0);
    direct.setValue(4.0);
    EXPECT_EQ(static_cast<double>(state.getPropertyAsValue("knob:direct").getValue()), 4.0);
}

TEST(SliderItem, FollowsTheDynamicKnobsSetting)
{
    fenwood::CanvasGUIState state;
    ControlsEditor editor(state, singleNode("Slider", "", 80, 80));
    auto& slider = editor.get<SliderItem>("it").getSlider();
    auto& settings = state.getSettings();

    // The child does not have to exist when the editor is built; the slider has to notice it being
    // added later.
    auto controls = settings.getOrCreateChildWithName("controls", nullptr);
    controls.setProperty("dynamic-knobs", 1, nullptr);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return slider.getVelocityBasedMode(); }));

    controls.setProperty("dynamic-knobs", 0, nullptr);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !slider.getVelocityBasedMode(); }));

    controls.setProperty("dynamic-knobs", 1, nullptr);
    // Switched on again first, so that going off after the removal is a real change and not the
    // state left from before.
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return slider.getVelocityBasedMode(); }));
    settings.removeChild(controls, nullptr); // a missing setting reads off
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !slider.getVelocityBasedMode(); }));
}

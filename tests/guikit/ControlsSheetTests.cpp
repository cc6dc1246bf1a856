// A contact sheet of the control items, written as a PNG file into the test's working folder for a person
// to look at: knobs, faders and a filmstrip knob, an XY pad, a drum pad grid and a keyboard.

#include "ControlsFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

using guikit_test::ControlsEditor;
using guikit_test::mouseEvent;

namespace
{
/** A strip of 128 knob frames of 64 x 64: a dark dial with a light pointer from -135 to +135 degrees. */
juce::Image makeKnobStrip()
{
    // One column of frames, 64 * 128 = 8192 pixels high, cleared to transparent so that the area
    // around each dial stays see-through.
    juce::Image strip(juce::Image::ARGB, 64, 64 * 128, true);
    juce::Graphics g(strip);

    for (int i = 0; i < 128; ++i)
    {
        const auto centre = juce::Point<float>(32.0f, 32.0f + 64.0f * (float)i);
        // Divides by 127, the last index, so that both ends are reached: frame 0 gives -135
        // degrees, frame 127 gives +135, and frame 95 about +67.
        const float angle = juce::degreesToRadians(-135.0f + 270.0f * (float)i / 127.0f);
        g.setColour(juce::Colour(0xff202428));
        g.fillEllipse(juce::Rectangle<float>(56.0f, 56.0f).withCentre(centre));
        g.setColour(juce::Colour(0xffe04040).withAlpha(0.3f + 0.7f * (float)i / 127.0f));
        g.drawEllipse(juce::Rectangle<float>(58.0f, 58.0f).withCentre(centre), 2.0f);
        g.setColour(juce::Colours::white);
        // JUCE measures this angle clockwise from the top, so 0 degrees points straight up.
        g.drawLine(juce::Line<float>(centre, centre.getPointOnCircumference(24.0f, angle)), 4.0f);
    }

    return strip;
}
} // namespace

TEST(ControlsSheet, WritesTheControlItemsContactSheet)
{
    guikit_test::ControlsProcessor processor;
    processor.gain->setValueNotifyingHost(0.3f);
    processor.cutoff->setValueNotifyingHost(0.75f);

    ControlsEditor editor(processor.canvasState,
                          R"(<canvas><View display="contents">
        <Slider id="k1" parameter="gain" slider-type="rotary-horizontal-vertical" pos-x="10" pos-y="10"
                pos-width="110" pos-height="130"/>
        <Slider id="k2" parameter="cutoff" slider-type="rotary-horizontal-vertical" pos-x="130" pos-y="10"
                pos-width="110" pos-height="130"/>
        <Slider id="k3" parameter="steps" slider-type="rotary-horizontal-vertical" slider-textbox="no-textbox"
                pos-x="250" pos-y="10" pos-width="80" pos-height="80"/>
        <Slider id="film" parameter="cutoff" slider-type="rotary-horizontal-vertical" slider-textbox="no-textbox"
                num-filmstrip-images="128" pos-x="340" pos-y="10" pos-width="64" pos-height="64"/>
        <Slider id="fader" parameter="gain" pos-x="420" pos-y="10" pos-width="40" pos-height="160"/>
        <Slider id="hfader" parameter="cutoff" pos-x="470" pos-y="10" pos-width="220" pos-height="50"/>
        <Slider id="steps" parameter="steps" slider-type="inc-dec-buttons" pos-x="470" pos-y="80"
                pos-width="140" pos-height="30"/>
        <XYDragComponent id="xy" parameter-x="gain" parameter-y="cutoff" background-color="FF1A1F22" pos-x="10"
                pos-y="190" pos-width="200" pos-height="160"/>
        <DrumpadComponent id="pads" pad-rows="4" pad-columns="4" pos-x="230" pos-y="190" pos-width="200"
                pos-height="160"/>
        <KeyboardComponent id="keys" key-width="24" pos-x="10" pos-y="370" pos-width="680" pos-height="80"/>
      </View></canvas>)",
                          700, 460);
    // The editor's constructor has already created the GUI once. It is created again here with the
    // look-and-feels registered, and items are fetched only after that, so no reference to the
    // first set is kept.
    editor.builder->registerJUCELookAndFeels();
    editor.builder->createGUI();

    auto& film = editor.get<fenwood::SliderItem>("film").getSlider();
    // The strip has as many frames as "num-filmstrip-images" announces in the layout.
    film.filmstripImage = makeKnobStrip();
    auto& pads = editor.get<fenwood::DrumpadItem>("pads").getDrumpad();
    auto& pressed = pads.getPad(5);
    // The pad stays pressed until the sheet has been drawn and probed.
    pressed.mouseDown(mouseEvent(pressed, {20.0f, 15.0f}, juce::ModifierKeys::leftButtonModifier, 0.7f));
    // Key 64 is another note than that of pad 5, which plays 65 when the grid starts at 60.
    processor.canvasState.getKeyboardState().noteOn(1, 64, 1.0f);
    editor.get<fenwood::XYDraggerItem>("xy").getPad().mouseMove(
        mouseEvent(editor.get<fenwood::XYDraggerItem>("xy").getPad(), {60.0f, 40.0f}));

    // On the dark page of an editor window.
    juce::Image sheet(juce::Image::ARGB, editor.parent.getWidth(), editor.parent.getHeight(), true);
    {
        // The inner block ends the drawing context before the image is written to disk and its
        // pixels are read.
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff323e44));
        g.drawImageAt(guikit_test::snapshotOf(editor.parent), 0, 0);
    }
    EXPECT_TRUE(guikit_test::writePng(sheet, "controls_sheet.png"));

    // The filmstrip frame of 0.75 stands where its knob is, the pressed pad is light green.
    EXPECT_EQ(film.getFilmstripFrameIndex(), 95);
    // Turns the pad's centre into sheet coordinates through the screen positions. The extra (10,
    // 10) avoids the touch mark: a pad is 50 x 40, so the probe lies at (35, 30), about 21 pixels
    // from the press at (20, 15), while the centre (25, 20) is only about 7 away.
    const auto padCentre = pressed.getBounds().getCentre() + pads.getScreenPosition() -
                           editor.parent.getScreenPosition() + juce::Point<int>(10, 10);
    EXPECT_TRUE(guikit_test::isNear(sheet.getPixelAt(padCentre.x, padCentre.y), juce::Colour(0xff90ee90), 3));

    pressed.mouseUp(mouseEvent(pressed, {20.0f, 15.0f}));
    processor.canvasState.getKeyboardState().allNotesOff(1);
}

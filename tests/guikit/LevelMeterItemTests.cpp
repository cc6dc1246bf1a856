/*
 * Paints level meters into images and probes the pixels, then builds meter items from small XML
 * layouts and reads back what reached the meter. In the drawing tests a source is given its
 * channel count first, samples are pushed into it, the meter is pointed at it and a snapshot is
 * taken. Expected lengths follow from a scale of -100 dB to 0 dB along the bar. Sources are
 * declared before the meters that read them, so they are destroyed later. One test works without
 * pixels: it asks the meter whether its levels have moved since the last snapshot, which counts as
 * a drawing.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"

#include "guikit/items/LevelMeterItem.h"

#include <gtest/gtest.h>

using fenwood::CanvasLevelMeter;
using fenwood::CanvasLevelSource;
using guikit_test::countPixels;
using guikit_test::isNear;
using guikit_test::snapshotOf;

namespace
{
/** A level source with the channels' levels set by one block: each channel holds its value in the first
    sample and, when constant, in every other one (a single sample among 48000 has almost no RMS). */
struct Levels
{
    // A constant block has the same RMS and peak, so fill and peak line follow from one number. A
    // single sample among 48000 has its RMS divided by about 219: 0.001 becomes 4.6e-6, near -107
    // dB, while its peak stays at -60 dB. That shows a peak line on an empty bar.
    Levels(std::initializer_list<float> values, bool constant)
    {
        const int channels = (int)values.size();
        source.setupSource(channels, 48000.0, 500);
        juce::AudioBuffer<float> block(channels, constant ? 64 : 48000);
        // A new AudioBuffer holds undefined samples; without clearing them the single-sample case
        // would have an arbitrary RMS and peak.
        block.clear();
        int c = 0;

        for (float v : values)
        {
            if (constant)
                juce::FloatVectorOperations::fill(block.getWritePointer(c), v, block.getNumSamples());
            else
                block.setSample(c, 0, v);

            ++c;
        }

        source.pushSamples(block);
    }

    CanvasLevelSource source;
};

// Pure blue, lime and red share no colour component, so a probed pixel can be put down to the bar,
// the fill or the peak line.
const auto barColour = juce::Colours::blue;
const auto fillColour = juce::Colours::lime;
const auto peakColour = juce::Colours::red;

// The meter's background colour is left at its default: the tests that look outside the bars
// expect transparent pixels there.
void useProbeColours(CanvasLevelMeter& meter)
{
    meter.setColour(CanvasLevelMeter::barBackgroundColourId, barColour);
    meter.setColour(CanvasLevelMeter::barFillColourId, fillColour);
    meter.setColour(CanvasLevelMeter::outlineColourId, juce::Colours::white);
    meter.setColour(CanvasLevelMeter::tickmarkColourId, peakColour);
}

// For a horizontal meter this is the length of the fill in pixels, provided the row runs through
// the bar and not through the gap or margin.
int countInRow(const juce::Image& image, int y, juce::Colour colour)
{
    return guikit_test::countNear(image, {0, y, image.getWidth(), 1}, colour, 8);
}

// Looser than countInRow because the peak line's edges blend into the blue bar: red above 128
// takes a pixel that is at least about half covered. The limit on green keeps out the white
// outline and the lime fill.
int reddishInRow(const juce::Image& image, int y)
{
    return countPixels(image, {0, y, image.getWidth(), 1},
                       [](juce::Colour c) { return c.getRed() > 128 && c.getGreen() < 100; });
}
} // namespace

TEST(LevelMeter, WithoutSourceOrChannelsOnlyTheBackgroundIsPainted)
{
    CanvasLevelSource empty;
    // The second source has never been set up, so it has no channels; the meter has to treat it
    // like a null one.
    CanvasLevelSource* sources[] = {nullptr, &empty};

    for (auto* source : sources)
    {
        CanvasLevelMeter meter;
        meter.setSize(100, 20);
        meter.setColour(CanvasLevelMeter::backgroundColourId, juce::Colours::purple);
        meter.setLevelSource(source);
        const auto image = snapshotOf(meter);
        // With a tolerance of 0 over the whole area, a single pixel of bar, outline or tick would
        // make the count fall short.
        EXPECT_EQ(guikit_test::countNear(image, image.getBounds(), juce::Colours::purple, 0), 100 * 20);
    }
}

TEST(LevelMeter, TwoHorizontalBarsFilledOnTheDecibelScale)
{
    // 100 x 20, two channels: slots of 7, bars 5 thick (y 4..9 and 11..16), fills 3.4 thick; the fill
    // length is 90.4 for 0 dB.
    Levels levels({1.0f, 0.1f}, true);
    CanvasLevelMeter meter;
    meter.setSize(100, 20);
    useProbeColours(meter);
    meter.setLevelSource(&levels.source);
    const auto image = snapshotOf(meter);
    guikit_test::writePng(image, "meter_probe_colours.png");

    // Decibels map linearly to length: an RMS of 0.1 is -20 dB, which is 80 of the 100 dB, so 0.8
    // * 90.4 gives about 72.3 pixels. The tolerance of 1.5 allows for blended ends.
    EXPECT_NEAR(countInRow(image, 6, fillColour), 90.4, 1.5);        // rms 1.0: 100 %
    EXPECT_NEAR(countInRow(image, 13, fillColour), 0.8 * 90.4, 1.5); // rms 0.1: 80 %
    EXPECT_TRUE(isNear(image.getPixelAt(90, 13), barColour));        // the empty rest of the bar

    for (int y : {5, 7, 12, 14})
        EXPECT_TRUE(isNear(image.getPixelAt(50, y), fillColour)) << y;

    for (int y : {0, 2, 17, 19}) // outside the bars
        EXPECT_EQ(image.getPixelAt(50, y).getAlpha(), 0) << y;

    EXPECT_LT(image.getPixelAt(50, 10).getAlpha(), 128); // the gap, touched only by an outline's edge

    // The same levels across a vertical meter: columns instead of rows, filled from the bottom.
    meter.setSize(20, 100);
    // Column 6 runs through channel 0 and column 13 through channel 1, as rows 6 and 13 do in the
    // horizontal meter.
    const auto upright = snapshotOf(meter);
    EXPECT_NEAR(countPixels(upright, {6, 0, 1, 100}, [](juce::Colour c) { return isNear(c, fillColour, 8); }),
                90.4, 1.5);
    // Channel 1 fills about 72 pixels upwards from the bottom, so y 90 is filled and y 10, above
    // the fill, still shows the bar.
    EXPECT_TRUE(isNear(upright.getPixelAt(13, 90), fillColour));
    EXPECT_TRUE(isNear(upright.getPixelAt(13, 10), barColour));
}

TEST(LevelMeter, SilenceLeavesTheBarEmpty)
{
    // A gain of 0 has no finite decibel value; it has to end up at the bottom of the scale, with
    // neither a fill nor a peak line.
    Levels levels({0.0f}, true);
    CanvasLevelMeter meter;
    meter.setSize(100, 20);
    useProbeColours(meter);
    meter.setLevelSource(&levels.source);
    const auto image = snapshotOf(meter);
    EXPECT_EQ(countInRow(image, 10, fillColour), 0);
    EXPECT_EQ(reddishInRow(image, 10), 0);
    EXPECT_TRUE(isNear(image.getPixelAt(50, 10), barColour));
}

TEST(LevelMeter, PeakLineAboveMinus80DecibelsWithItsThickness)
{
    // 406 wide, one channel: W = 400, fill length 396.4 from x = 4.8; a line of 1 % of W per unit of
    // thickness.
    struct Case
    {
        float peak;
        float thickness;
        int pixels; // reddish pixels across the bar
    };

    // A peak of 0.00005 is about -86 dB, under the -80 dB limit, so no line is drawn. The others
    // are at -60 dB: 1 % of 400 is 4 pixels, and thickness 2 gives 8. Thickness 0 is expected to
    // be as wide as thickness 1.
    for (const auto& c :
         {Case{0.00005f, 1.0f, 0}, Case{0.001f, 0.0f, 4}, Case{0.001f, 1.0f, 4}, Case{0.001f, 2.0f, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.peak << " thickness " << c.thickness);
        Levels levels({c.peak}, false);
        // Checks the premise first: if the source did not hold exactly this peak, the pixel counts
        // below would say nothing about the meter.
        ASSERT_FLOAT_EQ(levels.source.getChannel(0)->peak.load(), c.peak);
        CanvasLevelMeter meter;
        meter.setSize(406, 20);
        useProbeColours(meter);
        meter.setPeakLineThickness(c.thickness);
        meter.setLevelSource(&levels.source);
        const auto image = snapshotOf(meter);

        EXPECT_EQ(countInRow(image, 10, fillColour), 0); // the RMS of one sample is below -100 dB
        EXPECT_NEAR(reddishInRow(image, 10), c.pixels, 1);

        if (c.pixels > 0) // -60 dB: at 40 % of the fill length, 4.8 + 158.56
        {
            // The line starts at 4.8 + 158.56 = 163.36, so pixel 164 lies fully inside it and
            // pixel 162 just before it.
            EXPECT_GT(image.getPixelAt(164, 10).getRed(), 200);
            EXPECT_LT(image.getPixelAt(162, 10).getRed(), 60);
        }
    }
}

TEST(LevelMeter, FlipsMirrorTheDrawing)
{
    // Channel 0 at 80 % (top row, filled from the left), channel 1 silent.
    Levels levels({0.1f, 0.0f}, true);

    struct Case
    {
        // The filled and empty points are chosen so that a missing or wrong flip swaps them. With
        // the vertical flip channel 0 moves to the lower bar, y 13, and the silent channel 1 takes
        // the upper one.
        bool horizontal, vertical;
        juce::Point<int> filled, empty;
    };

    const Case cases[] = {
        {false, false, {10, 6}, {90, 6}},
        {true, false, {90, 6}, {10, 6}},  // left to right
        {false, true, {10, 13}, {10, 6}}, // top to bottom
        {true, true, {10, 13}, {90, 13}}, // the vertical flip alone
    };

    // Filled by the vertical-only case and compared in the last one, so that case has to stay
    // ahead of the one with both flips; otherwise the comparison would read a null image.
    juce::Image verticalOnly;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.horizontal << c.vertical);
        CanvasLevelMeter meter;
        meter.setSize(100, 20);
        useProbeColours(meter);
        meter.setFlips(c.horizontal, c.vertical);
        meter.setLevelSource(&levels.source);
        const auto image = snapshotOf(meter);
        EXPECT_TRUE(isNear(image.getPixelAt(c.filled.x, c.filled.y), fillColour));
        EXPECT_FALSE(isNear(image.getPixelAt(c.empty.x, c.empty.y), fillColour));

        if (c.vertical && !c.horizontal)
            verticalOnly = image.createCopy();

        if (c.vertical && c.horizontal)
        {
            // With both flips set the horizontal one has no effect: the drawing has to equal the
            // vertical flip's pixel for pixel.
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 100; ++x)
                    ASSERT_EQ(image.getPixelAt(x, y), verticalOnly.getPixelAt(x, y)) << x << "," << y;
        }
    }
}

TEST(LevelMeter, ALookAndFeelWithItsOwnMeterDrawingTakesOver)
{
    // Combines a JUCE look with the meter's own drawing interface, and records its arguments so
    // that the test can check them after painting.
    struct OwnMeters : juce::LookAndFeel_V4, CanvasLevelMeter::LookAndFeelMethods
    {
        void drawMeter(juce::Graphics& g, CanvasLevelMeter&, CanvasLevelSource* source,
                       juce::Rectangle<int> bounds) override
        {
            seenSource = source;
            seenBounds = bounds;
            g.fillAll(juce::Colours::magenta);
        }

        CanvasLevelSource* seenSource = nullptr;
        juce::Rectangle<int> seenBounds;
    };

    Levels levels({1.0f}, true);
    OwnMeters look;
    CanvasLevelMeter meter;
    meter.setSize(100, 20);
    meter.setLevelSource(&levels.source);
    meter.setLookAndFeel(&look);
    const auto image = snapshotOf(meter);
    // The meter does not own the look, so it is detached while the look still exists; the snapshot
    // has to be taken before this.
    meter.setLookAndFeel(nullptr);

    // Magenta everywhere means that none of the standard drawing was added on top of the look's
    // own.
    EXPECT_EQ(guikit_test::countNear(image, image.getBounds(), juce::Colours::magenta, 0), 100 * 20);
    EXPECT_EQ(look.seenSource, &levels.source);
    EXPECT_EQ(look.seenBounds, juce::Rectangle<int>(0, 0, 100, 20));
}

TEST(LevelMeterItem, ReadsItsNodeAndTakesNoClicks)
{
    struct Case
    {
        const char* meter;
        bool hasSource;
        float corner, thickness;
        bool horizontal, vertical;
        int rate;
    };

    // The first case pins the defaults: no source, square corners, thickness 1, no flips and 60
    // Hz. The last names an object that is not in the state, which has to leave the meter without
    // a source.
    const Case cases[] = {
        {R"(<Meter id="m"/>)", false, 0.0f, 1.0f, false, false, 60},
        {R"(<Meter id="m" source="output" bar-corner="0.8" peak-line-thickness="1" refresh-rate-Hz="30"/>)",
         true, 0.8f, 1.0f, false, false, 30},
        {R"(<Meter id="m" source="output" peak-line-thickness="0" horizontal-flip="1" vertical-flip="1"/>)",
         true, 0.0f, 1.0f, true, true, 60},
        {R"(<Meter id="m" source="scope" peak-line-thickness="2"/>)", false, 0.0f, 2.0f, false, false, 60},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.meter);
        fenwood::CanvasGUIState state;
        auto* output = state.createAndAddObject<CanvasLevelSource>("output");
        // Not used by a layout; it gives the source menu below a second entry.
        state.createAndAddObject<CanvasLevelSource>("spare");
        const auto layout = juce::String("<canvas><View>") + c.meter + "</View></canvas>";
        guikit_test::Editor editor(state, layout.toRawUTF8(), 200, 100, false);
        // The factory has to be known under the node's type before createGUI makes the items.
        editor.builder->registerFactory("Meter", &fenwood::LevelMeterItem::create);
        editor.builder->createGUI();
        auto& item = dynamic_cast<fenwood::LevelMeterItem&>(editor.item("m"));
        auto& meter = item.getMeter();

        EXPECT_EQ(meter.getLevelSource(), c.hasSource ? output : nullptr);
        EXPECT_FLOAT_EQ(meter.getBarCorner(), c.corner);
        EXPECT_FLOAT_EQ(meter.getPeakLineThickness(), c.thickness);
        EXPECT_EQ(meter.isHorizontallyFlipped(), c.horizontal);
        EXPECT_EQ(meter.isVerticallyFlipped(), c.vertical);
        // The timer runs even in the cases without a source. Its interval is a whole number of
        // milliseconds, rounded down: 1000 / 60 gives 16 and 1000 / 30 gives 33.
        EXPECT_TRUE(meter.isTimerRunning());
        EXPECT_EQ(meter.getTimerInterval(), 1000 / c.rate);

        // Both start as true, so the expectations hold only if the meter really reports false for
        // itself and its children.
        bool self = true, children = true;
        meter.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_FALSE(children);

        juce::ComboBox menu;
        item.getSettableProperties()[0].menuFiller(menu);
        // The entries are the two level sources in the state, whether or not the node names one of
        // them.
        EXPECT_EQ(menu.getNumItems(), 2);
    }
}

TEST(LevelMeterItem, ColourPropertiesReachTheMeter)
{
    fenwood::CanvasGUIState state;
    // Mixes hexadecimal ARGB values with colour names, so both spellings are covered: ff00ff00 has
    // to equal lime.
    const char* layout = R"(<canvas><View><Meter id="m" bar-fill-color="ff00ff00" tickmark-color="red"
        bar-background-color="blue" outline-color="white" background-color="ff102030"/></View></canvas>)";
    guikit_test::Editor editor(state, layout, 200, 100, false);
    editor.builder->registerFactory("Meter", &fenwood::LevelMeterItem::create);
    editor.builder->createGUI();
    auto& meter = dynamic_cast<fenwood::LevelMeterItem&>(editor.item("m")).getMeter();

    EXPECT_EQ(meter.findColour(CanvasLevelMeter::barFillColourId), juce::Colours::lime);
    EXPECT_EQ(meter.findColour(CanvasLevelMeter::tickmarkColourId), juce::Colours::red);
    EXPECT_EQ(meter.findColour(CanvasLevelMeter::barBackgroundColourId), juce::Colours::blue);
    EXPECT_EQ(meter.findColour(CanvasLevelMeter::outlineColourId), juce::Colours::white);
    EXPECT_EQ(meter.findColour(CanvasLevelMeter::backgroundColourId), juce::Colour(0xff102030));
}

TEST(LevelMeter, PictureWithTheDefaultLook)
{
    // Left at -6 dB RMS with a peak at -1 dB, right at -20 dB with a peak at -10 dB.
    CanvasLevelSource source;
    source.setupSource(2, 48000.0, 500);
    juce::AudioBuffer<float> block(2, 4800);

    for (int i = 0; i < 4800; ++i)
    {
        // Alternating signs keep the RMS at the amplitude: 0.5 is -6 dB and 0.1 is -20 dB.
        block.setSample(0, i, (i % 2 == 0 ? 1.0f : -1.0f) * 0.5f);
        block.setSample(1, i, (i % 2 == 0 ? 1.0f : -1.0f) * 0.1f);
    }

    // One raised sample sets the peak, 0.89 for -1 dB and 0.316 for -10 dB, and hardly changes the
    // RMS over 4800 samples.
    block.setSample(0, 7, 0.89f);
    block.setSample(1, 7, 0.316f);
    source.pushSamples(block);

    juce::Component holder;
    holder.setSize(340, 160);
    CanvasLevelMeter across, upright;
    holder.addAndMakeVisible(across);
    holder.addAndMakeVisible(upright);
    across.setBounds(10, 10, 260, 40);
    upright.setBounds(290, 10, 40, 140);
    for (auto* meter : {&across, &upright})
    {
        meter->setLevelSource(&source);
        meter->setBarCorner(0.8f);
    }

    juce::Image picture(juce::Image::ARGB, 340, 160, true);
    {
        // The snapshot is laid over dark grey because the holder paints no background of its own.
        // The inner scope ends the Graphics before the picture is written and probed.
        juce::Graphics g(picture);
        g.fillAll(juce::Colour(0xff202020));
        g.drawImageAt(snapshotOf(holder), 0, 0);
    }
    guikit_test::writePng(picture, "meter_default_look.png");
    guikit_test::writePng(upright.createComponentSnapshot(upright.getLocalBounds(), true, 4.0f),
                          "meter_default_look_upright_x4.png");

    // A rough lower bound, not a measured length: 1000 of the 10400 pixels of the wide meter and
    // of the 5600 of the upright one.
    EXPECT_GT(guikit_test::countNear(picture, across.getBounds(), juce::Colours::darkgreen, 8), 1000);
    EXPECT_GT(guikit_test::countNear(picture, upright.getBounds(), juce::Colours::darkgreen, 8), 1000);
}

TEST(LevelMeter, AsksForARepaintOnlyWhenWhatItDrawsMovesByAPixel)
{
    // One horizontal bar of 100 x 20: 90.4 pixels from -100 dB to 0 dB, so a pixel is about 1.1 dB.
    CanvasLevelSource source;
    source.setupSource(1, 48000.0, 500);
    // Each push is a constant block, so RMS and peak move to the same value together.
    const auto push = [&source](float value)
    {
        juce::AudioBuffer<float> block(1, 64);
        juce::FloatVectorOperations::fill(block.getWritePointer(0), value, 64);
        source.pushSamples(block);
    };

    CanvasLevelMeter meter;
    meter.setSize(100, 20);
    meter.setLevelSource(&source);
    push(0.5f);
    EXPECT_TRUE(meter.levelsMovedSinceDrawn()) << "never drawn";
    // Painting is what stores the drawn state; the snapshot is taken for that effect and its image
    // is dropped.
    snapshotOf(meter);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn());

    push(0.5f);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn()) << "the same level";
    // 0.5 is -6.02 dB and 0.52 is -5.68 dB; 0.34 dB is about 0.3 of a pixel.
    push(0.52f);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn()) << "a third of a pixel further";
    // Still compared with 0.5, the level last drawn, as nothing was painted in between: 0.6 is
    // -4.44 dB, 1.58 dB or 1.4 pixels further. Small steps therefore add up until a repaint is
    // due.
    push(0.6f);
    EXPECT_TRUE(meter.levelsMovedSinceDrawn()) << "a pixel and a half further";
    snapshotOf(meter);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn());

    // Without a hold the peak falls under -80 dB at once: the line goes.
    source.setupSource(1, 48000.0, 0);
    push(0.7f);
    snapshotOf(meter);
    // About -86 dB, below the limit for the peak line; the fill shrinks as well, from -3 dB.
    push(0.00005f);
    EXPECT_TRUE(meter.levelsMovedSinceDrawn());
    snapshotOf(meter);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn());

    // The levels stay as they were; the new size alone makes the last drawing out of date.
    meter.setSize(120, 20);
    EXPECT_TRUE(meter.levelsMovedSinceDrawn()) << "another size";
    snapshotOf(meter);
    source.setupSource(2, 48000.0, 0);
    EXPECT_TRUE(meter.levelsMovedSinceDrawn()) << "another channel";
    meter.setLevelSource(nullptr);
    // This drawing records that there is no source. From then on the answer has to be false, or a
    // meter without a source would keep repainting.
    snapshotOf(meter);
    EXPECT_FALSE(meter.levelsMovedSinceDrawn()) << "no source, nothing to follow";
}

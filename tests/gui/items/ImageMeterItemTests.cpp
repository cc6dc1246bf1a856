#include "ProgramItemFixture.h"

#include "gui/items/ImageMeterItem.h"
#include "runtime/RelaxedFloat.h"
#include "support/RunTogether.h"

#include <cmath>

using namespace items_test;
using velkor::ImageMeter;
using velkor::imageMeterItem;

namespace
{
/** A strip of frames stacked top to bottom, frame k filled with red k x 20, green 255 - k x 20. */
juce::Image makeFilmstrip(int frameWidth, int frameHeight, int frames)
{
    juce::Image strip(juce::Image::ARGB, frameWidth, frameHeight * frames, true);
    juce::Graphics g(strip);

    for (int k = 0; k < frames; ++k)
    {
        g.setColour(juce::Colour((juce::uint8)(k * 20), (juce::uint8)(255 - k * 20), (juce::uint8)0));
        g.fillRect(0, k * frameHeight, frameWidth, frameHeight);
    }

    return strip;
}

/** The frame whose colour the pixel shows, or -1 for no frame. */
int frameAt(const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt(x, y);
    return c.getAlpha() < 255 ? -1 : juce::roundToInt(c.getRed() / 20.0);
}

/** The buffer as a meter's source. */
DataRefInfo sourceOf(std::vector<float>& buffer)
{
    DataRefInfo source;
    source.id = "levels";
    source.data = buffer.data();
    source.sampleCount = (int)buffer.size();
    source.byteCount = 4 * source.sampleCount;
    return source;
}

juce::Image paintMeter(ImageMeter& meter)
{
    juce::Image image(juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Graphics g(image);
    meter.paintEntireComponent(g, false);
    return image;
}
} // namespace

TEST(ImageMeter, ShowsTheFrameOfTheValueFittedAndCentred)
{
    ImageMeter meter;
    meter.setSize(100, 60);
    meter.setImage(makeFilmstrip(50, 50, 10));
    meter.setFrames(10, false);

    struct Case
    {
        float value;
        int frame;
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 4},  {0.999f, 8},        {1.0f, 9},
                          {1.5f, 9}, {-2.0f, 0}, {std::nanf(""), 0}, {INFINITY, 9}};
    std::vector<juce::Image> shown;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        meter.setValue(c.value);
        EXPECT_EQ(meter.getFrameFor(c.value), c.frame);

        // Frames of 50 x 50 in a 100 x 60 meter: 60 x 60 at x 20.
        const auto image = paintMeter(meter);
        shown.push_back(image);
        EXPECT_EQ(frameAt(image, 50, 30), c.frame);
        EXPECT_EQ(frameAt(image, 20, 0), c.frame);
        EXPECT_EQ(frameAt(image, 79, 59), c.frame);
        EXPECT_EQ(frameAt(image, 19, 30), -1);
        EXPECT_EQ(frameAt(image, 80, 30), -1);
    }
    writeSheet("image-meter-frames.png", shown, 1);

    // A meter wider than high for its frames: full width, centred vertically.
    meter.setSize(40, 100);
    meter.setValue(0.2f);
    const auto tall = paintMeter(meter);
    EXPECT_EQ(frameAt(tall, 20, 30), 1);
    EXPECT_EQ(frameAt(tall, 20, 69), 1);
    EXPECT_EQ(frameAt(tall, 20, 29), -1);
    EXPECT_EQ(frameAt(tall, 20, 70), -1);
}

TEST(ImageMeter, NoImageOrNoFramesDrawNothing)
{
    ImageMeter meter;
    meter.setSize(60, 60);
    meter.setValue(0.5f);
    auto blank = [&]
    {
        return guikit_test::countPixels(paintMeter(meter), {0, 0, 60, 60},
                                        [](juce::Colour c) { return c.getAlpha() > 0; }) == 0;
    };

    meter.setFrames(10, false);
    EXPECT_TRUE(blank());

    meter.setImage(makeFilmstrip(20, 20, 4));
    for (const int frames : {0, -3, 81})
    {
        SCOPED_TRACE(frames);
        meter.setFrames(frames, false);
        EXPECT_TRUE(blank());
    }

    meter.setFrames(4, false);
    EXPECT_FALSE(blank());
}

TEST(ImageMeter, RepaintsOnlyWhenTheValueShownChanges)
{
    ImageMeter meter;
    std::vector<float> buffer(4, 0.25f);
    const auto source = sourceOf(buffer);

    meter.setValueSource(source, 2);
    EXPECT_TRUE(meter.refresh());
    EXPECT_FALSE(meter.refresh());
    EXPECT_FLOAT_EQ(meter.getValue(), 0.25f);

    buffer[2] = 0.75f;
    EXPECT_TRUE(meter.refresh());
    EXPECT_FALSE(meter.refresh());

    // Beyond 0..1 and no number: shown as 1 and 0, and steady once shown.
    buffer[2] = 3.0f;
    EXPECT_TRUE(meter.refresh());
    buffer[2] = 4.0f;
    EXPECT_FALSE(meter.refresh());
    buffer[2] = std::nanf("");
    EXPECT_TRUE(meter.refresh());
    EXPECT_EQ(meter.getValue(), 0.0f);
    EXPECT_FALSE(meter.refresh());

    // An index outside the buffer, at either end, leaves the value to the property.
    for (const int index : {4, -1})
    {
        SCOPED_TRACE(index);
        meter.setValueSource(source, index);
        meter.setValue(0.6f);
        meter.refresh();
        EXPECT_FLOAT_EQ(meter.getValue(), 0.6f);
    }
}

// The audio thread writes the buffer while the meter reads it: each value shown is one the audio thread
// wrote. (A ThreadSanitizer build reports a read that does not pair with the audio thread's atomic writes.)
TEST(ImageMeter, ReadsItsBufferWhileTheAudioThreadWritesIt)
{
    ImageMeter meter;
    std::vector<float> buffer(4, 0.25f);
    meter.setValueSource(sourceOf(buffer), 2);

    int writes = 0;
    int strayValues = 0;
    testsupport::runTogether(
        500, [&] { ORVA::storeRelaxed(buffer.data() + 2, ++writes % 2 == 0 ? 0.25f : 0.75f); },
        [&]
        {
            meter.refresh();
            if (meter.getValue() != 0.25f && meter.getValue() != 0.75f)
                ++strayValues;
        });

    EXPECT_EQ(strayValues, 0);
}

//======================================================================================================
class ImageMeterItemTest : public ProgramItemTest
{
protected:
    void buildMeter(const juce::String& attributes)
    {
        build(
            R"(<ImageMeter id="meter" class="nomargin" filmstrip="Tab_Normal_png" num-filmstrip-images="4" )" +
                attributes + "/>",
            80, 40);
    }

    ImageMeter& meter() { return item<imageMeterItem>("meter").getMeter(); }

    juce::Value property(const juce::String& path) { return processor.canvasState.getPropertyAsValue(path); }

    float* meters() { return processor.sharedState->findDataRef("meters")->data; }
};

TEST_F(ImageMeterItemTest, TheMetersBufferWinsOverTheValuePropertyWhileItsIndexIsValid)
{
    buildMeter(R"(ORVA-buffer="meters" parameter-index="3" value="meter:in")");
    ASSERT_NE(processor.sharedState->findDataRef("meters"), nullptr);
    bool clicks = true, childClicks = true;
    meter().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);

    meters()[3] = 0.35f;
    property("meter:in").setValue(0.8);
    pumpMessagesFor(30);
    meter().refresh();
    EXPECT_FLOAT_EQ(meter().getValue(), 0.35f);

    // The meter's own timer reads the buffer too.
    meters()[3] = 0.9f;
    ASSERT_TRUE(pumpMessagesUntil([&] { return meter().getValue() == 0.9f; }));

    // An index beyond the buffer hands over to the property.
    const auto count = processor.sharedState->findDataRef("meters")->sampleCount;
    nodeOf("meter").setProperty("parameter-index", count, nullptr);
    property("meter:in").setValue(0.15);
    ASSERT_TRUE(pumpMessagesUntil([&] { return meter().getValue() == 0.15f; }));

    nodeOf("meter").setProperty("parameter-index", 3, nullptr);
    ASSERT_TRUE(pumpMessagesUntil([&] { return meter().getValue() == 0.9f; }));
}

// A buffer name that no slot has leaves the meter on the buffer it reads; only an empty name hands it over to
// the "value" property.
TEST_F(ImageMeterItemTest, ABufferNameNoSlotHasKeepsTheBufferReadAndNoNameHandsOverToTheProperty)
{
    buildMeter(R"(ORVA-buffer="meters" parameter-index="3" value="meter:in")");
    meters()[3] = 0.35f;
    ASSERT_TRUE(pumpMessagesUntil([&] { return meter().getValue() == 0.35f; }, 10000));

    nodeOf("meter").setProperty("ORVA-buffer", "noSuchBuffer", nullptr);
    property("meter:in").setValue(0.45);
    meters()[3] = 0.55f;
    pumpMessagesFor(50);
    meter().refresh();
    EXPECT_FLOAT_EQ(meter().getValue(), 0.55f);

    nodeOf("meter").removeProperty("ORVA-buffer", nullptr);
    property("meter:in").setValue(0.65);
    meters()[3] = 0.75f;
    ASSERT_TRUE(pumpMessagesUntil([&] { return meter().getValue() == 0.65f; }, 10000));
    meter().refresh();
    EXPECT_FLOAT_EQ(meter().getValue(), 0.65f);
}

TEST_F(ImageMeterItemTest, TheOutputPropertyReceivesEachNewValueOnce)
{
    buildMeter(R"(value="meter:in" output-value="meter:out")");
    auto& meterItem = item<imageMeterItem>("meter");
    EXPECT_TRUE(meterItem.isPublishing());

    struct Writes : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& name) override
        {
            count += name.toString() == "out" ? 1 : 0;
        }
        int count = 0;
    } writes;
    auto group = processor.canvasState.getPropertyRoot().getChildWithName("meter");
    ASSERT_TRUE(group.isValid());
    group.addListener(&writes);

    property("meter:in").setValue(0.4);
    pumpMessagesFor(30);
    for (int tick = 0; tick < 10; ++tick)
        meterItem.publish();
    EXPECT_EQ(writes.count, 1);
    EXPECT_DOUBLE_EQ((double)group["out"], (double)0.4f);

    property("meter:in").setValue(0.6);
    pumpMessagesFor(30);
    for (int tick = 0; tick < 10; ++tick)
        meterItem.publish();
    EXPECT_EQ(writes.count, 2);

    // A value that is no number is shown, and published, as 0.
    property("meter:in").setValue(std::nan(""));
    pumpMessagesFor(30);
    meterItem.publish();
    meterItem.publish();
    EXPECT_EQ(writes.count, 3);
    EXPECT_EQ((double)group["out"], 0.0);
    group.removeListener(&writes);

    // Bound anew, the output gets the value shown at once, though the value has not changed since it was
    // last published.
    property("meter:in").setValue(0.3);
    ASSERT_TRUE(pumpMessagesUntil([&] { return (double)group["out"] == (double)0.3f; }, 10000));
    nodeOf("meter").setProperty("output-value", "meter:other", nullptr);
    EXPECT_TRUE(meterItem.isPublishing());
    meterItem.publish();
    EXPECT_DOUBLE_EQ((double)group["other"], (double)0.3f);

    // Without "output-value" nothing is published.
    nodeOf("meter").removeProperty("output-value", nullptr);
    EXPECT_FALSE(meterItem.isPublishing());
}

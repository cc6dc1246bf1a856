#include "plugin/BufferPlot.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "guikit/items/PlotItem.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct Point
{
    float x, y;
};

std::vector<Point> pointsOf(const juce::Path& path)
{
    std::vector<Point> points;
    juce::Path::Iterator it(path);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.push_back({it.x1, it.y1});

    return points;
}

/** A buffer whose sample k holds k, so that a bipolar plot of height 2 draws sample k at y = 1 - k. */
struct CountingBuffer
{
    CountingBuffer(int n, const char* id, bool unipolar = false) : samples((size_t)n)
    {
        for (int k = 0; k < n; ++k)
            samples[(size_t)k] = (float)k;

        DataRefInfo info;
        info.fileName = "file";
        info.id = id;
        info.data = samples.empty() ? nullptr : samples.data();
        info.byteCount = 4 * n;
        info.sampleCount = n;
        info.unipolar = unipolar;
        plot.setBuffer(info);
    }

    std::vector<Point> draw(juce::Rectangle<float> bounds, juce::Path* filled = nullptr)
    {
        juce::Path path, filledPath;
        fenwood::CanvasPlotComponent component;
        plot.createPlotPaths(path, filledPath, bounds, component);

        if (filled != nullptr)
            *filled = filledPath;

        return pointsOf(path);
    }

    std::vector<float> samples;
    fenwood::bufferPlot plot;
};

/** The wavetable display's plot, always plotting, alone in a layout of 200 x 100 on the GUI state; the
    attributes go on the plot. */
struct DisplayPlot
{
    DisplayPlot(fenwood::CanvasGUIState& state, const juce::String& attributes = {})
    {
        const auto layout = R"(<canvas><View id="root" class="nomargin">)"
                            R"(<Plot id="p" source="orvab-buffer-wt_display_synced" always-plot="1" )" +
                            attributes + "/></View></canvas>";
        state.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
        parent.setSize(200, 100);
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        builder->registerFactory("Plot", &fenwood::PlotItem::create);
        builder->setParentComponent(&parent);
        builder->createGUI();
    }

    fenwood::PlotItem* item()
    {
        return dynamic_cast<fenwood::PlotItem*>(builder->getRootItem()->findGuiItemWithId("p"));
    }

    juce::Component parent; // declared before the builder, which removes its root item from it
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

struct SamplingCase
{
    int sampleCount;
    const char* id;
    int points;
    std::vector<int> firstIndices;
    int lastIndex;
};

const SamplingCase samplingCases[] = {
    {500, "plain", 500, {0, 1, 2, 3}, 499},
    {2000, "plain", 1000, {0, 2, 4, 6}, 1998},
    {4410, "plain", 1000, {0, 4, 8, 13, 17}, 4405},
    {1000, "wt_display_synced", 999, {1, 2, 3}, 999},
};
} // namespace

TEST(BufferPlot, SamplesAsManyPointsAtTruncatedFloatSteps)
{
    for (const auto& c : samplingCases)
    {
        SCOPED_TRACE(c.sampleCount);
        CountingBuffer buffer(c.sampleCount, c.id);
        const juce::Rectangle<float> bounds(10.0f, 0.0f, 1000.0f, 2.0f);
        juce::Path filled;
        const auto points = buffer.draw(bounds, &filled);

        ASSERT_EQ((int)points.size(), c.points);

        for (size_t i = 0; i < c.firstIndices.size(); ++i)
            EXPECT_FLOAT_EQ(1.0f - points[i].y, (float)c.firstIndices[i]) << "point " << i;

        EXPECT_FLOAT_EQ(1.0f - points.back().y, (float)c.lastIndex);

        for (size_t i = 0; i < points.size(); ++i)
            ASSERT_FLOAT_EQ(points[i].x, 10.0f + (float)i * 1000.0f / (float)c.points) << "point " << i;

        // The filled path closes along the bottom edge.
        EXPECT_FLOAT_EQ(filled.getBounds().getRight(), bounds.getRight());
        EXPECT_FLOAT_EQ(filled.getBounds().getBottom(), bounds.getBottom());
    }
}

TEST(BufferPlot, ASyncedBufferRequestsANewCopyAfterEachDrawing)
{
    CountingBuffer buffer(1000, "wt_display_synced");
    ASSERT_TRUE(buffer.plot.isSynced());
    buffer.samples[1] = -0.5f;

    const auto first = buffer.draw({0.0f, 0.0f, 100.0f, 2.0f});
    EXPECT_EQ(buffer.samples[0], 99.0f);
    EXPECT_FLOAT_EQ(first[0].y, 1.5f); // element 0 is the request slot and is never drawn

    buffer.samples[0] = 0.0f;
    buffer.draw({0.0f, 0.0f, 100.0f, 2.0f});
    EXPECT_EQ(buffer.samples[0], 99.0f);

    CountingBuffer plain(1000, "wt_display");
    EXPECT_FALSE(plain.plot.isSynced());
    plain.draw({0.0f, 0.0f, 100.0f, 2.0f});
    EXPECT_EQ(plain.samples[0], 0.0f);
}

TEST(BufferPlot, UnipolarHalfAndBipolarZeroSitAtMidHeight)
{
    CountingBuffer unipolar(4, "envBuffer1", true);
    CountingBuffer bipolar(4, "plain", false);
    std::fill(unipolar.samples.begin(), unipolar.samples.end(), 0.5f);
    std::fill(bipolar.samples.begin(), bipolar.samples.end(), 0.0f);
    unipolar.samples[3] = 0.0f;
    bipolar.samples[3] = -1.0f;

    const juce::Rectangle<float> bounds(0.0f, 20.0f, 80.0f, 60.0f);
    const auto u = unipolar.draw(bounds);
    const auto b = bipolar.draw(bounds);
    ASSERT_EQ(u.size(), 4u);
    ASSERT_EQ(b.size(), 4u);

    EXPECT_FLOAT_EQ(u[0].y, 50.0f);
    EXPECT_FLOAT_EQ(b[0].y, 50.0f);
    EXPECT_FLOAT_EQ(u[3].y, 80.0f); // unipolar 0 and bipolar -1 on the bottom edge
    EXPECT_FLOAT_EQ(b[3].y, 80.0f);
}

TEST(BufferPlot, NothingToReadDrawsNothing)
{
    for (auto [n, id] : {std::pair{0, "plain"}, std::pair{0, "synced"}, std::pair{1, "wt_display_synced"}})
    {
        SCOPED_TRACE(n);
        CountingBuffer buffer(n, id);
        if (n > 0)
            buffer.samples[0] = 7.0f;

        juce::Path filled;
        EXPECT_TRUE(buffer.draw({0.0f, 0.0f, 100.0f, 50.0f}, &filled).empty());
        EXPECT_TRUE(filled.isEmpty());

        if (n > 0)
        {
            EXPECT_EQ(buffer.samples[0], 7.0f);
        }
    }
}

TEST(BufferPlot, TheProcessorMakesOnePlotPerLoadedBuffer)
{
    VelkorPluginAudioProcessor processor;
    auto& state = processor.canvasState;
    const auto ids = state.getObjectIDsForType<fenwood::bufferPlot>();

    int loaded = 0;
    for (const auto& ref : processor.sharedState->dataRefs)
        if (ref.id.isNotEmpty())
        {
            ++loaded;
            auto* plot = state.getObjectWithType<fenwood::bufferPlot>("orvab-buffer-" + ref.id);
            ASSERT_NE(plot, nullptr) << ref.id;
            EXPECT_EQ(plot->getBuffer().data, ref.data);
            EXPECT_EQ(plot->getBuffer().sampleCount, ref.sampleCount);
            EXPECT_EQ(plot->getBuffer().unipolar, ref.unipolar);
            EXPECT_EQ(plot->isSynced(), ref.id == "wt_display_synced") << ref.id;
        }

    EXPECT_EQ(loaded, 37);
    EXPECT_EQ(ids.size(), 37);
}

TEST(BufferPlot, APlotItemDrawsTheProcessorsBuffer)
{
    VelkorPluginAudioProcessor processor;
    auto& state = processor.canvasState;
    const auto* ref = processor.sharedState->findDataRef("wt_display_synced");
    ASSERT_NE(ref, nullptr);
    ASSERT_GT(ref->sampleCount, 2);

    // A full-height wave in the left half, silence in the right one.
    const int n = std::min<int>(ref->sampleCount, 1000);
    for (int k = 1; k < n; ++k)
        ref->data[k] = k < n / 2 ? 1.0f : 0.0f;

    {
        DisplayPlot display(state);
        auto& parent = display.parent;
        const auto image = parent.createComponentSnapshot(parent.getLocalBounds(), true, 1.0f);
        auto inkIn = [&](int x0, int x1, int y0, int y1)
        {
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    count += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
            return count;
        };

        EXPECT_GT(inkIn(20, 80, 0, 20), 0);   // the top line of the left half
        EXPECT_EQ(inkIn(120, 180, 0, 20), 0); // nothing up there on the right
        EXPECT_EQ(ref->data[0], 99.0f);
    }
}

// The wavetable display plots a synced buffer at 30 Hz. Each reading asks the patch for a new copy, which
// the patch writes one sample at a time over the next blocks. The timer's check reads (and so asks) once
// per tick; the paint it asks for comes while that copy is being written, and draws what the check read:
// never a waveform half old and half new.
TEST(BufferPlot, TheWavetableDisplayAsksOncePerTickAndDrawsNoHalfWrittenCopy)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    // Xlib's default handler ends the process on the first error, such as a window-manager atom that Xvfb
    // without a window manager lacks; a host keeps going.
    test_support::tolerateDisplayErrors();

    constexpr int n = 513; // the request slot and 512 samples
    std::vector<float> display((size_t)n, 0.0f);
    const auto copy = [&](float value, int upTo)
    {
        display[0] = 0.0f; // the copy's first step answers the request
        std::fill(display.begin() + 1, display.begin() + upTo, value);
    };

    fenwood::CanvasGUIState state;
    auto* source = state.createAndAddObject<fenwood::bufferPlot>("orvab-buffer-wt_display_synced");
    ASSERT_NE(source, nullptr);
    DataRefInfo info;
    info.id = "wt_display_synced";
    info.data = display.data();
    info.byteCount = 4 * n;
    info.sampleCount = n;
    source->setBuffer(info);

    DisplayPlot window(state, R"(line-width="0")");
    auto& parent = window.parent;
    auto* item = window.item();
    ASSERT_NE(item, nullptr);
    auto& plot = item->getPlotComponent();
    ASSERT_EQ(plot.getPlotSource(), source);

    parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    parent.setVisible(true);
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return plot.isShowing(); }, 60000));
    plot.stopTimer(); // ticks come from the test alone

    // Bipolar, 100 pixels high: a value v is drawn at y = 50 - 50 v, the area below it filled.
    const auto filledAt = [&](const juce::Image& image, int x, int y)
    { return image.getPixelAt(x, y).getAlpha() > 0; };

    copy(-0.6f, n); // at y = 80
    plot.createComponentSnapshot(plot.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(display[0], fenwood::bufferPlot::requestValue);

    for (const float whole : {0.6f, -0.2f, 0.8f})
    {
        SCOPED_TRACE(whole);
        copy(whole, n); // the copy asked for by the last reading is complete
        plot.timerCallback();
        EXPECT_EQ(display[0], fenwood::bufferPlot::requestValue); // the check asks for the next one

        copy(-0.9f, n / 2); // which the patch is writing: the left half new, the right half old
        const auto image = plot.createComponentSnapshot(plot.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(display[0], 0.0f); // the paint asked no second time

        const int y = (int)(50.0f - 50.0f * whole);
        for (const int x : {20, 180})
        {
            EXPECT_FALSE(filledAt(image, x, y - 3)) << x;
            EXPECT_TRUE(filledAt(image, x, y + 3)) << x;
        }
    }

    parent.removeFromDesktop();
}

#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"

#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/Container.h"
#include "guikit/items/PlotItem.h"

#include <gtest/gtest.h>

using fenwood::CanvasPlotComponent;
using guikit_test::countPixels;
using guikit_test::Editor;
using guikit_test::snapshotOf;

namespace
{
/** A plot source that draws a horizontal line at a chosen height, the area below it filled, and counts
    how often it was asked to. Its data time stamp is set by hand. */
class LineSource : public fenwood::CanvasPlotSource
{
public:
    void pushSamples(const juce::AudioBuffer<float>&) override {}
    void prepareToPlay(double, int) override {}

    void createPlotPaths(juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                         CanvasPlotComponent&) override
    {
        ++builds;
        path.clear();
        path.startNewSubPath(bounds.getX(), bounds.getY() + lineY);
        path.lineTo(bounds.getRight(), bounds.getY() + lineY);
        filledPath = path;
        filledPath.lineTo(bounds.getBottomRight());
        filledPath.lineTo(bounds.getBottomLeft());
        filledPath.closeSubPath();
    }

    void newData(juce::int64 time) { lastDataUpdate.store(time); }

    float lineY = 20.0f;
    int builds = 0;
};

const char* const plotLayout = R"(<canvas><View id="root" class="nomargin">%s</View></canvas>)";

/** An editor whose layout is one plot, given by its XML, on a GUI state that holds a line source under
    "line", an oscilloscope under "scope" and a level source under "level". */
struct PlotEditor
{
    explicit PlotEditor(const juce::String& plotXml, int width = 100, int height = 40)
    {
        line = state.createAndAddObject<LineSource>("line");
        scope = state.createAndAddObject<fenwood::CanvasOscilloscope>("scope", 0);
        state.createAndAddObject<fenwood::CanvasLevelSource>("level");
        layout = juce::String(plotLayout).replace("%s", plotXml);
        editor = std::make_unique<Editor>(state, layout.toRawUTF8(), width, height, false);
        editor->builder->registerFactory("Plot", &fenwood::PlotItem::create);
        editor->builder->createGUI();
    }

    fenwood::PlotItem& item() { return dynamic_cast<fenwood::PlotItem&>(editor->item("p")); }
    CanvasPlotComponent& plot() { return item().getPlotComponent(); }

    fenwood::CanvasGUIState state;
    LineSource* line = nullptr;
    fenwood::CanvasOscilloscope* scope = nullptr;
    juce::String layout;
    std::unique_ptr<Editor> editor;
};

int drawnPixels(const juce::Image& image)
{
    return countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; });
}

/** The summed opacity of a column, in pixels: the height a stroke across it covers. */
float coverage(const juce::Image& image, int x)
{
    float sum = 0.0f;

    for (int y = 0; y < image.getHeight(); ++y)
        sum += image.getPixelAt(x, y).getFloatAlpha();

    return sum;
}

const auto orange = juce::Colours::orange;
} // namespace

TEST(PlotItem, SourceMissingUnknownOrOfAnotherKindDrawsNothing)
{
    for (const char* xml :
         {R"(<Plot id="p" always-plot="1"/>)", R"(<Plot id="p" source="nope" always-plot="1"/>)",
          R"(<Plot id="p" source="level" always-plot="1"/>)"})
    {
        SCOPED_TRACE(xml);
        PlotEditor e(xml);
        EXPECT_EQ(e.plot().getPlotSource(), nullptr);
        EXPECT_EQ(drawnPixels(snapshotOf(e.plot())), 0);
    }
}

TEST(PlotItem, DestroyedSourceIsDroppedAndDrawsNothing)
{
    auto source = std::make_unique<LineSource>();
    CanvasPlotComponent plot;
    plot.setSize(100, 40);
    plot.setPlotSource(source.get());
    plot.setAlwaysPlot(true, 30);
    EXPECT_GT(drawnPixels(snapshotOf(plot)), 0);

    source.reset();
    EXPECT_EQ(plot.getPlotSource(), nullptr);
    EXPECT_EQ(drawnPixels(snapshotOf(plot)), 0);
}

TEST(PlotItem, PathsAreRebuiltOnlyForNewerDataUnlessAlwaysPlotting)
{
    PlotEditor e(R"(<Plot id="p" source="line"/>)");
    ASSERT_EQ(e.plot().getPlotSource(), e.line);
    ASSERT_EQ(e.plot().getBounds(), juce::Rectangle<int>(0, 0, 100, 40));

    // Never fed: nothing built, nothing drawn.
    EXPECT_EQ(drawnPixels(snapshotOf(e.plot())), 0);
    EXPECT_EQ(e.line->builds, 0);

    e.line->newData(1000);
    EXPECT_GT(drawnPixels(snapshotOf(e.plot())), 0);
    EXPECT_EQ(e.line->builds, 1);
    EXPECT_EQ(e.plot().getLastDataUpdate(), 1000);

    snapshotOf(e.plot()); // same data: drawn from the stored paths
    EXPECT_EQ(e.line->builds, 1);

    e.plot().setSize(80, 40); // a new size needs new paths, even for old data
    snapshotOf(e.plot());
    EXPECT_EQ(e.line->builds, 2);

    e.editor->root().getNode().getChild(0).setProperty("always-plot", true, nullptr);
    ASSERT_TRUE(e.plot().isAlwaysPlotting());
    snapshotOf(e.plot());
    snapshotOf(e.plot());
    EXPECT_EQ(e.line->builds, 4);

    // An unfed source is drawn in always-plot mode.
    LineSource unfed;
    e.plot().setPlotSource(&unfed);
    EXPECT_GT(drawnPixels(snapshotOf(e.plot())), 0);
}

TEST(PlotItem, AlwaysPlotRateAndTimer)
{
    struct Case
    {
        const char* xml;
        bool running;
        int rate;
    };

    const Case cases[] = {
        {R"(<Plot id="p" source="line"/>)", false, 30},
        {R"(<Plot id="p" source="line" always-plot-Hz="20"/>)", false, 20},
        {R"(<Plot id="p" source="line" always-plot="1"/>)", true, 30},
        {R"(<Plot id="p" source="line" always-plot="1" always-plot-Hz="0"/>)", true, 30},
        {R"(<Plot id="p" source="line" always-plot="1" always-plot-Hz="20"/>)", true, 20},
        {R"(<Plot id="p" source="line" always-plot="1" always-plot-Hz="-5"/>)", true, 30},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        PlotEditor e(c.xml);
        EXPECT_EQ(e.plot().isTimerRunning(), c.running);
        EXPECT_EQ(e.plot().getAlwaysPlotRate(), c.rate);

        if (c.running)
        {
            EXPECT_EQ(e.plot().getTimerInterval(), 1000 / c.rate);
        }
    }
}

TEST(PlotItem, AnAlwaysPlottingPlotRepaintsOnlyWhenItsDrawingWouldChange)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    PlotEditor e(R"(<Plot id="p" source="line" always-plot="1"/>)");
    auto& plot = e.plot();
    auto* counter = new guikit_test::RepaintCounter;
    plot.setCachedComponentImage(counter); // owned by the plot from here
    const auto tick = [&]
    {
        counter->repaints = 0;
        plot.timerCallback();
        return counter->repaints;
    };

    // Off the screen the source is not even asked.
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(e.line->builds, 0);

    e.editor->parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    e.editor->parent.setVisible(true);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return plot.isShowing(); }));
    snapshotOf(plot);
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(tick(), 0);

    e.line->lineY = 30.0f; // a new drawing
    EXPECT_EQ(tick(), 1);
    snapshotOf(plot);
    EXPECT_EQ(tick(), 0);

    e.line->setActive(false); // the same paths in the inactive colours
    EXPECT_EQ(tick(), 1);
    snapshotOf(plot);
    EXPECT_EQ(tick(), 0);

    plot.setCachedComponentImage(nullptr);
    e.editor->parent.removeFromDesktop();
}

// A source may ask for new data each time it is read (a synced buffer does), and the answer arrives while
// the plot goes on: the timer's check and the paint it asks for read the source once between them, and the
// paint draws what the check read.
TEST(PlotItem, AnAlwaysPlottingPlotReadsItsSourceOncePerTickAndDrawsWhatItRead)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    PlotEditor e(R"(<Plot id="p" source="line" always-plot="1" line-width="0"/>)");
    auto& plot = e.plot();
    e.editor->parent.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    e.editor->parent.setVisible(true);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return plot.isShowing(); }, 60000));
    plot.stopTimer(); // ticks come from the test alone
    snapshotOf(plot);

    const auto filledAt = [](const juce::Image& image, int y)
    { return image.getPixelAt(50, y).getAlpha() > 0; };

    for (float checked : {30.0f, 10.0f, 25.0f})
    {
        SCOPED_TRACE(checked);
        e.line->lineY = checked;
        plot.timerCallback();
        const int reads = e.line->builds;

        e.line->lineY = 2.0f; // the source moves on after the check
        const auto image = snapshotOf(plot);
        EXPECT_EQ(e.line->builds, reads);
        EXPECT_FALSE(filledAt(image, (int)checked - 2));
        EXPECT_TRUE(filledAt(image, (int)checked + 2));
    }

    // A paint the check did not ask for (an exposed window, a new size) reads the source.
    const int reads = e.line->builds;
    EXPECT_TRUE(filledAt(snapshotOf(plot), 4));
    EXPECT_EQ(e.line->builds, reads + 1);

    e.line->lineY = 30.0f;
    plot.timerCallback();
    plot.setSize(100, 38);
    EXPECT_EQ(e.line->builds, reads + 2);
    EXPECT_FALSE(filledAt(snapshotOf(plot), 28));
    EXPECT_EQ(e.line->builds, reads + 3);

    e.editor->parent.removeFromDesktop();
}

TEST(PlotItem, LineWidthInPixelsOrPercentOfTheHeight)
{
    const std::pair<const char*, float> cases[] = {{"", 1.0f}, {"3", 3.0f}, {"15%", 6.0f}, {"0%", 0.0f}};

    for (const auto& [width, expected] : cases)
    {
        SCOPED_TRACE(width);
        PlotEditor e(
            juce::String(R"(<Plot id="p" source="line" plot-fill-color="transparentblack" line-width="%w"/>)")
                .replace("%w", width));
        EXPECT_FLOAT_EQ(e.plot().getLineWidthInPixels(), expected);

        e.line->newData(1);
        EXPECT_NEAR(coverage(snapshotOf(e.plot()), 50), expected, 0.05f);
    }
}

TEST(PlotItem, DecayFadesTheEarlierTraces)
{
    struct Case
    {
        const char* decay;
        int earlierAlpha; // of the first trace after the second paint
    };

    for (const auto& c : {Case{"0.5", 128}, Case{"1.0", 255}, Case{"0", 0}})
    {
        SCOPED_TRACE(c.decay);
        PlotEditor e(
            juce::String(R"(<Plot id="p" source="line" plot-fill-color="transparentblack" line-width="2"
                                       plot-decay="%d"/>)")
                .replace("%d", c.decay));
        EXPECT_EQ(e.plot().getDecayImage().isValid(), juce::String(c.decay) != "0");

        e.line->lineY = 10.0f;
        e.line->newData(1);
        snapshotOf(e.plot());

        e.line->lineY = 30.0f;
        e.line->newData(2);
        const auto image = snapshotOf(e.plot());
        EXPECT_NEAR(image.getPixelAt(50, 10).getAlpha(), c.earlierAlpha, 2);
        EXPECT_EQ(image.getPixelAt(50, 30).getAlpha(), 255);
    }
}

TEST(PlotItem, InactiveSourceUsesTheInactiveColours)
{
    PlotEditor e(R"(<Plot id="p" source="line" line-width="4" plot-color="blue"/>)");
    e.line->newData(1);
    const auto active = snapshotOf(e.plot());
    EXPECT_TRUE(guikit_test::isNear(active.getPixelAt(50, 20), juce::Colours::blue));
    EXPECT_TRUE(guikit_test::isNear(active.getPixelAt(50, 35), orange.withAlpha(0.5f)));

    e.line->setActive(false);
    e.plot().setSize(100, 41); // forces a rebuild
    const auto inactive = snapshotOf(e.plot());
    EXPECT_TRUE(guikit_test::isNear(inactive.getPixelAt(50, 20), orange.darker(0.4f)));
    EXPECT_TRUE(guikit_test::isNear(inactive.getPixelAt(50, 35), orange.darker(0.4f).withAlpha(0.5f)));
}

TEST(PlotItem, GradientFillsEvenOverATransparentFillColourButNeedsAStop)
{
    // Red at the top to blue at the bottom, the fill colour itself transparent.
    PlotEditor e(R"x(<Plot id="p" source="line" line-width="0" plot-fill-color="transparentblack"
                      plot-gradient="linear(90,red,blue)"/>)x");
    ASSERT_NE(e.plot().getGradient(), nullptr);
    e.line->newData(1);
    const auto image = snapshotOf(e.plot());
    EXPECT_EQ(image.getPixelAt(50, 10).getAlpha(), 0); // above the line: not filled
    const auto low = image.getPixelAt(50, 38);
    EXPECT_EQ(low.getAlpha(), 255);
    EXPECT_LT(low.getGreen(), 30); // a red-to-blue mix
    EXPECT_GT(low.getRed() + low.getBlue(), 200);

    // Without a stop the fill colour fills instead (and nothing reads a missing stop); one stop fills with
    // its own colour.
    const std::pair<const char*, juce::Colour> fills[] = {{"linear(45)", juce::Colours::lime},
                                                          {"solid", juce::Colours::lime},
                                                          {"linear(45,red)", juce::Colours::red}};

    for (const auto& [gradient, colour] : fills)
    {
        SCOPED_TRACE(gradient);
        e.editor->root().getNode().getChild(0).setProperty("plot-gradient", gradient, nullptr);
        e.editor->root().getNode().getChild(0).setProperty("plot-fill-color", "ff00ff00", nullptr);
        e.line->newData(e.line->lastDataUpdate.load() + 1);
        const auto filled = snapshotOf(e.plot());
        EXPECT_TRUE(guikit_test::isNear(filled.getPixelAt(50, 35), colour));
    }

    // Without a gradient the node's fill colour, and a transparent one fills nothing.
    e.editor->root().getNode().getChild(0).removeProperty("plot-gradient", nullptr);
    e.editor->root().getNode().getChild(0).setProperty("plot-fill-color", "transparentblack", nullptr);
    EXPECT_EQ(e.plot().getGradient(), nullptr);
    EXPECT_EQ(drawnPixels(snapshotOf(e.plot())), 0);
}

TEST(PlotItem, ScaledDrawingKeepsTheStoredPathsAndStaysInside)
{
    PlotEditor e(R"(<Plot id="p" source="line" line-width="10%" scaled="1" rounded-corners="1"
                      plot-fill-color="transparentblack"/>)");
    EXPECT_FLOAT_EQ(e.plot().getCornerRadius(), 1.0f);
    e.line->lineY = 0.0f; // along the top edge: unscaled, half the stroke would fall outside
    e.line->newData(1);

    const auto first = snapshotOf(e.plot());
    const auto stored = e.plot().getLinePath().getBounds();

    for (int paint = 0; paint < 5; ++paint)
        snapshotOf(e.plot());

    EXPECT_EQ(e.plot().getLinePath().getBounds(), stored);
    const auto last = snapshotOf(e.plot());
    EXPECT_EQ(e.line->builds, 1);

    // Scaled by (40 - 4) / 40 about y = 20: the line lies at y = 2, its 4-pixel stroke from 0 to 4.
    EXPECT_NEAR(coverage(last, 50), 4.0f, 0.05f);
    EXPECT_EQ(last.getPixelAt(50, 0).getAlpha(), 255);
    EXPECT_EQ(last.getPixelAt(50, 3).getAlpha(), 255);
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(first.getPixelAt(50, y), last.getPixelAt(50, y)) << y;
}

TEST(PlotItem, SettablePropertiesListTheStoredPlotSources)
{
    PlotEditor e(R"(<Plot id="p"/>)");
    const auto properties = e.item().getSettableProperties();
    juce::StringArray names;

    for (auto& p : properties)
        names.add(p.name.toString());

    EXPECT_EQ(names,
              juce::StringArray({"source", "plot-decay", "line-width", "rounded-corners", "plot-gradient",
                                 "scaled", "always-plot", "always-plot-Hz", "buffer-to-image"}));
    juce::ComboBox menu;
    properties[0].menuFiller(menu);
    ASSERT_EQ(menu.getNumItems(), 2);
    EXPECT_EQ(menu.getItemText(0), "line");
    EXPECT_EQ(menu.getItemText(1), "scope");
    EXPECT_EQ(menu.getItemId(0), 1);
}

TEST(PlotItem, SinePushedThroughTheOscilloscopeDrawsItsTrace)
{
    PlotEditor e(R"(<Plot id="p" source="scope" line-width="2" plot-fill-color="transparentblack"/>)", 300,
                 100);
    e.scope->setSyncChannel(1);
    e.scope->setTimeWindow(0.04);
    e.scope->prepareToPlay(48000.0, 512);
    EXPECT_EQ(drawnPixels(snapshotOf(e.plot())), 0);

    // 200 Hz at 0.8: eight periods in the 40 ms window.
    juce::AudioBuffer<float> block(2, 512);
    int phase = 0;

    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < 512; ++i, ++phase)
        {
            const float v =
                0.8f * std::sin(juce::MathConstants<float>::twoPi * 200.0f * (float)phase / 48000.0f);
            block.setSample(0, i, v);
            block.setSample(1, i, v);
        }

        e.scope->pushSamples(block);
    }

    const auto image = snapshotOf(e.plot());
    guikit_test::writePng(image, "plot_oscilloscope_sine.png");

    // Every column holds trace, and the trace spans from near the top (+0.8 at y 10) to near the bottom.
    int emptyColumns = 0;
    for (int x = 1; x < 299; ++x)
        if (countPixels(image, {x, 0, 1, 100}, [](juce::Colour c) { return c.getAlpha() > 100; }) == 0)
            ++emptyColumns;

    EXPECT_EQ(emptyColumns, 0);
    auto rowHasTrace = [&](int y) {
        return countPixels(image, {0, y, 300, 1}, [](juce::Colour c) { return c.getAlpha() > 100; }) > 0;
    };
    EXPECT_TRUE(rowHasTrace(11));
    EXPECT_TRUE(rowHasTrace(88));
    EXPECT_FALSE(rowHasTrace(5));
    EXPECT_FALSE(rowHasTrace(95));
}

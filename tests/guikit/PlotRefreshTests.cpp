/*
 * Checks how a container follows the plots that are its direct children: a timer compares time
 * stamps and asks for a repaint of the content while a plot's source has newer data than the plot
 * has drawn. The tests set the stamp by hand, run the message loop so that the timer can tick, and
 * count repaints or look at pixels. Painting a plot through a snapshot makes it take over the
 * source's stamp, which ends the requests.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"

#include "guikit/Container.h"
#include "guikit/items/PlotItem.h"

#include <gtest/gtest.h>

using guikit_test::Editor;

namespace
{
// A source that draws one horizontal line and leaves the filled path alone. It doesn't stamp its
// own data: a test stores into `lastDataUpdate` to announce something new.
class StampedSource : public fenwood::CanvasPlotSource
{
public:
    void pushSamples(const juce::AudioBuffer<float>&) override {}
    void prepareToPlay(double, int) override {}
    void createPlotPaths(juce::Path& path, juce::Path&, juce::Rectangle<float> bounds,
                         fenwood::CanvasPlotComponent&) override
    {
        path.clear();
        path.startNewSubPath(bounds.getX(), bounds.getY() + lineY);
        path.lineTo(bounds.getRight(), bounds.getY() + lineY);
    }

    // Distance of the line from the top of the plot. Changing it announces nothing; it shows once
    // the paths are built again.
    float lineY = 10.0f;
};

// The source is stored under "stamped" and the "Plot" factory registered before createGUI() builds
// the layout that names them both.
struct RefreshEditor
{
    explicit RefreshEditor(const char* layout)
    {
        source = state.createAndAddObject<StampedSource>("stamped");
        editor = std::make_unique<Editor>(state, layout, 200, 100, false);
        editor->builder->registerFactory("Plot", &fenwood::PlotItem::create);
        editor->builder->createGUI();
    }

    // Declared before `editor` so that it is destroyed after it: the editor is built on this
    // state.
    fenwood::CanvasGUIState state;
    StampedSource* source = nullptr;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST(PlotRefresh, DirectChildPlotsAreFollowedAtTheRepaintRate)
{
    struct Case
    {
        const char* layout;
        int plots;
        bool running;
        int interval;
    };

    // The interval is 1000 / Hz in whole milliseconds: 10 Hz gives 100, and 33 fits a default of
    // 30 Hz. 5000 Hz would give 0, so 1 is the floor. At 0 Hz the plot is still counted but no
    // timer runs. A plot without a source counts, while one inside a nested View does not count
    // for the root.
    const Case cases[] = {
        {R"(<canvas><View><Plot source="stamped"/></View></canvas>)", 1, true, 33},
        {R"(<canvas><View repaint-hz="10"><Plot source="stamped"/><Plot/></View></canvas>)", 2, true, 100},
        {R"(<canvas><View repaint-hz="5000"><Plot source="stamped"/></View></canvas>)", 1, true, 1},
        {R"(<canvas><View repaint-hz="0"><Plot source="stamped"/></View></canvas>)", 1, false, 0},
        {R"(<canvas><View><View><Plot source="stamped"/></View></View></canvas>)", 0, false, 0},
        {R"(<canvas><View><TestItem/></View></canvas>)", 0, false, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        RefreshEditor e(c.layout);
        auto& root = e.editor->root();
        EXPECT_EQ(root.getNumRefreshedPlots(), c.plots);
        EXPECT_EQ(root.isTimerRunning(), c.running);

        // The interval of 0 in the rows without a timer is only a filler and isn't compared.
        if (c.running)
        {
            EXPECT_EQ(root.getTimerInterval(), c.interval);
        }
    }
}

TEST(PlotRefresh, TheChildrenRepaintOnlyWhenAPlotsSourceHasNewerData)
{
    RefreshEditor e(
        R"(<canvas><View repaint-hz="100"><Plot id="p" source="stamped"/><TestItem/></View></canvas>)");
    auto& plot = dynamic_cast<fenwood::PlotItem&>(e.editor->item("p")).getPlotComponent();
    auto& content = e.editor->root().getViewedContent();
    auto* counter = new guikit_test::RepaintCounter;
    content.setCachedComponentImage(counter); // owned by the component from here
    counter->repaints = 0;                    // setting it repaints once

    // About twenty ticks at 100 Hz, so a timer that repainted regardless of the stamps would be
    // noticed.
    guikit_test::pumpMessagesFor(200);
    EXPECT_EQ(counter->repaints, 0); // never fed

    e.source->lastDataUpdate.store(juce::Time::currentTimeMillis());
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter->repaints > 0; }, 30000));

    // Until the plot has drawn the new data, every tick asks again, once: no more than ten ticks' worth in
    // 100 ms, and more keep coming (a busy machine may give fewer ticks in that time).
    const int before = counter->repaints;
    // 100 ms hold ten ticks of 10 ms; the limit of 12 leaves room for two more.
    guikit_test::pumpMessagesFor(100);
    EXPECT_LE(counter->repaints - before, 12); // at most one repaint per tick at 100 Hz
    // More than two further repaints show that the request is repeated, not made just once when
    // the data arrives.
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter->repaints - before > 2; }, 30000));

    guikit_test::snapshotOf(plot); // the plot draws the newest data
    EXPECT_EQ(plot.getLastDataUpdate(), e.source->lastDataUpdate.load());
    counter->repaints = 0;
    guikit_test::pumpMessagesFor(200);
    EXPECT_EQ(counter->repaints, 0);

    // News of a plot whose item is hidden ask for nothing; once it is shown again it draws them.
    auto& item = e.editor->item("p");
    item.setVisible(false);
    counter->repaints = 0;
    // One more than the stamp already drawn is enough to count as newer.
    e.source->lastDataUpdate.store(e.source->lastDataUpdate.load() + 1);
    guikit_test::pumpMessagesFor(200);
    EXPECT_EQ(counter->repaints, 0);
    item.setVisible(true);
    // The stamp that arrived while the item was hidden is not lost: the next paint takes it over.
    guikit_test::snapshotOf(plot);
    EXPECT_EQ(plot.getLastDataUpdate(), e.source->lastDataUpdate.load());

    // This deletes the counter, so `counter` must not be used afterwards.
    content.setCachedComponentImage(nullptr);
}

// A buffered plot can be painted from its stored image, so repainting the content around it is not
// enough: the buffer itself has to be renewed.
TEST(PlotRefresh, APlotBufferedToAnImageShowsTheNewData)
{
    RefreshEditor e(R"(<canvas><View class="nomargin" repaint-hz="100">
        <Plot id="p" source="stamped" buffer-to-image="1" line-width="2"/></View></canvas>)");
    auto& plot = dynamic_cast<fenwood::PlotItem&>(e.editor->item("p")).getPlotComponent();
    // Without a buffer the rest of the test would pass without proving anything.
    ASSERT_NE(plot.getCachedComponentImage(), nullptr);
    auto& content = e.editor->root().getViewedContent();
    // Looks at the middle column of the content. With no margin, row y of the content is row y of
    // the plot, and a 2-pixel line at y = 10 covers rows 9 and 10 fully, well above the threshold
    // of 200.
    const auto lineAt = [&](int y)
    {
        const auto image = guikit_test::snapshotOf(content);
        return image.getPixelAt(plot.getWidth() / 2, y).getAlpha() > 200;
    };

    e.source->lastDataUpdate.store(1);
    ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return lineAt(10); }, 30000));

    e.source->lineY = 30.0f;
    e.source->lastDataUpdate.store(2);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return lineAt(30); }, 30000));
    // The old line has to be gone, so the buffer was not merely drawn over.
    EXPECT_FALSE(lineAt(10));
}

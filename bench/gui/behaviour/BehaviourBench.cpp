// The behaviour items' expressions: one parse and evaluation of a layout expression against the scope,
// and one mouse event of a mouse area with four expressions writing four state properties. Targets: the
// expression under 20 us, the mouse event under 100 us. And one change that sets off a cascade of 200
// reactions (40 Evaluates in a row, four more reading each step), followed until its last link has run.
//
// Run: xvfb-run -a build/bench/gui/behaviour/behaviour_bench

#include "gui/behaviour/EvaluateItem.h"
#include "gui/behaviour/MouseAreaItem.h"
#include "gui/behaviour/NewScope.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"
#include "guikit/RootItem.h"

#include <benchmark/benchmark.h>

namespace juce
{
// The platform's message dispatch, to run the loop without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Turns a layout string into live items below a 200 x 100 parent. The layout is loaded and both
// factories are registered before createGUI, which needs them to make the items.
struct Fixture
{
    explicit Fixture(const juce::String& layout)
    {
        state.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        builder->registerFactory("MouseArea", &velkor::MouseAreaItem::create);
        builder->registerFactory("Evaluate", &velkor::EvaluateItem::create);
        parent.setSize(200, 100);
        builder->setParentComponent(&parent);
        builder->createGUI();
        builder->updateLayout(parent.getLocalBounds());
    }

    // Declared first, so JUCE is running before the other members are built and shuts down after
    // they are gone. The builder, declared last, goes first, while the state and the parent it was
    // given still exist.
    juce::ScopedJuceInitialiser_GUI gui;
    fenwood::CanvasGUIState state;
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

void behaviourParseAndEvaluate(benchmark::State& run)
{
    juce::ScopedJuceInitialiser_GUI gui;
    fenwood::CanvasGUIState state;
    velkor::NewScope scope;
    scope.state = &state;
    juce::Expression expression;
    const juce::String text("mix(equal_to(a,0),0,0.5)");
    int i = 0;

    for (auto _ : run)
    {
        // Steps a through 1 to 7 and then 0, so equal_to(a,0) holds in one pass of eight and the
        // result is not the same on every pass.
        scope.a = (double)(++i & 7);
        benchmark::DoNotOptimize(scope.parseAndEvaluate(text, expression));
    }
}

void behaviourMouseEvent(benchmark::State& run)
{
    Fixture fixture(R"~(<canvas><View id="root" class="nomargin"><MouseArea id="area")~"
                    R"~( expression-1="mouse_slider_x" output-value-1="knob:x" slider-x-value="knob:x")~"
                    R"~( expression-2="mouse_slider_y" output-value-2="knob:y" slider-y-value="knob:y")~"
                    R"~( expression-3="mix(mouse_is_down, 0.2, 1)" output-value-3="knob:glow")~"
                    R"~( expression-4="clip(mouse_x * 2 - 1, -1, 1)" output-value-4="knob:pan"/>)~"
                    "</View></canvas>");

    auto* item =
        dynamic_cast<velkor::MouseAreaItem*>(fixture.builder->getRootItem()->findGuiItemWithId("area"));

    if (item == nullptr)
    {
        // SkipWithError only marks the run as failed; the return is what keeps the null item from
        // being used below.
        run.SkipWithError("no mouse area");
        return;
    }

    auto& area = *item->getWrappedComponent();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Makes an event at height 50 whose press point stays at (100, 50), so x = 120 reads as a drag
    // of 20 to the right.
    auto event = [&](float x)
    {
        return juce::MouseEvent(source, {x, 50.0f}, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &area, &area, now, {100.0f, 50.0f}, now, 1, true);
    };

    // One press before the loop and one release after it frame the whole run as a single gesture,
    // so only drag events are timed.
    item->mouseDown(event(100.0f));
    float x = 100.0f;

    for (auto _ : run)
    {
        // Walks x from 101 up to 150, jumps to 50 and climbs again, so each event differs in
        // position from the one before.
        x = x >= 150.0f ? 50.0f : x + 1.0f;
        item->mouseDrag(event(x));
    }

    item->mouseUp(event(x));
}

// Times one write to src:v until the end of the chain has taken it over. Each Evaluate copies one
// property to another, and the next link reads what the previous one wrote, so the value has to
// pass through all 40 steps in turn.
void behaviourCascade(benchmark::State& run)
{
    const auto copy = [](const juce::String& from, const juce::String& to) {
        return R"(<Evaluate input-a-value=")" + from + R"(" expression="a" output-value-1=")" + to + R"("/>)";
    };

    juce::String nodes;

    // Step 0 copies src:v to row:c1, and four readers copy row:c1 to row:r1_0 through row:r1_3.
    // Step 39 ends with row:c40 and row:r40_3. That makes 40 * (1 + 4) = 200 items.
    for (int i = 0; i < 40; ++i)
    {
        const auto from = i == 0 ? juce::String("src:v") : "row:c" + juce::String(i);
        const auto to = "row:c" + juce::String(i + 1);
        nodes << copy(from, to);

        for (int j = 0; j < 4; ++j)
            nodes << copy(to, "row:r" + juce::String(i + 1) + "_" + juce::String(j));
    }

    Fixture fixture(R"(<canvas><View id="root" class="nomargin">)" + nodes + "</View></canvas>");
    auto source = fixture.state.getPropertyAsValue("src:v");
    // Written by the last item in the layout, a reader of the final step, so it serves as the sign
    // that the change has come through.
    const auto last = fixture.state.getPropertyAsValue("row:r40_3");
    int i = 0;

    for (auto _ : run)
    {
        // Counts up from 1, because setting a value equal to the current one notifies nobody. An
        // unset property reads as 0, so the first pass has to wait too.
        source = ++i;

        while ((int)last.getValue() != i)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
            {
                run.SkipWithError("the cascade stopped short");
                return;
            }
    }
}
} // namespace

BENCHMARK(behaviourParseAndEvaluate)->Unit(benchmark::kMicrosecond);
BENCHMARK(behaviourMouseEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(behaviourCascade)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

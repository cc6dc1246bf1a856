// Building and laying out an editor: a layout of 300 nodes (the root view, 23 nested views of 12 items
// each, every item of a small type that wraps a plain component), built with createGUI into a parent
// component off the desktop; and the layout pass of a resize that stays inside the style sheet's valid
// size window. Targets: createGUI under 50 ms, updateLayout under 3 ms.
//
// Run: build/bench/guikit/guikit_bench --benchmark_filter=guiBuilder

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasGUIState.h"
#include "guikit/GuiItem.h"

#include <benchmark/benchmark.h>

namespace
{
class PlainItem : public fenwood::GuiItem
{
public:
    PlainItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node) : GuiItem(builder, std::move(node))
    {
        addAndMakeVisible(content);
    }

    static std::unique_ptr<fenwood::GuiItem> make(fenwood::CanvasGUIBuilder& builder,
                                                  const juce::ValueTree& node)
    {
        return std::make_unique<PlainItem>(builder, node);
    }

    juce::Component* getWrappedComponent() override { return &content; }
    void update() override {}

private:
    juce::Component content;
};

// 1 root view + 23 views + 23 x 12 items = 300 nodes below the styles.
juce::String makeLayout()
{
    juce::String xml = R"(<canvas><Styles><Style name="s"><Classes>
        <group margin="2" padding="2" border="1" border-color="silver" recursive="1"/>
        <knob background-color="ff202020" radius="3"/>
        <wide><media min-width="2000"/></wide>
      </Classes><Types><Plain caption-size="0"/></Types></Style></Styles>
      <View id="root" flex-direction="column" flex-wrap="wrap">)";

    for (int v = 0; v < 23; ++v)
    {
        xml << "<View id=\"view" << v << "\" class=\"group\" flex-direction=\"row\" flex-wrap=\"wrap\">";

        for (int i = 0; i < 12; ++i)
            xml << "<Plain id=\"item" << v << "_" << i
                << "\" class=\"knob wide\" min-width=\"20\" min-height=\"10\""
                << " caption=\"Item " << i << "\"/>";

        xml << "</View>";
    }

    return xml + "</View></canvas>";
}

struct Fixture
{
    Fixture()
    {
        const auto xml = makeLayout();
        state.setGuiValueTree(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(state);
        builder->registerFactory("Plain", &PlainItem::make);
        parent.setSize(1200, 900);
        builder->setParentComponent(&parent);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    fenwood::CanvasGUIState state;
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};

void guiBuilderCreateGUI(benchmark::State& run)
{
    Fixture fixture;

    for (auto _ : run)
        fixture.builder->createGUI();
}

void guiBuilderUpdateLayout(benchmark::State& run)
{
    Fixture fixture;
    fixture.builder->createGUI();
    fixture.builder->updateLayout({0, 0, 1200, 900});
    bool flip = false;

    for (auto _ : run)
    {
        flip = !flip;
        fixture.builder->updateLayout({0, 0, flip ? 1201 : 1200, 900});
    }
}
} // namespace

BENCHMARK(guiBuilderCreateGUI)->Unit(benchmark::kMillisecond);
BENCHMARK(guiBuilderUpdateLayout)->Unit(benchmark::kMillisecond);

/*
 * Pins down the GUI tree a processor builds when nobody has supplied one, and the default style
 * that goes with it. Parameters, groups and plot sources registered on a `TestProcessor` are
 * turned into a "canvas" tree by `createGuiValueTree()`, which the tests compare as one-line XML
 * text. Opening an editor runs the same path against the layout held in `canvasState`, so one test
 * checks when that layout is replaced and when it is kept. The final test fixes the default style
 * by itself, which the layout test then uses as its reference.
 */
#include "GuikitTestSupport.h"
#include "TestProcessor.h"

#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/Stylesheet.h"

#include <gtest/gtest.h>

namespace
{
// Flattens a tree to text so that two separately built trees can be compared by content; `==` on a
// `ValueTree` only tells whether both refer to the same node. The order of attributes and children
// counts in the comparison.
juce::String oneLine(const juce::ValueTree& tree)
{
    return tree.toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Gives an invalid tree when there is no "View" child. Reading from that is harmless in JUCE and
// yields empty values, so a missing view shows up as a failed expectation and not as a crash.
juce::ValueTree rootView(const juce::ValueTree& canvas)
{
    return canvas.getChildWithName("View");
}
} // namespace

TEST(CanvasProcessor, AnswersTheHostsQuestions)
{
    TestProcessor processor;
    EXPECT_EQ(processor.getName(), "Gorvanth");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "default");
    // With one program, 5 is out of range: the call has to leave the current program at 0.
    processor.setCurrentProgram(5);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

TEST(CanvasProcessor, DefaultLayoutShowsPlotsThenGroupsThenParameters)
{
    // Starting without parameters keeps the expected text down to what is registered below.
    TestProcessor processor(TestProcessor::NoParameters{});
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>("filter", "Filter", "|");
    group->addChild(
        std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"freq", 1}, "Freq", 0.0f, 1.0f, 0.5f));
    // Added as Mode, the group, then On, but expected as the group, Mode, On: groups move ahead,
    // while plain parameters keep the order they were added in.
    processor.addParameter(new juce::AudioParameterChoice({"mode", 1}, "Mode", {"A", "B"}, 0));
    processor.addParameterGroup(std::move(group));
    processor.addParameter(new juce::AudioParameterBool({"on", 1}, "On", true));
    processor.canvasState.createAndAddObject<fenwood::CanvasOscilloscope>("scope", 0);
    // A level source is registered beside the oscilloscope, yet the expected layout has a single
    // Plot, the one for "scope".
    processor.canvasState.createAndAddObject<fenwood::CanvasLevelSource>("output");

    const auto canvas = processor.createGuiValueTree();
    ASSERT_EQ(canvas.getType().toString(), "canvas");
    ASSERT_EQ(canvas.getNumChildren(), 2);
    EXPECT_EQ(canvas.getChild(0).getType().toString(), "Styles");
    EXPECT_EQ(oneLine(canvas.getChild(0).getChild(0)), oneLine(fenwood::Stylesheet::createDefaultStyle()));

    EXPECT_EQ(oneLine(canvas.getChild(1)),
              "<View id=\"root\">"
              "<View id=\"plot-view\" class=\"plot-view\">"
              "<Plot source=\"scope\" class=\"transparent\" plot-color=\"orange\"/>"
              "</View>"
              "<View class=\"parameters nomargin\">"
              "<View caption=\"Filter\" class=\"group\"><Slider caption=\"Freq\" parameter=\"freq\"/></View>"
              "<ComboBox caption=\"Mode\" parameter=\"mode\"/>"
              "<ToggleButton caption=\"On\" parameter=\"on\"/>"
              "</View>"
              "</View>");
}

TEST(CanvasProcessor, PlotColoursCycleAfterEight)
{
    TestProcessor processor(TestProcessor::NoParameters{});

    // Nine sources are one more than the eight colours, so the ninth (index 8) wraps round to
    // orange. Single digits also keep text order equal to number order: a "scope-10" would sort
    // before "scope-2" and upset the index checks below.
    for (int i = 1; i <= 9; ++i)
        processor.canvasState.createAndAddObject<fenwood::CanvasOscilloscope>("scope-" + juce::String(i), 0);

    const auto plots = rootView(processor.createGuiValueTree()).getChildWithProperty("id", "plot-view");
    ASSERT_EQ(plots.getNumChildren(), 9);

    // The store orders its ids as text: scope-1 ... scope-9.
    const char* expected[] = {"orange", "blue", "red", "silver", "green", "cyan", "brown", "white", "orange"};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(plots.getChild(i)["source"].toString(), "scope-" + juce::String(i + 1));
        EXPECT_EQ(plots.getChild(i)["plot-color"].toString(), expected[i]);
    }
}

TEST(CanvasProcessor, DefaultLayoutOfAnEmptyProcessorAndOfLongNames)
{
    TestProcessor empty(TestProcessor::NoParameters{});
    // Without plot sources the plot view is left out altogether, whereas the parameters view is
    // there even when empty.
    EXPECT_EQ(oneLine(rootView(empty.createGuiValueTree())),
              "<View id=\"root\"><View class=\"parameters nomargin\"/></View>");

    TestProcessor named(TestProcessor::NoParameters{});
    // 80 characters, of which the caption keeps the first 64: six whole repeats and "abcd".
    const auto longName = juce::String::repeatedString("abcdefghij", 8);
    named.addParameter(new juce::AudioParameterChoice({"long", 1}, longName, {"x", "y"}, 0));
    // With no plot view in front, the root's first child is the parameters view, and its first
    // child is the combo box.
    const auto node = rootView(named.createGuiValueTree()).getChild(0).getChild(0);
    EXPECT_EQ(node.getType().toString(), "ComboBox");
    EXPECT_EQ(node["caption"].toString(), longName.substring(0, 64));
}

TEST(CanvasProcessor, CreatingAnEditorReplacesOnlyALayoutWithoutView)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    // The baseline for the lookup check further down: until something refreshes the lookup, the id
    // is not found.
    EXPECT_EQ(state.getParameter("gain"), nullptr);

    {
        // The inner scope destroys the editor before the tree is examined, so what is checked is
        // what stays in the state afterwards. An editor must also be gone before its processor is.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        ASSERT_NE(editor, nullptr);
    }

    EXPECT_EQ(state.getParameter("gain"), processor.gain) << "the editor refreshes the parameter lookup";
    const auto made = state.getGuiTree();
    EXPECT_TRUE(made.getChildWithName("Styles").isValid());
    EXPECT_EQ(rootView(made)["id"].toString(), "root");

    // A layout that has a "View" stays, even without styles.
    const juce::String layout = "<canvas><View id=\"mine\"/></canvas>";
    state.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    }

    // The editor only adds what it writes by itself: the default style and the resize settings.
    const auto kept = rootView(state.getGuiTree());
    EXPECT_EQ(kept["id"].toString(), "mine");
    EXPECT_EQ(kept.getNumChildren(), 0);
    // The kept View and one node added beside it; a replaced layout would already have failed the
    // id check.
    EXPECT_EQ(state.getGuiTree().getNumChildren(), 2);
}

TEST(Stylesheet, DefaultStyleHoldsTheBuiltInRulesWithIntegerNumbers)
{
    const auto style = fenwood::Stylesheet::createDefaultStyle();
    EXPECT_EQ(style.getType().toString(), "Style");
    EXPECT_EQ(style["name"].toString(), "default");
    ASSERT_EQ(style.getNumChildren(), 3);
    EXPECT_EQ(style.getChild(0).getType().toString(), "Nodes");
    EXPECT_EQ(style.getChild(0).getNumChildren(), 0);

    const auto classes = style.getChildWithName("Classes");
    EXPECT_EQ(
        oneLine(classes),
        "<Classes>"
        "<plot-view border=\"2\" background-color=\"black\" border-color=\"silver\" display=\"contents\"/>"
        "<nomargin margin=\"0\" padding=\"0\" border=\"0\"/>"
        "<group margin=\"5\" padding=\"5\" border=\"2\" flex-direction=\"column\"/>"
        "<transparent background-color=\"transparentblack\"/>"
        "</Classes>");
    // The text above cannot show this, as the integer 5 and the string "5" print alike; the stored
    // type has to be asked for directly.
    EXPECT_TRUE(classes.getChildWithName("group")["margin"].isInt());

    const auto types = style.getChildWithName("Types");
    EXPECT_EQ(oneLine(types),
              "<Types>"
              "<Slider border=\"0\" slider-textbox=\"textbox-below\"/>"
              "<ToggleButton border=\"0\" max-height=\"50\" caption-size=\"0\" text=\"Active\"/>"
              "<TextButton border=\"0\" max-height=\"50\" caption-size=\"0\"/>"
              "<ComboBox border=\"0\" max-height=\"50\" caption-size=\"0\"/>"
              "<Plot border=\"0\" margin=\"0\" padding=\"0\" background-color=\"00000000\" radius=\"0\"/>"
              "<XYDragComponent border=\"0\" margin=\"0\" padding=\"0\" background-color=\"00000000\" "
              "radius=\"0\"/>"
              "</Types>");
    EXPECT_TRUE(types.getChildWithName("ToggleButton")["max-height"].isInt());
}

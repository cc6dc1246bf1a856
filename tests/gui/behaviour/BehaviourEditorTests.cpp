/*
 * Opens the plugin's editor on a layout written here and checks that behaviour nodes change what
 * is drawn. A test writes a state value, flushes the messages that carry it to the nodes, and then
 * compares the resulting state, the items' alpha and bounds, and the pixels of a snapshot. The
 * fixture sets the layout and registers the node types before it makes the editor, as the items
 * are built from both.
 */
#include "BehaviourFixture.h"
#include "support/JuceTestEnvironment.h"

#include "guikit/CanvasPluginEditor.h"
#include "plugin/VelkorPluginAudioProcessor.h"

using behaviour_test::flushMessages;

namespace
{
/** A small layout like the shipped one: eight labels dimmed to half unless their envelope tab is selected,
    eight "Evaluate" nodes that compute the opacities from "tab-selected:value-1", and a "GuiProperty"
    that sizes the envelope section from "tab-selected:value-3". */
juce::String shippedLikeLayout()
{
    juce::String labels, evaluates;

    // Labels are numbered from 1 but tabs from 0, so label n + 1 goes with tab value n: the value
    // 5 selects "label-6".
    for (int n = 0; n < 8; ++n)
    {
        labels << R"(<Label id="label-)" << n + 1 << R"(" text="ENV" label-text="FFFFFFFF" font-size="22")"
               << R"( opacity="0.5" opacity-value="knob_label:opacity)" << n + 1 << R"("/>)";
        // The expression gives 0.5 when the tab value equals n and 0 otherwise, which the label
        // adds to its own 0.5. The longer raw string delimiter is needed because the expression's
        // closing bracket is followed by a quote, which would end a plain raw string.
        evaluates << R"(<Evaluate width="0" height="0" flex-grow="0" flex-shrink="0")"
                  << R"( input-a-value="tab-selected:value-1" expression="mix(equal_to(a,)" << n
                  << R"~(),0,0.5)" output-value-1="knob_label:opacity)~" << n + 1 << R"("/>)";
    }

    // The nodes without size or growth take no room, so the two views share the whole height by
    // their flex-grow alone. The last node maps a state value of 0 to 1 onto 0.7 to 1.2.
    return R"(<canvas><View id="root" class="nomargin" flex-direction="column" background-color="FF000000">)"
           R"(<View id="Envelope Section" flex-grow="1" background-color="FF203040"/>)"
           R"(<View id="Labels" flex-grow="1" flex-direction="row">)" +
           labels + "</View>" + evaluates +
           R"(<GuiProperty width="0" height="0" flex-grow="0" flex-shrink="0" value="tab-selected:value-3")"
           R"( ID="Envelope Section" property="flex-grow" range-min="0.7" range-max="1.2" dont-init="1"/>)"
           "</View></canvas>";
}

// Searches depth first, the component itself before its children, and returns the first match or
// null. Components that aren't layout items are still searched through.
fenwood::GuiItem* findItem(juce::Component& component, const juce::String& id)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component); item && item->getNode()["id"] == id)
        return item;

    for (auto* child : component.getChildren())
        if (auto* found = findItem(*child, id))
            return found;

    return nullptr;
}

/** Pixels of the area that are nearly white. */
int brightPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    // White text at full opacity over black passes the limit of 0.85, while the same text at half
    // opacity reaches only about 0.5. A dimmed label therefore counts 0.
    int count = 0;
    area = area.getIntersection(image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y).getBrightness() > 0.85f ? 1 : 0;

    return count;
}

/** The real processor's editor on the layout above, with the behaviour node types registered. */
class EditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Kept in a variable because toRawUTF8 points into the string, which has to live through
        // the call below.
        const auto layout = shippedLikeLayout();
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), (size_t)layout.getNumBytesAsUTF8());

        auto builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        processor.initialiseBuilder(*builder);
        behaviour_test::registerBehaviourItems(*builder);
        editor = std::make_unique<fenwood::CanvasPluginEditor>(processor.canvasState, std::move(builder));
        editor->setSize(640, 400);
        // Lets the first opacities be computed and reach the labels before a test looks at them.
        flushMessages();
    }

    void TearDown() override { editor.reset(); }

    // Throws when nothing is found, since a function that returns a reference can't use the ASSERT
    // macros; the test then fails with the missing id.
    fenwood::GuiItem& item(const juce::String& id)
    {
        auto* found = findItem(*editor, id);

        if (found == nullptr)
            throw std::runtime_error(("no item " + id).toStdString());

        return *found;
    }

    juce::var read(const juce::String& path)
    {
        return processor.canvasState.getPropertyAsValue(path).getValue();
    }

    // Flushes after writing, so a test can check the effects on the very next line.
    void write(const juce::String& path, const juce::var& value)
    {
        processor.canvasState.getPropertyAsValue(path).setValue(value);
        flushMessages();
    }

    juce::Rectangle<int> boundsInEditor(const juce::String& id)
    {
        auto& component = item(id);
        // A component's bounds are relative to its parent, so they are converted from the parent's
        // coordinates to those of the snapshot.
        return editor->getLocalArea(component.getParentComponent(), component.getBounds());
    }

    // Declared before the editor, which works on this processor's state and must be destroyed
    // first.
    VelkorPluginAudioProcessor processor;
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};
} // namespace

TEST_F(EditorTest, TheSelectedTabsLabelIsDrawnInFull)
{
    ASSERT_EQ(read("tab-selected:value-1"), juce::var(0));

    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(read("knob_label:opacity" + juce::String(n)), juce::var(n == 1 ? 0.5 : 0.0)) << n;

    auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    test_support::keepPicture(image, "behaviour-labels-tab1");

    for (int n = 1; n <= 8; ++n)
    {
        const auto id = "label-" + juce::String(n);
        // The layout's 0.5 plus the computed 0.5 makes 1 for the selected label; the others stay
        // at 0.5 + 0.
        EXPECT_NEAR(item(id).getAlpha(), n == 1 ? 1.0f : 0.5f, 0.01f) << id;
        const int bright = brightPixels(image, boundsInEditor(id));

        if (n == 1)
            EXPECT_GT(bright, 20) << id;
        else
            EXPECT_EQ(bright, 0) << id;
    }

    // Selecting tab 6 moves the full label there.
    write("tab-selected:value-1", 5);
    EXPECT_EQ(read("knob_label:opacity1"), juce::var(0.0));
    EXPECT_EQ(read("knob_label:opacity6"), juce::var(0.5));
    image = editor->createComponentSnapshot(editor->getLocalBounds());
    test_support::keepPicture(image, "behaviour-labels-tab6");
    EXPECT_EQ(brightPixels(image, boundsInEditor("label-1")), 0);
    EXPECT_GT(brightPixels(image, boundsInEditor("label-6")), 20);
}

TEST_F(EditorTest, TheEnvelopeSectionFollowsItsStateValue)
{
    // A ValueTree is a handle to shared data, so later reads through this copy see what the node
    // writes.
    auto section = item("Envelope Section").getNode();
    EXPECT_EQ(section["flex-grow"].toString(), "1") << "untouched at open";
    const auto atOpen = boundsInEditor("Envelope Section");
    // Two views growing by 1 each split the 400 pixels evenly.
    EXPECT_EQ(atOpen.getHeight(), 200);

    write("tab-selected:value-3", 1);
    EXPECT_FLOAT_EQ((float)section["flex-grow"], 1.2f);
    const auto grown = boundsInEditor("Envelope Section");
    EXPECT_EQ(grown.getHeight(), 218); // 400 * 1.2 / 2.2
    test_support::keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()),
                              "behaviour-section-grown");

    write("tab-selected:value-3", 0);
    EXPECT_FLOAT_EQ((float)section["flex-grow"], 0.7f);
    // The exact height is 164.7 and the fraction is dropped, as with 218.18 above.
    EXPECT_EQ(boundsInEditor("Envelope Section").getHeight(), 164); // 400 * 0.7 / 1.7
    test_support::keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()),
                              "behaviour-section-shrunk");
}

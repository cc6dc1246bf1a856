#include "BehaviourFixture.h"

#include <cmath>
#include <functional>

using behaviour_test::BehaviourTest;
using behaviour_test::flushMessages;
using velkor::GuiPropertyItem;

namespace
{
/** Two views with flex-grow and a "GuiProperty" node with the given attributes after them. */
juce::String sectionLayout(const juce::String& attributes)
{
    return R"(<View id="Envelope Section" flex-grow="1.0" background-color="FF203040"/>)"
           R"(<View id="Other" flex-grow="1.0" background-color="FF402030"/>)"
           R"(<GuiProperty id="drive" flex-grow="0" )" +
           attributes + "/>";
}

const char* const shippedUse =
    R"(value="tab-selected:value-3" ID="Envelope Section" property="flex-grow" range-min="0.7")"
    R"( range-max="1.2" dont-init="1")";
} // namespace

TEST_F(BehaviourTest, GuiPropertyDrivesFlexGrowLive)
{
    build(sectionLayout(shippedUse), 200, 200);
    auto& section = *findItem(*builder->getRootItem(), "Envelope Section");
    const auto node = section.getNode();

    // "dont-init": nothing is written when the item is made.
    EXPECT_EQ(node["flex-grow"].toString(), "1.0");
    EXPECT_EQ(section.getHeight(), 100);

    write("tab-selected:value-3", 1);
    EXPECT_FLOAT_EQ((float)node["flex-grow"], 1.2f);
    builder->updateLayout(parent.getLocalBounds());
    EXPECT_EQ(section.getHeight(), 109); // 200 * 1.2 / 2.2

    write("tab-selected:value-3", 0);
    EXPECT_FLOAT_EQ((float)node["flex-grow"], 0.7f);
    builder->updateLayout(parent.getLocalBounds());
    EXPECT_EQ(section.getHeight(), 82); // 200 * 0.7 / 1.7
}

TEST_F(BehaviourTest, GuiPropertyWritesAtCreationEvenWhileDisabled)
{
    state().getPropertyAsValue("src:v").setValue(0.5);
    state().getPropertyAsValue("ctl:enable").setValue(0);
    build(sectionLayout(R"(value="src:v" ID="Other" property="flex-grow" enable="ctl:enable")"));
    const auto node = findItem(*builder->getRootItem(), "Other")->getNode();
    EXPECT_EQ(node["flex-grow"], juce::var(0.5));

    // Disabled: changes are not applied.
    write("src:v", 0.25);
    EXPECT_EQ(node["flex-grow"], juce::var(0.5));

    write("ctl:enable", 1);
    EXPECT_EQ(node["flex-grow"], juce::var(0.5)) << "enable is not watched";
    write("src:v", 2);
    EXPECT_EQ(node["flex-grow"], juce::var(2.0));
}

TEST_F(BehaviourTest, GuiPropertyMappingsAndPercent)
{
    struct Case
    {
        const char* attributes;
        double source;
        juce::var expected;
    };

    const Case cases[] = {
        {R"(range-min="0" range-max="100" percent="1")", 0.5, juce::var("50%")},
        {R"(percent="1")", 0.25, juce::var("0.25%")},
        {R"(range-min="10")", 0.5, 5.0}, // range-max absent reads 0
        {R"(range-min="2" range-max="4")", 0.5, 3.0},
        {"", 0.75, 0.75},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        state().getPropertyAsValue("src:v").setValue(c.source);
        build(
            sectionLayout(R"(value="src:v" ID="Other" property="flex-grow" )" + juce::String(c.attributes)));
        const auto node = findItem(*builder->getRootItem(), "Other")->getNode();
        EXPECT_EQ(node["flex-grow"], c.expected) << node["flex-grow"].toString();
        builder.reset();
    }
}

TEST_F(BehaviourTest, GuiPropertyBindsTheLastMatchDepthFirst)
{
    // Two nodes named "twin" that have the attribute, one without it, and the item's own node.
    build(
        R"(<View id="outer"><Label id="twin" text="a" opacity="1"/>)"
        R"(<View id="inner"><Label id="twin" text="b" opacity="1"/><Label id="twin" text="c"/></View></View>)"
        R"(<Label id="twin" text="d" flex-grow="1"/>)"
        R"(<GuiProperty id="self" ID="twin" property="opacity" value="src:o"/>)"
        R"(<GuiProperty id="self2" ID="self2" property="range-max" range-max="5" value="src:o"/>)");

    write("src:o", 0.3);
    juce::StringArray written;
    std::function<void(const juce::ValueTree&)> collect = [&](const juce::ValueTree& tree)
    {
        if ((float)tree["opacity"] == 0.3f)
            written.add(tree["text"].toString());

        for (const auto& child : tree)
            collect(child);
    };
    collect(state().getGuiTree());
    EXPECT_EQ(written.joinIntoString(","), "b");

    // An item can drive its own node.
    EXPECT_FLOAT_EQ((float)findItem(*builder->getRootItem(), "self2")->getNode()["range-max"], 0.3f);
}

TEST_F(BehaviourTest, GuiPropertyWithoutTargetWritesNowhere)
{
    const auto before = juce::String(R"(<Label id="x" text="t" opacity="1"/>)");

    for (const char* attributes : {R"(ID="x" property="flex-grow")", R"(ID="y" property="opacity")",
                                   R"(ID="" property="opacity")", R"(ID="x" property="")"})
    {
        SCOPED_TRACE(attributes);
        build(before + R"(<GuiProperty id="g" value="src:o" )" + attributes + "/>");
        write("src:o", 0.4);
        const auto node = findItem(*builder->getRootItem(), "x")->getNode();
        EXPECT_EQ(node["opacity"], juce::var("1"));
        EXPECT_FALSE(node.hasProperty("flex-grow"));
        state().getPropertyAsValue("src:o").setValue(0.0);
        builder.reset();
    }
}

TEST_F(BehaviourTest, GuiPropertyRebindsAtUpdateOnly)
{
    build(R"(<Label id="x" text="t" opacity="1"/><Label id="y" text="u" opacity="1"/>)"
          R"(<GuiProperty id="g" value="src:o" ID="x" property="opacity" dont-init="1"/>)");
    auto x = findItem(*builder->getRootItem(), "x")->getNode();
    auto y = findItem(*builder->getRootItem(), "y")->getNode();
    auto g = findItem(*builder->getRootItem(), "g")->getNode();

    write("src:o", 0.5);
    EXPECT_EQ(x["opacity"], juce::var(0.5));

    // A new target is found at the next update; the old one no longer follows, and the new source's
    // first notice reached no node.
    g.setProperty("ID", "y", nullptr);
    g.setProperty("value", "src:p", nullptr);
    flushMessages();
    EXPECT_EQ(y["opacity"], juce::var("1"));
    write("src:p", 0.25);
    EXPECT_EQ(y["opacity"], juce::var(0.25));
    EXPECT_EQ(x["opacity"], juce::var(0.5));
}

TEST_F(BehaviourTest, GuiPropertyOffersItsAttributes)
{
    build(sectionLayout(""));
    const auto list = item<GuiPropertyItem>("drive").getSettableProperties();
    const char* expected[] = {"value",     "ID",      "property", "value-file", "range-min",
                              "range-max", "percent", "enable",   "dont-init"};
    ASSERT_EQ(list.size(), std::size(expected));

    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].name.toString(), expected[i]);

    EXPECT_EQ(list[3].defaultValue, juce::var(0));

    juce::ComboBox box;
    list[3].menuFiller(box);
    ASSERT_GT(box.getNumItems(), 0);

    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_TRUE(box.getItemText(i).endsWith("_txt")) << box.getItemText(i);
}

// A layout that writes what it reads: an item driving its own "range-min" (fed 2, each write turns the
// lower end round, so the next update writes again), two items driving each other's, and an item driving
// the style class it reads its lower end from. Each change sets off the next; the loop stops, the editor is
// made, and the items still follow their source afterwards, settling where the mapping settles.
TEST_F(BehaviourTest, GuiPropertyThatKeepsChangingWhatItReadsStops)
{
    struct Case
    {
        const char* name;
        const char* layout;
        std::vector<std::pair<const char*, double>>
            settled; // id of the node, its "range-min" for a source of 1
    };

    const Case cases[] = {
        {"its own node",
         R"(<canvas><View id="root">)"
         R"(<GuiProperty id="loop" ID="loop" property="range-min" range-min="1" value="src:v"/>)"
         R"(</View></canvas>)",
         {{"loop", 0.0}}},
        {"two items, each the other's target",
         R"(<canvas><View id="root">)"
         R"(<GuiProperty id="a" ID="b" property="range-min" range-min="1" range-max="1" value="src:v"/>)"
         R"(<GuiProperty id="b" ID="a" property="range-min" range-min="1" value="src:v"/>)"
         R"(</View></canvas>)",
         {{"a", 0.0}, {"b", 1.0}}},
        {"the style class it reads",
         R"(<canvas><Styles><Style name="s"><Classes><loopy id="rule" range-min="1"/></Classes></Style>)"
         R"(</Styles><View id="root">)"
         R"(<GuiProperty id="g" class="loopy" ID="rule" property="range-min" value="src:v"/>)"
         R"(</View></canvas>)",
         {{"rule", 0.0}}},
    };

    const auto nodeWithId = [this](const juce::String& id)
    {
        std::function<juce::ValueTree(const juce::ValueTree&)> find = [&](const juce::ValueTree& tree)
        {
            if (tree["id"].toString() == id)
                return tree;
            for (const auto& child : tree)
                if (auto found = find(child); found.isValid())
                    return found;
            return juce::ValueTree();
        };
        return find(state().getGuiTree());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        state().getPropertyAsValue("src:v").setValue(2.0);
        buildLayout(c.layout);
        ASSERT_NE(builder->getRootItem(), nullptr);

        for (const auto& [id, settled] : c.settled)
            EXPECT_TRUE(std::isfinite((double)nodeWithId(id)["range-min"])) << id;

        write("src:v", 1.0);
        for (const auto& [id, settled] : c.settled)
            EXPECT_EQ((double)nodeWithId(id)["range-min"], settled) << id;

        builder.reset();
    }
}

// An item that drives an attribute of its own node reads its node again after the write: its flex share
// follows the value it wrote when it was made, and the value written on each change after that.
TEST_F(BehaviourTest, GuiPropertyOnItsOwnNodeReadsItsWriteBack)
{
    state().getPropertyAsValue("src:v").setValue(3.0);
    build(R"(<View id="other" flex-grow="1"/>)"
          R"(<GuiProperty id="self" ID="self" property="flex-grow" flex-grow="1" value="src:v"/>)",
          200, 200);
    auto& self = item<GuiPropertyItem>("self");
    EXPECT_EQ(self.getNode()["flex-grow"], juce::var(3.0));
    EXPECT_EQ(self.getFlexSettings().flexGrow, 3.0f);
    EXPECT_EQ(self.getHeight(), 150);

    write("src:v", 0.25);
    EXPECT_EQ(self.getFlexSettings().flexGrow, 0.25f);
    EXPECT_EQ(self.getHeight(), 40);
}

// An item that drives a style class: each change of its source edits the class, and an edited style builds
// the GUI again, this item included. The rebuild waits until the item's own call has returned (built inside
// it, the item would run on after being destroyed, which AddressSanitizer reports); after several changes,
// one by one and in a burst, the class holds the last value and the item listing it shows it.
TEST_F(BehaviourTest, GuiPropertyDrivingAStyleClassOutlivesTheRebuildItAsksFor)
{
    state().getPropertyAsValue("src:v").setValue(0.0);
    buildLayout(R"(<canvas><Styles><Style name="s"><Classes><panel id="panel-rule" flex-grow="1"/></Classes>)"
                R"(</Style></Styles><View id="root" flex-direction="column">)"
                R"(<View id="a" class="panel"/><View id="b" flex-grow="1"/>)"
                R"(<GuiProperty id="drive" ID="panel-rule" property="flex-grow" range-min="1" range-max="5")"
                R"( value="src:v" dont-init="1" flex-grow="0"/>)"
                R"(</View></canvas>)",
                200, 120);
    const auto rule =
        state().getGuiTree().getChildWithName("Styles").getChild(0).getChildWithName("Classes").getChild(0);
    const juce::Component::SafePointer<fenwood::RootItem> firstRoot(builder->getRootItem());
    ASSERT_EQ(item<fenwood::GuiItem>("a").getHeight(), 60);

    for (const double v : {0.25, 1.0, 0.0, 0.75})
    {
        write("src:v", v);
        EXPECT_EQ((double)rule["flex-grow"], 1.0 + 4.0 * v);
        ASSERT_NE(builder->getRootItem(), nullptr);
    }

    EXPECT_EQ(firstRoot, nullptr); // built again

    for (const double v : {0.5, 0.25, 1.0, 0.5})
        state().getPropertyAsValue("src:v").setValue(v);

    flushMessages();
    EXPECT_EQ((double)rule["flex-grow"], 3.0);
    EXPECT_FALSE(builder->isRebuildWaiting());
    builder->updateLayout(parent.getLocalBounds());
    EXPECT_EQ(item<fenwood::GuiItem>("a").getHeight(), 90); // 120 * 3 / (3 + 1)
}

// With "value-file" naming an embedded text (twelve lines: ten "Detune", "Static", "Feedback"), the target
// receives the line at the nearest whole number, halves away from zero, after the range mapping, and an
// empty text for a number outside the list; "percent" does not apply then. A name that no resource has
// leaves the number.
TEST_F(BehaviourTest, GuiPropertyWritesTheLineOfItsValueFile)
{
    struct Case
    {
        const char* attributes;
        double source;
        juce::var expected;
    };

    const Case cases[] = {
        {R"(value-file="Detune_Knob_Labels_txt")", 10.4, "Static"},
        {R"(value-file="Detune_Knob_Labels_txt")", 10.5, "Feedback"},
        {R"(value-file="Detune_Knob_Labels_txt")", 0.49, "Detune"},
        {R"(value-file="Detune_Knob_Labels_txt")", -0.4, "Detune"},
        {R"(value-file="Detune_Knob_Labels_txt")", -0.5, ""},
        {R"(value-file="Detune_Knob_Labels_txt")", 11.5, ""},
        {R"(value-file="Detune_Knob_Labels_txt")", 1.0e30, ""},
        {R"(value-file="Detune_Knob_Labels_txt" range-min="0" range-max="20")", 0.55, "Feedback"},
        {R"(value-file="Detune_Knob_Labels_txt" percent="1")", 10.0, "Static"},
        {R"(value-file="no_such_file_txt")", 3.0, 3.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.attributes) + " at " + juce::String(c.source));
        state().getPropertyAsValue("src:v").setValue(c.source);
        build(R"(<Label id="x" text="t"/><GuiProperty id="g" value="src:v" ID="x" property="text" )" +
              juce::String(c.attributes) + "/>");
        const auto node = findItem(*builder->getRootItem(), "x")->getNode();
        EXPECT_EQ(node["text"], c.expected) << node["text"].toString();
        builder.reset();
    }

    // A change of the source picks the line anew.
    state().getPropertyAsValue("src:v").setValue(0.0);
    build(R"(<Label id="x" text="t"/><GuiProperty id="g" value="src:v" ID="x" property="text")"
          R"( value-file="Detune_Knob_Labels_txt"/>)");
    const auto node = findItem(*builder->getRootItem(), "x")->getNode();
    EXPECT_EQ(node["text"], juce::var("Detune"));
    EXPECT_EQ(item<GuiPropertyItem>("g").getValueList().size(), 12);
    write("src:v", 11.0);
    EXPECT_EQ(node["text"], juce::var("Feedback"));
    write("src:v", 12.0);
    EXPECT_EQ(node["text"], juce::var(""));
}

/*
 * Checks the state behind a canvas editor: properties addressed by path, triggers, stored objects,
 * the replaceable layout tree, the remembered window settings and the menus built from them. Most
 * tests create a CanvasGUIState of their own, change it through its public methods and read the
 * result back from its trees, its object lookups or the entries of a menu. Changes that arrive
 * later, such as value callbacks and work on the visualiser thread, are awaited by pumping
 * messages until a condition holds. The application settings are the exception to this separation,
 * because all states here share one tree.
 */
#include "GuikitTestSupport.h"

#include "guikit/CanvasGUIState.h"
#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/Container.h"

#include <gtest/gtest.h>

using fenwood::CanvasGUIState;

namespace
{
// Holds copies of the fields the tests compare, so the entries stay usable after the menu is gone,
// as when entriesOf is given the temporary returned by createTriggerMenu.
struct MenuEntry
{
    juce::String text;
    int itemId = 0;
    bool isSeparator = false;
    bool hasSubMenu = false;
};

std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    // Only this level is walked, and separators are kept, so that positions and counts can be
    // checked; submenus are read by a call of their own.
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
    {
        auto& item = it.getItem();
        entries.push_back({item.text, item.itemID, item.isSeparator, item.subMenu != nullptr});
    }

    return entries;
}

// Returns the first entry of this level with the given text, or null. The pointer leads into the
// menu itself, so it must not be used after the menu is changed or destroyed.
juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

juce::String describe(const juce::ValueTree& tree)
{
    return tree.toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

TEST(CanvasGUIState, PathsNameNodesBelowPropertiesAndOneProperty)
{
    struct Case
    {
        const char* path;
        const char* expectedProperties; // the "Properties" node afterwards, or null when it must not exist
    };

    // Colons separate the segments, and blank segments are dropped. The last one left names a
    // property, and those before it name nested nodes: "a:b:c" gives node a, node b inside it and
    // property c on b. "::x:" leaves only x, which lands on "Properties" itself, and " : :" leaves
    // nothing, so no node is made.
    const Case cases[] = {
        {"a:b:c", "<Properties><a><b c=\"\"/></a></Properties>"},
        {"value-3", "<Properties value-3=\"\"/>"},
        {"visibility:value-2", "<Properties><visibility value-2=\"\"/></Properties>"},
        {"::x:", "<Properties x=\"\"/>"},
        {"  :x", "<Properties x=\"\"/>"},
        {"", nullptr},
        {":", nullptr},
        {" : :", nullptr},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A fresh state for each path keeps nodes made by an earlier case out of the comparison.
        CanvasGUIState state;
        auto value = state.getPropertyAsValue(c.path);
        const auto properties = state.getStateTree().getChildWithName("Properties");

        if (c.expectedProperties == nullptr)
        {
            EXPECT_FALSE(properties.isValid());
            EXPECT_TRUE(value.getValue().isVoid());
            value = 5; // bound to nothing: no tree appears
            EXPECT_EQ(state.getStateTree().getNumChildren(), 0);
            continue;
        }

        EXPECT_EQ(describe(properties), c.expectedProperties);
        // The property exists, as the empty attribute shows, yet it holds no value until one is
        // assigned.
        EXPECT_TRUE(value.getValue().isVoid());
    }
}

TEST(CanvasGUIState, ValuesOfOnePathShareTheProperty)
{
    CanvasGUIState state;
    // The two values are looked up separately, so what they share must be the property in the tree
    // and not a common Value object.
    auto first = state.getPropertyAsValue("a:b:c");
    auto second = state.getPropertyAsValue("a:b:c");

    first = 42;
    EXPECT_EQ((int)second.getValue(), 42);
    EXPECT_EQ((int)state.getPropertyRoot().getChildWithName("a").getChildWithName("b")["c"], 42);
    EXPECT_EQ(state.getPropertyRoot().getNumChildren(), 1) << "the second lookup made no new node";

    // Listeners hear of changes later, on the message thread.
    struct Counter : juce::Value::Listener
    {
        void valueChanged(juce::Value&) override { ++calls; }
        int calls = 0;
    } counter;

    second.addListener(&counter);
    // The write goes through one value while the listener sits on the other, so the callback has
    // to travel by way of the shared property.
    first = 43;
    EXPECT_EQ(counter.calls, 0);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return counter.calls == 1; }));
    // The counter is declared after the value and is destroyed before it, so it must be removed
    // here or the value would keep a pointer to a dead listener.
    second.removeListener(&counter);
}

TEST(CanvasGUIState, TriggersAreKeptByIdInCodePointOrder)
{
    CanvasGUIState state;
    std::vector<juce::String> ran;

    // The lambda keeps only the pointer, which is enough because the IDs are string literals and
    // outlive the state.
    for (auto* id : {"Undo", "clear", "Previous Preset", "Redo", "Next Preset"})
        state.addTrigger(id, [&ran, id] { ran.push_back(id); });

    // Adding a trigger under a known ID replaces its function. The old "Undo" must not run, and
    // the menu below still has five entries, not six.
    state.addTrigger("Undo", [&ran] { ran.push_back("second Undo"); });

    state.getTrigger("Undo")();
    EXPECT_EQ(ran, std::vector<juce::String>{"second Undo"});
    EXPECT_FALSE(state.getTrigger("Missing"));

    const auto entries = entriesOf(state.createTriggerMenu());
    // Capitals come before small letters in code point order, so "clear" follows "Undo", where an
    // order that ignores case would put it first.
    const std::vector<juce::String> expectedOrder{"Next Preset", "Previous Preset", "Redo", "Undo", "clear"};
    ASSERT_EQ(entries.size(), expectedOrder.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i].text, expectedOrder[i]);
        // Item IDs follow the sorted position and start at 1, because a combo box uses 0 for no
        // selection.
        EXPECT_EQ(entries[i].itemId, (int)i + 1);
    }
}

namespace
{
/** A plot source with background work, to see the visualiser thread run it. */
class BusyPlotSource : public fenwood::CanvasPlotSource, private juce::TimeSliceClient
{
public:
    void pushSamples(const juce::AudioBuffer<float>&) override {}
    void createPlotPaths(juce::Path&, juce::Path&, juce::Rectangle<float>,
                         fenwood::CanvasPlotComponent&) override
    {
    }
    void prepareToPlay(double, int) override { ++prepares; }
    juce::TimeSliceClient* getBackgroundJob() override { return this; }

    // Atomic because the visualiser thread counts while the test thread reads.
    std::atomic<int> slices{0};
    int prepares = 0;

private:
    int useTimeSlice() override
    {
        ++slices;
        // A positive result asks for the next slice after about that many milliseconds; a negative
        // one would take the client off the thread.
        return 5;
    }
};
} // namespace

TEST(CanvasGUIState, ObjectStoreKeepsTheFirstObjectPerIdAndFindsObjectsByType)
{
    CanvasGUIState state;

    auto* scope = state.createAndAddObject<fenwood::CanvasOscilloscope>("oscilloscope", 0);
    auto* level = state.createAndAddObject<fenwood::CanvasLevelSource>("output");
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(level, nullptr);

    // IDs are unique across types: a level source cannot take the ID of an oscilloscope. The call
    // returns null and the first object stays, as the next lookups show.
    EXPECT_EQ(state.createAndAddObject<fenwood::CanvasLevelSource>("oscilloscope"), nullptr);
    EXPECT_EQ(state.getObjectWithType<fenwood::CanvasOscilloscope>("oscilloscope"), scope);
    // A lookup by base class finds the derived object, while asking for an unrelated type gives
    // null even though the ID exists.
    EXPECT_EQ(state.getObjectWithType<fenwood::CanvasPlotSource>("oscilloscope"), scope);
    EXPECT_EQ(state.getObjectWithType<fenwood::CanvasLevelSource>("oscilloscope"), nullptr);
    EXPECT_EQ(state.getObjectWithType<fenwood::CanvasLevelSource>("output"), level);
    EXPECT_EQ(state.getObjectWithType<fenwood::CanvasLevelSource>("missing"), nullptr);

    state.createAndAddObject<fenwood::CanvasOscilloscope>("another-scope", -1);
    const auto plotIds = state.getObjectIDsForType<fenwood::CanvasPlotSource>();
    ASSERT_EQ(plotIds.size(), 2);
    // The IDs come back sorted and not in the order of adding: "another-scope" was added last.
    EXPECT_EQ(plotIds[0].toString(), "another-scope");
    EXPECT_EQ(plotIds[1].toString(), "oscilloscope");

    juce::ComboBox box;
    state.createObjectsMenu<fenwood::CanvasLevelSource>(box);
    ASSERT_EQ(box.getNumItems(), 1);
    EXPECT_EQ(box.getItemText(0), "output");
    EXPECT_EQ(box.getItemId(0), 1);

    // prepareToPlay reaches the plot sources only.
    state.prepareToPlay(48000.0, 512);
    // The ring size equals the sample rate passed in, which shows that the oscilloscope was
    // prepared; the level source still has no channels.
    EXPECT_EQ(scope->getRingSize(), 48000);
    EXPECT_EQ(level->getNumChannels(), 0);
}

TEST(CanvasGUIState, PlotSourcesWithBackgroundWorkGetTheVisualiserThread)
{
    // Held by pointer so that the test decides when the state, and the source it owns, is
    // destroyed.
    auto state = std::make_unique<CanvasGUIState>();
    EXPECT_FALSE(state->getVisualiserThread().isThreadRunning());

    auto* busy = state->createAndAddObject<BusyPlotSource>("busy");
    ASSERT_NE(busy, nullptr);
    // Adding a source that returns a background job is what starts the thread; it was not running
    // before.
    EXPECT_TRUE(state->getVisualiserThread().isThreadRunning());
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return busy->slices.load() > 0; }));

    state.reset(); // stops the thread before the source goes
}

TEST(CanvasGUIState, LayoutIsReplacedOnlyByTextThatParses)
{
    CanvasGUIState state;

    struct Redirects : juce::ValueTree::Listener
    {
        void valueTreeRedirected(juce::ValueTree&) override { ++count; }
        int count = 0;
    } redirects;

    // JUCE reports a redirect to listeners of the very ValueTree object that is assigned to. The
    // listener therefore has to sit on the state's own object, and a local copy of the tree would
    // not hear of the replacement.
    state.getGuiTree().addListener(&redirects);

    // Text cut off inside a tag must leave the empty "canvas" tree in place without a redirect, so
    // listeners never see a half-read layout.
    const juce::String broken = "<canvas><View";
    state.setGuiValueTree(broken.toRawUTF8(), broken.getNumBytesAsUTF8());
    EXPECT_EQ(state.getGuiTree().getType().toString(), "canvas");
    EXPECT_EQ(state.getGuiTree().getNumChildren(), 0);
    EXPECT_EQ(redirects.count, 0);

    // The root takes its type from the text, so a name other than "canvas" is accepted as well.
    const juce::String layout = "<layout><View id=\"root\"/></layout>";
    state.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());
    EXPECT_EQ(state.getGuiTree().getType().toString(), "layout");
    EXPECT_EQ(state.getGuiTree().getChild(0)["id"].toString(), "root");
    EXPECT_EQ(redirects.count, 1);

    const auto file = guikit_test::makeScratchFolder("layout").getChildFile("canvas.xml");
    ASSERT_TRUE(file.replaceWithText("<canvas><View id=\"from-file\"/></canvas>"));
    state.setGuiValueTree(file);
    EXPECT_EQ(state.getGuiTree().getChild(0)["id"].toString(), "from-file");

    // The listener goes out of scope before the state does, so it has to be taken off first.
    state.getGuiTree().removeListener(&redirects);
}

// A flex box lays out with a table of item count squared pointers: a layout that gives one node more
// children than a container lays out is read as one that does not parse, from a text and from a file,
// wherever that node lies (a view, a nested view, the style sheet).
TEST(CanvasGUIState, ALayoutWithANodeOfTooManyChildrenDoesNotParse)
{
    // Puts the given number of labels between two pieces of XML. Writing to a stream avoids
    // building a new string for each of up to 63,000 labels.
    const auto withChildren = [](const juce::String& before, int count, const juce::String& after)
    {
        juce::MemoryOutputStream out;
        out << before;
        for (int i = 0; i < count; ++i)
            out << "<Label text=\"" << i << "\"/>";
        out << after;
        return out.toString();
    };
    const auto inRoot = [&](int count)
    { return withChildren("<canvas><View id=\"root\">", count, "</View></canvas>"); };
    const auto inNested = [&](int count) {
        return withChildren("<canvas><View id=\"root\"><View><View>", count,
                            "</View></View></View></canvas>");
    };
    // Labels are no styles, but they serve here, because the limit counts the children of a node
    // whatever their type.
    const auto inStyles = [&](int count)
    { return withChildren("<canvas><Styles>", count, "</Styles><View id=\"root\"/></canvas>"); };

    // Taken from Container, so the cases stay on both sides of the limit if it changes: exactly
    // this many children must parse, and one more must not.
    const int most = fenwood::Container::maxChildren;
    const struct
    {
        const char* name;
        juce::String text;
        bool parses;
    } cases[] = {
        {"the most in the root view", inRoot(most), true},
        {"one more in the root view", inRoot(most + 1), false},
        {"63,000 in the root view", inRoot(63000), false},
        {"the most in a nested view", inNested(most), true},
        {"one more in a nested view", inNested(most + 1), false},
        {"one more in the style sheet", inStyles(most + 1), false},
    };

    const auto file = guikit_test::makeScratchFolder("crowded-layout").getChildFile("canvas.xml");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(file.replaceWithText(c.text));

        for (const bool fromFile : {false, true})
        {
            // Each attempt starts from an empty layout, so having children afterwards can only
            // mean that this text was accepted. The return value, the tree and parseLayout must
            // all agree.
            CanvasGUIState state;
            const auto replaced = fromFile
                                      ? state.setGuiValueTree(file)
                                      : state.setGuiValueTree(c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());
            EXPECT_EQ(replaced, c.parses) << (fromFile ? "file" : "text");
            EXPECT_EQ(state.getGuiTree().getNumChildren() > 0, c.parses) << (fromFile ? "file" : "text");
            EXPECT_EQ(CanvasGUIState::parseLayout(c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()).isValid(),
                      c.parses);
        }
    }
}

TEST(CanvasGUIState, EditorSizeAndRendererAreReportedOnlyWhenStored)
{
    CanvasGUIState state;
    // Three different starting values make it visible if a failed read writes to its arguments or
    // mixes them up.
    int width = -1, height = -2, renderer = -3;

    EXPECT_FALSE(state.getLastEditorSize(width, height));
    EXPECT_FALSE(state.getWindowsRenderer(renderer));

    // With only the width stored, the size counts as missing, and both arguments keep their
    // values; writing 900 to the width alone would be an error.
    state.getStateTree().getChildWithName("last-size").setProperty("width", 900, nullptr);
    EXPECT_FALSE(state.getLastEditorSize(width, height));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -2);

    state.setLastEditorSize(1120, 800);
    state.setWindowsRenderer(1);
    ASSERT_TRUE(state.getLastEditorSize(width, height));
    ASSERT_TRUE(state.getWindowsRenderer(renderer));
    EXPECT_EQ(width, 1120);
    EXPECT_EQ(height, 800);
    EXPECT_EQ(renderer, 1);
}

TEST(CanvasGUIState, PropertiesMenuOffersEveryPathAndANewOne)
{
    CanvasGUIState state;

    {
        juce::ComboBox empty;
        state.createPropertiesMenu(empty);
        // Only the way to make one (a menu drops a separator that would stand first).
        const auto entries = entriesOf(*empty.getRootMenu());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "New property");
    }

    // Looking the paths up creates the properties that the menu is to list: x below node a, and y
    // at the top level.
    state.getPropertyAsValue("a:x");
    state.getPropertyAsValue("y");

    juce::ComboBox box;
    state.createPropertiesMenu(box);
    const auto& root = *box.getRootMenu();
    const auto entries = entriesOf(root);
    // Top level: the submenu for node a, property y, a separator, then the entry for a new
    // property.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "a");
    EXPECT_TRUE(entries[0].hasSubMenu);
    EXPECT_EQ(entries[1].text, "y");
    EXPECT_TRUE(entries[2].isSeparator);
    EXPECT_EQ(entries[3].text, "New property");

    auto* sub = findItem(root, "a")->subMenu.get();
    const auto subEntries = entriesOf(*sub);
    ASSERT_EQ(subEntries.size(), 3u);
    EXPECT_EQ(subEntries[0].text, "x");

    // Running the action stands in for choosing the entry. It must put the whole path into the
    // box, "a:x", and not just the entry's own text "x".
    findItem(*sub, "x")->action();
    EXPECT_EQ(box.getText(), "a:x");

    auto* yItem = findItem(root, "y");
    ASSERT_NE(yItem, nullptr);
    EXPECT_EQ(yItem->text, "y");
    yItem->action();
    EXPECT_EQ(box.getText(), "y");

    // Inside a submenu this entry writes the path of that node as a prefix and makes the box
    // editable, so that the name can be typed after it.
    findItem(*sub, "New property")->action();
    EXPECT_EQ(box.getText(), "a::");
    EXPECT_TRUE(box.isTextEditable());
}

TEST(CanvasGUIState, SettingsAreTheProcessWideTree)
{
    CanvasGUIState first, second;
    // Written through one state and read through the other, which works only if both use the same
    // tree. The last check compares addresses, so an equal copy would not pass.
    first.getSettings().setProperty("tooltips", true, nullptr);
    EXPECT_TRUE((bool)second.getSettings()["tooltips"]);
    EXPECT_EQ(&first.getApplicationSettings(), fenwood::ApplicationSettings::getInstance().get());
}

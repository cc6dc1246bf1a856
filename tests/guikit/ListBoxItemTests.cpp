/*
 * Checks how a list box item finds its row model by id, follows that model's change messages and
 * draws its rows. ListEditor puts two broadcasting models, a silent one and an unrelated component
 * into a GUI state and builds a layout with one list on it. Tests then change the node's property
 * or send change messages, and read the result from the list's current model and from how often a
 * model was asked for its row count.
 */
#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"

#include "guikit/items/ListBoxItem.h"

#include <gtest/gtest.h>

using guikit_test::Editor;

namespace
{
/** Rows named "<name> <row>"; counts how often the list asks for the row count. */
class NamedRows : public juce::ListBoxModel
{
public:
    NamedRows(juce::String modelName, int numRows) : name(std::move(modelName)), rows(numRows) {}

    int getNumRows() override
    {
        // A ListBox asks for the row count when it updates its content, so a rise in this counter
        // shows that the list has read the model again.
        ++rowCountQueries;
        return rows;
    }

    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        // Steel blue marks the selected row and is what the drawing test looks for; the white text
        // on top is its sign that a row was painted.
        g.fillAll(selected ? juce::Colours::steelblue
                           : (row % 2 == 0 ? juce::Colour(0xff2a2a2a) : juce::Colour(0xff333333)));
        g.setColour(juce::Colours::white);
        g.setFont((float)height * 0.6f);
        g.drawText(name + " " + juce::String(row), 6, 0, width - 12, height,
                   juce::Justification::centredLeft);
    }

    juce::String name;
    int rows;
    int rowCountQueries = 0;
};

/** A model that announces changes of its rows. */
class BroadcastingRows : public NamedRows, public juce::ChangeBroadcaster
{
public:
    using NamedRows::NamedRows;
};

// The state is declared before the editor, so the editor and its items are destroyed first, while
// the models still exist. The raw pointers only refer to objects added to the state; nothing is
// deleted through them here.
struct ListEditor
{
    explicit ListEditor(const char* layout)
    {
        first = state.createAndAddObject<BroadcastingRows>("first", "First", 3);
        second = state.createAndAddObject<BroadcastingRows>("second", "Second", 5);
        // A model that is no ChangeBroadcaster: the item has to accept it although there is
        // nothing to listen to.
        quiet = state.createAndAddObject<NamedRows>("quiet", "Quiet", 2);
        // An object that exists under its id but is no ListBoxModel, so that a lookup by id alone
        // would show up.
        state.createAndAddObject<juce::Component>("not-a-model");
        editor = std::make_unique<Editor>(state, layout, 240, 160, false);
        editor->builder->registerFactory("ListBox", &fenwood::ListBoxItem::create);
        editor->builder->createGUI();
    }

    fenwood::ListBoxItem& item() { return dynamic_cast<fenwood::ListBoxItem&>(editor->item("list")); }
    juce::ListBox& list() { return item().getListBox(); }
    juce::ValueTree node() { return item().getNode(); }

    fenwood::CanvasGUIState state;
    BroadcastingRows* first = nullptr;
    BroadcastingRows* second = nullptr;
    NamedRows* quiet = nullptr;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST(ListBoxItem, ModelComesOnlyFromTheNodeItself)
{
    // The model is named only in a style class that the node uses; the item has to ignore it
    // there.
    const char* withClass =
        R"(<canvas><Styles><Style name="s"><Classes><modelled list-box-model="first"/></Classes>
        </Style></Styles><View><ListBox id="list" class="modelled"/></View></canvas>)";
    const std::pair<const char*, const char*> cases[] = {
        {R"(<canvas><View><ListBox id="list"/></View></canvas>)", "none"},
        {withClass, "none"},
        {R"(<canvas><View><ListBox id="list" list-box-model="not-a-model"/></View></canvas>)", "none"},
        {R"(<canvas><View><ListBox id="list" list-box-model="missing"/></View></canvas>)", "none"},
        {R"(<canvas><View><ListBox id="list" list-box-model="quiet"/></View></canvas>)", "Quiet"},
    };

    for (const auto& [layout, expected] : cases)
    {
        SCOPED_TRACE(layout);
        ListEditor e(layout);
        // The cast gives null for a null model too, so a list without a model is reported as
        // "none".
        auto* model = dynamic_cast<NamedRows*>(e.list().getModel());
        EXPECT_EQ(model != nullptr ? model->name : juce::String("none"), expected);
    }
}

TEST(ListBoxItem, AfterASwitchOnlyTheNewModelIsHeard)
{
    ListEditor e(R"(<canvas><View><ListBox id="list" list-box-model="first"/></View></canvas>)");
    ASSERT_EQ(e.list().getModel(), e.first);

    const int queriesBefore = e.first->rowCountQueries;
    // The synchronous message reaches the listeners before it returns, so the counter can be
    // compared at once.
    e.first->sendSynchronousChangeMessage();
    EXPECT_GT(e.first->rowCountQueries, queriesBefore);

    e.node().setProperty("list-box-model", "second", nullptr);
    ASSERT_EQ(e.list().getModel(), e.second);

    const int secondBefore = e.second->rowCountQueries;
    // The second model's counter is the one to watch: had the item still listened to the first,
    // the list would update from its current model, which is now the second.
    e.first->sendSynchronousChangeMessage(); // no longer followed: the list does not re-read
    EXPECT_EQ(e.second->rowCountQueries, secondBefore);
    e.second->sendSynchronousChangeMessage();
    EXPECT_GT(e.second->rowCountQueries, secondBefore);

    // An id without a model keeps the rows shown but follows nothing; an empty one clears the list.
    e.node().setProperty("list-box-model", "missing", nullptr);
    EXPECT_EQ(e.list().getModel(), e.second);
    const int stale = e.second->rowCountQueries;
    // The list still shows this model, but the switch to an unknown id ended the listening, so its
    // message must not cause another read.
    e.second->sendSynchronousChangeMessage();
    EXPECT_EQ(e.second->rowCountQueries, stale);

    e.node().setProperty("list-box-model", "", nullptr);
    EXPECT_EQ(e.list().getModel(), nullptr);
}

TEST(ListBoxItem, SettableModelMenuListsOnlyListBoxModels)
{
    ListEditor e(R"(<canvas><View><ListBox id="list"/></View></canvas>)");
    const auto properties = e.item().getSettableProperties();
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].name.toString(), "list-box-model");
    EXPECT_EQ(properties[0].type, fenwood::SettableProperty::choice);

    juce::ComboBox menu;
    properties[0].menuFiller(menu);
    // Three of the four objects qualify. They are expected in alphabetical order, not in the order
    // they were added, with item ids counted from 1; in a ComboBox, id 0 means that nothing is
    // selected.
    ASSERT_EQ(menu.getNumItems(), 3);
    EXPECT_EQ(menu.getItemText(0), "first");
    EXPECT_EQ(menu.getItemText(1), "quiet");
    EXPECT_EQ(menu.getItemText(2), "second");
    EXPECT_EQ(menu.getItemId(2), 3);
}

TEST(ListBoxItem, RowsAreDrawn)
{
    ListEditor e(
        R"(<canvas><View class="nomargin"><ListBox id="list" list-box-model="second"/></View></canvas>)");
    e.list().selectRow(1);
    const auto image = guikit_test::snapshotOf(e.editor->parent);
    guikit_test::writePng(image, "list_box_rows.png");

    const auto rowHeight = e.list().getRowHeight();
    // The list is nested inside other components, so its offset in the snapshot is taken as the
    // difference of two screen positions.
    const auto listTop = e.list().getScreenY() - e.editor->parent.getScreenY();
    const auto selectedRow = juce::Rectangle<int>(0, listTop + rowHeight, 240, rowHeight);
    // Half of the row's area leaves room for the text drawn over the selection colour.
    EXPECT_GT(guikit_test::countNear(image, selectedRow, juce::Colours::steelblue, 4), 240 * rowHeight / 2);
    // Row 4 is the last of the five, so its text shows that the rows are painted down to the end.
    const auto fifthRow = juce::Rectangle<int>(0, listTop + 4 * rowHeight, 240, rowHeight);
    EXPECT_GT(guikit_test::countPixels(image, fifthRow,
                                       [](juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 200; }),
              10);
}

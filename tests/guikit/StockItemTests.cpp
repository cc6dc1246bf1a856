#include "StockItemFixture.h"

#include "guikit/items/ComboBoxItem.h"
#include "guikit/items/LabelItem.h"
#include "guikit/items/TextButtonItem.h"
#include "guikit/items/ToggleButtonItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using guikit_test::pumpMessagesUntil;
using guikit_test::StockLayout;

TEST(StockItems, RegisteredInTheTablesOrderAndFirstRegistrationWins)
{
    fenwood::CanvasGUIState state;
    fenwood::CanvasGUIBuilder builder(state);
    builder.registerFactory("Label", &guikit_test::TestItem::make);
    builder.registerJUCEFactories();

    EXPECT_EQ(builder.getFactory("Label"), &guikit_test::TestItem::make);

    for (const char* name : {"ComboBox", "TextButton", "ToggleButton", "MidiLearn"})
        EXPECT_NE(builder.getFactory(name), nullptr) << name;

    EXPECT_EQ(builder.getFactory("combobox"), nullptr);
}

TEST(StockItems, ComboBoxOffersTheChoicesAndFollowsTheParameterBothWays)
{
    StockLayout layout(R"(<canvas><View><ComboBox id="combo" parameter="mode"/></View></canvas>)");
    auto& combo = layout.item<fenwood::ComboBoxItem>("combo").comboBox;

    ASSERT_EQ(combo.getNumItems(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(combo.getItemId(i), i + 1);
        EXPECT_EQ(combo.getItemText(i), juce::String::charToString(juce::juce_wchar('A' + i)));
    }

    EXPECT_EQ(combo.getSelectedId(), 1);
    combo.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(layout.processor.mode->getIndex(), 2);

    std::thread([&] { *layout.processor.mode = 1; }).join();
    EXPECT_TRUE(pumpMessagesUntil([&] { return combo.getSelectedId() == 2; }));

    // The colour properties reach the combo box's JUCE colour ids.
    auto node = layout.editor.item("combo").getNode();
    node.setProperty("combo-arrow", "ff123456", nullptr);
    EXPECT_EQ(combo.findColour(juce::ComboBox::arrowColourId), juce::Colour(0xff123456));
}

TEST(StockItems, ParameterFromAStyleClassIsUsedByTheLabelOnly)
{
    StockLayout layout(R"(<canvas>
      <Styles><Style name="s"><Classes><bound parameter="gain"/></Classes></Style></Styles>
      <View>
        <ComboBox id="combo" class="bound"/><TextButton id="text" class="bound"/>
        <ToggleButton id="toggle" class="bound"/><Label id="label" class="bound"/>
      </View></canvas>)");

    EXPECT_EQ(layout.item<fenwood::ComboBoxItem>("combo").comboBox.getNumItems(), 0);
    EXPECT_FALSE(layout.item<fenwood::TextButtonItem>("text").button.getClickingTogglesState());
    EXPECT_EQ(layout.item<fenwood::TextButtonItem>("text").radioHandler.getParameter(), nullptr);
    EXPECT_EQ(layout.item<fenwood::ToggleButtonItem>("toggle").radioHandler.getParameter(), nullptr);

    auto& label = layout.item<fenwood::LabelItem>("label").label;
    EXPECT_EQ(label.getText(), layout.processor.gain->getCurrentValueAsText());
    EXPECT_TRUE(label.isEditableOnSingleClick());

    *layout.processor.gain = 0.25f;
    EXPECT_TRUE(
        pumpMessagesUntil([&] { return label.getText() == layout.processor.gain->getCurrentValueAsText(); }));

    // Typing a value sets the parameter as one gesture.
    label.setText("0.75", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(layout.processor.gain->get(), 0.75f);
}

TEST(StockItems, TextButtonWritesItsRadioValueToThePropertyThenRunsTheTrigger)
{
    StockLayout layout(R"(<canvas><View>
        <TextButton id="b" text="Go" property="page:current" button-radio-value="3" onClick="Count"/>
        <TextButton id="attached" parameter="active"/>
      </View></canvas>)");

    juce::Array<juce::var> seen;
    layout.processor.canvasState.addTrigger(
        "Count",
        [&] { seen.add(layout.processor.canvasState.getPropertyAsValue("page:current").getValue()); });
    layout.editor.builder->createGUI(); // the trigger is looked up on update

    auto& button = layout.item<fenwood::TextButtonItem>("b").button;
    EXPECT_EQ(button.getButtonText(), "Go");
    EXPECT_FALSE(button.getClickingTogglesState());

    button.triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(static_cast<int>(seen[0]), 3);

    // A button with a parameter and no radio value toggles and follows the parameter; a radio value hands
    // the parameter to the radio handler instead.
    auto& attachedItem = layout.item<fenwood::TextButtonItem>("attached");
    EXPECT_TRUE(attachedItem.button.getClickingTogglesState());
    EXPECT_TRUE(attachedItem.button.getToggleState());
    *layout.processor.active = false;
    EXPECT_FALSE(attachedItem.button.getToggleState());

    auto attachedNode = attachedItem.getNode();
    attachedNode.setProperty("button-radio-value", 1, nullptr);
    EXPECT_EQ(layout.item<fenwood::TextButtonItem>("attached").radioHandler.getParameter(),
              layout.processor.active);
    *layout.processor.active = true;
    *layout.processor.active = false;
    guikit_test::pumpMessagesFor(20);
    // The radio handler switched it on for 1; only the attachment would have switched it off again.
    EXPECT_TRUE(layout.item<fenwood::TextButtonItem>("attached").button.getToggleState());
}

// A button attached to its parameter has no radio value; were it handed to a radio handler as well, the
// missing value would read as 0, and the handler would switch the button on whenever the attachment
// switches it off for 0.
TEST(StockItems, AButtonAttachedToItsParameterIsNoRadioButtonOfIt)
{
    StockLayout layout(R"(<canvas><View>
        <TextButton id="text" parameter="active"/><ToggleButton id="toggle" parameter="active"/>
      </View></canvas>)");
    auto& text = layout.item<fenwood::TextButtonItem>("text");
    auto& toggle = layout.item<fenwood::ToggleButtonItem>("toggle");
    EXPECT_EQ(text.radioHandler.getParameter(), nullptr);
    EXPECT_EQ(toggle.radioHandler.getParameter(), nullptr);

    for (const bool on : {false, true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        *layout.processor.active = on;

        // Whatever a handler posted for this change runs before a message posted after it.
        auto flushed = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([flushed] { *flushed = true; });
        ASSERT_TRUE(pumpMessagesUntil([&] { return *flushed; }));

        EXPECT_EQ(text.button.getToggleState(), on);
        EXPECT_EQ(toggle.button.getToggleState(), on);
    }
}

TEST(StockItems, ToggleButtonFollowsItsPropertyAndTheDefaultStylesText)
{
    StockLayout layout(R"(<canvas><View><ToggleButton id="t" property="ui:show"/></View></canvas>)");
    auto& button = layout.item<fenwood::ToggleButtonItem>("t").button;
    EXPECT_EQ(button.getButtonText(), "Active");

    auto value = layout.processor.canvasState.getPropertyAsValue("ui:show");
    value = true;
    EXPECT_TRUE(button.getToggleState());
    guikit_test::pumpMessagesFor(20); // the button learns of the change asynchronously
    button.setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(static_cast<bool>(value.getValue()));
}

TEST(StockItems, LabelJustificationFontAndValue)
{
    struct Case
    {
        const char* justification;
        int flags;
    };

    const Case cases[] = {{"", 33}, {"centred", juce::Justification::centred}, {"sideways", 33}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.justification);
        const auto xml =
            juce::String(R"(<canvas><View><Label id="l" text="Hi" font-size="20" justification=")") +
            c.justification + R"(" value="ui:label"/></View></canvas>)";
        StockLayout layout(xml.toRawUTF8());
        auto& label = layout.item<fenwood::LabelItem>("l").label;
        EXPECT_EQ(label.getJustificationType().getFlags(), c.flags);
        EXPECT_FLOAT_EQ(label.getFont().getHeight(), 20.0f);
        EXPECT_FALSE(label.isEditable());

        // "value" binds the text both ways; the property starts empty, so the text follows it.
        layout.processor.canvasState.getPropertyAsValue("ui:label") = "Bound";
        EXPECT_EQ(label.getText(), "Bound");
    }
}

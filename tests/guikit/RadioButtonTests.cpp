/*
 * Tests radio buttons that stand for values of one parameter. A click has to set the parameter and
 * switch off the rest of the group, even across containers, while a parameter change from another
 * thread reaches its button later, through the message loop. The tests therefore run that loop
 * before they look at a button. The last two tests use the handler and the manager without a
 * layout, to check what happens when a handler or a button is destroyed early.
 */
#include "StockItemFixture.h"

#include "guikit/RadioButtonHandler.h"
#include "guikit/items/TextButtonItem.h"
#include "guikit/items/ToggleButtonItem.h"

#include <gtest/gtest.h>

#include <thread>

using guikit_test::pumpMessagesUntil;
using guikit_test::StockLayout;

namespace
{
// The three buttons of group 5 sit in separate Views on purpose: JUCE's own radio groups reach
// only siblings within one parent. The two buttons of group 0 share a parent, yet must not affect
// each other.
const char* const radioLayout = R"(<canvas><View id="root">
    <View id="a"><TextButton id="b0" parameter="mode" button-radio-group="5" button-radio-value="0"/></View>
    <View id="b"><TextButton id="b1" parameter="mode" button-radio-group="5" button-radio-value="1"/></View>
    <View id="c"><ToggleButton id="b2" parameter="mode" button-radio-group="5" button-radio-value="2"/></View>
    <TextButton id="free1" button-radio-group="0"/>
    <TextButton id="free2" button-radio-group="0"/>
  </View></canvas>)";

// Takes a plain value, such as index 2, and converts it to the 0 to 1 range that the host call
// expects. Joining means the parameter is already set on return, but a button may still have to
// wait for the message loop.
void setFromAnotherThread(juce::RangedAudioParameter& parameter, float plainValue)
{
    std::thread([&] { parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue)); }).join();
}
} // namespace

TEST(RadioButtons, GroupAcrossContainersFollowsClicksAndTheParameter)
{
    StockLayout layout(radioLayout);
    auto& b0 = layout.item<fenwood::TextButtonItem>("b0").button;
    auto& b1 = layout.item<fenwood::TextButtonItem>("b1").button;
    auto& b2 = layout.item<fenwood::ToggleButtonItem>("b2").button;

    // The parameter starts at "A" (0): the first button is on.
    EXPECT_TRUE(b0.getToggleState());
    EXPECT_FALSE(b1.getToggleState());

    // triggerClick() only posts the click, so nothing has changed until messages are pumped.
    b1.triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([&] { return layout.processor.mode->getIndex() == 1; }));
    EXPECT_TRUE(b1.getToggleState());
    EXPECT_FALSE(b0.getToggleState());
    EXPECT_FALSE(b2.getToggleState());

    // The host changes the parameter on its own thread: the third button lights once the message loop runs.
    setFromAnotherThread(*layout.processor.mode, 2.0f);
    EXPECT_TRUE(pumpMessagesUntil([&] { return b2.getToggleState(); }));
    // Only clicks switch the other items' buttons off.
    EXPECT_TRUE(b1.getToggleState());
}

TEST(RadioButtons, GroupZeroButtonsAreIndependent)
{
    StockLayout layout(radioLayout);
    auto& free1 = layout.item<fenwood::TextButtonItem>("free1").button;
    auto& free2 = layout.item<fenwood::TextButtonItem>("free2").button;
    // Set silently, so that the click below is the only event that could switch it off.
    free2.setToggleState(true, juce::dontSendNotification);

    free1.triggerClick();
    // A fixed wait, because there is no condition to wait for when nothing is supposed to happen.
    guikit_test::pumpMessagesFor(50);
    EXPECT_TRUE(free2.getToggleState());
}

// The processor, manager and button are declared outside the inner scopes, so they outlive both
// handlers.
TEST(RadioButtons, HandlerListensOnceAndItsPostedSwitchOnDiesWithIt)
{
    TestProcessor processor;
    fenwood::RadioButtonManager manager;
    juce::TextButton button;

    {
        fenwood::RadioButtonHandler handler(button, manager);
        handler.setRadioValue(1, processor.mode);
        handler.setRadioValue(1, processor.mode);
        handler.setRadioValue(1, nullptr); // drops the one listener

        // The value 1 is the one the handler stood for, so a listener left over from the repeated
        // call would switch the button on.
        processor.mode->setValueNotifyingHost(processor.mode->convertTo0to1(1.0f));
        guikit_test::pumpMessagesFor(30);
        EXPECT_FALSE(button.getToggleState());
    }

    {
        fenwood::RadioButtonHandler handler(button, manager);
        handler.setRadioValue(2, processor.mode);
        EXPECT_EQ(manager.size(), 1u);
        // The parameter stands at 1 from the block above, so 2 is a real change. No messages are
        // pumped inside this scope, which leaves the switch-on pending when the handler is
        // destroyed.
        setFromAnotherThread(*processor.mode, 2.0f);
        // The handler goes before its posted switch-on could run.
    }

    // Gives the posted switch-on its chance to run, now without a handler. It must neither touch
    // the button nor leave an entry in the manager.
    guikit_test::pumpMessagesFor(30);
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(manager.size(), 0u);
}

// The buttons have no parent component, so JUCE's own grouping can't switch any of them off; only
// the manager can.
TEST(RadioButtons, ManagerSkipsAndClearsDestroyedButtons)
{
    fenwood::RadioButtonManager manager;
    juce::TextButton first, third;
    first.setRadioGroupId(3);
    third.setRadioGroupId(3);
    first.setToggleState(true, juce::dontSendNotification);

    auto second = std::make_unique<juce::TextButton>();
    second->setRadioGroupId(3);
    manager.addButton(&first);
    manager.addButton(second.get());
    manager.addButton(&third);
    // Adding the same button again must not create a second entry: the size stays 3.
    manager.addButton(&first);
    EXPECT_EQ(manager.size(), 3u);

    // Destroyed without removeButton(), so the manager still has an entry for it when it goes
    // through the group.
    second.reset();
    manager.buttonActivated(&third);
    EXPECT_FALSE(first.getToggleState());

    manager.removeButton(&third);
    // Of three entries, removing the third button alone would leave two. One remains because the
    // entry of the destroyed button has been cleared as well.
    EXPECT_EQ(manager.size(), 1u);
}

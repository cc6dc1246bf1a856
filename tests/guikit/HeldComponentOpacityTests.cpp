#include "FadedItems.h"
#include "GuikitTestSupport.h"

#include "guikit/HeldComponentOpacity.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** Opaque from the moment it is made, as a web view is. */
struct AlwaysOpaque : juce::Component
{
    AlwaysOpaque() { setOpaque(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

/** An item stand-in, shown, holding a list box (which decides its own opacity and its viewport's from its
    background colour, when its colours change and when it is placed) inside a panel. */
struct Holder
{
    Holder()
    {
        item.setBounds(0, 0, 200, 100);
        item.setVisible(true);
        panel.setBounds(item.getLocalBounds());
        list.setBounds(panel.getLocalBounds());
        item.addAndMakeVisible(panel);
        panel.addAndMakeVisible(list);
        list.setColour(juce::ListBox::backgroundColourId, juce::Colours::darkgrey);
    }

    juce::Component& viewport() { return *list.getViewport(); }

    juce::Component item;
    juce::Component panel;
    juce::ListBox list;
    fenwood::HeldComponentOpacity held{item};
};
} // namespace

TEST(HeldComponentOpacity, WholeTouchesNothingAndSeeThroughClearsEveryHeldComponent)
{
    Holder h;
    h.held.decide(false);
    EXPECT_TRUE(h.list.isOpaque());
    EXPECT_TRUE(h.viewport().isOpaque());

    h.held.decide(true);
    EXPECT_FALSE(h.list.isOpaque());
    EXPECT_FALSE(h.viewport().isOpaque());

    h.held.decide(false);
    EXPECT_TRUE(h.list.isOpaque());
    EXPECT_TRUE(h.viewport().isOpaque());
}

// While see-through, a component may claim opacity again: a list box when it is placed anew, one added
// inside a held component when it is made. Each is told again at once.
TEST(HeldComponentOpacity, ComponentsClaimingOpacityWhileSeeThroughAreToldAgain)
{
    Holder h;
    h.held.decide(true);

    juce::Component elsewhere;
    elsewhere.addAndMakeVisible(h.panel); // the list box hears that its place changed
    h.item.addAndMakeVisible(h.panel);
    EXPECT_FALSE(h.list.isOpaque());
    EXPECT_FALSE(h.viewport().isOpaque());

    AlwaysOpaque late;
    h.panel.addAndMakeVisible(late);
    EXPECT_FALSE(late.isOpaque());

    AlwaysOpaque direct;
    h.item.addAndMakeVisible(direct);
    EXPECT_FALSE(direct.isOpaque());

    h.held.decide(false);
    EXPECT_TRUE(h.list.isOpaque());
    EXPECT_TRUE(late.isOpaque());
    EXPECT_TRUE(direct.isOpaque());

    // Whole, the item follows nothing.
    h.list.setColour(juce::ListBox::backgroundColourId, juce::Colours::black);
    EXPECT_TRUE(h.list.isOpaque());
}

// Whole again, a component that decides by its colours decides once more: one recoloured see-through
// while the item was blended is not made opaque, since JUCE would then paint nothing beneath it.
TEST(HeldComponentOpacity, WholeAgainAComponentDecidesByItsColoursOnceMore)
{
    Holder h;
    h.held.decide(true);
    h.list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    h.held.decide(false);
    EXPECT_FALSE(h.list.isOpaque());
    EXPECT_FALSE(h.viewport().isOpaque());
}

// JUCE tells the item nothing when a component it holds claims opacity of its own accord: a look-and-feel
// change sent to the whole window reaches the components inside after the item, and a colour set on a
// component reaches that component alone. Each claim is undone all the same, and whole again every
// claimant is opaque again.
TEST(HeldComponentOpacity, ComponentsClaimingOpacityUnheardByTheItemAreToldAgain)
{
    struct Case
    {
        const char* name;
        std::function<juce::Component&(Holder&)> claim; // returns the claimant
    };

    const Case cases[] = {
        {"look-and-feel change sent to the whole tree",
         [](Holder& h) -> juce::Component&
         {
             h.item.sendLookAndFeelChange();
             return h.list;
         }},
        {"list box recoloured",
         [](Holder& h) -> juce::Component&
         {
             h.list.setColour(juce::ListBox::backgroundColourId, juce::Colours::black);
             return h.list;
         }},
        {"component inside the list box",
         [](Holder& h) -> juce::Component&
         {
             h.viewport().setOpaque(true);
             return h.viewport();
         }},
        {"panel",
         [](Holder& h) -> juce::Component&
         {
             h.panel.setOpaque(true);
             return h.panel;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Holder h;
        h.held.decide(true);

        auto& claimant = c.claim(h);
        EXPECT_FALSE(h.list.isOpaque());
        EXPECT_FALSE(h.viewport().isOpaque());
        EXPECT_FALSE(h.panel.isOpaque());

        h.held.decide(false);
        EXPECT_TRUE(claimant.isOpaque());
        EXPECT_TRUE(h.list.isOpaque());
    }
}

// The same, seen: a keyboard and a list box at half alpha, each alone and inside a half-transparent view,
// after a look-and-feel change sent to the whole window (as JUCE's Desktop::setDefaultLookAndFeel sends one
// to every window, which every processor's destructor calls) and after a colour change of the held
// component. The components hide nothing of what lies beneath, and whole again are opaque again.
TEST(HeldComponentOpacity, AFadedStockItemHidesNothingAfterALookAndFeelOrColourChange)
{
    using guikit_test::FadedEditor;

    struct Kind
    {
        const char* name;
        const char* node;
        int colourId; // the colour by which the held component decides its opacity
    };

    struct Change
    {
        const char* name;
        std::function<void(FadedEditor&, const Kind&)> apply;
    };

    const Kind kinds[] = {
        {"list box", guikit_test::listBoxNode, juce::ListBox::backgroundColourId},
        {"keyboard", guikit_test::keyboardNode, juce::MidiKeyboardComponent::whiteNoteColourId},
    };

    const Change changes[] = {
        {"look-and-feel change sent to the window", [](FadedEditor& e, const Kind&)
         { e.editor->parent.getTopLevelComponent()->sendLookAndFeelChange(); }},
        {"colour change of the held component", [](FadedEditor& e, const Kind& kind)
         { e.item().getWrappedComponent()->setColour(kind.colourId, juce::Colour(0xff303030)); }},
    };

    for (const auto& kind : kinds)
        for (const bool inFadingView : {false, true})
            for (const auto& change : changes)
            {
                const auto name = juce::String(kind.name) +
                                  (inFadingView ? " in a half-transparent view" : "") + " after a " +
                                  change.name;
                SCOPED_TRACE(name);
                FadedEditor e(
                    guikit_test::fadedLayout(kind.node, inFadingView, R"(opacity-value="anim:fade")"),
                    guikit_test::prepareStockItems);
                auto& item = e.item();
                const auto opaqueWhenWhole = guikit_test::opaqueInside(item);
                ASSERT_FALSE(opaqueWhenWhole.empty()); // what this check is about

                e.state.getPropertyAsValue("anim:fade") = -0.5;
                ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return e.fading().getAlpha() < 1.0f; }));
                ASSERT_EQ(guikit_test::seeThroughPixels(e.snapshot()), 0);

                change.apply(e, kind);
                const auto changed = e.snapshot();
                EXPECT_EQ(guikit_test::seeThroughPixels(changed), 0);
                EXPECT_TRUE(guikit_test::opaqueInside(item).empty());

                test_support::keepPicture(changed.getClippedImage(guikit_test::fadedArea.expanded(10)),
                                          "faded " + name);

                e.state.getPropertyAsValue("anim:fade") = 0.0;
                ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return e.fading().getAlpha() == 1.0f; }));
                EXPECT_EQ(guikit_test::opaqueInside(item), opaqueWhenWhole);
            }
}

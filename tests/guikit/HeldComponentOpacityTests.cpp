#include "GuikitTestSupport.h"

#include "guikit/HeldComponentOpacity.h"

#include <gtest/gtest.h>

namespace
{
/** Opaque from the moment it is made, as a web view is. */
struct AlwaysOpaque : juce::Component
{
    AlwaysOpaque() { setOpaque(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

/** An item stand-in holding a list box (which decides its own opacity and its viewport's from its
    background colour, when its colours change and when it is placed) inside a panel. */
struct Holder
{
    Holder()
    {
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

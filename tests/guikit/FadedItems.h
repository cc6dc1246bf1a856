#pragma once

#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "PixelProbes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace guikit_test
{

/** A stock item "it" in a green view, for the checks of what an item drawn below full alpha shows: the item
    alone at fadedArea, or filling a view "fade" there. Whichever of the two fades takes the attributes. */
inline const juce::Rectangle<int> fadedArea{100, 100, 160, 60};
inline const juce::Colour fadedOver{0xff00ff00};

/** The layout: the node is the item's, with "%place%" for its position and "%fade%" for the attributes
    when it fades itself; the style goes before the views. */
inline juce::String fadedLayout(const juce::String& node, bool inFadingView, const juce::String& fade,
                                const juce::String& style = {})
{
    const juce::String place = R"(pos-x="100" pos-y="100" pos-width="160" pos-height="60")";
    auto item = node.replace("%place%",
                             inFadingView ? R"(pos-x="0" pos-y="0" pos-width="160" pos-height="60")" : place)
                    .replace("%fade%", inFadingView ? juce::String() : fade);

    if (inFadingView)
        item = R"(<View id="fade" display="contents" )" + place + " " + fade + ">" + item + "</View>";

    return "<canvas>" + style +
           R"(<View display="contents"><View display="contents" background-color="ff00ff00">)" + item +
           "</View></View></canvas>";
}

/** An editor of 400 x 300 on a GUI state of its own, built from the layout after the preparation has
    registered what the layout uses. */
struct FadedEditor
{
    using Preparation = std::function<void(FadedEditor&)>;

    FadedEditor(const juce::String& layout, const Preparation& prepare)
    {
        editor = std::make_unique<Editor>(state, layout.toRawUTF8(), 400, 300, false);
        prepare(*this);
        editor->builder->createGUI();
    }

    fenwood::GuiItem& item() { return editor->item("it"); }

    /** What fades: the view when there is one, else the item. */
    juce::Component& fading()
    {
        if (auto* view = editor->root().findGuiItemWithId("fade"))
            return *view;

        return item();
    }

    juce::Image snapshot() { return editor->parent.createComponentSnapshot(editor->parent.getLocalBounds()); }

    fenwood::CanvasGUIState state;
    std::unique_ptr<Editor> editor;
};

/** Rows in two greys. */
class GreyRows : public juce::ListBoxModel
{
public:
    int getNumRows() override { return 2; }
    void paintListBoxItem(int row, juce::Graphics& g, int, int, bool) override
    {
        g.fillAll(juce::Colour(row == 0 ? 0xff404040 : 0xff808080));
    }
};

// The kit's stock items whose JUCE components set themselves opaque (the web browser's has tests of its own).
inline const char* const listBoxNode = R"(<ListBox id="it" list-box-model="rows" %place% %fade%/>)";
inline const char* const keyboardNode = R"(<KeyboardComponent id="it" key-width="24" %place% %fade%/>)";

/** Registers what the stock items' layouts use: the rows, JUCE's item types and look-and-feels. */
inline void prepareStockItems(FadedEditor& e)
{
    e.state.createAndAddObject<GreyRows>("rows");
    e.editor->builder->registerJUCEFactories();
    e.editor->builder->registerJUCELookAndFeels();
}

/** The components inside the component, other than items and what lies inside them, that claim to be
    opaque. */
inline std::vector<juce::Component*> opaqueInside(juce::Component& component)
{
    std::vector<juce::Component*> found;

    for (auto* child : component.getChildren())
    {
        if (dynamic_cast<fenwood::GuiItem*>(child) != nullptr)
            continue;

        if (child->isOpaque())
            found.push_back(child);

        for (auto* deeper : opaqueInside(*child))
            found.push_back(deeper);
    }

    return found;
}

inline int seeThroughPixels(const juce::Image& image)
{
    return countPixels(image, fadedArea, [](juce::Colour c) { return c.getAlpha() < 255; });
}

/** The pixels of the faded area that differ between the images by more than rounding: a component that
    paints over its own cached picture may blend an edge pixel a step darker the second time. */
inline int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = fadedArea.getY(); y < fadedArea.getBottom(); ++y)
        for (int x = fadedArea.getX(); x < fadedArea.getRight(); ++x)
            count += isNear(a.getPixelAt(x, y), b.getPixelAt(x, y), 2) ? 0 : 1;

    return count;
}

/** JUCE leaves out of an ancestor's painting what any opaque component inside a child covers, also when
    the child is drawn at less than full alpha. For a stock item whose components set themselves opaque
    (the node as for fadedLayout), alone and in a view: faded to half alpha at run time and made so, it
    shows what lies beneath it through the whole of itself, and whole again its components are opaque
    again, so that nothing is painted beneath them in vain. `ready` waits for what the item shows to
    settle after it is built. */
inline void expectAFadedItemHidesNothing(const juce::String& kind, const juce::String& node,
                                         const FadedEditor::Preparation& prepare,
                                         const std::function<bool(FadedEditor&)>& ready = {})
{
    const auto settled = [&](FadedEditor& e)
    { return !ready || pumpMessagesUntil([&] { return ready(e); }, 90000); };

    for (const bool inFadingView : {false, true})
    {
        const auto name = kind + (inFadingView ? " in a half-transparent view" : "");
        SCOPED_TRACE(name);
        FadedEditor faded(fadedLayout(node, inFadingView, R"(opacity-value="anim:fade")"), prepare);
        ASSERT_TRUE(settled(faded));
        auto& item = faded.item();
        ASSERT_EQ(faded.editor->parent.getLocalArea(&item, item.getLocalBounds()), fadedArea);
        const auto opaqueWhenWhole = opaqueInside(item);
        ASSERT_FALSE(opaqueWhenWhole.empty()); // what this check is about
        const auto whole = faded.snapshot();

        faded.state.getPropertyAsValue("anim:fade") = -0.5;
        ASSERT_TRUE(pumpMessagesUntil([&] { return faded.fading().getAlpha() < 1.0f; }));
        const auto half = faded.snapshot();
        EXPECT_EQ(seeThroughPixels(half), 0);
        EXPECT_EQ(pixelsNotHalfOver(half, whole, fadedOver, fadedArea), 0);
        EXPECT_TRUE(opaqueInside(item).empty());
        test_support::keepPicture(half.getClippedImage(fadedArea.expanded(10)), "faded " + name);

        faded.state.getPropertyAsValue("anim:fade") = 0.0;
        ASSERT_TRUE(pumpMessagesUntil([&] { return faded.fading().getAlpha() == 1.0f; }));
        EXPECT_EQ(opaqueInside(item), opaqueWhenWhole);
        EXPECT_EQ(differingPixels(faded.snapshot(), whole), 0);

        // Made half-transparent: its components are made and placed after the item has read its opacity.
        FadedEditor made(fadedLayout(node, inFadingView, R"(opacity="0.5")"), prepare);
        ASSERT_TRUE(settled(made));
        const auto madeHalf = made.snapshot();
        EXPECT_EQ(seeThroughPixels(madeHalf), 0);
        EXPECT_EQ(pixelsNotHalfOver(madeHalf, whole, fadedOver, fadedArea), 0);
        EXPECT_TRUE(opaqueInside(made.item()).empty());
    }
}

} // namespace guikit_test

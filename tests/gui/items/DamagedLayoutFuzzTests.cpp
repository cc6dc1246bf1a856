// Damaged variants of the shipped layout, made from a fixed seed: numbers that are no number or far out of
// range, broken colours and gradients, unknown types, deep nesting, thousands of copies, huge values,
// duplicated ids, missing pictures. Each one is loaded as a user's layout file would be; the editor is made,
// drawn, resized and drawn again, and nothing may crash or hang.

#include "EditorWindowFixture.h"
#include "ShippedLayoutSupport.h"
#include "gui/items/PresetPanel.h"
#include "guikit/Container.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/RootItem.h"
#include "plugin/PresetManager.h"
#include "support/FolderOpenings.h"
#include "support/HeavyRounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace
{
const char* const badNumbers[] = {"nan", "inf", "-inf", "-1", "0", "1e300", "-1e300", "", "text", "12abc"};
const char* const badColours[] = {"", "#zz", "$nothing", "transparent", "ffffffffffffffffffff", "nan"};
const char* const badGradients[] = {"", "linear", "radial 1e300 nan", "linear(0, red, nan, blue)",
                                    "linear 0 0 0 0 $none"};

bool looksNumeric(const juce::String& text)
{
    const auto t = text.trimStart();
    return t.isNotEmpty() && (juce::CharacterFunctions::isDigit(t[0]) || t[0] == '-' || t[0] == '.');
}

/** Every node of the tree, the tree included, in document order, found without recursion. */
std::vector<juce::ValueTree> nodesOf(const juce::ValueTree& tree)
{
    std::vector<juce::ValueTree> nodes;
    std::vector<juce::ValueTree> open{tree};
    while (!open.empty())
    {
        auto node = open.back();
        open.pop_back();
        nodes.push_back(node);
        for (int i = node.getNumChildren(); --i >= 0;)
            open.push_back(node.getChild(i));
    }
    return nodes;
}

/** The nodes of the views below the root view (the items and their views), not the style sheet. */
std::vector<juce::ValueTree> itemsOf(const juce::ValueTree& layout)
{
    auto nodes = nodesOf(layout.getChildWithName("View"));
    nodes.erase(nodes.begin());
    return nodes;
}

struct Variant
{
    juce::String name;
    juce::ValueTree layout;
};

/** Damaged copies of the shipped layout: a few fixed ones first, then random ones from the seed. */
class VariantMaker
{
public:
    explicit VariantMaker(juce::int64 seed) : random(seed) {}

    Variant everyNumberBecomes(const juce::String& text)
    {
        auto layout = shipped.createCopy();
        for (auto node : nodesOf(layout))
            for (int i = 0; i < node.getNumProperties(); ++i)
                if (looksNumeric(node[node.getPropertyName(i)].toString()))
                    node.setProperty(node.getPropertyName(i), text, nullptr);
        return {"every number \"" + text + "\"", layout};
    }

    /** The numbers of every node of the type but those of its place become bad ones, in turn; the rest of
        the layout stays whole. */
    Variant numbersOf(const juce::String& type)
    {
        auto layout = shipped.createCopy();
        int next = 0;
        for (auto node : itemsOf(layout))
            if (node.hasType(type))
                for (int i = 0; i < node.getNumProperties(); ++i)
                    if (looksNumeric(node[node.getPropertyName(i)].toString()) &&
                        !node.getPropertyName(i).toString().startsWith("pos-"))
                        node.setProperty(node.getPropertyName(i), badNumbers[next++ % 10], nullptr);
        return {"bad numbers in every " + type + " but its place", layout};
    }

    /** The first node of the type and copies of it, count in all, beside it in its parent; more than a
        container may hold go in piles of 1,000, bare "contents" views over the whole parent, so that every
        copy lies where the first one does. */
    Variant copies(const juce::String& type, int count)
    {
        auto layout = shipped.createCopy();
        for (auto node : itemsOf(layout))
            if (node.hasType(type))
            {
                auto parent = node.getParent();
                const bool besideIt = parent.getNumChildren() + count - 1 <= fenwood::Container::maxChildren;
                juce::ValueTree pile;
                for (int i = 1; i < count; ++i)
                {
                    if (besideIt)
                    {
                        parent.appendChild(node.createCopy(), nullptr);
                        continue;
                    }
                    if (!pile.isValid() || pile.getNumChildren() == 1000)
                    {
                        pile = juce::ValueTree(
                            "View", {{"display", "contents"}, {"margin", 0}, {"padding", 0}, {"border", 0}});
                        parent.appendChild(pile, nullptr);
                    }
                    pile.appendChild(node.createCopy(), nullptr);
                }
                break;
            }
        return {juce::String(count) + " copies of " + type, layout};
    }

    Variant expression(const juce::String& text)
    {
        auto layout = shipped.createCopy();
        for (auto node : itemsOf(layout))
            if (node.hasType("Evaluate"))
                node.setProperty("expression", text, nullptr);
        return {"expressions of " + juce::String(text.length()) + " characters", layout};
    }

    Variant randomOne(int index)
    {
        auto layout = shipped.createCopy();
        const auto items = itemsOf(layout);
        const auto pick = [&] { return items[(size_t)random.nextInt((int)items.size())]; };
        juce::String name;

        switch (index % 8)
        {
        case 0:
            name = "random numbers";
            for (auto node : nodesOf(layout))
                for (int i = 0; i < node.getNumProperties(); ++i)
                    if (looksNumeric(node[node.getPropertyName(i)].toString()) && random.nextInt(3) == 0)
                        node.setProperty(node.getPropertyName(i), badNumbers[random.nextInt(10)], nullptr);
            break;
        case 1:
            name = "broken colours and gradients";
            for (auto node : nodesOf(layout))
                for (int i = 0; i < node.getNumProperties(); ++i)
                {
                    const auto property = node.getPropertyName(i).toString();
                    if (property.contains("color") || property.contains("colour"))
                        node.setProperty(property, badColours[random.nextInt(6)], nullptr);
                    else if (property.contains("gradient"))
                        node.setProperty(property, badGradients[random.nextInt(5)], nullptr);
                }
            for (int i = 0; i < 20; ++i)
                pick().setProperty("background-gradient", badGradients[random.nextInt(5)], nullptr);
            break;
        case 2:
            name = "unknown types";
            for (int i = 0; i < 20; ++i)
            {
                auto node = pick();
                auto parent = node.getParent();
                if (!parent.isValid())
                    continue;
                juce::ValueTree unknown("Unknown" + juce::String(random.nextInt(3)));
                unknown.copyPropertiesAndChildrenFrom(node, nullptr);
                parent.addChild(unknown, parent.indexOf(node), nullptr);
                parent.removeChild(node, nullptr);
            }
            break;
        case 3:
        {
            name = "an item 200 views deep";
            auto node = pick();
            auto parent = node.getParent();
            const int index = parent.indexOf(node);
            parent.removeChild(node, nullptr);
            juce::ValueTree outer("View"), inner = outer;
            for (int i = 1; i < 200; ++i)
            {
                juce::ValueTree view("View");
                inner.appendChild(view, nullptr);
                inner = view;
            }
            inner.appendChild(node, nullptr);
            parent.addChild(outer, index, nullptr);
            break;
        }
        case 4:
        {
            auto node = pick();
            while (node.getNumChildren() > 0) // one item, not a whole panel of them
                node = node.getChild(random.nextInt(node.getNumChildren()));
            // 1,000 here, to keep the run short; the 5,000 preset menus above are the heavy case.
            name = "1,000 copies of a " + node.getType().toString();
            auto parent = node.getParent();
            for (int i = 1; i < 1000; ++i)
                parent.appendChild(node.createCopy(), nullptr);
            break;
        }
        case 5:
        {
            name = "values of 100,000 characters";
            const auto huge = juce::String::repeatedString("x", 100000);
            for (int i = 0; i < 10; ++i)
            {
                auto node = pick();
                if (node.getNumProperties() > 0)
                    node.setProperty(node.getPropertyName(random.nextInt(node.getNumProperties())), huge,
                                     nullptr);
            }
            break;
        }
        case 6:
            name = "duplicated ids";
            for (auto node : items)
                node.setProperty("id", "same" + juce::String(random.nextInt(3)), nullptr);
            break;
        default:
            name = "missing pictures";
            for (auto node : nodesOf(layout))
                for (int i = 0; i < node.getNumProperties(); ++i)
                    if (node[node.getPropertyName(i)].toString().endsWith("_png") ||
                        node[node.getPropertyName(i)].toString().endsWith("_svg"))
                        node.setProperty(node.getPropertyName(i), "Missing_png", nullptr);
            break;
        }

        return {name, layout};
    }

private:
    juce::Random random;
    const juce::ValueTree shipped = shipped_layout::loadLayout("canvas_xml");
};

void openAndUse(VelkorPluginAudioProcessor& processor, const Variant& variant)
{
    SCOPED_TRACE(variant.name.toStdString());
    const auto text = variant.layout.toXmlString();
    ASSERT_TRUE(processor.canvasState.setGuiValueTree(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    processor.canvasState.setLastEditorSize(1120, 800);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    const auto first = editor->createComponentSnapshot(editor->getLocalBounds());
    const auto shown = juce::Time::getMillisecondCounterHiRes() - start;

    editor->setSize(900, 650);
    const auto resized = editor->createComponentSnapshot(editor->getLocalBounds());
    editor.reset();

    // Some size the layout allows, and whole pictures at it.
    for (const auto* picture : {&first, &resized})
    {
        EXPECT_TRUE(picture->getWidth() > 0 && picture->getWidth() <= 16384) << picture->getWidth();
        EXPECT_TRUE(picture->getHeight() > 0 && picture->getHeight() <= 16384) << picture->getHeight();
    }
    std::cout << "  " << variant.name << ": shown after " << juce::roundToInt(shown) << " ms" << std::endl;
}
} // namespace

class DamagedLayoutFuzz : public testing::Test
{
protected:
    void SetUp() override { guikit_test::tolerateXErrors(); }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
};

// The variants every run makes, whatever the seed.
TEST_F(DamagedLayoutFuzz, NumbersOfEveryKindAndTheKnownHeavyCases)
{
    VariantMaker maker(0);
    for (const auto* number : badNumbers)
        openAndUse(processor, maker.everyNumberBecomes(number));
    openAndUse(processor, maker.copies("PresetMenu", 5000));
    openAndUse(processor, maker.expression(juce::String::repeatedString("(", 100000)));
}

class DamagedLayoutSeed : public testing::TestWithParam<int>
{
protected:
    void SetUp() override { guikit_test::tolerateXErrors(); }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
};

TEST_P(DamagedLayoutSeed, RandomVariants)
{
    // Four runs of eight, each with its own seed: every kind of damage once per run. Where a build runs a
    // share of the heavy tests (a sanitizer build), the runs share the kinds out, so that each kind is still
    // made once.
    VariantMaker maker(4800 + GetParam());
    const int step = std::min(test_support::heavyWalkStep(), 4);
    for (int i = GetParam() % step; i < 8; i += step)
        openAndUse(processor, maker.randomOne(i));
}

INSTANTIATE_TEST_SUITE_P(Fuzz, DamagedLayoutSeed, testing::Range(0, 4));

namespace
{
velkor::PresetPanel* findPresetPanel(juce::Component& component)
{
    if (auto* panel = dynamic_cast<velkor::PresetPanel*>(&component))
        return panel;
    for (auto* child : component.getChildren())
        if (auto* found = findPresetPanel(*child))
            return found;
    return nullptr;
}
} // namespace

// Each preset menu lists the preset folder for its menu; made together, they share one listing.
TEST_F(DamagedLayoutFuzz, ManyPresetMenusListThePresetFolderOnce)
{
    test_support::FolderOpenings openings(velkor::PresetManager::getPresetRootFolder());
    ASSERT_TRUE(openings.isWatching());
    VariantMaker maker(0);
    const auto variant = maker.copies("PresetMenu", 200);
    const auto text = variant.layout.toXmlString();
    ASSERT_TRUE(processor.canvasState.setGuiValueTree(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    openings.count();

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    const auto whileMade = openings.count();
    EXPECT_LE(whileMade, 1);

    // A press rebuilds a menu from the folder listed afresh, so that what changed meanwhile shows.
    auto* panel = findPresetPanel(*editor);
    ASSERT_NE(panel, nullptr);
    const auto listed = processor.presetManager->getNumPresets();
    const auto added = velkor::PresetManager::getPresetRootFolder().getChildFile("Kick/Added.preset");
    ASSERT_TRUE(added.replaceWithText(velkor::PresetManager::getDefaultPresetFile().loadFileAsString()));
    panel->rebuildMenu();
    EXPECT_EQ(openings.count(), whileMade + 1);
    EXPECT_EQ(processor.presetManager->getNumPresets(), listed + 1);
    added.deleteFile();
}

namespace
{
void findShownSliders(juce::Component& component, juce::Component& editor, std::vector<juce::Slider*>& found)
{
    for (auto* child : component.getChildren())
    {
        if (!child->isVisible())
            continue;
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
        {
            const auto onScreen = editor.getLocalArea(slider, slider->getLocalBounds());
            if (onScreen.getWidth() >= 20 && onScreen.getHeight() >= 20 &&
                editor.getLocalBounds().contains(onScreen))
                found.push_back(slider);
            continue;
        }
        findShownSliders(*child, editor, found);
    }
}
} // namespace

class DamagedLayoutInAWindow : public items_test::EditorWindowTest
{
protected:
    /** Opens the editor on the layout, at 1120 x 800, in a window on screen. */
    void openInAWindow(const juce::ValueTree& layout)
    {
        const auto text = layout.toXmlString();
        ASSERT_TRUE(processor.canvasState.setGuiValueTree(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        processor.canvasState.setLastEditorSize(1120, 800);
        processor.canvasState.editorSizeInitialised = true;

        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setTopLeftPosition({20, 20});
        editor->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
        test_support::pumpMessagesFor(100);
    }
};

// A damaged layout may look wrong, but it is not dead: in a window, a knob whose own numbers are no number
// or far out of range, and which they leave on screen, turns when dragged; and the editor resizes.
TEST_F(DamagedLayoutInAWindow, AKnobItLeavesOnScreenTurns)
{
    VariantMaker maker(0);
    ASSERT_NO_FATAL_FAILURE(openInAWindow(maker.numbersOf("Slider").layout));
    test_support::keepPicture(editor->createComponentSnapshot(editor->getLocalBounds()),
                              "damaged-layout-in-a-window");

    std::vector<juce::Slider*> sliders;
    findShownSliders(*editor, *editor, sliders);
    ASSERT_FALSE(sliders.empty());

    // The first three knobs that receive a press (another item may lie on top of one) turn both ways and
    // keep finite values.
    int tried = 0;
    for (auto* slider : sliders)
    {
        const auto centre = centreOf(*slider);
        auto* pressed = editor->getComponentAt(centre.toInt());
        if (pressed != slider && !slider->isParentOf(pressed))
            continue;
        const auto before = slider->getValue();
        dragFromTo(centre, centre + juce::Point<float>(0.0f, -60.0f));
        const auto up = slider->getValue();
        dragFromTo(centre, centre + juce::Point<float>(0.0f, 60.0f));
        const auto down = slider->getValue();
        EXPECT_TRUE(std::isfinite(up) && std::isfinite(down)) << up << ", " << down;
        EXPECT_TRUE(up != before || down != up) << "knob " << tried << " stays at " << before;
        if (++tried == 3)
            break;
    }
    EXPECT_EQ(tried, 3) << sliders.size() << " knobs on screen";

    editor->setSize(900, 650);
    test_support::pumpMessagesFor(50);
    EXPECT_EQ(editor->getWidth(), 900);
}

// 5,000 preset menus piled where the one was: in a window, a press on the pile opens the top one's menu, a
// choice in it loads that preset, and a knob still turns.
TEST_F(DamagedLayoutInAWindow, WithFiveThousandPresetMenusAMenuOpensAndAKnobTurns)
{
    VariantMaker maker(0);
    ASSERT_NO_FATAL_FAILURE(openInAWindow(maker.copies("PresetMenu", 5000).layout));

    std::vector<velkor::PresetPanel*> panels;
    const std::function<void(juce::Component&)> collect = [&](juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* panel = dynamic_cast<velkor::PresetPanel*>(child))
                panels.push_back(panel);
            else
                collect(*child);
        }
    };
    collect(*editor);
    ASSERT_EQ(panels.size(), 5000u);
    auto* top = panels.back();
    const auto centre = centreOf(*top);
    auto* pressed = editor->getComponentAt(centre.toInt());
    ASSERT_TRUE(pressed == top || top->isParentOf(pressed));

    mouseAt(centre, false);
    mouseAt(centre, true);
    mouseAt(centre, false);
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    test_support::pumpMessagesFor(300);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    test_support::keepPicture(menu->createComponentSnapshot(menu->getLocalBounds()),
                              "preset-menus-5000-menu-open");

    // The second preset of the list, chosen in the open menu.
    const int chosen = top->getSelectedId() == 2 ? 3 : 2;
    ASSERT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    top->setSelectedId(chosen);
    ASSERT_TRUE(test_support::pumpMessagesUntil(
        [&] { return processor.presetManager->getCurrentPresetId() == chosen; }));

    std::vector<juce::Slider*> sliders;
    findShownSliders(*editor, *editor, sliders);
    bool turned = false;
    for (auto* slider : sliders)
    {
        const auto knob = centreOf(*slider);
        auto* under = editor->getComponentAt(knob.toInt());
        if (under != slider && !slider->isParentOf(under))
            continue;
        const auto before = slider->getValue();
        dragFromTo(knob, knob + juce::Point<float>(0.0f, -60.0f));
        turned = slider->getValue() != before;
        break;
    }
    EXPECT_TRUE(turned) << sliders.size() << " knobs on screen";
}

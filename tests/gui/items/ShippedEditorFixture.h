#pragma once

// The editor that the shipped layout makes on the real processor, opened in a window on the (virtual)
// display with a note playing, and the checks every size of it passes.

#include "ShippedLayoutSupport.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace shipped_layout
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 512;

/** Nodes that draw nothing on purpose: the behaviour nodes, the invisible typing overlays over knobs, the
    settings menu's box over its icon, the tooltip switch and the box that holds the behaviour nodes. */
inline bool isDeliberatelyTransparent(const juce::ValueTree& node)
{
    const auto type = node.getType().toString();

    if (type == "Evaluate" || type == "GuiProperty" || type == "Tooltips")
        return true;
    if (type == "ParameterLabel" && (bool)node["hide-label"] && (bool)node["hide-value"])
        return true;
    if (type == "PopupMenu" && node["title"].toString() == "Settings Menu")
        return true;
    return node["id"].toString() == "Behaviour";
}

/** Whether the area of the picture holds more than one colour. */
inline bool isDrawn(const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection(picture.getBounds());
    if (area.isEmpty())
        return false;

    const auto first = picture.getPixelAt(area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = picture.getPixelAt(x, y);
            if (std::abs(p.getRed() - first.getRed()) + std::abs(p.getGreen() - first.getGreen()) +
                    std::abs(p.getBlue() - first.getBlue()) >
                6)
                return true;
        }
    return false;
}

/** Pixels that nothing painted: a component that claims to be opaque and leaves some of its area undrawn
    shows them (rounded corners over an opaque box, say). */
inline int unpaintedPixels(const juce::Image& picture)
{
    int n = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            n += picture.getPixelAt(x, y).getAlpha() < 255 ? 1 : 0;
    return n;
}

inline float averageBrightness(const juce::Image& picture)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.getHeight(); y += 2)
        for (int x = 0; x < picture.getWidth(); x += 2, ++n)
            sum += picture.getPixelAt(x, y).getBrightness();
    return n > 0 ? (float)(sum / n) : 0.0f;
}

/** The screen's pixels in the area, read from the root window: pop-up menus and tooltips are windows of
    their own, so only the screen shows them with the editor. */
class ShippedEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        // Xvfb has no window manager, so some atoms the window asks for are missing; keep running through
        // the errors as a host does.
        test_support::tolerateDisplayErrors();

        processor = std::make_unique<VelkorPluginAudioProcessor>(&velkor::setUpBuilder);
        processor->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
    }

    void openEditor()
    {
        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([this] { return editor->isShowing(); }));
        play(4);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        editor->setVisible(false);
        test_support::pumpMessagesFor(50);
        editor.reset();
    }

    /** The processor's parameter of that id; a test that names one it lacks stops there. */
    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* found = processor->canvasState.getParameter(id);
        if (found == nullptr)
            throw std::runtime_error("no parameter " + id.toStdString());
        return *found;
    }

    /** Renders blocks with a held note, letting the editor's timers run between them. */
    void play(int blocks)
    {
        juce::AudioBuffer<float> buffer(juce::jmax(2, processor->getTotalNumOutputChannels()), blockSize);

        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (!noteOn)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
                noteOn = true;
            }
            buffer.clear();
            processor->processBlock(buffer, midi);
            test_support::pumpMessagesFor(12);
        }
    }

    void zoom(const char* trigger, int width, int height)
    {
        ASSERT_TRUE(processor->runTrigger(trigger));
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getWidth() == width && editor->getHeight() == height; }))
            << trigger << ": " << editor->getWidth() << " x " << editor->getHeight();
        play(6);
    }

    std::vector<fenwood::GuiItem*> items()
    {
        std::vector<fenwood::GuiItem*> found;
        collectItems(*editor, found);
        return found;
    }

    std::vector<fenwood::GuiItem*> itemsOf(const juce::String& type)
    {
        std::vector<fenwood::GuiItem*> found;
        for (auto* item : items())
            if (item->getNode().getType().toString() == type)
                found.push_back(item);
        return found;
    }

    fenwood::GuiItem* itemWith(const juce::String& type, const char* attribute, const juce::String& value)
    {
        for (auto* item : itemsOf(type))
            if (item->getNode()[attribute].toString() == value)
                return item;
        return nullptr;
    }

    juce::Rectangle<int> inEditor(juce::Component& component)
    {
        return editor->getLocalArea(component.getParentComponent(), component.getBounds());
    }

    void click(fenwood::GuiItem& item)
    {
        auto* button = dynamic_cast<juce::Button*>(item.getWrappedComponent());
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        play(4);
    }

    /** The checks of every size: an item per node, everything shown drawn and inside the window. */
    void checkComplete(const juce::String& name)
    {
        const auto layout = processor->canvasState.getGuiTree().getChildWithName("View");
        std::map<juce::String, int> nodes, made;
        forEachNode(layout, [&](const juce::ValueTree& node) { ++nodes[node.getType().toString()]; });
        for (auto* item : items())
            ++made[item->getNode().getType().toString()];

        for (const auto& [type, count] : nodes)
            if (pendingTypes.count(type) == 0)
            {
                EXPECT_EQ(made[type], type == "View" ? count + 1 : count) << type;
            }

        const auto picture = editor->createComponentSnapshot(editor->getLocalBounds());
        test_support::keepPicture(picture, "shipped-" + name);
        EXPECT_LT(averageBrightness(picture), 0.3f) << "mostly dark";
        EXPECT_EQ(unpaintedPixels(picture), 0);

        const bool keyboardHidden =
            (bool)processor->canvasState.getPropertyAsValue("visibility:value-2").getValue();

        for (auto* item : items())
        {
            const auto& node = item->getNode();
            if (!item->isShowing() || isDeliberatelyTransparent(node) || item == editor->getChildComponent(0))
                continue;

            const auto bounds = inEditor(*item);
            SCOPED_TRACE(name + " " + node.getType().toString() + " " + node["id"].toString() + " " +
                         node["parameter"].toString() + node["image"].toString() + " at " +
                         bounds.toString());

            if (node.getType().toString() == "KeyboardComponent" && keyboardHidden)
            {
                EXPECT_LE(bounds.getHeight(), 4) << "collapsed while hidden";
                continue;
            }

            EXPECT_GT(bounds.getWidth(), 2);
            EXPECT_GT(bounds.getHeight(), 2);
            EXPECT_TRUE(editor->getLocalBounds().contains(bounds));
            EXPECT_TRUE(isDrawn(picture, bounds)) << "one flat colour";
        }
    }

    AssertionCounter assertions;
    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
    bool noteOn = false;
};

} // namespace shipped_layout

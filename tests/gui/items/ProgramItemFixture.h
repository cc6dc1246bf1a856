#pragma once

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/PixelProbes.h"
#include "guikit/RootItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "resources/BinaryData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace items_test
{

using test_support::pumpMessagesFor;
using test_support::pumpMessagesUntil;

/** The instrument's processor, made as the plug-in entry makes it, and a builder that it set up on a small
    layout: the items' children of one root view that fills the parent. */
class ProgramItemTest : public testing::Test
{
protected:
    void build(const juce::String& children, int width, int height, const juce::String& rootAttributes = {})
    {
        builder.reset();
        const auto layout = R"(<canvas><View id="root" class="nomargin" )" + rootAttributes + ">" + children +
                            "</View></canvas>";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        processor.initialiseBuilder(*builder);
        parent.setSize(width, height);
        builder->setParentComponent(&parent);
        builder->createGUI();
    }

    void TearDown() override
    {
        if (parent.isOnDesktop())
            parent.removeFromDesktop();

        builder.reset();
    }

    template <typename Item>
    Item& item(const juce::String& id)
    {
        auto* found = dynamic_cast<Item*>(builder->getRootItem()->findGuiItemWithId(id));
        if (found == nullptr)
            throw std::runtime_error("no item " + id.toStdString());
        return *found;
    }

    /** The node of an item, to change its attributes as the layout editor would. */
    juce::ValueTree nodeOf(const juce::String& id)
    {
        return builder->getRootItem()->findGuiItemWithId(id)->getNode();
    }

    /** The component alone, painted onto transparency. */
    static juce::Image render(juce::Component& component)
    {
        juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g(image);
        component.paintEntireComponent(g, false);
        return image;
    }

    /** Puts the parent into a window so that mouse events arrive as a user's would; false without a
        display. */
    bool showOnDesktop()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return false;

        guikit_test::tolerateXErrors();
        parent.addToDesktop(0);
        parent.setTopLeftPosition(40, 40);
        parent.setVisible(true);
        const bool shown =
            pumpMessagesUntil([&] { return parent.getPeer() != nullptr && parent.isShowing(); });
        pumpMessagesFor(50);
        return shown;
    }

    /** A mouse event at a point of the component, with the left button held or not. Hover states come from
        juce::Button::setState instead: whether the mouse is over a component is not reliable on a virtual
        display. */
    void mouseAt(juce::Component& component, juce::Point<int> position, bool held)
    {
        const auto modifiers =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = modifiers;
        parent.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                           parent.getLocalPoint(&component, position).toFloat(), modifiers,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation,
                                           juce::Time::currentTimeMillis());

        // A button released before it was ever painted down flashes down once more: paint now, as the
        // screen would between a user's press and release.
        parent.getPeer()->performAnyPendingRepaintsNow();

        pumpMessagesFor(10);
    }

    /** Counts the runs of a trigger registered under the name (replacing the processor's own). */
    int& countTrigger(const juce::String& name)
    {
        auto& count = triggerCounts[name];
        processor.canvasState.addTrigger(name, [&count] { ++count; });
        return count;
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
    std::map<juce::String, int> triggerCounts;
};

/** A picture as the item draws it: the resource's drawable placed in an area of the size. */
inline juce::Image drawResource(const juce::String& name, int width, int height, int placement)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    int size = 0;

    if (const auto* data = BinaryData::getNamedResource(name.toRawUTF8(), size))
        if (auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size)))
        {
            juce::Graphics g(image);
            drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement(placement), 1.0f);
        }

    return image;
}

/** Writes the pictures side by side, enlarged without smoothing, onto a mid-grey sheet for a person to look
    at. */
inline void writeSheet(const juce::String& fileName, const std::vector<juce::Image>& pictures, int zoom = 4)
{
    int width = 8, height = 0;
    for (const auto& picture : pictures)
    {
        width += picture.getWidth() * zoom + 8;
        height = juce::jmax(height, picture.getHeight() * zoom);
    }

    juce::Image sheet(juce::Image::RGB, width, height + 16, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff808080));
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);

    int x = 8;
    for (const auto& picture : pictures)
    {
        g.drawImage(picture, x, 8, picture.getWidth() * zoom, picture.getHeight() * zoom, 0, 0,
                    picture.getWidth(), picture.getHeight());
        x += picture.getWidth() * zoom + 8;
    }

    guikit_test::writePng(sheet, fileName);
}

/** How many pixels of two images of one size differ by more than the tolerance in any channel. */
inline int countDifferent(const juce::Image& a, const juce::Image& b, int tolerance = 3)
{
    if (a.getBounds() != b.getBounds())
        return std::numeric_limits<int>::max();

    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (!guikit_test::isNear(a.getPixelAt(x, y), b.getPixelAt(x, y), tolerance))
                ++count;

    return count;
}

} // namespace items_test

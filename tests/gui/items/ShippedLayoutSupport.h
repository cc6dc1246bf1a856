#pragma once

#include "gui/items/GuiItemRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasPlotSource.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/GuiItem.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "resources/BinaryData.h"
#include "support/JuceTestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iostream>
#include <memory>
#include <set>

namespace shipped_layout
{

// Node types of the layout whose item classes have not joined the registration yet: the editor makes no
// item for them. Shrinks to nothing as they land.
inline const std::set<juce::String> pendingTypes = {};

// Named look-and-feels the layout uses that are not registered yet, and the program's six names.
inline const std::set<juce::String> pendingLookAndFeels = {};
inline const std::set<juce::String> namedLookAndFeels = {"CustomLookAndFeel",   "PopupMenuLookAndFeel",
                                                         "FileMenuLookAndFeel", "SettingsMenuLookAndFeel",
                                                         "RootLookAndFeel",     "PluginLookAndFeel"};

inline juce::String resourceText(const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name, size);
    return data != nullptr ? juce::String::fromUTF8(data, size) : juce::String();
}

inline bool resourceExists(const juce::String& name)
{
    int size = 0;
    return BinaryData::getNamedResource(name.toRawUTF8(), size) != nullptr && size > 0;
}

inline juce::ValueTree loadLayout(const char* resourceName)
{
    if (auto xml = juce::parseXML(resourceText(resourceName)))
        return juce::ValueTree::fromXml(*xml);
    return {};
}

inline void forEachNode(const juce::ValueTree& tree, const std::function<void(const juce::ValueTree&)>& visit)
{
    for (const auto& child : tree)
    {
        visit(child);
        forEachNode(child, visit);
    }
}

/** The processor as the plug-in's entry point makes it, with a builder set up as its editors get one. */
struct Rig
{
    Rig() { processor.initialiseBuilder(builder); }

    juce::StringArray parameterIds() const
    {
        juce::StringArray ids;
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
                ids.add(withId->paramID);
        return ids;
    }

    juce::StringArray triggerNames() const
    {
        juce::StringArray names;
        const auto menu = processor.canvasState.createTriggerMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            names.add(it.getItem().text);
        return names;
    }

    juce::StringArray visualSourceIds() const
    {
        juce::StringArray ids;
        for (const auto& id : processor.canvasState.getObjectIDsForType<fenwood::CanvasPlotSource>())
            ids.add(id.toString());
        for (const auto& id : processor.canvasState.getObjectIDsForType<fenwood::CanvasLevelSource>())
            ids.add(id.toString());
        return ids;
    }

    bool lookAndFeelIsRegistered(const juce::var& name)
    {
        juce::ValueTree probe("Probe");
        probe.setProperty("lookAndFeel", name, nullptr);
        return builder.getStylesheet().getLookAndFeel(probe) != nullptr;
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    fenwood::CanvasGUIBuilder builder{processor.canvasState};
};

/** Counts the library's assertion reports while it exists. */
class AssertionCounter : public juce::Logger
{
public:
    AssertionCounter() { juce::Logger::setCurrentLogger(this); }
    ~AssertionCounter() override { juce::Logger::setCurrentLogger(nullptr); }

    juce::StringArray reports;

private:
    void logMessage(const juce::String& message) override
    {
        if (message.contains("JUCE Assertion failure"))
            reports.add(message);

        std::cerr << message << std::endl;
    }
};

/** Keeps the picture beside the test binary for a person to look at. */
inline void keepPicture(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile("pictures")
                          .getChildFile(name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

/** Every item below the component, the component included. */
inline void collectItems(juce::Component& component, std::vector<fenwood::GuiItem*>& items)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component))
        items.push_back(item);

    for (auto* child : component.getChildren())
        collectItems(*child, items);
}

} // namespace shipped_layout

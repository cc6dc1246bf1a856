#pragma once

#include "GuikitTestSupport.h"
#include "ItemFixture.h"
#include "TestProcessor.h"

#include "guikit/items/DrumpadItem.h"
#include "guikit/items/KeyboardItem.h"
#include "guikit/items/SliderItem.h"
#include "guikit/items/XYDraggerItem.h"

#include <vector>

namespace guikit_test
{

/** The test processor with two more parameters: "steps" (0 to 10 in whole steps, at 4) and "shape" (five
    choices). Its GUI state knows all six. */
class ControlsProcessor : public TestProcessor
{
public:
    ControlsProcessor()
    {
        addParameter(steps = new juce::AudioParameterFloat(
                         {"steps", 1}, "Steps", juce::NormalisableRange<float>(0.0f, 10.0f, 1.0f), 4.0f));
        addParameter(shape = new juce::AudioParameterChoice(
                         {"shape", 1}, "Shape", {"Sine", "Triangle", "Saw", "Square", "Noise"}, 0));
        canvasState.refreshParameterLookup();
    }

    juce::AudioParameterFloat* steps = nullptr;
    juce::AudioParameterChoice* shape = nullptr;
};

/** An editor stand-in with the four control item types registered under their node type names. */
struct ControlsEditor : Editor
{
    ControlsEditor(fenwood::CanvasGUIState& guiState, const juce::String& layoutXml, int width = 400,
                   int height = 300)
        : Editor(guiState, layoutXml.toRawUTF8(), width, height, false)
    {
        builder->registerFactory("Slider", &fenwood::SliderItem::create);
        builder->registerFactory("XYDragComponent", &fenwood::XYDraggerItem::create);
        builder->registerFactory("DrumpadComponent", &fenwood::DrumpadItem::create);
        builder->registerFactory("KeyboardComponent", &fenwood::KeyboardItem::create);
        builder->createGUI();
    }

    template <typename ItemType>
    ItemType& get(const juce::String& id)
    {
        return dynamic_cast<ItemType&>(item(id));
    }
};

/** A layout with one node placed at (0, 0) in a "contents" view, without margin, padding or border; the
    attributes go on the node. */
inline juce::String singleNode(const juce::String& type, const juce::String& attributes, int width,
                               int height)
{
    return R"(<canvas><View display="contents"><)" + type + R"( id="it" pos-x="0" pos-y="0" pos-width=")" +
           juce::String(width) + R"(" pos-height=")" + juce::String(height) +
           R"(" margin="0" padding="0" border="0" )" + attributes + "/></View></canvas>";
}

/** A synthetic mouse event at a position of the component. */
inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                   float pressure = juce::MouseInputSource::defaultPressure)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, pressure, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false);
}

/** The MIDI messages of a buffer, in order. */
inline std::vector<juce::MidiMessage> messagesOf(const juce::MidiBuffer& buffer)
{
    std::vector<juce::MidiMessage> messages;

    for (const auto metadata : buffer)
        messages.push_back(metadata.getMessage());

    return messages;
}

/** Runs one block of the given size through the processor state's MIDI handling, as the audio thread does,
    and returns what the block then holds. */
inline std::vector<juce::MidiMessage> runBlock(fenwood::CanvasProcessorState& state,
                                               juce::MidiBuffer hostMidi = {}, int numSamples = 512)
{
    state.processMidiBuffer(hostMidi, numSamples, true);
    return messagesOf(hostMidi);
}

} // namespace guikit_test

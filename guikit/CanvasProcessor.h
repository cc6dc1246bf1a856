#pragma once

#include "guikit/CanvasProcessorState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fenwood
{

class CanvasGUIBuilder;

/** Audio-processor base of the GUI kit: owns the processor state, settles the host's questions that are the
    same for every plug-in built on the kit, supplies a default layout when the layout has no "View", and
    saves and restores the state through the processor state. */
class CanvasProcessor : public juce::AudioProcessor
{
public:
    explicit CanvasProcessor(const BusesProperties& buses);
    ~CanvasProcessor() override;

    const juce::String getName() const override { return "Gorvanth"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** Registers the item types and look-and-feels of a new editor's builder: the kit's stock item types,
        then its look-and-feels. */
    virtual void initialiseBuilder(CanvasGUIBuilder& builder);

    /** The layout used when the layout has no "View": one control per parameter (grouped as the
        parameters are) below a view of every plot source. */
    virtual juce::ValueTree createGuiValueTree();

    /** Runs after the state was restored. */
    virtual void postSetStateInformation() {}

    CanvasProcessorState canvasState;

private:
    void addGroupToLayout(const juce::AudioProcessorParameterGroup& group, juce::ValueTree& target);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CanvasProcessor)
};

} // namespace fenwood

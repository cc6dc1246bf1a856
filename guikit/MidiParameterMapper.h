#pragma once

#include "guikit/ApplicationSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <vector>

namespace fenwood
{

class CanvasProcessorState;

/** MIDI learn: controller numbers bound to parameters.

    The bindings are stored in the shared settings ("mappings" / "mapping" with "cc" and "parameter"), so
    they hold for every instance in the process and across sessions. The table that the audio thread uses
    is rebuilt on the message thread after every settings change and whenever the processor state's
    parameter lookup is refreshed, so bindings loaded at start-up act as soon as the parameters exist. The
    audio thread only try-locks the table: a block that meets a rebuild leaves its controller values
    unapplied. */
class MidiParameterMapper : private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    static constexpr float controllerScale = 0.007874016f; // 1 / 127

    explicit MidiParameterMapper(CanvasProcessorState& state);
    ~MidiParameterMapper() override;

    /** Stores a binding (message thread). Duplicates and unknown ids are stored as given. */
    void mapMidiController(int controllerNumber, const juce::String& parameterID);

    /** Removes every binding of the controller number (message thread). */
    void unmapMidiController(int controllerNumber);

    /** The number of the last controller message seen, -1 before any. Any thread. */
    int getLastController() const noexcept { return lastController.load(); }

    /** Applies the block's controller messages to the bound parameters (audio thread). */
    void processMidiBuffer(const juce::MidiBuffer& buffer);

    /** Rebuilds the table from the stored bindings (message thread). Without a "mappings" node the table
        stays as it is. */
    void rebuildMappings();

    /** Rebuilds at once on the message thread; from any other thread the rebuild is posted there. */
    void requestRebuild();

    /** The parameters bound to a controller number, as the table holds them now (message thread). */
    std::vector<juce::RangedAudioParameter*> getBoundParameters(int controllerNumber);

private:
    using Table = std::map<int, std::vector<juce::RangedAudioParameter*>>;

    void handleAsyncUpdate() override { rebuildMappings(); }

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { rebuildMappings(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { rebuildMappings(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { rebuildMappings(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override {}

    std::shared_ptr<ApplicationSettings> settings;
    juce::CriticalSection lock;
    CanvasProcessorState& processorState;
    std::atomic<int> lastController{-1};
    Table table;

    JUCE_DECLARE_NON_COPYABLE(MidiParameterMapper)
};

} // namespace fenwood

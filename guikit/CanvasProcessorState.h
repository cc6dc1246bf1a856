#pragma once

#include "guikit/CanvasGUIState.h"
#include "guikit/FrameTimer.h"
#include "guikit/KeyboardNoteBridge.h"
#include "guikit/MidiParameterMapper.h"

#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace fenwood
{

/** The GUI state of an audio processor: parameters looked up by id, the host's play-head values published
    as "playhead:" properties, the host's MIDI for the on-screen keyboard and MIDI learn, and the kit's
    default saving and restoring of the state tree with the parameter values.

    A processor that creates its parameters after this state exists has them looked up once it calls
    refreshParameterLookup or names its settings file; both also rebuild the MIDI-learn table, so stored
    bindings act from then on. */
class CanvasProcessorState : public CanvasGUIState, private FrameTimer, private juce::ComponentListener
{
public:
    explicit CanvasProcessorState(juce::AudioProcessor& processor);
    ~CanvasProcessorState() override;

    juce::StringArray getParameterNames() override;
    juce::RangedAudioParameter* getParameter(const juce::String& parameterID) override;
    std::unique_ptr<juce::ButtonParameterAttachment> createAttachment(const juce::String& parameterID,
                                                                      juce::Button& button) override;
    std::unique_ptr<juce::ComboBoxParameterAttachment> createAttachment(const juce::String& parameterID,
                                                                        juce::ComboBox& comboBox) override;
    std::unique_ptr<juce::SliderParameterAttachment> createAttachment(const juce::String& parameterID,
                                                                      juce::Slider& slider) override;
    juce::PopupMenu createParameterMenu() override;
    juce::AudioProcessor* getProcessor() override;

    /** Also refreshes the parameter lookup, after naming the file: the processor names its settings file
        once its parameters exist, so MIDI-learn bindings already held in the settings act from then on,
        whether this call loads the file or the process had loaded it before. From another thread the read
        and the rebuild of the MIDI-learn table are posted to the message thread, in that order. */
    ApplicationSettings::ReadTicket setApplicationSettingsFile(const juce::File& file) override;

    /** Adds every parameter the processor has now (entries are never removed) and rebuilds the MIDI-learn
        table against them. Message thread. */
    void refreshParameterLookup();

    /** Publishes the play-head properties at this rate while an editor of the processor exists (see
        watchEditor); 0 or less stops publishing. */
    void setPlayheadUpdateFrequency(int rateHz);

    /** Counts the component as an open editor of the processor until it is deleted: the play-head
        properties are published while one is open, and at once. Message thread. */
    void watchEditor(juce::Component& editor);

    /** Whether an editor of the processor is open. Any thread (the audio thread skips editor-only work). */
    bool hasOpenEditor() const noexcept { return openEditorCount.load(std::memory_order_relaxed) > 0; }

    /** Whether the play-head properties are being published now. */
    bool isPublishingPlayhead() const noexcept { return isTimerRunning(); }

    /** Stores the host's position (audio thread; atomic stores only). Values the host does not report
        keep their last value. */
    void updatePlayheadInformation(juce::AudioPlayHead* playHead);

    /** Passes the block's notes on to the on-screen keyboard, which shows them while an editor is open, adds
        the notes played on it (when injecting) and applies MIDI learn. Audio thread; takes no lock. */
    void processMidiBuffer(juce::MidiBuffer& buffer, int numSamples, bool injectIndirectEvents);
    /** The same without MIDI learn, for a processor that hands the block's messages to MIDI learn itself
        (see MidiParameterMapper::noteMessage). Audio thread; takes no lock. */
    void exchangeKeyboardNotes(juce::MidiBuffer& buffer, int numSamples, bool injectIndirectEvents);

    /** Shows the host's notes that the audio thread passed on since the last frame on the keyboard state now
        (an open editor shows them at every frame). Message thread. */
    void showHostNotes() { keyboardNotes.showHostNotes(); }

    int getLastController() const noexcept { return midiMapper.getLastController(); }
    void mapMidiController(int controllerNumber, const juce::String& parameterID);
    void unmapMidiController(int controllerNumber);
    /** Forgets every MIDI-learn mapping, those other processes stored included ("Reset MIDI Learn"). */
    void unmapAllMidiControllers() { midiMapper.unmapAllMidiControllers(); }
    MidiParameterMapper& getMidiMapper() noexcept { return midiMapper; }

    /** The state tree, with one "PARAM" entry ("id", "value" in the parameter's own range) per parameter,
        in JUCE's value-tree stream format. */
    void getStateInformation(juce::MemoryBlock& destData);

    /** Restores what getStateInformation wrote; anything else is ignored whole. When an editor is given and
        a last editor size is stored, the editor is resized to it asynchronously (if it still exists). */
    void setStateInformation(const void* data, int sizeInBytes, juce::AudioProcessorEditor* editor);

    /** Publishes the play-head properties once (the timer's work). Allocates nothing once they have been
        published (only JUCE's notification of several listeners to one changed value may). */
    void publishPlayheadProperties();

private:
    void timerCallback() override { publishPlayheadProperties(); }
    void componentBeingDeleted(juce::Component& component) override;
    void updatePlayheadPublishing();
    void storeParameterValues();
    void restoreParameterValues();

    juce::AudioProcessor& processor;
    /** The notes between the keyboard state and the audio thread. */
    KeyboardNoteBridge keyboardNotes{getKeyboardState()};
    std::map<juce::String, juce::RangedAudioParameter*> parameterLookup;
    MidiParameterMapper midiMapper;

    std::atomic<double> bpm{0.0};
    std::atomic<int> timeSigNumerator{0};
    std::atomic<int> timeSigDenominator{0};
    std::atomic<double> timeInSeconds{0.0};
    std::atomic<double> timeInBars{0.0};
    std::atomic<bool> isPlaying{false};
    std::atomic<bool> isRecording{false};

    int playheadRateHz = 0;
    std::vector<juce::Component::SafePointer<juce::Component>> openEditors;
    /** The size of openEditors, for other threads. */
    std::atomic<int> openEditorCount{0};
    juce::ValueTree playheadNode; // the "playhead" group of the properties, once published

    /** The values last published into playheadNode: a tick that finds the same ones sets nothing. */
    struct PublishedPlayhead
    {
        double bpm, seconds, bars;
        int numerator, denominator;
        bool playing, recording;

        bool sameAs(const PublishedPlayhead& o) const noexcept
        {
            return bpm == o.bpm && seconds == o.seconds && bars == o.bars && numerator == o.numerator &&
                   denominator == o.denominator && playing == o.playing && recording == o.recording;
        }
    };
    std::optional<PublishedPlayhead> published;
};

} // namespace fenwood

#pragma once

#include "plugin/MidiPresetControl.h"
#include "plugin/OscParameterReceiver.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace fenwood
{
class CanvasGUIState;
}

namespace velkor
{

/** Brings an instance in line with the shared settings file: tool tips, OSC, the preset controllers, the
    renderer choice, keyboard and oscilloscope visibility and the editor size.

    At start-up the settings are applied twice, 250 ms apart (the second pass catches a file that another
    process was still writing), and never again by this object: keys that are absent keep the values the
    instance already has. Message thread only. */
class SettingsApplier : private juce::Timer
{
public:
    static constexpr int startupIntervalMs = 250;
    static constexpr int startupPasses = 2;
    static constexpr std::int32_t tooltipDelayMs = 500;
    static constexpr std::int32_t tooltipsNever = 0x3FFFFFFF;
    /** The editor's height with the keyboard shown, to its height without. */
    static constexpr float keyboardShownFactor = 1.2f;

    /** Shows or hides the keyboard panel in the GUI state, with the editor's least height to match: the
        keyboard takes the added share, so the layout above it keeps its minimum. */
    static void showKeyboardPanel(fenwood::CanvasGUIState& gui, bool shown);

    /** The fields of the instance's shared record that the settings set. Each is written by one atomic
        store. */
    struct SharedFields
    {
        std::atomic<std::int32_t>& tooltipDelay;
        std::atomic<bool>& oscEnabled;
        std::atomic<std::int32_t>& oscPort;
        std::atomic<std::int32_t>& rendererChoice;
        std::atomic<bool>& showKeyboard;
        std::atomic<bool>& showOscilloscope;
        std::atomic<std::int32_t>& editorWidth;
        std::atomic<std::int32_t>& editorHeight;
    };

    SettingsApplier(fenwood::CanvasGUIState& guiState, SharedFields fields, OscParameterReceiver& osc,
                    MidiPresetControl& midi);
    ~SettingsApplier() override;

    /** Starts the start-up passes: the first in 250 ms, the second 250 ms later. */
    void startStartupPasses();

    /** The number of start-up passes run so far. */
    int getPassCount() const noexcept { return passCount; }

    /** Tool tips, OSC (connecting the receiver when "enabled" is set), controller numbers and renderer. */
    void applySettings();

    /** The GUI state properties of the keyboard and oscilloscope panels, the matching switches and the
        recorded editor size. */
    void updateViewFromSettings();

    /** Stores a new editor size in the settings, the GUI state and the shared record, and asks the open
        editor to adopt it. */
    void setEditorSize(int width, int height);

private:
    void timerCallback() override;

    fenwood::CanvasGUIState& gui;
    SharedFields shared;
    OscParameterReceiver& oscReceiver;
    MidiPresetControl& midiControl;
    int passCount = 0;

    JUCE_DECLARE_NON_COPYABLE(SettingsApplier)
};

} // namespace velkor

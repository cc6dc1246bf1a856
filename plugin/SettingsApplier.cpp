/*
 * Carries the settings tree that the GUI state hands out into the running instance: the shared
 * atomics, the OSC receiver, the preset controllers and the panel properties. A timer runs two
 * passes after startStartupPasses, each one applySettings followed by updateViewFromSettings.
 * setEditorSize goes the other way, from a new size into the settings tree, the GUI state and the
 * same atomics.
 */
#include "plugin/SettingsApplier.h"

#include "guikit/CanvasGUIState.h"
#include "guikit/SettingsKeys.h"

namespace velkor
{

namespace
{
using namespace fenwood::settings_keys;

// GUI state properties of the panels.
constexpr const char* oscilloscopeTabProperty = "tab-selected:value-2";
// Holds hidden, not shown: showKeyboardPanel writes true here to hide the panel.
constexpr const char* keyboardHiddenProperty = "visibility:value-2";
} // namespace

SettingsApplier::SettingsApplier(fenwood::CanvasGUIState& guiState, SharedFields fields,
                                 OscParameterReceiver& osc, MidiPresetControl& midi)
    : gui(guiState), shared(fields), oscReceiver(osc), midiControl(midi)
{
}

SettingsApplier::~SettingsApplier()
{
    stopTimer();
}

void SettingsApplier::startStartupPasses()
{
    passCount = 0;
    startTimer(startupIntervalMs);
}

void SettingsApplier::timerCallback()
{
    // Looks one pass ahead: at the first tick 0 + 1 is below 2 and the timer runs on, at the
    // second 1 + 1 stops it before the last pass does its work.
    if (passCount + 1 >= startupPasses)
        stopTimer();

    ++passCount;
    applySettings();
    updateViewFromSettings();
}

void SettingsApplier::applySettings()
{
    const auto settings = gui.getSettings();

    const auto tooltips = settings.getChildWithName(tooltipsNode);
    // A missing node or key reads as off and stores tooltipsNever; the earlier delay is not kept.
    const bool showTooltips = tooltips.isValid() && (bool)tooltips.getProperty(showTooltipsKey);
    shared.tooltipDelay.store(showTooltips ? tooltipDelayMs : tooltipsNever);

    if (const auto osc = settings.getChildWithName(oscNode); osc.isValid())
    {
        if ((bool)osc.getProperty(oscEnabledKey))
        {
            shared.oscEnabled.store(true);
            // The port published is choosePort's answer, not the number in the settings. If
            // connecting fails it is notConnected, while oscEnabled stays true.
            const int port = oscReceiver.choosePort((int)osc.getProperty(defaultPortKey));
            shared.oscPort.store(oscReceiver.connect(port) ? port : OscParameterReceiver::notConnected);
        }
        else
        {
            shared.oscEnabled.store(false);
            oscReceiver.disconnect();
            shared.oscPort.store(OscParameterReceiver::notConnected);
        }
    }

    if (const auto midi = settings.getChildWithName(MidiPresetControl::settingsNode); midi.isValid())
        for (auto& key : MidiPresetControl::getControllerKeys())
            if (midi.hasProperty(key.settingsKey))
                midiControl.setControllerNumber(key.controller, (int)midi.getProperty(key.settingsKey));

    // A missing node has no properties either, so the choice then stays as it is. Only the text
    // "1" picks the renderer without OpenGL.
    if (const auto guiSettings = settings.getChildWithName(guiNode); guiSettings.hasProperty(rendererKey))
        shared.rendererChoice.store(guiSettings.getProperty(rendererKey).toString() == "1"
                                        ? rendererWithoutOpenGL
                                        : rendererWithOpenGL);
}

void SettingsApplier::updateViewFromSettings()
{
    const auto settings = gui.getSettings();

    // A missing node shows the oscilloscope, but a node without the key hides it; the keyboard
    // below is hidden in both cases.
    const auto oscilloscope = settings.getChildWithName(oscilloscopeNode);
    const bool oscilloscopeShown =
        !oscilloscope.isValid() || (bool)oscilloscope.getProperty(showOscilloscopeKey, false);
    gui.getPropertyAsValue(oscilloscopeTabProperty).setValue(oscilloscopeShown ? 1 : 0);
    shared.showOscilloscope.store(oscilloscopeShown);

    const auto keyboard = settings.getChildWithName(keyboardNode);
    const bool keyboardHidden = !keyboard.isValid() || !(bool)keyboard.getProperty(showKeyboardKey, false);
    showKeyboardPanel(gui, !keyboardHidden);
    shared.showKeyboard.store(!keyboardHidden);

    int width = 0, height = 0;

    if (gui.getLastEditorSize(width, height))
    {
        shared.editorWidth.store(width);
        shared.editorHeight.store(height);
    }
}

void SettingsApplier::showKeyboardPanel(fenwood::CanvasGUIState& gui, bool shown)
{
    gui.getPropertyAsValue(keyboardHiddenProperty).setValue(!shown);

    // An open editor takes up the new least height.
    if (const auto scale = shown ? keyboardShownFactor : 1.0f; scale != gui.minimumHeightScale)
    {
        // Reached only when the scale changes, so a second pass with the same setting asks for no
        // further resize.
        gui.minimumHeightScale = scale;
        gui.resizeRequested = true;
    }
}

void SettingsApplier::setEditorSize(int width, int height)
{
    auto size = gui.getSettings().getOrCreateChildWithName(lastSizeNode, nullptr);
    size.setProperty(widthKey, width, nullptr);
    size.setProperty(heightKey, height, nullptr);

    gui.setLastEditorSize(width, height);
    shared.editorHeight.store(height);
    shared.editorWidth.store(width);
    // Raised last, so that an editor acting on the request finds the new size already stored.
    gui.resizeRequested = true;
}

} // namespace velkor

/*
 * Registers the plugin's named GUI actions and does the work behind them. Each action is a lambda
 * stored in the canvas state under its name, and runTrigger looks it up there. Most switches live
 * twice, as an atomic in the shared state for the running instance and as a property in the
 * settings tree, so a toggle has to write both. Envelope actions work on the generator of the
 * selected tab and then start a new undo transaction. The tooltip and renderer toggles do nothing
 * until initialiseBuilder has run.
 */
#include "plugin/VelkorPluginAudioProcessor.h"

#include "plugin/PatchParameters.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/SettingsKeys.h"

namespace
{
using namespace fenwood::settings_keys;

// Used when the settings hold no port, or hold 0.
constexpr int defaultOscPort = 9001;
constexpr int propertiesPerGroup = 6;
// Lower limit for the height that toggleKeyboard works out; setZoom passes its heights on without
// it.
constexpr int smallestEditorHeight = 600;
constexpr float keyboardShownFactor = velkor::SettingsApplier::keyboardShownFactor;
constexpr float keyboardHiddenFactor = 0.8333333f;

constexpr const char* selectedEnvelopeProperty = "tab-selected:value-1";
constexpr const char* oscilloscopeTabProperty = "tab-selected:value-2";
constexpr const char* rendererReloadText = "Reload the plugin for the change to take effect";

// Indices count from 1: group "visibility" with index 3 gives "visibility:value-3".
juce::String groupProperty(const char* group, int index)
{
    return juce::String(group) + ":value-" + juce::String(index);
}

/** Flips an atomic switch with one exchange; returns the new value. */
bool flip(std::atomic<bool>& flag)
{
    bool old = flag.load();
    // A failed exchange reloads old with the present value, so the next round negates what another
    // thread has just written and no flip is lost.
    while (!flag.compare_exchange_weak(old, !old))
    {
    }
    return !old;
}

void launchInBrowser(const juce::String& address)
{
    juce::URL(address).launchInDefaultBrowser();
}

void showInformation(const juce::String& title, const juce::String& text)
{
    // Returns at once; with a null callback nobody waits for the button.
    juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                          .withIconType(juce::MessageBoxIconType::InfoIcon)
                                          .withTitle(title)
                                          .withMessage(text)
                                          .withButton("OK"),
                                      nullptr);
}
} // namespace

void VelkorPluginAudioProcessor::createTriggers()
{
    // Empty arguments install the default launcher and message box. A replacement therefore has to
    // be set after this call, or it is overwritten here.
    setBrowserLauncher({});
    setMessageBoxShower({});

    auto& state = canvasState;

    state.addTrigger("Previous Preset", [this] { presetManager->loadPreviousPreset(); });
    state.addTrigger("Next Preset", [this] { presetManager->loadNextPreset(); });
    // Commands sent as the trigger runs: their values count as set then.
    state.addTrigger("Randomize Preset",
                     [this]
                     {
                         // Must come before the command, because randomizeParameters reads
                         // randomAmount rather than taking it as an argument.
                         presetManager->randomAmount = getTriggerRandomAmount();
                         velkor::CommandRoad::runSentNow(*this, [this](const velkor::CommandValues& values)
                                                         { presetManager->randomizeParameters(values); });
                     });
    state.addTrigger("Randomize All",
                     [this]
                     {
                         // Both keys are read before the command is handed over and are captured
                         // by value, so it works with what was held when the trigger ran.
                         const bool altHeld = juce::ModifierKeys::currentModifiers.isAltDown();
                         const auto amount = getTriggerRandomAmount();
                         velkor::CommandRoad::runSentNow(
                             *this, [this, amount, altHeld](const velkor::CommandValues& values)
                             { randomizeAll(values, amount, !altHeld); });
                     });
    // Lives in the shared state only; nothing is written to the settings.
    state.addTrigger("MIDI Learn", [this] { flip(sharedState->midiLearnEnabled); });
    state.addTrigger("Reset MIDI Learn", [this] { canvasState.unmapAllMidiControllers(); });
    state.addTrigger("Enable OSC", [this] { toggleOsc(); });
    state.addTrigger("Set Current Size As Default",
                     [this]
                     {
                         int width = 0, height = 0;

                         // Without a known editor size the settings stay untouched, and no empty
                         // node is created.
                         if (!canvasState.getLastEditorSize(width, height))
                             return;

                         auto size =
                             canvasState.getSettings().getOrCreateChildWithName(lastSizeNode, nullptr);
                         // The null undo manager keeps settings out of the undo history, here and
                         // in the other toggles; otherwise Undo would also take back preferences.
                         size.setProperty(widthKey, width, nullptr);
                         size.setProperty(heightKey, height, nullptr);
                     });
    state.addTrigger("Show Tool Tips", [this] { toggleTooltips(); });
    state.addTrigger("Use Direct2D", [this] { toggleRenderer(); });
    // The history gives back values, never presses: a parameter it raises from 0 presses no button.
    state.addTrigger("Undo",
                     [this]
                     {
                         // A named local, so that it lives until the lambda ends and covers both
                         // the undo and the envelope reload.
                         const PatchParameters::HostParameter::UndoOrRedo givenBack;
                         undoManager.undo();
                         // Has to follow the undo, since the generators read the state that it has
                         // just given back.
                         reloadEnvelopesFromState();
                     });
    state.addTrigger("Redo",
                     [this]
                     {
                         const PatchParameters::HostParameter::UndoOrRedo givenBack;
                         undoManager.redo();
                         reloadEnvelopesFromState();
                     });
}

void VelkorPluginAudioProcessor::createPluginTriggers()
{
    auto& state = canvasState;

    // The properties get their starting values before the attachments below are bound to them.
    for (int i = 1; i <= propertiesPerGroup; ++i)
        state.getPropertyAsValue(groupProperty("visibility", i)) = true;

    // Only value-2, the oscilloscope tab, starts at 1. Value-1, the selected envelope, starts at 0
    // and so means the first envelope.
    for (int i = 1; i <= propertiesPerGroup; ++i)
        state.getPropertyAsValue(groupProperty("tab-selected", i)) = i == 2 ? 1 : 0;

    // Slots are handed out in loop order: visibility takes bool slots 0 to 5, tab-selected int
    // slots 0 to 5 and misc int slots 6 to 11. Reordering the loops or changing propertiesPerGroup
    // moves properties to other attachments.
    int boolSlot = 0, intSlot = 0;

    for (int i = 1; i <= propertiesPerGroup; ++i)
        boolAttachments[(size_t)boolSlot++].attachToValue(
            state.getPropertyAsValue(groupProperty("visibility", i)));

    for (int i = 1; i <= propertiesPerGroup; ++i)
        intAttachments[(size_t)intSlot++].attachToValue(
            state.getPropertyAsValue(groupProperty("tab-selected", i)));

    for (int i = 1; i <= propertiesPerGroup; ++i)
        intAttachments[(size_t)intSlot++].attachToValue(state.getPropertyAsValue(groupProperty("misc", i)));

    // The launcher is looked up when the trigger runs, so one set later still takes effect.
    state.addTrigger("Go To Website...", [this] { browserLauncher(siteRoot); });
    state.addTrigger("Open Manual...",
                     [this] { browserLauncher(juce::String(siteRoot) + "/pages/gorvanth-cheatsheet"); });
    state.addTrigger("Get More Presets...",
                     [this] { browserLauncher(juce::String(siteRoot) + "/pages/sound-store"); });
    state.addTrigger("Show Keyboard", [this] { toggleKeyboard(); });
    state.addTrigger("Show Oscilloscope",
                     [this]
                     {
                         auto tab = canvasState.getPropertyAsValue(oscilloscopeTabProperty);
                         // Read as a switch: a damaged value (2, no number) flips like any other "on".
                         const bool shown = (bool)tab.getValue();
                         // The new value goes to three places that must agree: the GUI property,
                         // the settings and the shared switch. From the starting 1, the first run
                         // writes 0, 0 and false.
                         tab = shown ? 0 : 1;
                         canvasState.getSettings()
                             .getOrCreateChildWithName(oscilloscopeNode, nullptr)
                             .setProperty(showOscilloscopeKey, shown ? 0 : 1, nullptr);
                         sharedState->showOscilloscope.exchange(!shown);
                     });
    state.addTrigger("Dynamic Knobs",
                     [this]
                     {
                         auto controls =
                             canvasState.getSettings().getOrCreateChildWithName(controlsNode, nullptr);
                         // The settings decide the present value, with a missing property counting
                         // as off. The shared switch is overwritten rather than flipped, so the
                         // two agree afterwards even if they differed before.
                         const bool dynamic = (bool)controls.getProperty(dynamicKnobsKey, 0);
                         controls.setProperty(dynamicKnobsKey, dynamic ? 0 : 1, nullptr);
                         sharedState->dynamicKnobs.exchange(!dynamic);
                     });
    state.addTrigger("About...", [] {});
    state.addTrigger("Clear", [this] { clearSelectedEnvelope(); });
    state.addTrigger("Copy Envelope",
                     [this]
                     {
                         // With no generator for the selected tab, the clipboard keeps its
                         // content.
                         if (auto* generator = getSelectedEnvelope())
                             juce::SystemClipboard::copyTextToClipboard(generator->copyToClipboardText());
                     });
    state.addTrigger("Paste Envelope",
                     [this]
                     {
                         auto* generator = getSelectedEnvelope();

                         // A new transaction starts only when the generator accepted the text, so
                         // a refused paste leaves the undo grouping alone.
                         if (generator != nullptr &&
                             generator->pasteFromClipboardText(juce::SystemClipboard::getTextFromClipboard()))
                             undoManager.beginNewTransaction();
                     });
    state.addTrigger("Clear Envelope", [this] { clearSelectedEnvelope(); });
    state.addTrigger("Flip Envelope",
                     [this]
                     {
                         if (auto* generator = getSelectedEnvelope())
                         {
                             generator->flipEnvelope();
                             // Later changes then form an undo step of their own instead of
                             // joining the flip.
                             undoManager.beginNewTransaction();
                         }
                     });
    state.addTrigger("Reverse Envelope",
                     [this]
                     {
                         if (auto* generator = getSelectedEnvelope())
                         {
                             generator->reverseEnvelope();
                             undoManager.beginNewTransaction();
                         }
                     });
    state.addTrigger("Enable Snapping",
                     [this]
                     {
                         // The generators receive the value that flip returned, so they all end in
                         // the same state as the shared switch. Empty slots are skipped.
                         const bool snapping = flip(sharedState->envelopeSnapping);

                         for (auto& generator : envelopeGenerators)
                             if (generator != nullptr)
                                 generator->setSnappingEnabled(snapping);
                     });
    // Arguments are the width, the height with the keyboard and the height without it. The two
    // heights stand in the ratio 6 to 5 that toggleKeyboard also uses, so hiding the keyboard at
    // 110% turns 1056 into 880, the height listed here.
    state.addTrigger("80%", [this] { setZoom(896, 768, 640); });
    state.addTrigger("90%", [this] { setZoom(1008, 864, 720); });
    state.addTrigger("100%", [this] { setZoom(1120, 960, 800); });
    state.addTrigger("110%", [this] { setZoom(1232, 1056, 880); });
    state.addTrigger("120%", [this] { setZoom(1344, 1152, 960); });
}

void VelkorPluginAudioProcessor::initialiseBuilder(fenwood::CanvasGUIBuilder& builder)
{
    // The base class sets the builder up first, so the optional builderSetup can add to or change
    // what it did.
    fenwood::CanvasProcessor::initialiseBuilder(builder);

    if (builderSetup != nullptr)
        builderSetup(builder);

    // Opens the way for toggleTooltips and toggleRenderer, which return early while this is false.
    editorBuilt = true;
}

void VelkorPluginAudioProcessor::setBrowserLauncher(BrowserLauncher launcher)
{
    // An empty function is swapped for the default, because calling an empty std::function throws.
    // The triggers can then call the launcher without a check.
    browserLauncher = launcher ? std::move(launcher) : BrowserLauncher(&launchInBrowser);
}

void VelkorPluginAudioProcessor::setMessageBoxShower(MessageBoxShower shower)
{
    messageBoxShower = shower ? std::move(shower) : MessageBoxShower(&showInformation);
}

bool VelkorPluginAudioProcessor::runTrigger(const juce::String& name)
{
    // False means that no trigger has this name. True says only that it ran, not that it changed
    // something: "Use Direct2D" before the editor is built still answers true.
    const auto trigger = canvasState.getTrigger(name);

    if (!trigger)
        return false;

    trigger();
    return true;
}

//======================================================================================================
float VelkorPluginAudioProcessor::getTriggerRandomAmount() const
{
    // Shift asks for a small mutation: with 0.03, a normalised value of 0.5 lands between 0.47 and
    // 0.53. The key is read here, so call this while the trigger runs, not later.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        return velkor::PresetManager::mutateAmount;

    return getAmountOfLastRandomize();
}

Harnwick::EnvelopeGenerator* VelkorPluginAudioProcessor::getSelectedEnvelope()
{
    // Tabs count from 0 and buffer ids from 1, so tab 4 selects "envBuffer5". Callers have to
    // check the result for null.
    const int tab = canvasState.getPropertyAsValue(selectedEnvelopeProperty).getValue();
    return findEnvelopeGenerator("envBuffer" + juce::String(tab + 1));
}

void VelkorPluginAudioProcessor::clearSelectedEnvelope()
{
    // Looked up here rather than through getSelectedEnvelope, because the tab number also decides
    // the cleared shape below.
    const int tab = canvasState.getPropertyAsValue(selectedEnvelopeProperty).getValue();
    auto* generator = findEnvelopeGenerator("envBuffer" + juce::String(tab + 1));

    if (generator == nullptr)
        return;

    // The fifth and eighth envelopes fall from full to nothing when cleared; the others lie flat at 0.
    if (tab == 4 || tab == 7)
        generator->setSingleSegment(1.0f, 0.0f);
    else
        generator->clearEnvelope();

    undoManager.beginNewTransaction();
}

void VelkorPluginAudioProcessor::reloadEnvelopesFromState()
{
    // The limit keeps the index inside the array whatever the shared count holds; slots without a
    // generator are skipped.
    const auto count =
        juce::jlimit(0, (int)envelopeGenerators.size(), (int)sharedState->envelopeCount.load());

    for (int i = 0; i < count; ++i)
        if (auto& generator = envelopeGenerators[(size_t)i])
            generator->reloadFromState();
}

void VelkorPluginAudioProcessor::toggleOsc()
{
    // The switch flips first, and its new value decides both what is stored and whether to
    // connect.
    const bool enabled = flip(sharedState->oscEnabled);
    auto settings = canvasState.getSettings().getOrCreateChildWithName(oscNode, nullptr);
    settings.setProperty(oscEnabledKey, enabled ? 1 : 0, nullptr);

    if (!enabled)
    {
        // Only the live connection and its shown port are dropped. The default port stays in the
        // settings for the next time OSC is enabled.
        oscReceiver->disconnect();
        sharedState->oscPort.exchange(velkor::OscParameterReceiver::notConnected);
        return;
    }

    // Stores the fallback port, so the read below finds a number other than 0.
    if ((int)settings.getProperty(defaultPortKey, 0) == 0)
        settings.setProperty(defaultPortKey, defaultOscPort, nullptr);

    const int port = oscReceiver->choosePort((int)settings.getProperty(defaultPortKey));
    // Records the port really in use, which is the receiver's choice and not necessarily the
    // stored one. When connecting fails, the switch and the setting stay on and only the port
    // shows that there is no connection.
    sharedState->oscPort.exchange(oscReceiver->connect(port) ? port
                                                             : velkor::OscParameterReceiver::notConnected);
}

void VelkorPluginAudioProcessor::toggleTooltips()
{
    if (!editorBuilt)
        return;

    auto tooltips = canvasState.getSettings().getOrCreateChildWithName(tooltipsNode, nullptr);

    // The delay doubles as the switch: tooltipsNever means off, and another value means on.
    if (sharedState->tooltipDelay.load() == ProcessorSharedState::tooltipsNever)
    {
        sharedState->tooltipDelay.exchange(velkor::SettingsApplier::tooltipDelayMs);
        tooltips.setProperty(showTooltipsKey, 1, nullptr);
    }
    else
    {
        sharedState->tooltipDelay.exchange(ProcessorSharedState::tooltipsNever);
        tooltips.setProperty(showTooltipsKey, 0, nullptr);
    }
}

void VelkorPluginAudioProcessor::toggleRenderer()
{
    if (!editorBuilt)
        return;

    auto gui = canvasState.getSettings().getOrCreateChildWithName(guiNode, nullptr);

    // Compared as text, so that a stored number 1 and a stored string "1" both count.
    if (gui.getProperty(rendererKey).toString() == "1")
    {
        gui.setProperty(rendererKey, rendererWithOpenGL, nullptr);
        sharedState->rendererChoice.exchange(rendererWithOpenGL);
        messageBoxShower("Use OpenGL Renderer", rendererReloadText);
    }
    else
    {
        gui.setProperty(rendererKey, rendererWithoutOpenGL, nullptr);
        sharedState->rendererChoice.exchange(rendererWithoutOpenGL);
        messageBoxShower("Use Direct2D Renderer", rendererReloadText);
    }
}

void VelkorPluginAudioProcessor::toggleKeyboard()
{
    // The switch, the panel and the setting are updated before the size is looked at, so the
    // choice holds even when no editor size is known; only the resize is then skipped.
    const bool shown = flip(sharedState->showKeyboard);
    velkor::SettingsApplier::showKeyboardPanel(canvasState, shown);
    canvasState.getSettings()
        .getOrCreateChildWithName(keyboardNode, nullptr)
        .setProperty(showKeyboardKey, shown ? 1 : 0, nullptr);

    int width = 0, height = 0;

    if (!canvasState.getLastEditorSize(width, height))
        return;

    // Single precision, truncated: 960 -> 800 -> 960 and 640 -> 768 -> 640, so that showing and hiding
    // the keyboard never lets the editor creep.
    const float factor = shown ? keyboardShownFactor : keyboardHiddenFactor;
    // In float, 960 times the hidden factor rounds to exactly 800; in double it would stay just
    // below and be cut to 799. The lower limit can break the round trip: 660 shrinks to 550, is
    // raised to 600, and showing the keyboard again starts from there.
    const int newHeight = juce::jmax(smallestEditorHeight, (int)((float)height * factor));
    setEditorSize(width, newHeight);
}

void VelkorPluginAudioProcessor::setZoom(int width, int heightWithKeyboard, int heightWithoutKeyboard)
{
    // The height follows the keyboard switch as it stands now; a later toggle rescales from the
    // last editor size instead.
    setEditorSize(width, sharedState->showKeyboard.load() ? heightWithKeyboard : heightWithoutKeyboard);
}

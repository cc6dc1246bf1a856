#include "plugin/VelkorPluginAudioProcessor.h"

#include "plugin/BufferPlot.h"

#include "plugin/ParameterSanitiser.h"
#include "plugin/PatchMidi.h"
#include "plugin/PatchParameters.h"

#include "guikit/SettingsFolder.h"
#include "runtime/OutsideXml.h"

#include "resources/BinaryData.h"

#include <optional>

namespace
{
const juce::Identifier parametersType{"Parameters"};
const juce::Identifier presetPathProperty{"presetPath"};
const juce::Identifier versionProperty{"version"};

constexpr int patchOutputChannels = 4;

/** A patch buffer that an envelope generator draws into. */
bool isEnvelopeBuffer(const juce::String& id)
{
    return id.contains("env");
}

/** A patch buffer meant to hold a user sample or wavetable, other than the ones built into the patch. */
bool isSampleBuffer(const juce::String& id)
{
    return (id.contains("sample") || id.contains("wavetable")) && !id.contains("integrated");
}

/** The patch buffers written while an instance runs, of which each instance keeps its own: the envelope
    tables, which its generators draw into, and the two the patch fills itself. Every other buffer is only
    ever read, and all instances in the process share it. */
bool isWrittenBuffer(const juce::String& id)
{
    return isEnvelopeBuffer(id) || id == "meters" || id == "wt_display_synced";
}
constexpr int undoPossibleSlot = 32;
constexpr int redoPossibleSlot = 33;

} // namespace

VelkorPluginAudioProcessor::VelkorPluginAudioProcessor(velkor::BuilderSetup setup,
                                                       velkor::SampleReaderFactory readerFactory)
    : fenwood::CanvasProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, &undoManager, parametersType, PatchParameters::createLayout(coreObject, changeClock)),
      builderSetup(setup), sampleReaderFactory(readerFactory)
{
    // A VST 3 host may make the processor on a thread of its own while the plug-in's message thread runs the
    // other instances: the first base keeps the message thread from running anything this constructor posts
    // until it is over (see MessageThreadHold), and whatever may not run before then, and does not go through
    // the message queue, is started on the message thread (startOnMessageThread). JUCE's parameter state has
    // a timer of its own that copies the parameters into the tree; made on another thread it starts none
    // (patch 01 of cmake/juce-patches/juce_audio_processors/), since the message thread could run it, ahead
    // of the hold, while the state is half made or while this thread builds on its tree. Made on the message
    // thread it starts one as JUCE does, stopped here, so that on either thread the state's timer first runs
    // once the tree's flush, below, has started it on the message thread.
    velkor::ParameterTreeFlush::stopStateTimer(parameters);
    // A trigger parameter's value stands for a press, which the undo history neither takes back nor makes
    // again: the randomize it ran is the step.
    for (const auto* id : PatchParameters::triggerParameterIds)
        parameters.keepOutOfUndoHistory(id);
    midiEventsIn.reserve(256);
    midiEventsOut.reserve(256);

    auto tree = parameters.state;
    tree.setProperty(presetPathProperty, juce::String(), nullptr);
    tree.setProperty(versionProperty, versionText, nullptr);

    canvasState.pluginProcessor = this;
    sharedState = std::make_unique<ProcessorSharedState>();
    presetManager = std::make_unique<velkor::PresetManager>(parameters);
    presetManager->setCanvasState(&canvasState);
    presetManager->setMutateSwitch(&sharedState->lastRandomizeWasMutate);

    forwardParametersToPatch();
    loadExternalDataRefs();

    canvasState.setApplicationSettingsFile(
        fenwood::getSettingsFolder().getChildFile(juce::String(productName) + ".settings"));
    canvasState.refreshParameterLookup();

    createVisualSources();
    createEnvelopeGenerators();
    createSampleReaders();
    loadLayout();

    auto undoPossible = canvasState.getPropertyAsValue("undo:undo-possible");
    auto redoPossible = canvasState.getPropertyAsValue("undo:redo-possible");
    undoPossible = 0;
    redoPossible = 0;
    intAttachments[undoPossibleSlot].attachToValue(undoPossible);
    intAttachments[redoPossibleSlot].attachToValue(redoPossible);

    createTriggers();
    createPluginTriggers();

    presetManager->loadDefaultPreset();

    // Program requests from other threads post weak references to this processor; the shared pointer behind
    // them is made here, before any other thread can reach the processor, so that those threads only copy it.
    [[maybe_unused]] const juce::WeakReference<VelkorPluginAudioProcessor> firstReference(this);

    sharedState->versionText = versionText;
    hostState = std::make_unique<velkor::HostStateExchange>(parameters, changeClock);
    // Each load takes its ticket as it begins, before it reads its file: a posted load the one it was asked
    // with, any other (the editor's) a fresh one. A restore counted after that overtakes it, and whatever set
    // a parameter since keeps its value.
    parameters.state.addListener(&envelopeEditWatcher);
    presetManager->setLoadStarter(
        [this]() -> velkor::PresetManager::StateReplacer
        {
            const auto ticket = loadTicket.value_or(hostState->takeTicket());
            return [this, ticket](const juce::ValueTree& tree)
            {
                // The time from before the replacement: a change made once it is over, before this thread
                // comes to mark the load, is a change of the preset all the same.
                const auto startedAt = changeClock.now();
                bool keptChanges = false;
                if (!hostState->replaceState(tree, ticket, &keptChanges))
                    return false;
                restoresBeforeNewestLoad = ticket.restores;
                // A load that kept values set since it was asked for holds no preset as it is.
                loadedExactlyAt.store(keptChanges ? noRequest : startedAt);
                return true;
            };
        });
    createControl();
    // A learned controller's value counts as set when it was played: a load or restore asked for after that
    // goes over it, whenever the message thread comes to apply it, and a value set after it stays.
    canvasState.getMidiMapper().setTiming(
        {[this] { return (juce::uint64)changeClock.tick(); },
         [this](juce::uint64 playedAt, const std::function<void()>& set) {
             hostState->changeUnlessOvertaken({hostState->takeTicket().restores, playedAt}, set);
         }});

    messageThreadRequests.emplace();
    for (auto* parameter : getParameters())
        if (auto* hostParameter = dynamic_cast<PatchParameters::HostParameter*>(parameter))
            hostParameters.push_back(hostParameter);
    for (auto* hostParameter : hostParameters)
    {
        hostParameter->setCorrectionRequest([requests = &**messageThreadRequests] { requests->request(); });
        // A rise presses the buttons bound to the parameter in an open editor (clients of the requests too).
        hostParameter->setRiseRequest([requests = &**messageThreadRequests] { requests->request(); });
        hostParameter->setValueForwarder([this, id = hostParameter->getParameterID()](float value)
                                         { parameterChanged(id, value); });
    }
    parameterTreeFlush.emplace(parameters, [this] { (*messageThreadRequests)->request(); });
    canvasState.getPropertyAsValue("time:pluginLoad") = juce::Time::getMillisecondCounterHiRes();

    if (isMadeOnMessageThread())
        startOnMessageThread();
    else
        juce::MessageManager::callAsync(
            [self = juce::WeakReference<VelkorPluginAudioProcessor>(this)]
            {
                if (auto* processor = self.get())
                    processor->startOnMessageThread();
            });

    releaseMessageThread();
}

void VelkorPluginAudioProcessor::startOnMessageThread()
{
    defaultLookAndFeel.emplace();
    sansSerifLook.emplace();
    undoManager.addChangeListener(this);
    (*messageThreadRequests)->addClient(*this);
    canvasState.setPlayheadUpdateFrequency(60);
    settingsApplier->startStartupPasses();

    // A host may have used the instance since it was made (played it, set values, restored a state): the
    // undo state follows the history, and what those calls left for the message thread is carried out now.
    publishUndoState();
    carryOutRequests();
}

VelkorPluginAudioProcessor::~VelkorPluginAudioProcessor()
{
    // A host may destroy the processor from its own thread: no timer or posted call runs meanwhile, also
    // while the members and bases go (the first base lets go last), and those still queued find this
    // processor and its preset manager gone.
    holdMessageThread();

    // No look that this instance made may outlive it as the process-wide default. The look that draws the
    // default font in the embedded face is shared: it stays the default while another instance lives, whose
    // editor would otherwise change its face under the user's eyes.
    sansSerifLook.reset();
    if (!velkor::SansSerifLookAndFeel::Installation::isDefault())
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    masterReference.clear();
    // Restores still posted to the message thread find it gone.
    presetManager->setLoadStarter(nullptr);
    parameters.state.removeListener(&envelopeEditWatcher);
    canvasState.getMidiMapper().setTiming({});
    hostState.reset();

    // Nothing may run on the message thread while the members go; the loaded buffers themselves outlive
    // everything that reads them (the patch, the GUI state's sources), since their owner is the first base.
    (*messageThreadRequests)->removeClient(*this);
    parameterTreeFlush.reset();
    undoManager.removeChangeListener(this);
    stopTimer(undoStepTimer);

    // The OSC thread sets parameters: it ends before anything it reaches goes.
    settingsApplier.reset();
    oscReceiver.reset();
    midiPresetControl.reset();

    canvasState.setPlayheadUpdateFrequency(0);

    for (auto& id : parameterIndexById)
        parameters.removeParameterListener(id.first, this);

    for (auto i = envelopeGenerators.size(); i-- > 0;)
        envelopeGenerators[i].reset();

    sampleReaders.clear();

    BufferDirectory::forgetMemoryOf(*sharedState);
    presetManager.reset();
    messageThreadRequests.reset();
}

//======================================================================================================
void VelkorPluginAudioProcessor::loadLayout()
{
    // A user's own layout beside the settings replaces the embedded one. A file that gives no layout (no
    // XML, cut short, too deep, too big, or a container with more items than the layout code handles)
    // leaves the layout empty, so that the editor shows the default layout built from the parameters.
    const auto userLayout = fenwood::getSettingsFolder().getChildFile("canvas.xml");

    if (userLayout.existsAsFile())
    {
        canvasState.setGuiValueTree(userLayout);
        return;
    }

    // The embedded layout is the same for every instance: parsed once per process, each instance takes
    // its own copy of the tree.
    static const juce::ValueTree embeddedLayout = []
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource("canvas_xml", size);
        return data != nullptr && size > 0
                   ? fenwood::CanvasGUIState::parseLayout(data, static_cast<size_t>(size))
                   : juce::ValueTree();
    }();
    canvasState.setGuiValueTree(embeddedLayout);
}

void VelkorPluginAudioProcessor::forwardParametersToPatch()
{
    for (ORVA::ParameterIndex i = 0; i < coreObject.getNumParameters(); ++i)
    {
        const auto info = PatchParameters::describe(coreObject, i);

        if (!PatchParameters::isForwarded(info))
            continue;

        const auto id = juce::String::fromUTF8(coreObject.getParameterId(i));
        auto* parameter = parameters.getParameter(id);

        if (parameter == nullptr)
            continue;

        parameterIndexById.emplace(id, i);
        parameters.addParameterListener(id, this);
        coreObject.setParameterValue(i, (double)parameter->convertFrom0to1(parameter->getValue()), 0.0);
    }
}

void VelkorPluginAudioProcessor::loadExternalDataRefs()
{
    if (dataRefLoader == nullptr)
    {
        dataRefLoader = std::make_unique<ExternalDataRefLoader>(coreObject);
        dataRefLoader->setShareRule([](const juce::String& id) { return !isWrittenBuffer(id); });
    }

    dataRefLoader->loadExternalDataRefs();
    sharedState->takeDataRefs(dataRefLoader->getDataRefs());
}

void VelkorPluginAudioProcessor::createEnvelopeGenerators()
{
    sharedState->envelopeCount.exchange(0);
    int made = 0;

    for (const auto& ref : sharedState->dataRefs)
    {
        if (!isEnvelopeBuffer(ref.id) || made >= (int)envelopeGenerators.size())
            continue;

        auto& generator = envelopeGenerators[(size_t)made];
        generator =
            std::make_unique<Harnwick::EnvelopeGenerator>(parameters.state, &undoManager, ref.id, true);

        EnvelopeBufferInfo info;
        info.name = ref.id;
        info.fileName = ref.fileName;
        info.id = ref.id;
        info.data = ref.data;
        info.byteCount = ref.byteCount;
        info.sampleCount = ref.sampleCount;
        info.unipolar = ref.unipolar;
        sharedState->recordEnvelopeBuffer(made, info);

        generator->attachOutputBuffer(ref.data, ref.sampleCount);
        ++made;
    }

    sharedState->envelopeCount.exchange(made);
}

void VelkorPluginAudioProcessor::createSampleReaders()
{
    sampleReaders.clear();

    if (sampleReaderFactory == nullptr)
        return;

    for (int slot = 0; slot < (int)sharedState->dataRefs.size(); ++slot)
        if (isSampleBuffer(sharedState->dataRefs[(size_t)slot].id))
            sampleReaders.push_back({slot, sampleReaderFactory()});
}

Harnwick::EnvelopeGenerator* VelkorPluginAudioProcessor::findEnvelopeGenerator(const juce::String& id) const
{
    const auto count =
        juce::jlimit(0, (int)envelopeGenerators.size(), (int)sharedState->envelopeCount.load());

    for (int i = 0; i < count; ++i)
        if (sharedState->envelopeBuffers[(size_t)i].id == id)
            return envelopeGenerators[(size_t)i].get();

    return nullptr;
}

void VelkorPluginAudioProcessor::createVisualSources()
{
    levelSource = canvasState.createAndAddObject<fenwood::CanvasLevelSource>("output");
    oscilloscope = canvasState.createAndAddObject<fenwood::CanvasOscilloscope>("oscilloscope", 0);
    jassert(levelSource != nullptr && oscilloscope != nullptr);

    oscilloscope->setTimeWindow(0.04);
    oscilloscope->setSyncChannel(1);

    // One plot per loaded buffer; each keeps pointing at the memory for its whole life.
    for (const auto& ref : sharedState->dataRefs)
    {
        if (ref.id.isEmpty())
            continue;

        if (auto* plot = canvasState.createAndAddObject<fenwood::bufferPlot>("orvab-buffer-" + ref.id))
            plot->setBuffer(ref);
    }
}

void VelkorPluginAudioProcessor::createControl()
{
    oscReceiver = std::make_unique<velkor::OscParameterReceiver>(*this);

    velkor::MidiPresetControl::Actions actions;
    // The control writes the processor's own program field, which the host's program changes share: each
    // load reads the newest request when it runs.
    // The load reads the field itself, after taking its ticket: a restore that cleared the field before
    // then leaves nothing to load, and one that comes later overtakes the load. The control writes the time
    // of each request into the processor's own field too, before the id, as a program request of the host's
    // does.
    actions.loadPresetById = [this](int) { loadRequestedProgram(); };
    // A step to the previous or next preset played before a restore is overtaken by it, as a program
    // request is: it holds the ticket of when it was played, and leaves alone the values set after that.
    // So are randomize and mutate: a project restored right after one comes back as it was saved.
    actions.stamp = [this] { return hostState->takeTicket(); };
    // A randomize counts as made when it was played: its stamp is a new time of the clock, so that the
    // values set before it was played, the host's as much as a learned controller's of the same block,
    // are older than its own, and those set after it newer.
    actions.commandStamp = [this] { return sendCommand(); };
    actions.previousPreset = [this](velkor::MidiPresetControl::Stamp stamp)
    { loadStepPlayedAt(stamp, false); };
    actions.nextPreset = [this](velkor::MidiPresetControl::Stamp stamp) { loadStepPlayedAt(stamp, true); };
    actions.randomizePreset = [this](velkor::MidiPresetControl::Stamp stamp)
    { randomizePlayedAt(stamp, false); };
    actions.randomizeAll = [this](velkor::MidiPresetControl::Stamp stamp) { randomizePlayedAt(stamp, true); };
    midiPresetControl =
        std::make_unique<velkor::MidiPresetControl>(programToLoad, programRequestedAt, std::move(actions));

    auto& shared = *sharedState;
    settingsApplier = std::make_unique<velkor::SettingsApplier>(
        canvasState,
        velkor::SettingsApplier::SharedFields{
            shared.tooltipDelay, shared.oscEnabled, shared.oscPort, shared.rendererChoice,
            shared.showKeyboard, shared.showOscilloscope, shared.editorWidth, shared.editorHeight},
        *oscReceiver, *midiPresetControl);
}

float VelkorPluginAudioProcessor::getAmountOfLastRandomize() const
{
    return sharedState->lastRandomizeWasMutate.load() ? velkor::PresetManager::mutateAmount
                                                      : velkor::PresetManager::randomizeAmount;
}

void VelkorPluginAudioProcessor::randomizeAll(const velkor::CommandValues& values, float amount,
                                              bool withEnvelopes)
{
    presetManager->randomAmount = amount;
    presetManager->randomizeParameters(values);

    if (!withEnvelopes)
        return;

    for (auto& generator : envelopeGenerators)
    {
        if (generator == nullptr)
            continue;
        generator->randomAmount = amount;
        generator->randomizeEnvelope();
    }
}

void VelkorPluginAudioProcessor::handleMIDIMessages(const juce::MidiBuffer& midi) noexcept
{
    // One pass in the order played: a learned controller and a preset command take their times as they come,
    // so that of two events in one block the later one holds, whichever the message thread carries out first.
    // The raw bytes: a juce::MidiMessage of a long SysEx would allocate.
    auto& mapper = canvasState.getMidiMapper();
    for (const auto metadata : midi)
    {
        mapper.noteMessage(metadata.data, metadata.numBytes);
        midiPresetControl->handleMessage(metadata.data, metadata.numBytes);
    }
}

velkor::ChangeTicket VelkorPluginAudioProcessor::sendCommand() noexcept
{
    // The restores first: one counted after them overtakes the command.
    auto ticket = hostState->takeTicket();
    ticket.changes = changeClock.tick();
    return ticket;
}

bool VelkorPluginAudioProcessor::storeAsSent(const velkor::ChangeTicket& sent,
                                             const std::function<void()>& stores)
{
    return hostState->changeUnlessOvertaken(sent, stores);
}

std::uint64_t VelkorPluginAudioProcessor::risesOf(const juce::AudioProcessorParameter& parameter) noexcept
{
    const auto* hostParameter = dynamic_cast<const PatchParameters::HostParameter*>(&parameter);
    return hostParameter != nullptr ? hostParameter->riseCount() : 0;
}

std::optional<velkor::ChangeTicket>
VelkorPluginAudioProcessor::sentWhenRose(const juce::AudioProcessorParameter& parameter,
                                         std::uint64_t n) noexcept
{
    // A restore counted since the rise went over whatever was set then: the command counts as made at the
    // rise's time, and a replacement asked for at that time or later overtakes it (see
    // changeUnlessOvertaken).
    auto ticket = hostState->takeTicket();
    if (const auto* hostParameter = dynamic_cast<const PatchParameters::HostParameter*>(&parameter))
    {
        const auto setAt = hostParameter->riseStamp(n);
        if (!setAt)
            return std::nullopt;
        ticket.changes = *setAt;
    }
    return ticket;
}

void VelkorPluginAudioProcessor::setEditorSize(int width, int height)
{
    settingsApplier->setEditorSize(width, height);
}

juce::int64 VelkorPluginAudioProcessor::getPatchIndex(const juce::String& parameterID) const
{
    const auto found = parameterIndexById.find(parameterID);
    return found != parameterIndexById.end() ? (juce::int64)found->second : -1;
}

//======================================================================================================
void VelkorPluginAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    // The map is complete before any listener is registered and never changes afterwards, so every thread
    // may look it up; find never inserts.
    const auto found = parameterIndexById.find(parameterID);

    if (found == parameterIndexById.end())
        return;

    // Host automation calls this on the audio thread, which may be a thread the host has just made: the
    // value is posted to a slot of its own, with nothing queued or allocated on the calling thread.
    const auto index = found->second;
    const auto normalised = coreObject.convertToNormalizedParameterValue(index, (double)newValue);
    coreObject.postParameterValueNormalized(index, normalised);

    lastParameterChangeMs.store(undoStepClock.load()());
    parameterChangeCount.fetch_add(1);
}

void VelkorPluginAudioProcessor::timerCallback(int timerID)
{
    switch (timerID)
    {
    case undoStepTimer:
        closeUndoStepAfterRest();
        break;
    default:
        break;
    }
}

void VelkorPluginAudioProcessor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    publishUndoState();

    // Parameter changes reach the history when the state tree takes them in; from then on the step they
    // opened waits to be closed.
    if (parameterChangeCount.load() != closedParameterChangeCount && !isTimerRunning(undoStepTimer))
        startTimer(undoStepTimer, undoStepPollMs);
}

void VelkorPluginAudioProcessor::closeUndoStepAfterRest()
{
    const auto count = parameterChangeCount.load();

    if (count != closedParameterChangeCount)
    {
        const auto sinceLastChange = undoStepClock.load()() - lastParameterChangeMs.load();

        if (sinceLastChange < (juce::uint32)undoStepRestMs)
            return;

        closedParameterChangeCount = count;
        undoManager.beginNewTransaction();
    }

    stopTimer(undoStepTimer);
}

void VelkorPluginAudioProcessor::carryOutRequests()
{
    coreObject.serviceHandedBack();
    parameterTreeFlush->carryOutRequests();
    // The report goes first, ahead of the install of the restore it follows.
    reportValuesAfterRestore();
    hostState->installWaitingRestore();

    for (auto* hostParameter : hostParameters)
        hostParameter->sendCorrection();
}

void VelkorPluginAudioProcessor::publishUndoState()
{
    intAttachments[undoPossibleSlot].getValue() = undoManager.canUndo() ? 1 : 0;
    intAttachments[redoPossibleSlot].getValue() = undoManager.canRedo() ? 1 : 0;
}

//======================================================================================================
void VelkorPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // A host that saves has taken in what it was told before (JUCE's hosting hands the edits it keeps back to
    // the plug-in first): a restore after this has no value of the plug-in's to come after.
    for (auto* hostParameter : hostParameters)
        hostParameter->takeReported();

    // Any thread, without a turn of the message thread (see HostStateExchange for what it waits for).
    if (const auto xml = hostState->copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void VelkorPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Any thread, without a turn of the message thread: what only the message thread may do is handed over
    // to it. The restore is newer than any program asked for before it and not loaded yet: that load,
    // and a default preset load handed over by an earlier restore, find themselves overtaken, even one
    // that has read its file already (see HostStateExchange).
    // JUCE's wrapper tells the host of no value that changes until the restore is over, so the host may
    // still hold values reported before it (those of a program loaded just before, say) and hand them back
    // later. Once the restore is over, the host is told again the values it was told since the last restore
    // or save (see endRestore).
    restoresUnderWay.fetch_add(1);
    loadedExactlyAt.store(noRequest);
    programToLoad.store(0);
    programRequestedAt.store(noRequest);
    const auto ticket = hostState->countRestore();
    const juce::ScopeGuard restoreOver{[this] { endRestore(); }};

    const auto xml = velkor::OutsideXml::parseBinary(data, sizeInBytes);

    // A tree of another type would leave every parameter without its value: treat it as unreadable.
    if (xml != nullptr && xml->hasTagName(parametersType.toString()))
    {
        auto tree = juce::ValueTree::fromXml(*xml);

        if (tree.isValid())
        {
            velkor::ParameterSanitiser::sanitiseState(tree, parameters);
            hostState->replaceState(tree, ticket);
            return;
        }
    }

    // The default preset counts as asked for when the restore was counted, but reaches the message thread on
    // a road of its own: a load asked for since then (a program change or preset step played on MIDI, which
    // the message thread carries out on another road; a program of the host's, which a load posted before the
    // restore reads as the newest request; the editor's) may be carried out first. Such a load is the newer
    // one and stays: the default preset would go over it, and the host, which heard the load's values, would
    // hand them back into the default preset.
    hostState->onMessageThread(
        [this, ticket]
        {
            if (restoresBeforeNewestLoad >= ticket.restores)
                return;
            loadOvertakable(ticket, [this] { presetManager->loadDefaultPreset(); });
        });
}

int VelkorPluginAudioProcessor::getNumPrograms()
{
    if (wrapperType == wrapperType_VST3)
        return 128;

    return juce::jmax(1, presetManager->getNumPresets());
}

int VelkorPluginAudioProcessor::getCurrentProgram()
{
    // Until a restore from another thread is installed, the preset manager still names the preset from
    // before it. JUCE's VST 3 wrapper asks twice while the host takes in a restore, and loads the first
    // answer when the second differs: it must never be that older preset.
    if (hostState->isRestoreWaiting())
        return -1;

    const auto id = presetManager->getCurrentPresetId();
    if (id < 1 || id > getNumPrograms() || loadedExactlyAt.load() != changeClock.now())
        return -1;
    return id - 1;
}

void VelkorPluginAudioProcessor::EnvelopeEditWatcher::edited(const juce::ValueTree& tree)
{
    // The envelopes are the children of the state tree other than the parameters; the root's own properties
    // (the preset's path and version) are no edit.
    if (PatchParameters::HostParameter::Replacement::isUnderWay() || !tree.getParent().isValid())
        return;
    auto child = tree;
    while (child.getParent().getParent().isValid())
        child = child.getParent();
    if (!child.hasType("PARAM"))
        clock.tick();
}

void VelkorPluginAudioProcessor::EnvelopeEditWatcher::valueTreePropertyChanged(juce::ValueTree& tree,
                                                                               const juce::Identifier&)
{
    edited(tree);
}

void VelkorPluginAudioProcessor::EnvelopeEditWatcher::valueTreeChildAdded(juce::ValueTree& parent,
                                                                          juce::ValueTree& child)
{
    edited(parent.getParent().isValid() ? parent : child);
}

void VelkorPluginAudioProcessor::EnvelopeEditWatcher::valueTreeChildRemoved(juce::ValueTree& parent,
                                                                            juce::ValueTree& child, int)
{
    if (parent.getParent().isValid())
        edited(parent);
    else if (!child.hasType("PARAM") && !PatchParameters::HostParameter::Replacement::isUnderWay())
        clock.tick();
}

void VelkorPluginAudioProcessor::EnvelopeEditWatcher::valueTreeChildOrderChanged(juce::ValueTree& parent, int,
                                                                                 int)
{
    edited(parent.getParent().isValid() ? parent : parent.getChild(0));
}

void VelkorPluginAudioProcessor::setCurrentProgram(int index)
{
    // The time goes first: the load that reads the request leaves alone whatever is set after it.
    programRequestedAt.store(changeClock.now());
    programToLoad.store(index + 1);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        loadRequestedProgram();
        return;
    }

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<VelkorPluginAudioProcessor>(this)]
        {
            if (auto* processor = self.get())
                processor->loadRequestedProgram();
        });
}

void VelkorPluginAudioProcessor::loadRequestedProgram()
{
    // The ticket goes first: a restore that comes while the request is read and the file parsed overtakes
    // the load, and one that came before has cleared the request. The load keeps the values the host (or
    // anyone) set after the newest request was made, by the host or on MIDI, such as a project's saved
    // values set right after its program or a controller's knobs sent right after its program change. Every
    // load of that request keeps them.
    auto ticket = hostState->takeTicket();
    ticket.changes = juce::jmin(ticket.changes, programRequestedAt.load());
    loadOvertakable(ticket, [this] { presetManager->loadPresetById(programToLoad.load()); });
}

void VelkorPluginAudioProcessor::loadStepPlayedAt(velkor::MidiPresetControl::Stamp stamp, bool forwards)
{
    // Overtaken already: the step is not even tried, so the next one starts from the restored preset.
    if (hostState->isOvertaken(stamp))
        return;

    loadOvertakable(stamp,
                    [this, forwards]
                    {
                        if (forwards)
                            presetManager->loadNextPreset();
                        else
                            presetManager->loadPreviousPreset();
                    });
}

void VelkorPluginAudioProcessor::randomizePlayedAt(velkor::MidiPresetControl::Stamp stamp, bool all)
{
    // The command was sent when it was played: its values count as set then. A restore that came after that
    // is what the host wants the instance to hold: one counted before the values are set leaves the command
    // undone, and one that comes while they are set waits for them and goes over them all.
    velkor::CommandRoad::run(*this, stamp,
                             [this, all](const velkor::CommandValues& values)
                             {
                                 // Randomize repeats whatever kind the last caller chose; randomize-all
                                 // follows the menu's last choice.
                                 if (all)
                                     randomizeAll(values, getAmountOfLastRandomize(), true);
                                 else
                                     presetManager->randomizeParameters(values);
                             });
}

void VelkorPluginAudioProcessor::loadOvertakable(velkor::HostStateExchange::Ticket ticket,
                                                 const std::function<void()>& load)
{
    const juce::ScopedValueSetter<std::optional<velkor::HostStateExchange::Ticket>> overtakable(loadTicket,
                                                                                                ticket);
    load();
}

void VelkorPluginAudioProcessor::endRestore()
{
    // The host may still hold a copy of a value the plug-in reported before the restore (the value of a
    // program loaded just before it) and hand it back after it; the plug-in takes it as it takes every value
    // a host sends, and the host's lane may show the restored value meanwhile. Each parameter whose value the
    // host was told since the last restore or save is reported again once the restore is over, with the
    // value it holds then: whichever came last, the host's lane and the plug-in agree.
    {
        const juce::SpinLock::ScopedLockType hold(valuesToReportLock);
        for (int i = 0; i < (int)hostParameters.size(); ++i)
            if (hostParameters[(size_t)i]->takeReported())
                valuesToReport.insert(hostParameters[(size_t)i]->getParameterIndex());
    }

    restoresUnderWay.fetch_sub(1);
    (*messageThreadRequests)->request();
}

void VelkorPluginAudioProcessor::reportValuesAfterRestore()
{
    // A restore still under way reports them all when it is over.
    if (restoresUnderWay.load() > 0)
        return;

    std::set<int> toReport;
    {
        const juce::SpinLock::ScopedLockType hold(valuesToReportLock);
        std::swap(toReport, valuesToReport);
    }

    // The value itself stays as it is: only the host's listeners (the wrapper) hear of it again. The host may
    // hand this report back after a later restore too, which then reports it once more.
    const auto& all = getParameters();
    for (const auto index : toReport)
        if (auto* parameter = dynamic_cast<PatchParameters::HostParameter*>(all[index]))
            parameter->reportHeldValue();
}

const juce::String VelkorPluginAudioProcessor::getProgramName(int index)
{
    return presetManager->getPresetName(index + 1);
}

//======================================================================================================
bool VelkorPluginAudioProcessor::acceptsMidi() const
{
    return coreObject.getNumMidiInputPorts() != 0;
}

bool VelkorPluginAudioProcessor::producesMidi() const
{
    return coreObject.getNumMidiOutputPorts() != 0;
}

bool VelkorPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void VelkorPluginAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maximumBlock = juce::jmax(0, maximumExpectedSamplesPerBlock);

    coreObject.prepareToProcess(sampleRate, (ORVA::Index)maximumBlock, false);
    midiEventsIn.reserve(PatchMidi::maxEventsPerBlock);
    midiEventsOut.reserve(PatchMidi::maxEventsPerBlock);
    levelSource->setupSource(getTotalNumOutputChannels(), sampleRate, 500);
    canvasState.prepareToPlay(sampleRate, maximumBlock);

    // Room for the largest block, so that processing never allocates.
    patchOutputs.setSize(patchOutputChannels, maximumBlock, false, false, true);
    scopeBuffer.setSize(2, maximumBlock, false, false, true);
}

VelkorPluginAudioProcessor::BlockTiming VelkorPluginAudioProcessor::sendTransportToPatch()
{
    const double now = coreObject.getCurrentTime();

    if (auto* playHead = getPlayHead())
        transport.update(playHead->getPosition(), now,
                         [this](ORVA::EventVariant event)
                         { coreObject.scheduleEventOnAudioThread(std::move(event)); });

    const double sampleRate = coreObject.getSampleRate();
    return {sampleRate, now, 1000.0 / sampleRate, sampleRate * 0.001};
}

void VelkorPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();

    // Within the prepared size these keep their memory; only a host that breaks its own maximum makes them
    // grow.
    patchOutputs.setSize(patchOutputChannels, numSamples, false, false, true);
    scopeBuffer.setSize(2, numSamples, false, false, true);

    // The learned controllers are noted with the preset commands, in one pass at the end of the block.
    canvasState.exchangeKeyboardNotes(midi, numSamples, true);
    canvasState.updatePlayheadInformation(getPlayHead());

    if (const auto dropped =
            PatchMidi::collect(midi, coreObject.getCurrentTime(), coreObject.getSampleRate(), midiEventsIn))
        droppedMidiEvents.fetch_add(dropped, std::memory_order_relaxed);

    // Parameter changes made so far (host automation, MIDI learn) go before the transport's events, in the
    // order they were made; the events of this thread reach the engine without a queue.
    coreObject.takePostedParameterValues();
    const auto timing = sendTransportToPatch();

    // The oscilloscope's two signals are asked for only while an editor shows them; without them the patch
    // leaves its scope voices at rest.
    const bool scopeShown = isOscilloscopeShown();
    coreObject.process(buffer.getArrayOfWritePointers(), 0, patchOutputs.getArrayOfWritePointers(),
                       (ORVA::Index)(scopeShown ? patchOutputChannels : 2), (ORVA::Index)numSamples,
                       &midiEventsIn, &midiEventsOut);

    PatchMidi::emit(midiEventsOut, timing.now, timing.samplesPerMillisecond, midi);

    if (numSamples > 0)
    {
        for (int channel = 0; channel < juce::jmin(2, buffer.getNumChannels()); ++channel)
            buffer.copyFrom(channel, 0, patchOutputs, channel, 0, numSamples);

        if (scopeShown)
        {
            scopeBuffer.copyFrom(0, 0, patchOutputs, 2, 0, numSamples);
            scopeBuffer.copyFrom(1, 0, patchOutputs, 3, 0, numSamples);
        }
    }

    levelSource->pushSamples(buffer);

    if (scopeShown)
        oscilloscope->pushSamples(scopeBuffer);

    // Last, so that MIDI learn and the preset commands see the block's MIDI as it left the patch, with its
    // notes and anything the patch sent.
    handleMIDIMessages(midi);

    // What the block handed back (the texts of the first block's buffers, preset states) is freed on the
    // message thread.
    if (coreObject.hasHandedBack())
        (*messageThreadRequests)->request();
}

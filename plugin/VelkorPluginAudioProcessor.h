#pragma once

#include "plugin/BuilderSetup.h"
#include "plugin/CommandRoad.h"
#include "plugin/DefaultLookAndFeel.h"
#include "plugin/HostStateExchange.h"
#include "plugin/MessageThreadHold.h"
#include "plugin/MessageThreadRequests.h"
#include "plugin/MidiPresetControl.h"
#include "plugin/OscParameterReceiver.h"
#include "plugin/ParameterTreeFlush.h"
#include "plugin/PresetManager.h"
#include "plugin/ProcessorSharedState.h"
#include "plugin/SampleReaderPointer.h"
#include "plugin/SansSerifLookAndFeel.h"
#include "plugin/SettingsApplier.h"
#include "plugin/TransportCache.h"

#include "envelopes/EnvelopeGenerator.h"
#include "guikit/AtomicValueAttachment.h"
#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"
#include "guikit/CanvasProcessor.h"
#include "runtime/CoreObject.h"
#include "runtime/Events.h"
#include "runtime/ExternalDataRefLoader.h"

#include "GorvanthVersion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

/** Holds the loader of the patch's external buffers, and with it every buffer it loaded. The processor
    derives from it ahead of all else but its hold on the message thread, so that the buffers are freed only
    after everything that reads or writes them (the patch, the GUI state's sources, whatever renders into the
    tables) is gone. */
struct PatchBufferOwner
{
    std::unique_ptr<ExternalDataRefLoader> dataRefLoader;
};

/** The plug-in's audio processor: hosts the sound patch through the runtime facade, offers one host
    parameter per patch parameter, keeps the "Parameters" state tree with its undo history, and plays the
    host's MIDI, automation and transport through the patch.

    Threads: construction on any thread, without waiting for the message thread (see MessageThreadHold); what
    only the message thread may start, it starts once the construction is over (startOnMessageThread), while
    the host may already use the instance from its threads. Timers on the message thread; destruction there,
    or holding it from the first base destroyed to the last; processBlock on the host's audio thread;
    parameterChanged on whichever thread set the parameter.

    Commands (the editor's triggers, the preset managers' menus, preset commands played on MIDI) set the
    parameters on the CommandRoad, whose timing the processor gives: each command takes a new time of the
    change clock where it is sent, and its values count as set then. */
class VelkorPluginAudioProcessor : private velkor::MessageThreadHold,
                                   private PatchBufferOwner,
                                   public fenwood::CanvasProcessor,
                                   public juce::AudioProcessorValueTreeState::Listener,
                                   public juce::MultiTimer,
                                   private juce::ChangeListener,
                                   private velkor::MessageThreadRequests::Client,
                                   public velkor::CommandRoad::Timing
{
public:
    static constexpr const char* productName = "Gorvanth";
    static constexpr const char* makerName = "Velkor";
    static constexpr const char* versionText = velkor::versionText;

    /** The processor's timers. */
    enum TimerId
    {
        undoStepTimer = 1, // closes an undo step once the parameters have rested; runs while one is open
    };

    static constexpr int undoStepRestMs = 200;
    static constexpr int undoStepPollMs = 25;

    /** The builder set-up runs on every new GUI builder after the kit's registrations; without one the
        editor knows only the kit's node types and look-and-feels. The reader factory makes the sample
        readers; without one none is made. */
    explicit VelkorPluginAudioProcessor(velkor::BuilderSetup builderSetup = nullptr,
                                        velkor::SampleReaderFactory sampleReaderFactory = nullptr);
    ~VelkorPluginAudioProcessor() override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    //==================================================================================================
    // Plug-in state and host programs

    /** The "Parameters" tree in JUCE's binary XML form. Any thread, without a turn of the message thread;
        waits for a load, restore, command or learned controller's value already under way (and so, while one
        on the message thread reports to the host, for the host's report: see HostStateExchange), and then
        holds the whole state it installed. */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** Replaces the state by the tree the data holds (every parameter it lacks takes its default, every
        envelope it lacks becomes one flat segment at 0); data without a readable "Parameters" tree loads
        the default preset instead, on the message thread, unless a load asked for after the restore was
        carried out first. A program asked for before and not loaded yet is not loaded any more.
        Any thread, without a turn of the message thread; waits as a save does: from another thread the
        parameters change at once and the rest follows on the message thread. */
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** 128 under VST 3, else the number of listed presets (at least 1). */
    int getNumPrograms() override;
    /** The program of the preset shown while the instance holds it as loaded, or -1: when the preset shown
        is not one of the programs (the default preset, a restored state), once anything was changed after the
        load (a parameter, an envelope), and while a restore from another thread waits to be installed. A
        host that switches programs only when the one chosen differs from the current one then loads
        whichever it chooses: the first one too, and the one shown again to throw edits away. Any thread. */
    int getCurrentProgram() override;
    /** Loads the preset with menu id index + 1; from another thread the load is posted to the message
        thread, where the newest request wins. A restore that comes after the request, from any thread,
        wins over it: the load then changes nothing. */
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    /** Goes through the block's MIDI once, in the order played: notes the learned controllers' values and
        turns program changes and preset controllers into preset commands, each taking its time as it comes.
        Audio thread. */
    void handleMIDIMessages(const juce::MidiBuffer& midi) noexcept;

    /** Randomizes the parameters with the amount (1 draws fresh values, below 1 mutates by at most that)
        and, when withEnvelopes is set, every drawn envelope with the same amount, as part of the command
        whose values these are. Message thread. */
    void randomizeAll(const velkor::CommandValues& values, float amount, bool withEnvelopes);

    /** The ticket of a command sent now: the restores counted and a new time of the change clock. Any
        thread; atomics only. */
    velkor::ChangeTicket sendCommand() noexcept override;
    /** Runs a command's stores as made at its ticket's time, unless a restore counted since, or a load or
        restore asked for at that time or later, has overtaken it (see HostStateExchange). Message thread. */
    bool storeAsSent(const velkor::ChangeTicket& sent, const std::function<void()>& stores) override;
    /** The rises from 0 of a host parameter so far (0 for any other parameter). Any thread; atomics only. */
    std::uint64_t risesOf(const juce::AudioProcessorParameter& parameter) noexcept override;
    /** The restores counted now, and the time the parameter's nth rise from 0 was set; none while that rise
        is still being stored. Any thread; atomics only. */
    std::optional<velkor::ChangeTicket> sentWhenRose(const juce::AudioProcessorParameter& parameter,
                                                     std::uint64_t n) noexcept override;

    /** The amount the menu's last choice stands for: mutate after "Mutate Preset", else randomize. */
    float getAmountOfLastRandomize() const;

    //==================================================================================================
    // Named triggers and the GUI state properties

    /** Root of the maker's web site; the web triggers open pages below it. */
    static constexpr const char* siteRoot = "https://velkor.invalid";

    /** Registers the first twelve triggers (presets, randomize, MIDI learn, OSC, tool tips, renderer, undo,
        redo). Once, from the constructor, after the layout is loaded. */
    void createTriggers();

    /** Creates the GUI state's switch and tab properties, ties them to their atomic mirrors, and registers
        the remaining nineteen triggers. Once, right after createTriggers. */
    void createPluginTriggers();

    /** The kit's stock node types and look-and-feels, then the builder set-up handed in at creation; then
        remembers that an editor has been built. */
    void initialiseBuilder(fenwood::CanvasGUIBuilder& builder) override;

    /** Whether the parameter state's own timer runs (it does only while parameters change). Message thread.
     */
    bool isParameterStateTimerRunning() const { return parameterTreeFlush->isStateTimerRunning(); }

    /** Whether an open editor shows the oscilloscope (its panel switched on). Any thread: the audio thread
        renders the oscilloscope's signals only then. */
    bool isOscilloscopeShown() const noexcept
    {
        return canvasState.hasOpenEditor() && sharedState->showOscilloscope.load();
    }

    /** Opens an address in the default browser; tests replace it. */
    using BrowserLauncher = std::function<void(const juce::String& address)>;
    void setBrowserLauncher(BrowserLauncher launcher);

    /** Shows an information message box (title, text) without a parent; tests replace it. */
    using MessageBoxShower = std::function<void(const juce::String& title, const juce::String& text)>;
    void setMessageBoxShower(MessageBoxShower shower);

    /** Runs the trigger registered under the name; false when there is none. Message thread. */
    bool runTrigger(const juce::String& name);

    /** Stores a new editor size and asks the open editor to adopt it. Message thread. */
    void setEditorSize(int width, int height);

    /** Forwards a host parameter's new value to the patch. Any thread: no lock, no allocation, no timer.
        The patch takes the newest value of each parameter at the start of the next block. */
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    void timerCallback(int timerID) override;

    /** The millisecond clock that times the rest after parameter changes (by default the system's
        millisecond counter). Called from any thread, so it must neither lock nor allocate; tests hand in
        a clock they step themselves. */
    using UndoStepClock = juce::uint32 (*)();
    void setUndoStepClock(UndoStepClock clock) noexcept { undoStepClock.store(clock); }

    /** The block timing that sendTransportToPatch answers. */
    struct BlockTiming
    {
        double sampleRate = 0.0;
        double now = 0.0; // engine time at the block's start, in milliseconds
        double millisecondsPerSample = 0.0;
        double samplesPerMillisecond = 0.0;
    };

    /** Tells the patch what changed in the host's transport since the last block. Audio thread. */
    BlockTiming sendTransportToPatch();

    /** Host MIDI messages dropped because a block brought more than the event lists hold. */
    std::uint64_t getNumDroppedMidiEvents() const
    {
        return droppedMidiEvents.load(std::memory_order_relaxed);
    }

    /** Reads the patch's buffers from the embedded description and WAV data, hands them to the patch and
        records them in the shared state. Once, from the constructor. */
    void loadExternalDataRefs();

    /** Makes one envelope generator per patch buffer whose id holds "env", in slot order, each rendering
        into that buffer and stored in the state tree. Once, from the constructor. */
    void createEnvelopeGenerators();

    /** Makes one sample reader per patch buffer meant for a user sample or wavetable (its id holds
        "sample" or "wavetable" but not "integrated"), in slot order, in place of those of an earlier call.
        Once, from the constructor, right after the envelope generators. */
    void createSampleReaders();

    /** The generator of an envelope buffer id ("envBuffer3"), or null. */
    Harnwick::EnvelopeGenerator* findEnvelopeGenerator(const juce::String& id) const;

    /** Every buffer handed to the patch; they stay until the processor is gone. */
    const std::vector<float*>& getLoadedBuffers() const { return dataRefLoader->getLoadedBuffers(); }

    /** The patch index of a host parameter id, or -1 when the patch does not follow that parameter. */
    juce::int64 getPatchIndex(const juce::String& parameterID) const;

    //==================================================================================================
    // The members the rest of the plug-in reaches.

    TransportCache transport;
    ORVA::CoreObject coreObject;
    juce::UndoManager undoManager{30000, 30};
    /** Stamps every parameter change made from outside a load or restore; declared before the parameters. */
    PatchParameters::ChangeClock changeClock;
    juce::AudioProcessorValueTreeState parameters;
    /** Looks at every notice of a parameter again once the host's wrapper has heard it; a listener of the
        processor from its construction on, ahead of any host's wrapper. */
    PatchParameters::NoticeLook noticeLook{*this};
    std::unique_ptr<ProcessorSharedState> sharedState;
    std::unique_ptr<velkor::PresetManager> presetManager;

    /** The menu id of the newest program request, from the host or from MIDI (midiPresetControl writes
        this very field); every posted load reads it when it runs, so the newest request wins. */
    std::atomic<int> programToLoad{0};

    /** Filled densely from 0 in slot order; declared after the state tree and the undo manager, which the
        generators use until they are gone. */
    std::array<std::unique_ptr<Harnwick::EnvelopeGenerator>, ProcessorSharedState::maxBuffers>
        envelopeGenerators;

    /** A sample reader and the slot of the patch buffer it was made for; nothing else is handed to it. */
    struct SampleReader
    {
        int dataRefSlot = -1;
        velkor::SampleReaderPointer reader;
    };
    /** In slot order; none with the shipped patch. */
    std::vector<SampleReader> sampleReaders;

    fenwood::CanvasOscilloscope* oscilloscope = nullptr; // owned by the GUI state
    fenwood::CanvasLevelSource* levelSource = nullptr;   // owned by the GUI state

    /** The patch's four output channels: left, right, oscilloscope signal, oscilloscope sync. */
    juce::AudioBuffer<float> patchOutputs;

    /** Sets parameters from OSC over UDP; connected by the settings. */
    std::unique_ptr<velkor::OscParameterReceiver> oscReceiver;
    /** Program changes and the preset controllers. */
    std::unique_ptr<velkor::MidiPresetControl> midiPresetControl;
    /** Applies the settings file at start-up (twice, 250 ms apart). */
    std::unique_ptr<velkor::SettingsApplier> settingsApplier;

    /** Lives with the processor; nothing installs it on a component or as the default. Made on the message
        thread (see startOnMessageThread): a look-and-feel writes a global of JUCE's as it is made. */
    std::optional<velkor::DefaultLookAndFeel> defaultLookAndFeel;
    /** Keeps the look that draws JUCE's default font in the embedded DejaVu Sans the process-wide default
       while the instance lives (made with defaultLookAndFeel), so that the editor looks the same whatever
       fonts the machine has. */
    std::optional<velkor::SansSerifLookAndFeel::Installation> sansSerifLook;

    std::array<fenwood::AtomicValueAttachment<bool>, 16> boolAttachments;
    std::array<fenwood::AtomicValueAttachment<int>, 34> intAttachments;

private:
    /** What only the message thread may start or join: the undo history's listener, the requests' client, the
        play-head publisher, the settings' start-up passes and the look-and-feels; then carries out what the
        host's calls since the construction left waiting. Once, on the message thread: at the end of the
        constructor when the instance is made there, else posted there, to run after the construction. */
    void startOnMessageThread();
    /** The layout: "canvas.xml" in the settings folder when the user has one (when it cannot be read, none,
        so that the editor builds the default layout), else the embedded one. */
    void loadLayout();
    void forwardParametersToPatch();
    void createVisualSources();
    void createControl();
    void closeUndoStepAfterRest();
    /** Loads the program of the newest request (programToLoad) unless a restore overtakes it; the values
        set since the host asked for it stay. Message thread. */
    void loadRequestedProgram();
    /** Steps to the next or previous preset for a command played when the stamp was taken, unless a restore
        overtakes it; the values set since it was played stay. Message thread. */
    void loadStepPlayedAt(velkor::MidiPresetControl::Stamp stamp, bool forwards);
    /** Randomizes for a command played when the stamp was taken, unless a restore came since. Message
        thread. */
    void randomizePlayedAt(velkor::MidiPresetControl::Stamp stamp, bool all);
    /** Runs a load of the preset manager that a restore counted after the ticket overtakes. Message
        thread. */
    void loadOvertakable(velkor::HostStateExchange::Ticket ticket, const std::function<void()>& load);
    /** Counts a restore of the host over, and hands the parameters whose values the host was told since the
        last restore or save to the message thread, to report again. Any thread. */
    void endRestore();
    /** Once no restore of the host is under way, reports to the host the values the parameters handed over
        hold. Message thread. */
    void reportValuesAfterRestore();
    void publishUndoState();

    /** The undo history changed: "undo:undo-possible" and "undo:redo-possible" follow it, and a step that
        parameter changes opened is closed once they rest. */
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    /** Frees what the audio thread handed back (the runtime's preset states and texts), once it asks. */
    void carryOutRequests() override;

    /** Amount for the randomize triggers: mutate while Shift is held, else the menu's last choice. */
    float getTriggerRandomAmount() const;
    /** The generator of the envelope tab "tab-selected:value-1" selects, or null. */
    Harnwick::EnvelopeGenerator* getSelectedEnvelope();
    void clearSelectedEnvelope();
    void reloadEnvelopesFromState();
    void toggleOsc();
    void toggleTooltips();
    void toggleRenderer();
    void toggleKeyboard();
    void setZoom(int width, int heightWithKeyboard, int heightWithoutKeyboard);

    const velkor::BuilderSetup builderSetup;
    const velkor::SampleReaderFactory sampleReaderFactory;
    /** The state as hosts save and restore it from any thread; goes before the state tree it copies. */
    std::unique_ptr<velkor::HostStateExchange> hostState;
    bool editorBuilt = false;
    /** Let go under the destructor's hold on the message thread, in case this instance is the last. */
    std::optional<juce::SharedResourcePointer<velkor::MessageThreadRequests>> messageThreadRequests;
    /** Parks the parameter state's own timer while the parameters rest; woken through the requests above. */
    std::optional<velkor::ParameterTreeFlush> parameterTreeFlush;

    BrowserLauncher browserLauncher;
    MessageBoxShower messageBoxShower;

    std::unordered_map<juce::String, ORVA::ParameterIndex> parameterIndexById;
    ORVA::MidiEventList midiEventsIn;
    ORVA::MidiEventList midiEventsOut;
    juce::AudioBuffer<float> scopeBuffer;

    // Parameter changes may arrive on the audio thread, where no timer may be started: the change is only
    // counted and stamped here, and the message thread's undo-step timer reads both.
    std::atomic<UndoStepClock> undoStepClock{&juce::Time::getMillisecondCounter};
    std::atomic<std::uint64_t> droppedMidiEvents{0};
    std::atomic<juce::uint32> parameterChangeCount{0};
    std::atomic<juce::uint32> lastParameterChangeMs{0};
    /** The ticket of the load the message thread carries out for a request of the host, of MIDI or of a
        restore, which a newer restore overtakes (see HostStateExchange); none for the editor's own loads.
        Message thread. */
    std::optional<velkor::HostStateExchange::Ticket> loadTicket;
    /** The restores counted when the newest load carried out so far took its ticket. Message thread. */
    juce::uint32 restoresBeforeNewestLoad = 0;
    juce::uint32 closedParameterChangeCount = 0;
    /** The host's restores under way (setStateInformation calls not yet returned). Any thread. */
    std::atomic<int> restoresUnderWay{0};
    /** The parameters to report again after restores, by index, waiting for the restores under way to end;
        guarded by the lock. */
    std::set<int> valuesToReport;
    juce::SpinLock valuesToReportLock;
    /** The host parameters among getParameters(), listed once at construction. */
    std::vector<PatchParameters::HostParameter*> hostParameters;
    /** No time of the change clock: no load holds its preset exactly, no program request waits. */
    static constexpr PatchParameters::ChangeClock::Time noRequest = ~PatchParameters::ChangeClock::Time{0};
    /** The time of the change clock right after the last load, while the state it left is a listed preset's
        exactly, or noRequest. */
    std::atomic<PatchParameters::ChangeClock::Time> loadedExactlyAt{noRequest};
    /** Counts an edit of an envelope, made outside a load or restore, as a change of the instance. */
    struct EnvelopeEditWatcher : public juce::ValueTree::Listener
    {
        explicit EnvelopeEditWatcher(PatchParameters::ChangeClock& clockToTick) : clock(clockToTick) {}
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&) override;
        void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
        void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
        void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
        void edited(const juce::ValueTree& tree);
        PatchParameters::ChangeClock& clock;
    };
    EnvelopeEditWatcher envelopeEditWatcher{changeClock};
    /** The time of the change clock when the newest program was asked for, by the host or on MIDI (the MIDI
        control writes this very field), or noRequest once a restore cleared the request. */
    std::atomic<PatchParameters::ChangeClock::Time> programRequestedAt{noRequest};

    JUCE_DECLARE_WEAK_REFERENCEABLE(VelkorPluginAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelkorPluginAudioProcessor)
};

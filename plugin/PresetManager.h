#pragma once

#include "plugin/CommandRoad.h"
#include "presets/FolderWalk.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetFolder.h"

#include "GorvanthVersion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace fenwood
{
class CanvasGUIState;
}

namespace velkor
{

/** The user's preset folder and everything done with it: installing the factory presets,
    walking the folder into a numbered menu, loading, saving, deleting and stepping through
    presets. A preset is the processor's "Parameters" state tree written as XML text.

    Menu ids are 1-based positions in folder-walk order (sub-folders before files, natural
    order, case ignored) and are handed out afresh by every walk. The manager follows the
    state tree: whenever it is replaced (a preset load or a host restore) the manager rebinds
    its "presetPath" and re-derives which listed preset is shown, so that Save and Delete
    always act on the preset the user sees.

    Message thread only, except that a host may replace the state tree from its own thread, and make the
    manager with its instance there (which installs the factory presets beside the message thread's own
    saves): the manager then follows the new tree at once and stamps the GUI state later, on the message
    thread. */
class PresetManager : public juce::ValueTree::Listener
{
public:
    static constexpr const char* presetExtension = "preset";
    static constexpr const char* presetFilePattern = "*.preset";
    static constexpr const char* stateVersion = velkor::versionText;

    /** Ids of the extra menu entries start here. */
    static constexpr int firstExtraItemId = 1000000;

    /** Deepest folder nesting the walk descends into below the preset folder. */
    static constexpr int maximumFolderDepth = FolderWalk::maximumFolderDepth;

    /** "Presets" in the settings folder. */
    static juce::File getPresetRootFolder();
    /** "Templates/Default.preset" in the preset folder. */
    static juce::File getDefaultPresetFile();
    static const juce::Identifier presetPathProperty;

    /** Creates the preset folder when missing, installs the factory presets that are not there
        (those the user deleted come back; those the user changed stay as they are) and lists the
        folder. */
    explicit PresetManager(juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    //==============================================================================================
    // Menu

    /** The whole preset menu, from the preset folder walked afresh (or from the last walk). */
    juce::PopupMenu getPresetPopupMenu(FolderWalk::Listing listing = FolderWalk::Listing::walkAfresh);

    int getCurrentPresetId() const noexcept { return currentPresetId.load(); }
    int getNumPresets() const noexcept { return folder.getNumFiles(); }
    /** The listed file of a menu id, or a default File when the id is not listed. */
    juce::File getPresetFile(int id) const;

    /** Returns and clears the flags the preset panel polls. */
    bool consumeLoadedFlag() noexcept;
    bool consumeListChangedFlag() noexcept;

    //==============================================================================================
    // Menu commands (each may ask first; the work then happens when the answer arrives)

    void loadPresetFileMenuButton();
    void savePresetMenuButton();
    void savePresetAsMenuButton();
    void saveAsDefaultPresetMenuButton();
    void deletePresetMenuButton();
    void openPresetsFolder();
    void getMorePresets();

    //==============================================================================================
    // Load, save and navigation

    /** Writes the current state into the file and makes it the current preset. On failure
        nothing changes (the previous path stays) and false is returned. An empty path does
        nothing and returns false. */
    bool savePreset(const juce::String& fullPath);
    /** Loads the listed preset; an unlisted id, a missing file or a file that is not a preset
        changes nothing. */
    void loadPresetById(const int& id);
    /** Loads any preset file; false when it does not exist, is not a preset or was overtaken (see
        setStateReplacer). */
    bool loadPresetFile(const juce::File& file);
    /** Loads "Templates/Default.preset" when it exists and reads, else the embedded initial preset. */
    void loadDefaultPreset();
    void loadNextPreset() { folder.loadStep(true); }
    void loadPreviousPreset() { folder.loadStep(false); }
    /** Sets the current id from "presetPath": the listed entry of that file (the current id itself when it
        lists that file), else -1. */
    void syncCurrentIdFromPath();

    /** The file name without extension of a listed id, or empty. */
    juce::String getPresetName(int id) const;
    juce::String getCurrentPresetPath() const;

    //==============================================================================================
    // Randomize and mutate

    /** The amount that randomizeParameters uses (see there); callers set it before each call. */
    float randomAmount = 1.0f;

    /** Amounts the menu's "Randomize Preset" and "Mutate Preset" use. */
    static constexpr float randomizeAmount = 1.0f;
    static constexpr float mutateAmount = 0.03f;

    /** Name of the embedded list of parameter ids that randomizing leaves alone. */
    static constexpr const char* excludedParametersResource = "randomize_excluded_parameters_txt";

    /** Gives every parameter of the processor's top-level parameter group that is not on the excluded
        list a new value, in the group's order, through the values of the command it is part of. With
        randomAmount 1 (or more) the value is drawn afresh; below 1 the present normalised value moves by
        up to randomAmount either way, reflected at 0 and 1. Afterwards the two bypasses are never both off
        and the two levels never both below 0.2. Message thread. */
    void randomizeParameters(const CommandValues& values);

    /** The menu's "Randomize Preset": randomizes, as a command sent now, and clears the mutate switch. */
    void randomizePresetMenuButton();
    /** The menu's "Mutate Preset": mutates, as a command sent now, and sets the mutate switch. */
    void mutatePresetMenuButton();

    /** One value moved by amount x (2r - 1) and reflected at 0 and 1. */
    static float mutateValue(float value, float r, float amount) noexcept;
    /** The excluded ids, read afresh from the embedded list. */
    static juce::StringArray readExcludedParameters();

    /** The shared switch saying the last menu randomize was a mutate; only the menu entries write it. */
    void setMutateSwitch(std::atomic<bool>* flag) noexcept { lastRandomizeWasMutate = flag; }

    /** Replaces the source of random floats in [0, 1); an empty one restores the system's. */
    void setRandomSource(std::function<float()> source) { randomSource = std::move(source); }

    //==============================================================================================
    // Wiring

    void setCanvasState(fenwood::CanvasGUIState* state) noexcept { canvasState = state; }
    /** How a loaded preset replaces the state tree; false when it changed nothing. */
    using StateReplacer = std::function<bool(const juce::ValueTree&)>;
    /** Called as each load begins, before it reads its file: the replacer it answers is how that load
        replaces the state tree. Without one (or when it answers none) the state's own replaceState. The
        processor's keeps a host's saves from catching a load half done, and answers false for a load that a
        newer state overtook: the load then leaves the current preset as it is. */
    void setLoadStarter(std::function<StateReplacer()> starter) { loadStarter = std::move(starter); }
    /** The component the file choosers and questions open over. The manager outlives every editor, so it
        holds the component weakly: once that component is gone, dialogs open without a parent. */
    void setDialogParent(juce::Component* parent) noexcept { folder.setDialogParent(parent); }
    juce::Component* getDialogParent() const noexcept { return folder.getDialogParent(); }
    void setDialogs(std::unique_ptr<PresetDialogs> newDialogs) { folder.setDialogs(std::move(newDialogs)); }
    /** Names an embedded text resource whose lines become extra menu entries ("-" = separator). */
    void setExtraMenuResourceName(const juce::String& resourceName) { extraMenuResourceName = resourceName; }
    const juce::StringArray& getExtraMenuItems() const noexcept { return extraMenuItems; }

private:
    void installFactoryPresets();
    /** Lists the preset folder (afresh, or as last walked) and returns its menu. */
    juce::PopupMenu buildPresetMenu(FolderWalk::Listing listing = FolderWalk::Listing::walkAfresh);
    /** The folder's files changed by this manager's hand: the panels rebuild from a new walk. */
    void presetListChanged();
    void addExtraMenuItems(juce::PopupMenu& menu);
    /** The shown preset's file when it is listed and lies below the preset folder. */
    juce::File getListedCurrentFile() const;
    enum class LoadResult
    {
        loaded,
        notLoaded, // no such file, or no preset in it
        overtaken  // a newer state came while the load ran: nothing changed
    };
    StateReplacer beginLoad();
    /** Replaces the state by the preset's tree, which names the path it was loaded from. */
    LoadResult replaceStateWith(std::unique_ptr<juce::XmlElement> xml, const StateReplacer& replace,
                                const juce::String& path);
    LoadResult loadListed(int id, const StateReplacer& replace);
    bool loadFile(const juce::File& file, const StateReplacer& replace);
    /** The load a step through the folder ends in; false when a newer state overtook it. */
    bool loadStepTo(int id);

    void valueTreeRedirected(juce::ValueTree& treeWhichHasBeenChanged) override;
    void stampLoadTime(double milliseconds);

    // Written on the message thread; hosts read it from their own threads through the current program.
    std::atomic<int> currentPresetId{-1};
    juce::Value presetPathValue;
    bool presetLoadedFlag = false;
    bool presetListChangedFlag = false;

    juce::AudioProcessorValueTreeState& valueTreeState;
    // The folder, its last walk and menu (which panels made together share) and the file commands' dialogs.
    PresetFolder folder;
    juce::String extraMenuResourceName;
    juce::StringArray extraMenuItems;
    fenwood::CanvasGUIState* canvasState = nullptr;
    std::atomic<bool>* lastRandomizeWasMutate = nullptr;
    std::function<float()> randomSource;
    std::function<StateReplacer()> loadStarter;
    juce::StringArray excludedParameters;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetManager)
    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};

} // namespace velkor

#pragma once

#include "envelopes/EnvelopeGenerator.h"
#include "plugin/CommandRoad.h"
#include "plugin/ProcessorSharedState.h"
#include "presets/FolderWalk.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace velkor
{

/** Presets of a part of the sound: a listed subset of the parameters, optionally with one drawn
    envelope. Keeps a folder of such files and offers for them what the preset manager offers for whole
    presets (a numbered menu of the folder, load by menu id, next and previous, save, the "Init"
    sub-preset, randomize and mutate, extra menu entries) plus copy and paste through the clipboard.

    A sub-preset file holds the whole "Parameters" state tree, but a load applies only the listed
    parameters and the chosen envelope and leaves everything else of the sound alone. The manager
    remembers the shown file by its own path, never by the preset manager's "presetPath", so that saving a
    sub-preset never redirects "Save Preset".

    Menu ids are 1-based positions in folder-walk order, handed out afresh by every menu build; the
    extra entries have ids from 1000000 up.

    Every load, paste and randomize is a command to the processor whose state it is given (see
    CommandRoad): sent when it is called (a file load when its file is chosen), and the values it sets count
    as set then. Message thread only. */
class SubPresetManager
{
public:
    /** The processor's envelope generators; slot k pairs with slot k of the shared state's
        envelopeBuffers. */
    using EnvelopeGeneratorTable =
        std::array<std::unique_ptr<Harnwick::EnvelopeGenerator>, ProcessorSharedState::maxBuffers>;

    /** Reads an embedded text resource by name; empty when there is none. */
    using ResourceLookup = std::function<juce::String(const juce::String& resourceName)>;

    /** What one manager covers and where it keeps its files. Empty names take the defaults named below. */
    struct Settings
    {
        /** The manager's number; its panel publishes the current name under it. */
        int subPresetIndex = 0;
        /** Plural, as in "Manage Sub Presets" and "Open Sub Presets Folder". */
        juce::String presetFolderName{"Sub Presets"};
        /** Singular, as in "Save Sub Preset" and the dialog texts. */
        juce::String presetKindName{"Sub Preset"};
        /** Without the dot. */
        juce::String presetFileExtension{"subpreset"};
        /** Default: presetFolderName in the settings folder. */
        juce::File presetRootFolder;
        /** Default: "Templates/Default." + extension in the root folder. */
        juce::File defaultPresetFile;
        /** State property a save sets to the file's path. Default (and instead of the preset manager's
            "presetPath"): "subPresetPath" + index. */
        juce::String pathPropertyName;
        /** State child whose "path" loads and deletions set. Default: "SubPreset" + index. */
        juce::String pathChildName;
        /** State child that carries "envelopeToLoad". Default: "SubPresetEnvelope" + index. */
        juce::String envelopeChildName;
        /** Embedded lists of parameter ids, one a line: what loads apply and what randomize changes. */
        juce::String parameterListResourceName;
        juce::String randomizeListResourceName;
        /** Embedded lines of extra menu entries ("-" = separator); empty for none. */
        juce::String extraMenuResourceName;
        /** The envelope covered (such as "envBuffer1"); empty means every envelope. */
        juce::String envelopeName;
        bool includeEnvelope = false;
        /** The menu offers "Randomize" and "Mutate". */
        bool offerRandomize = true;
        int itemsPerColumn = 25;
    };

    static constexpr int firstExtraItemId = 1000000;
    static constexpr float randomizeAmount = 1.0f;
    static constexpr float mutateAmount = 0.03f;
    static constexpr const char* initPresetResource = "Init_preset";
    /** The extra entry that shows the shared snapping switch, and the marker the menu look draws as a tick.
     */
    static constexpr const char* snappingEntry = "Enable Snapping";
    static constexpr const char* tickMarker = "IS_TICKED";

    /** The parameter group gives the order in which randomize goes through the parameters (of the state's
        processor, by id), the shared state gives the envelope slots' names and the switches, the generators
        are the envelopes; any may be null (that part then does nothing). All must outlive the manager. */
    SubPresetManager(juce::AudioProcessorValueTreeState& state,
                     const juce::AudioProcessorParameterGroup* parameterTree,
                     ProcessorSharedState* sharedState, const EnvelopeGeneratorTable* envelopeGenerators,
                     Settings settings);

    //==============================================================================================
    // Menu and what the panel polls

    /** The whole menu, from the folder walked afresh (or from the last walk). */
    juce::PopupMenu getPresetPopupMenu(FolderWalk::Listing listing = FolderWalk::Listing::walkAfresh);

    int getCurrentPresetId() const noexcept { return currentPresetId; }
    int getNumPresets() const noexcept { return folder->getNumFiles(); }
    /** The listed file of a menu id, or a default File. */
    juce::File getPresetFile(int id) const;
    juce::String getCurrentPresetPath() const { return presetPathValue.toString(); }
    /** The lines of the extra-menu resource as the last menu build read them. */
    const juce::StringArray& getExtraMenuItems() const noexcept { return extraMenuItems; }
    int getSubPresetIndex() const noexcept { return subPresetIndex; }

    bool consumeLoadedFlag() noexcept;
    bool consumeListChangedFlag() noexcept;

    //==============================================================================================
    // Loads, save, delete, clipboard

    /** Loads the listed file: its listed parameters (missing ones to their defaults) and envelope. An
        unlisted id, a missing file or one that is not a state tree changes nothing. */
    void loadPresetById(const int& id);
    /** Loads any sub-preset file; the id becomes -1. False when nothing was loaded. */
    bool loadPresetFile(const juce::File& file);
    /** "Init": the default file when it exists and reads, else the embedded initial preset. */
    void loadDefaultPreset();
    void loadNextPreset() { folder->loadStep(true); }
    void loadPreviousPreset() { folder->loadStep(false); }
    /** The listed id of the shown path (the current id itself when it lists that file), else -1. */
    void syncCurrentIdFromPath();

    /** Writes the state into the file and makes it the shown one. On failure nothing changes (path,
        flags and state stay) and false is returned; an empty path does nothing. */
    bool savePreset(const juce::String& fullPath);
    /** Deletes the listed file of the id, only when it is the shown one; nothing else is loaded. False, with
        nothing changed, when no file was deleted. */
    bool deletePreset(const int& id);

    void copyToClipboard();
    /** Applies the listed parameters the clipboard's state holds (others keep their values) and its
        envelope. Text that is not a state tree changes nothing. */
    bool pasteFromClipboard();

    //==============================================================================================
    // Randomize and mutate

    /** How far randomizeParameters moves values: 1 draws fresh values, below 1 moves by at most that. */
    float randomAmount = randomizeAmount;

    /** Gives the parameters of the randomize list new values (in the parameter group's order), through the
        values of the command it is part of, and, with the envelope included, the covered envelopes. */
    void randomizeParameters(const CommandValues& values);
    /** The menu entries: randomize or mutate, as a command sent now, then remember which in the shared
        state. */
    void randomizeMenuButton();
    void mutateMenuButton();

    //==============================================================================================
    // Menu commands (each may ask first; the work then happens when the answer arrives)

    void loadPresetFileMenuButton();
    void savePresetMenuButton();
    void savePresetAsMenuButton();
    void saveAsDefaultPresetMenuButton();
    void deletePresetMenuButton();
    void openPresetsFolder();

    //==============================================================================================
    // Wiring

    void setDialogParent(juce::Component* parent) noexcept { folder->setDialogParent(parent); }
    void setDialogs(std::unique_ptr<PresetDialogs> newDialogs) { folder->setDialogs(std::move(newDialogs)); }
    /** Replaces the reader of the embedded lists and of the initial preset; empty restores the embedded
        resources. */
    void setResourceLookup(ResourceLookup lookup) { resourceLookup = std::move(lookup); }
    /** Replaces the source of random floats in [0, 1); empty restores the system's. */
    void setRandomSource(std::function<float()> source) { randomSource = std::move(source); }

    const juce::File& getPresetRootFolder() const noexcept { return folder->getRoot(); }
    const juce::File& getDefaultPresetFile() const noexcept { return defaultPresetFile; }
    const juce::String& getPathPropertyName() const noexcept { return pathPropertyName; }
    const juce::String& getPathChildName() const noexcept { return pathChildName; }
    const juce::String& getEnvelopeChildName() const noexcept { return envelopeChildName; }

private:
    enum class EnvelopeRule
    {
        named,   // the element that the tree's "envelopeToLoad" names
        ownName, // the element named after the covered envelope (the embedded initial preset)
    };

    juce::String readResource(const juce::String& name) const;
    juce::StringArray readList(const juce::String& resourceName) const;
    /** The state tree an XML text or file holds, or an invalid tree when it holds none. */
    juce::ValueTree parseState(std::unique_ptr<juce::XmlElement> xml) const;

    /** A file load sent with that ticket. */
    bool loadPresetFile(const juce::File& file, const ChangeTicket& sent);
    /** Applies the listed parameters of the tree as the command sent with that ticket; false when it was
        overtaken and set nothing. */
    bool applyListedParameters(const ChangeTicket& sent, const juce::ValueTree& tree, bool resetMissing);
    void applyListedParameters(const CommandValues& values, const juce::ValueTree& tree, bool resetMissing);
    void applyEnvelope(const juce::ValueTree& tree, EnvelopeRule rule);
    /** The generators this manager covers, in slot order. */
    std::vector<Harnwick::EnvelopeGenerator*> coveredGenerators() const;
    /** Shows a file (or none): the manager's path and the state's path child. */
    void showPath(const juce::String& path);
    /** The shown file was deleted: nothing is shown, and the sound stays. */
    void forgetDeletedFile();

    void addExtraMenuItems(juce::PopupMenu& menu);
    /** The shown file when it is listed. */
    juce::File getListedCurrentFile() const;

    int currentPresetId = -1;
    juce::Value presetPathValue;
    bool presetLoadedFlag = false;
    bool presetListChangedFlag = false;
    juce::AudioProcessorValueTreeState& valueTreeState;
    /** The ids of the parameter group's parameters, in its order. */
    juce::StringArray randomizeOrder;
    ProcessorSharedState* sharedState = nullptr;
    juce::File defaultPresetFile;
    juce::String presetFolderName;
    juce::String presetKindName;
    juce::String presetFileExtension;
    juce::String pathPropertyName;
    juce::String pathChildName;
    juce::String envelopeChildName;
    int subPresetIndex = 0;
    juce::String parameterListResourceName;
    juce::String randomizeListResourceName;
    juce::String extraMenuResourceName;
    juce::StringArray extraMenuItems;
    const EnvelopeGeneratorTable* envelopeGenerators = nullptr;
    juce::String envelopeName;
    bool includeEnvelope = false;
    bool offerRandomize = true;

    // The folder, its last walk and the file commands' dialogs; made once the names above are known.
    std::unique_ptr<PresetFolder> folder;
    ResourceLookup resourceLookup;
    std::function<float()> randomSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SubPresetManager)
    JUCE_DECLARE_NON_COPYABLE(SubPresetManager)
};

} // namespace velkor

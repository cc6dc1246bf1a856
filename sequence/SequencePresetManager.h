#pragma once

#include "presets/FolderWalk.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>

namespace Harnwick
{
class MidiState;

/** The library of sequence presets of one MidiState: "*.sequence" files in "Sequences" in the settings
    folder and its sub-folders, shown as a numbered menu (sub-folders as sub-menus).

    A preset file is the sequence's stored element (type = the sequence's id, one "Section" child) with one
    more child, settingsElementName, that carries the four editor settings of the preset: the bar choice
    (0 to 4 for 1, 2, 4, 8, 16 bars), the key (0 = C), the scale (0 = none, n = scale n - 1) and snapping.

    The loaded or saved file is recorded as "presetPath" of the child "<id>SequenceInfo" of the sequence's
    "Parameters" tree (set without undo). Loads, saves, clears and pastes raise flags that the preset panel
    takes on its timer. Dialogs are asynchronous; their answers act only while the manager exists. Menu
    ids are 1-based positions in folder-walk order, handed out afresh by every menu build.
    Message thread only. */
class SequencePresetManager
{
public:
    static constexpr const char* fileExtension = "sequence";
    static constexpr const char* folderName = "Sequences";
    static constexpr const char* settingsElementName = "EditorSettings";
    static constexpr const char* presetPathProperty = "presetPath";
    static constexpr int numIntSettings = 3;

    /** The attribute names of the four settings in the preset's settings element, in order. */
    static const std::array<const char*, 4> settingNames;

    /** The model must outlive the manager. An empty root takes "Sequences" in the settings folder. */
    explicit SequencePresetManager(MidiState& midiState, const juce::File& libraryRoot = {},
                                   int rowsPerColumn = 25);
    ~SequencePresetManager();

    /** "Sequences" in the settings folder. */
    static juce::File getDefaultLibraryFolder();

    //==============================================================================================
    // Menu and the panel's polling

    /** Lists the library afresh, finds the current id, then appends the sequence commands. */
    juce::PopupMenu getPresetPopupMenu();

    bool consumeLoadedFlag() noexcept;
    bool consumeListChangedFlag() noexcept;
    bool consumeCurrentChangedFlag() noexcept;

    int getCurrentPresetId() const noexcept { return currentPresetId; }
    juce::String getCurrentPresetPath() const { return currentPresetPath.toString(); }
    int getNumPresets() const noexcept { return folder.getNumFiles(); }
    /** The listed file of a menu id, or a default File. */
    juce::File getPresetFile(int id) const;
    MidiState& getMidiState() const noexcept { return midiState; }
    const juce::File& getLibraryFolder() const noexcept { return folder.getRoot(); }

    //==============================================================================================
    // Loads and saves

    /** Loads the listed file of the id. Id 0, an unlisted id, a missing file or one that is not XML do
        nothing. A file whose root is not the sequence's id leaves the notes alone but still becomes the
        current preset. */
    void loadPresetById(int id);
    /** The same for any preset file; the id becomes -1 until the next menu build finds it. */
    void loadPresetFile(const juce::File& file);
    /** Step to the listed file after or before the current id (wrapping), past listed files that are gone;
        the id moves even when the file stepped to does not load. */
    void loadNextPreset() { folder.loadStep(true); }
    void loadPreviousPreset() { folder.loadStep(false); }
    /** The listed id of the current file (the current id itself when it lists that file, else the lowest);
        -1 when there is none or it is gone; kept when the file exists but is not listed. */
    void updateCurrentPresetId();

    /** Writes the sequence and the settings into the file. False, with nothing changed, for an empty path
        or a failed write. */
    bool savePreset(const juce::String& fullPath);

    //==============================================================================================
    // Settings carried by presets

    int getIntSetting(int index) const noexcept;
    void setIntSetting(int index, int value) noexcept;
    bool getSwitchSetting() const noexcept { return switchSetting; }
    void setSwitchSetting(bool value) noexcept { switchSetting = value; }

    //==============================================================================================
    // Menu commands

    /** Empties the sequence (stored into the state as well) and forgets the current preset. */
    void clearSequenceMenuButton();
    /** The sequence's stored element as XML text on the system clipboard. */
    void copySequenceMenuButton();
    /** A stored element of this sequence from the clipboard replaces the notes; any XML element ends the
        current preset (another element leaves the notes as they are); text that is no XML does nothing. */
    void pasteSequenceMenuButton();
    void loadPresetFileMenuButton();
    /** Saves over the current preset (asking first unless its file is gone or Alt is held); with none,
        "Save Sequence As...". */
    void savePresetMenuButton();
    /** Asks for a file; ".sequence" is added when missing and an existing file is replaced only when
        confirmed. */
    void savePresetAsMenuButton();
    void openSequencesFolder();

    //==============================================================================================
    // Wiring

    void setDialogParent(juce::Component* parent) noexcept { folder.setDialogParent(parent); }
    void setDialogs(std::unique_ptr<velkor::PresetDialogs> newDialogs)
    {
        folder.setDialogs(std::move(newDialogs));
    }

    /** The record of the loaded file in the sequence's "Parameters" tree (invalid without a tree). */
    juce::ValueTree getPresetRecord() const;

private:
    void setRecordedPath(const juce::String& path);
    void readSettings(const juce::ValueTree& preset);
    /** Loads a parsed preset; false when the file gives no XML. */
    bool loadFile(const juce::File& file);
    void markCurrentChanged() noexcept;

    MidiState& midiState;
    bool presetLoaded = false;
    bool presetListChanged = false;
    bool currentPresetChanged = false;
    juce::Value currentPresetPath{juce::var(juce::String())};
    int currentPresetId = -1;
    std::array<int, numIntSettings> intSettings{{2, 0, 0}};
    bool switchSetting = true;
    // The library folder, its menu and the file commands' dialogs.
    velkor::PresetFolder folder;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SequencePresetManager)
    JUCE_DECLARE_NON_COPYABLE(SequencePresetManager)
};

} // namespace Harnwick

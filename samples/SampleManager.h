#pragma once

#include "presets/FolderWalk.h"
#include "presets/PresetDialogs.h"
#include "samples/AudioReader.h"
#include "samples/FileBrowser.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace Harnwick
{
/** The settings a sample slot is made with. The menu and file-operation settings serve its menus. */
struct SampleManagerOptions
{
    bool showDelete = false;
    bool showReveal = false;
    bool showRename = false;
    bool showDisabledEntries = false;
    bool listTopLevelFiles = false;
    bool renameFilesOnDisk = false;
    bool replaceForCustomFiles = false;
    /** When the current file has disappeared, the slot drops its data and path. */
    bool forgetMissingFile = false;
    /** The node's sample data are compressed. */
    bool compressData = true;
    int itemsPerColumn = 0;
    /** 0 to 9; anything else is the compressor's default. */
    int compressionLevel = -1;
};

/** One sample slot: a folder of audio files, the file loaded into the slot's target through its
    AudioReader, and the slot's node in the "Parameters" tree.

    The node (type: the slot's name) records the path and the sample information and, when stored with
    data, the samples themselves, so that a project restores its sample on a machine without the file.
    Without data the slot finds the file again, also below this machine's product folder, or asks the
    user to locate it.

    The manager gives the reader its own target at construction and takes the sample information over
    after every read, so a node stored with data always describes what the target holds. Everything runs
    on the message thread; restores after a replaced state tree are posted to it.

    Set-up, with the processor's AudioProcessorValueTreeState `parameters` and a reader and buffer that
    outlive the manager:
        Harnwick::SampleManager slot("sample1", folder, "Samples", parameters.state, reader, buffer);
*/
class SampleManager : public juce::ValueTree::Listener
{
public:
    using Options = SampleManagerOptions;

    /** A slot that loads into a buffer. stateTree is the live state tree object (for the processor, the
        AudioProcessorValueTreeState's `state` member); it, the reader and the buffer must outlive the
        manager. */
    SampleManager(const juce::String& name, const juce::File& folder, const juce::String& kindPath,
                  juce::ValueTree& stateTree, AudioReader& reader, juce::AudioBuffer<float>& target,
                  const Options& options = {}, juce::Component* dialogParent = nullptr);
    /** A slot that loads into channel arrays held in the given variable. */
    SampleManager(const juce::String& name, const juce::File& folder, const juce::String& kindPath,
                  juce::ValueTree& stateTree, AudioReader& reader, float**& target,
                  const Options& options = {}, juce::Component* dialogParent = nullptr);
    ~SampleManager() override;

    /** Loads the listed file with this menu id (0 or an unlisted id does nothing). */
    void loadSampleById(const int& id);
    /** Loads any existing file. */
    void loadSampleFile(juce::File file);
    /** Asks for a file ("Load Sample", in the folder) and loads it; nothing when the folder is missing. */
    void loadSampleFileMenuButton();
    /** Drops the data, the path and the node. */
    void clearSample();

    void syncCurrentIdFromPath();
    void setCurrentIdFromPath(juce::String path);
    juce::String getCurrentSampleName() const;

    /** The slot's node; with data it carries "base64Data". */
    juce::ValueTree serializeSample(bool withData) const;
    /** The "base64Data" text of what the target holds (empty when there are no samples). */
    juce::String encodeSampleData(bool compressed, int level) const;
    /** Writes the node into the state tree, replacing what an earlier store wrote. */
    void storeSampleNode(bool withData);
    void removeSampleNode();
    /** Restores the slot from its node in the state tree. */
    void deSerializeSample();

    /** After the state tree was replaced (preset load, host state): restores the slot on the message
        thread. */
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void loadFromPreset(const juce::ValueTree& preset);

    /** The message boxes and file choosers; the platform's own unless replaced. */
    void setDialogs(std::unique_ptr<velkor::PresetDialogs> newDialogs);
    /** Where reveal and open-folder show things; the system's file browser unless replaced. */
    void setFileBrowser(std::unique_ptr<FileBrowser> newBrowser);
    /** The draws of the random step, floats in [0, 1); JUCE's shared system generator unless replaced. */
    void setRandomSource(std::function<float()> source);

    //==============================================================================================
    // Menus and file operations

    /** Lists the folder afresh: renumbers the audio files from 1 (depth first), rebuilds the root menu
        with "Random Sample" and the manage sub-menu, finds the current id, and returns the root menu. An
        empty menu, with nothing changed, when the folder does not exist. */
    juce::PopupMenu getSamplePopupMenu();
    /** The listing of one folder and the folders below it; its files get the next ids. */
    juce::PopupMenu addFolderToMenu(juce::File folderToList);

    /** Step through the listed files (or, for a file that is not listed, through its own folder). */
    void loadNextSample();
    void loadPreviousSample();
    void loadRandomSample();

    /** Asks, then deletes the file that is current now. */
    void deleteSampleMenuButton();
    /** Deletes the listed file of the id from disk and empties the slot; nothing for an unlisted id or a file
        that is gone. A file that could not be deleted is reported and changes nothing. */
    void deleteSampleById(const int& id);
    /** Asks for a new name, then renames the current file. */
    void renameSampleMenuButton();
    /** Renames the current file to the new name (without extension), on disk or only in the slot as the
        options say. id is the current id, 0 for an unlisted file. A name that would leave the folder
        (empty, ".", "..", or holding a separator) and the file's own name change nothing. */
    void renameSample(const int& id, const juce::String& newName);
    /** Shows the current file in the system's file browser. */
    void revealSample();

    /** Whether the text may name a file inside the current file's folder. */
    static bool isUsableFileName(const juce::String& name);
    /** Whether this slot holds wavetables (its kind path says so), which changes the menu's wording. */
    bool isWavetableManager() const { return kindPath.contains("Wavetables"); }

    /** Menu id to file, filled by the folder listing. */
    std::map<int, juce::File>& getIdMap() noexcept { return idMap; }

    const juce::String& getName() const noexcept { return name; }
    const juce::File& getFolder() const noexcept { return folder; }
    const juce::String& getKindPath() const noexcept { return kindPath; }
    const Options& getOptions() const noexcept { return options; }
    AudioReader& getReader() noexcept { return reader; }
    bool isArrayMode() const noexcept { return arrayMode; }

    /** The current file's full path; empty when nothing is loaded. */
    juce::Value path;
    int currentId = -1;
    bool customFile = false;

    int numChannels = 0;
    int numSamples = 0;
    int sampleRate = 0;
    int looping = 0;
    int loopStart = 0;
    int loopEnd = 0;

    /** Test-and-clear flags for the sample panel. */
    bool refreshFlag = false;
    bool steppedFlag = false;

private:
    SampleManager(const juce::String& name, const juce::File& folder, const juce::String& kindPath,
                  juce::ValueTree& stateTree, AudioReader& reader, juce::AudioBuffer<float>* buffer,
                  float*** array, const Options& options, juce::Component* dialogParent);

    void startRead(juce::File file);
    void dropCurrentData();
    void takeInformationFromReader();
    void clearInformation();
    bool attachRestoredData(const juce::String& text, bool compressed);
    void askToLocate(const juce::String& localForm);
    void postRestore();

    void addExtraPopupMenuItems();
    velkor::FolderWalk audioFileWalk() const;
    /** The file the path stands for here: the file itself, or for a path written elsewhere its local
        form. */
    juce::File shownFile() const;
    void stepThroughFolder(int direction);
    void deleteSampleFile(const juce::File& file);
    void repointTo(const int& id, const juce::File& target);
    void moveTo(const int& id, const juce::File& current, const juce::File& target);
    float nextRandom();

    const juce::String name;
    const juce::Identifier nodeType;
    const juce::File folder;
    const juce::String kindPath;
    juce::ValueTree& state;
    AudioReader& reader;
    juce::AudioBuffer<float>* const targetBuffer;
    float*** const targetArray;
    const bool arrayMode;
    const Options options;
    juce::Component::SafePointer<juce::Component> dialogParent;
    std::map<int, juce::File> idMap;
    std::unique_ptr<velkor::PresetDialogs> dialogs;
    std::unique_ptr<FileBrowser> fileBrowser;
    std::function<float()> randomSource;
    juce::PopupMenu rootMenu;
    juce::PopupMenu manageMenu;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SampleManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SampleManager)
};
} // namespace Harnwick

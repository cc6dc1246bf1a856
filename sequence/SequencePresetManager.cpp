/*
 * Loads, saves and pastes sequences as XML and tracks which preset file is current. Loads by id,
 * by chosen file and by stepping pass through loadFile, and saves through savePreset; both carry
 * the notes through midiState and the settings through a child element. The current preset is held
 * as a path, in a member and in a record inside midiState.valueTreeState, and as an id in folder's
 * listing, which is worked out again from the path. Changes are reported through flags that a
 * caller polls and clears.
 */
#include "sequence/SequencePresetManager.h"

#include "guikit/SettingsFolder.h"
#include "runtime/OutsideXml.h"
#include "runtime/UserFile.h"
#include "sequence/MidiState.h"

#include <utility>

namespace Harnwick
{

// The position matters: the entries below numIntSettings name the slots of intSettings in the same
// order, and entry 3 names switchSetting. The strings are also the property names in saved
// presets, so after a renaming, older files would no longer supply that setting.
const std::array<const char*, 4> SequencePresetManager::settingNames{
    {"barsChoice", "key", "scale", "snapping"}};

SequencePresetManager::SequencePresetManager(MidiState& state, const juce::File& root, int rows)
    : midiState(state), folder({root == juce::File() ? getDefaultLibraryFolder() : root, fileExtension,
                                "Sequence", "Are you sure you want to overwrite the selected sequence ?",
                                rows, velkor::FolderWalk::titleAfterPrefix},
                               {[this](const juce::File& file) { return savePreset(file.getFullPathName()); },
                                [this] { return velkor::FolderWalk::fileOfPath(getCurrentPresetPath()); },
                                [this] { return currentPresetId; },
                                // A step moves the current id even when the file does not load, so that
                                // the next step goes on past it.
                                [this](int id)
                                {
                                    // If the file of id 5 does not load, the current id is 5 while
                                    // the notes and the path are still those of the earlier
                                    // preset.
                                    loadPresetById(currentPresetId = id);
                                    return true;
                                }})
{
}

SequencePresetManager::~SequencePresetManager() = default;

juce::File SequencePresetManager::getDefaultLibraryFolder()
{
    return fenwood::getSettingsFolder().getChildFile(folderName);
}

//==================================================================================================
// Menu

juce::PopupMenu SequencePresetManager::getPresetPopupMenu()
{
    // Building the menu walks the folder afresh, so the current id is looked up again afterwards:
    // the old number may stand for another file in the new listing.
    auto menu = folder.buildMenu(velkor::FolderWalk::Listing::walkAfresh,
                                 velkor::FolderWalk::fileOfPath(getCurrentPresetPath()));
    updateCurrentPresetId();

    // The returned menu can outlive this manager, so its actions hold a weak reference and do
    // nothing once the manager is gone.
    juce::WeakReference<SequencePresetManager> self(this);
    const auto item = [self](const juce::String& text, void (SequencePresetManager::*command)())
    {
        // Commands carry no preset id; -1 lets the menu trigger them without selecting anything.
        juce::PopupMenu::Item entry(text);
        entry.setID(-1);
        entry.setAction(
            [self, command]
            {
                if (auto* manager = self.get())
                    (manager->*command)();
            });
        return entry;
    };

    menu.addSeparator();
    menu.addItem(item("Clear Sequence", &SequencePresetManager::clearSequenceMenuButton));
    menu.addSeparator();

    juce::PopupMenu manage;
    manage.addItem(item("Copy Sequence", &SequencePresetManager::copySequenceMenuButton));
    manage.addItem(item("Paste Sequence", &SequencePresetManager::pasteSequenceMenuButton));
    manage.addSeparator();
    manage.addItem(item("Load Sequence...", &SequencePresetManager::loadPresetFileMenuButton));
    manage.addItem(item("Save Sequence", &SequencePresetManager::savePresetMenuButton));
    manage.addItem(item("Save Sequence As...", &SequencePresetManager::savePresetAsMenuButton));
    manage.addSeparator();
    manage.addItem(item("Open Sequences Folder", &SequencePresetManager::openSequencesFolder));
    menu.addSubMenu("Manage Sequences", manage, true);
    return menu;
}

bool SequencePresetManager::consumeLoadedFlag() noexcept
{
    // Reading clears the flag, so a change is reported once; with two pollers, the second would
    // miss it.
    return std::exchange(presetLoaded, false);
}

bool SequencePresetManager::consumeListChangedFlag() noexcept
{
    return std::exchange(presetListChanged, false);
}

bool SequencePresetManager::consumeCurrentChangedFlag() noexcept
{
    return std::exchange(currentPresetChanged, false);
}

juce::File SequencePresetManager::getPresetFile(int id) const
{
    return folder.getFile(id);
}

// Derives the id from the path. A path without a regular file gives -1, while an existing file
// that the listing does not know keeps the id as it was, for instance the -1 that loadPresetFile
// sets.
void SequencePresetManager::updateCurrentPresetId()
{
    const auto current = velkor::FolderWalk::fileOfPath(getCurrentPresetPath());

    if (!velkor::UserFile::isRegularFile(current))
    {
        currentPresetId = -1;
        return;
    }

    if (const auto id = folder.findId(current.getFullPathName(), currentPresetId); id > 0)
        currentPresetId = id;
}

//==================================================================================================
// Loads and saves

juce::ValueTree SequencePresetManager::getPresetRecord() const
{
    if (midiState.valueTreeState == nullptr)
        return {};

    auto& parameters = *midiState.valueTreeState;
    const juce::Identifier type(midiState.id + "SequenceInfo");
    auto record = parameters.getChildWithName(type);

    if (!record.isValid())
    {
        // Although the method is const, the first call adds the record to the state tree, without
        // an undo step. An id of "A" gives the type "ASequenceInfo", which keeps the records of
        // several sequences apart.
        record = juce::ValueTree(type);
        parameters.appendChild(record, nullptr);
    }

    return record;
}

void SequencePresetManager::setRecordedPath(const juce::String& path)
{
    // A ValueTree is a handle to shared data, so setting the property here changes the state tree
    // itself. Without a state tree the path is not recorded, though callers still set
    // currentPresetPath.
    if (auto record = getPresetRecord(); record.isValid())
        record.setProperty(presetPathProperty, path, nullptr);
}

void SequencePresetManager::readSettings(const juce::ValueTree& preset)
{
    const auto settings = preset.getChildWithName(settingsElementName);

    // A missing element or property leaves the present value in place, so a preset without
    // settings keeps those of the preset before it.
    if (!settings.isValid())
        return;

    for (int i = 0; i < numIntSettings; ++i)
        if (const juce::Identifier name(settingNames[(size_t)i]); settings.hasProperty(name))
            intSettings[(size_t)i] = static_cast<int>(settings[name]);

    if (const juce::Identifier name(settingNames[3]); settings.hasProperty(name))
        switchSetting = static_cast<bool>(settings[name]);
}

// Nothing is changed until the XML has parsed, so a missing or unreadable file leaves notes,
// settings and path as they were. The id and the flags are left to the callers, since a file
// chosen by path has no known id.
bool SequencePresetManager::loadFile(const juce::File& file)
{
    if (!velkor::UserFile::isRegularFile(file))
        return false;

    const auto xml = velkor::OutsideXml::parse(file);

    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml(*xml);
    midiState.loadFromXml(*xml, true);
    readSettings(tree);

    const auto path = file.getFullPathName();
    setRecordedPath(path);
    currentPresetPath = path;
    return true;
}

// Saving, clearing and pasting call this as well, so consumeLoadedFlag can return true although no
// file was read.
void SequencePresetManager::markCurrentChanged() noexcept
{
    presetLoaded = true;
    currentPresetChanged = true;
}

void SequencePresetManager::loadPresetById(int id)
{
    folder.forgetStep();
    // A JUCE menu closed without a choice gives 0.
    if (id == 0)
        return;

    const auto file = getPresetFile(id);

    if (file == juce::File() || !loadFile(file))
        return;

    currentPresetId = id;
    markCurrentChanged();
}

void SequencePresetManager::loadPresetFile(const juce::File& file)
{
    folder.forgetStep();
    if (!loadFile(file))
        return;

    // The id stays unknown until updateCurrentPresetId finds the file in the listing. Until then
    // "Save Sequence" asks for a file instead of overwriting this one.
    currentPresetId = -1;
    markCurrentChanged();
}

bool SequencePresetManager::savePreset(const juce::String& fullPath)
{
    // juce::File expects an absolute path, so anything else is refused before a File is made from
    // it.
    if (fullPath.isEmpty() || !juce::File::isAbsolutePath(fullPath))
        return false;

    auto tree = midiState.toValueTree();
    auto settings = tree.getOrCreateChildWithName(settingsElementName, nullptr);

    for (int i = 0; i < numIntSettings; ++i)
        settings.setProperty(settingNames[(size_t)i], intSettings[(size_t)i], nullptr);

    settings.setProperty(settingNames[3], switchSetting, nullptr);

    const auto xml = tree.createXml();

    // A failed write returns before the path and flags change, so the earlier preset stays
    // current. After a successful one the id is not set here; updateCurrentPresetId derives it
    // from the new path.
    if (xml == nullptr || !velkor::FolderWalk::writeXmlFile(*xml, juce::File(fullPath)))
        return false;

    setRecordedPath(fullPath);
    currentPresetPath = fullPath;
    presetListChanged = true;
    markCurrentChanged();
    return true;
}

int SequencePresetManager::getIntSetting(int index) const noexcept
{
    // Indices from 0 to numIntSettings - 1 are valid. Any other reads as 0, which looks the same
    // as a stored 0, and setIntSetting ignores it.
    return juce::isPositiveAndBelow(index, numIntSettings) ? intSettings[(size_t)index] : 0;
}

void SequencePresetManager::setIntSetting(int index, int value) noexcept
{
    if (juce::isPositiveAndBelow(index, numIntSettings))
        intSettings[(size_t)index] = value;
}

//==================================================================================================
// Menu commands

void SequencePresetManager::clearSequenceMenuButton()
{
    folder.forgetStep();
    midiState.clearSequence();
    // Stored as every other change of the notes is, so that a reloaded project does not bring the
    // cleared notes back.
    midiState.storeInState();

    // Without a path and an id, the next "Save Sequence" asks for a file rather than writing the
    // empty sequence over the old preset.
    setRecordedPath({});
    currentPresetPath = juce::String();
    currentPresetId = -1;
    presetListChanged = true;
    markCurrentChanged();
}

void SequencePresetManager::copySequenceMenuButton()
{
    // The settings element is added in savePreset, not here, and pasting does not call
    // readSettings, so this manager's settings stay out of the exchange.
    juce::SystemClipboard::copyTextToClipboard(midiState.toValueTree().toXmlString());
}

void SequencePresetManager::pasteSequenceMenuButton()
{
    folder.forgetStep();
    const auto xml = velkor::OutsideXml::parse(juce::SystemClipboard::getTextFromClipboard(),
                                               velkor::OutsideXml::clipboardMaxBytes);

    // Clipboard text that does not parse, or exceeds the size limit, leaves the sequence and its
    // current preset untouched.
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml(*xml);

    if (!tree.isValid())
        return;

    // Another sequence's element (or any other XML) leaves the notes alone, yet ends the preset all the same.
    midiState.loadFromValueTree(tree);
    setRecordedPath({});
    currentPresetPath = juce::String();
    currentPresetId = -1;
    markCurrentChanged();
}

void SequencePresetManager::loadPresetFileMenuButton()
{
    folder.askToOpen(folder.getRoot(), [this](const juce::File& chosen) { loadPresetFile(chosen); });
}

void SequencePresetManager::savePresetMenuButton()
{
    const auto target = velkor::FolderWalk::fileOfPath(getCurrentPresetPath());

    // The id is tested as well as the path, because a file loaded through the chooser has a path
    // but the id -1.
    if (currentPresetId == -1 || target == juce::File())
        savePresetAsMenuButton();
    else
        folder.saveOverShown(target);
}

void SequencePresetManager::savePresetAsMenuButton()
{
    const auto shown = velkor::FolderWalk::fileOfPath(getCurrentPresetPath());
    // If the current file has been deleted or there is none, the dialog starts from the library
    // folder.
    folder.askToSaveAs(shown.existsAsFile() ? shown : folder.getRoot());
}

void SequencePresetManager::openSequencesFolder()
{
    folder.openFolder();
}

} // namespace Harnwick

#include "plugin/PresetManager.h"

#include "guikit/CanvasGUIState.h"
#include "guikit/SettingsFolder.h"
#include "plugin/ParameterSanitiser.h"
#include "resources/BinaryData.h"
#include "runtime/OutsideXml.h"
#include "runtime/UserFile.h"

#include <cstring>
#include <vector>

namespace velkor
{
namespace
{
/** One embedded factory preset and where it goes below the preset folder. */
struct FactoryPreset
{
    const char* resourceName;
    int folderIndex;
    juce::String fileName;
    /** The size of its file as installed. */
    juce::int64 installedSize;
};

/** The bytes a factory preset's file is given: its text with CR LF line ends. */
juce::MemoryBlock installedBytes(const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(resourceName, size);
    juce::MemoryOutputStream text;
    if (data != nullptr)
        text.writeText(juce::String::fromUTF8(data, size), false, false, "\r\n");
    return text.getMemoryBlock();
}

/** Whether the file holds less than the preset's installed bytes, and only what they start with (or nothing
    at all): a factory preset whose writing was cut short, as by a full disk. A complete file, or one that the
    user edited, is no such file. */
bool isCutShort(const juce::File& file, const char* resourceName, juce::int64 installedSize)
{
    const auto size = file.getSize();
    if (size >= installedSize || !UserFile::isRegularFile(file))
        return false;
    juce::MemoryBlock held;
    if (!UserFile::loadData(file, held, static_cast<std::size_t>(installedSize)))
        return false;
    const auto installed = installedBytes(resourceName);
    // An empty block may hold no data at all, which memcmp must not be given even for no bytes.
    return held.getSize() < installed.getSize() &&
           (held.isEmpty() || std::memcmp(held.getData(), installed.getData(), held.getSize()) == 0);
}

/** The embedded factory presets in resource table order, with the folders they go into, worked out once per
    process: every new manager only looks for each file and writes the missing ones. */
struct FactoryLibrary
{
    juce::StringArray folders;
    std::vector<FactoryPreset> presets;

    FactoryLibrary()
    {
        const juce::String initName("Init_preset");
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const auto* resourceName = BinaryData::namedResourceList[i];
            const juce::String name(resourceName);
            if (!name.endsWith("_preset") || name.containsOnly(initName))
                continue;
            const auto* fileNameText = BinaryData::getNamedResourceFilename(resourceName);
            if (fileNameText == nullptr)
                continue;
            const auto fileName = juce::String::fromUTF8(fileNameText);

            juce::String folder("Factory");
            auto target = fileName;
            if (fileName.contains("--"))
            {
                folder = fileName.upToFirstOccurrenceOf("--", false, false);
                target = fileName.fromFirstOccurrenceOf("--", false, false);
            }
            folders.addIfNotAlreadyThere(folder);
            presets.push_back({resourceName, folders.indexOf(folder), target,
                               static_cast<juce::int64>(installedBytes(resourceName).getSize())});
        }
    }
};

const FactoryLibrary& factoryLibrary()
{
    static const FactoryLibrary library;
    return library;
}

std::unique_ptr<juce::XmlElement> readPresetXml(const juce::File& file)
{
    return OutsideXml::parse(file);
}
} // namespace

const juce::Identifier PresetManager::presetPathProperty{"presetPath"};

juce::File PresetManager::getPresetRootFolder()
{
    return fenwood::getSettingsFolder().getChildFile("Presets");
}

juce::File PresetManager::getDefaultPresetFile()
{
    return getPresetRootFolder()
        .getChildFile("Templates")
        .getChildFile(juce::String("Default.") + presetExtension);
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& state)
    : valueTreeState(state),
      folder({getPresetRootFolder(), presetExtension, "Preset", {}, 25, {}},
             {[this](const juce::File& file) { return savePreset(file.getFullPathName()); },
              [this] { return FolderWalk::fileOfPath(getCurrentPresetPath()); },
              [this]
              {
                  syncCurrentIdFromPath();
                  return currentPresetId.load();
              },
              [this](int id) { return loadStepTo(id); }})
{
    const auto root = getPresetRootFolder();
    if (!root.isDirectory())
        root.createDirectory();
    installFactoryPresets();
    presetLoadedFlag = true;
    presetListChanged();
    buildPresetMenu();

    valueTreeState.state.addListener(this);
    presetPathValue.referTo(valueTreeState.state.getPropertyAsValue(presetPathProperty, nullptr));

    // Weak references may be taken on a host's thread (a restore); the shared pointer behind them is
    // made here, before any other thread can reach the manager.
    [[maybe_unused]] const juce::WeakReference<PresetManager> firstReference(this);
}

PresetManager::~PresetManager()
{
    valueTreeState.state.removeListener(this);
}

//==================================================================================================
// Factory presets and the folder walk

void PresetManager::installFactoryPresets()
{
    // Every manager puts back the factory presets the user deleted, and those whose writing was cut short
    // (a full disk); any other file that exists is the user's and is never overwritten. A preset cut short by
    // a crash of the system is put back in the same way, so the writes do not wait for the disk.
    const auto root = getPresetRootFolder();
    const auto& library = factoryLibrary();
    std::vector<juce::File> folders;
    std::vector<bool> usable;
    for (const auto& name : library.folders)
    {
        folders.push_back(root.getChildFile(name));
        usable.push_back(folders.back().isDirectory() || folders.back().createDirectory());
    }

    for (const auto& preset : library.presets)
    {
        const auto index = static_cast<std::size_t>(preset.folderIndex);
        if (!usable[index])
            continue;
        const auto file = folders[index].getChildFile(preset.fileName);
        if (file.exists() && !isCutShort(file, preset.resourceName, preset.installedSize))
            continue;
        const auto bytes = installedBytes(preset.resourceName);
        if (bytes.isEmpty())
            continue;
        // A missing preset is made where the name is still free: a file saved under it meanwhile (on the
        // message thread, which may save while an instance is made on another thread, or by another process)
        // is the user's.
        if (file.exists())
            UserFile::replaceWhole(file, bytes.getData(), bytes.getSize(), UserFile::Sync::leaveToSystem);
        else
            UserFile::makeWhole(file, bytes.getData(), bytes.getSize(), UserFile::Sync::leaveToSystem);
    }
}

juce::PopupMenu PresetManager::buildPresetMenu(FolderWalk::Listing listing)
{
    return folder.buildMenu(listing, FolderWalk::fileOfPath(getCurrentPresetPath()));
}

void PresetManager::presetListChanged()
{
    folder.forgetListing();
    presetListChangedFlag = true;
}

juce::PopupMenu PresetManager::getPresetPopupMenu(FolderWalk::Listing listing)
{
    auto menu = buildPresetMenu(listing);
    syncCurrentIdFromPath();

    juce::WeakReference<PresetManager> self(this);
    const auto action = [self](void (PresetManager::*command)())
    {
        return [self, command]
        {
            if (auto* manager = self.get())
                (manager->*command)();
        };
    };
    const auto item = [](const juce::String& text, std::function<void()> run, bool enabled = true)
    {
        juce::PopupMenu::Item entry(text);
        entry.setID(-1);
        entry.setEnabled(enabled);
        entry.setAction(std::move(run));
        return entry;
    };

    menu.addSeparator();
    menu.addItem(item("Init Preset", action(&PresetManager::loadDefaultPreset)));
    menu.addItem(item("Randomize Preset", action(&PresetManager::randomizePresetMenuButton)));
    menu.addItem(item("Mutate Preset", action(&PresetManager::mutatePresetMenuButton)));
    menu.addSeparator();
    menu.addItem(item("Save Preset", action(&PresetManager::savePresetMenuButton)));
    menu.addItem(item("Save Preset As...", action(&PresetManager::savePresetAsMenuButton)));
    menu.addSeparator();
    if (extraMenuResourceName.isNotEmpty())
    {
        addExtraMenuItems(menu);
        menu.addSeparator();
    }

    juce::PopupMenu manage;
    manage.addItem(item("Load Preset File...", action(&PresetManager::loadPresetFileMenuButton)));
    manage.addSeparator();
    manage.addItem(item("Save As Default Preset", action(&PresetManager::saveAsDefaultPresetMenuButton)));
    manage.addSeparator();
    manage.addItem(item("Delete Preset", action(&PresetManager::deletePresetMenuButton),
                        getListedCurrentFile() != juce::File()));
    manage.addSeparator();
    manage.addItem(item("Open Presets Folder", action(&PresetManager::openPresetsFolder)));
    manage.addItem(item("Get More Presets...", action(&PresetManager::getMorePresets)));
    menu.addSubMenu("Manage Presets", manage, true);
    return menu;
}

//==================================================================================================
// Randomize and mutate

float PresetManager::mutateValue(float value, float r, float amount) noexcept
{
    auto x = std::abs(value + (r - 0.5f) * 2.0f * amount);
    if (x > 1.0f)
        x = 2.0f - x;
    // Amounts above 1 could still leave the range after one reflection.
    return juce::jlimit(0.0f, 1.0f, x);
}

juce::StringArray PresetManager::readExcludedParameters()
{
    juce::StringArray ids;
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource(excludedParametersResource, size))
        ids.addLines(juce::String::fromUTF8(data, size));
    ids.removeEmptyStrings();
    return ids;
}

void PresetManager::randomizeParameters(const CommandValues& values)
{
    excludedParameters.clear();
    excludedParameters.addArray(readExcludedParameters());

    const auto nextRandom = [this]
    { return randomSource ? randomSource() : juce::Random::getSystemRandom().nextFloat(); };

    for (const auto* parameter : values.getParameters())
    {
        if (excludedParameters.contains(parameter->paramID))
            continue;

        const auto value = parameter->getValue();
        const auto r = nextRandom();
        auto drawn = randomAmount < 1.0f ? mutateValue(value, r, randomAmount) : r;
        // Given as the step the parameter will hold: the host hears the value it is told, and a stepped
        // parameter between two steps would show there as a value it does not hold.
        drawn = parameter->convertTo0to1(parameter->convertFrom0to1(drawn));
        values.set(*parameter, drawn);
    }

    // Keep the sound audible: never both parts off, never both levels near silence.
    const auto* kickBypass = values.find("kick_bypass");
    const auto* layerBypass = values.find("layer_bypass");
    if (kickBypass != nullptr && layerBypass != nullptr && kickBypass->getValue() == 0.0f &&
        layerBypass->getValue() == 0.0f)
    {
        values.set(*kickBypass, 1.0f);
        values.set(*layerBypass, 1.0f);
    }

    const auto* kickLevel = values.find("p5_level");
    const auto* layerLevel = values.find("layer_level");
    if (kickLevel != nullptr && layerLevel != nullptr && kickLevel->getValue() < 0.2f &&
        layerLevel->getValue() < 0.2f)
    {
        values.set(*kickLevel, 0.5f);
        values.set(*layerLevel, 0.5f);
    }
}

void PresetManager::randomizePresetMenuButton()
{
    randomAmount = randomizeAmount;
    CommandRoad::runSentNow(valueTreeState.processor,
                            [this](const CommandValues& values) { randomizeParameters(values); });
    if (lastRandomizeWasMutate != nullptr)
        lastRandomizeWasMutate->exchange(false);
}

void PresetManager::mutatePresetMenuButton()
{
    randomAmount = mutateAmount;
    CommandRoad::runSentNow(valueTreeState.processor,
                            [this](const CommandValues& values) { randomizeParameters(values); });
    if (lastRandomizeWasMutate != nullptr)
        lastRandomizeWasMutate->exchange(true);
}

void PresetManager::addExtraMenuItems(juce::PopupMenu& menu)
{
    extraMenuItems.clear();
    if (extraMenuResourceName.isNotEmpty())
    {
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource(extraMenuResourceName.toRawUTF8(), size))
            extraMenuItems.addLines(juce::String::fromUTF8(data, size));
    }
    int id = firstExtraItemId;
    for (const auto& line : extraMenuItems)
    {
        if (line.startsWith("-"))
            menu.addSeparator();
        else
            menu.addItem(id++, line, true, true);
    }
}

juce::File PresetManager::getPresetFile(int id) const
{
    return folder.getFile(id);
}

bool PresetManager::consumeLoadedFlag() noexcept
{
    return std::exchange(presetLoadedFlag, false);
}

bool PresetManager::consumeListChangedFlag() noexcept
{
    return std::exchange(presetListChangedFlag, false);
}

juce::File PresetManager::getListedCurrentFile() const
{
    const auto current = FolderWalk::fileOfPath(getCurrentPresetPath());
    if (current == juce::File())
        return {};
    const auto listed = getPresetFile(currentPresetId);
    if (listed == juce::File() || listed != current || !current.isAChildOf(getPresetRootFolder()))
        return {};
    return current;
}

//==================================================================================================
// Menu commands

void PresetManager::savePresetMenuButton()
{
    syncCurrentIdFromPath();
    if (const auto target = getListedCurrentFile(); target != juce::File())
        folder.saveOverShown(target);
    else
        savePresetAsMenuButton();
}

void PresetManager::savePresetAsMenuButton()
{
    const auto listed = getPresetFile(currentPresetId);
    folder.askToSaveAs(listed.existsAsFile() ? listed : getPresetRootFolder());
}

void PresetManager::loadPresetFileMenuButton()
{
    const auto listed = getPresetFile(currentPresetId);
    folder.askToOpen(listed.existsAsFile() ? listed : getPresetRootFolder(),
                     [this](const juce::File& chosen) { loadPresetFile(chosen); });
}

void PresetManager::saveAsDefaultPresetMenuButton()
{
    folder.saveAsDefault(getDefaultPresetFile());
}

void PresetManager::deletePresetMenuButton()
{
    syncCurrentIdFromPath();
    const auto shown = getListedCurrentFile();
    if (shown == juce::File())
        return;
    folder.askToDelete(shown,
                       [this]
                       {
                           loadDefaultPreset();
                           presetListChanged();
                       });
}

void PresetManager::openPresetsFolder()
{
    folder.openFolder();
}

void PresetManager::getMorePresets()
{
    if (canvasState != nullptr)
        if (auto trigger = canvasState->getTrigger("Get More Presets..."))
            trigger();
}

//==================================================================================================
// Load, save and navigation

bool PresetManager::savePreset(const juce::String& fullPath)
{
    if (fullPath.isEmpty() || !juce::File::isAbsolutePath(fullPath))
        return false;
    const juce::File file(fullPath);

    auto copy = valueTreeState.copyState();
    copy.setProperty(presetPathProperty, file.getFullPathName(), nullptr);
    copy.setProperty("version", stateVersion, nullptr);
    const auto xml = copy.createXml();
    if (xml == nullptr || !FolderWalk::writeXmlFile(*xml, file))
        return false;

    valueTreeState.state.setProperty("version", stateVersion, nullptr);
    presetPathValue.setValue(file.getFullPathName());
    presetLoadedFlag = true;
    presetListChanged();
    return true;
}

PresetManager::StateReplacer PresetManager::beginLoad()
{
    if (loadStarter != nullptr)
        if (auto replacer = loadStarter())
            return replacer;
    return [this](const juce::ValueTree& tree)
    {
        valueTreeState.replaceState(tree);
        return true;
    };
}

PresetManager::LoadResult PresetManager::replaceStateWith(std::unique_ptr<juce::XmlElement> xml,
                                                          const StateReplacer& replace,
                                                          const juce::String& path)
{
    // Anything but a parameter tree would reset every parameter: such a file is not a preset.
    if (xml == nullptr || !xml->hasTagName(valueTreeState.state.getType()))
        return LoadResult::notLoaded;
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return LoadResult::notLoaded;
    ParameterSanitiser::sanitiseState(tree, valueTreeState);
    // The state names its file as it replaces the old one: a save never catches the file's values under
    // another name.
    tree.setProperty(presetPathProperty, path, nullptr);
    return replace(tree) ? LoadResult::loaded : LoadResult::overtaken;
}

void PresetManager::loadPresetById(const int& requestedId)
{
    const auto id = requestedId; // the caller may pass currentPresetId itself, which the load rewrites
    folder.forgetStep();
    loadListed(id, beginLoad());
}

PresetManager::LoadResult PresetManager::loadListed(int id, const StateReplacer& replace)
{
    const auto file = getPresetFile(id);
    if (id == 0 || !UserFile::isRegularFile(file))
        return LoadResult::notLoaded;
    const auto result = replaceStateWith(readPresetXml(file), replace, file.getFullPathName());
    if (result != LoadResult::loaded)
        return result;
    presetPathValue.setValue(file.getFullPathName());
    currentPresetId = id;
    presetLoadedFlag = true;
    return result;
}

bool PresetManager::loadStepTo(int id)
{
    // The step shows its target even when the file does not load, so that the next one goes on from there;
    // a step that a newer state overtook changes nothing, and the next one starts from the preset shown.
    const auto result = loadListed(id, beginLoad());
    if (result == LoadResult::overtaken)
        return false;
    if (result == LoadResult::notLoaded)
        currentPresetId = id;
    return true;
}

bool PresetManager::loadPresetFile(const juce::File& file)
{
    folder.forgetStep();
    return loadFile(file, beginLoad());
}

bool PresetManager::loadFile(const juce::File& file, const StateReplacer& replace)
{
    if (replaceStateWith(readPresetXml(file), replace, file.getFullPathName()) != LoadResult::loaded)
        return false;
    currentPresetId = -1;
    presetPathValue.setValue(file.getFullPathName());
    presetLoadedFlag = true;
    return true;
}

void PresetManager::loadDefaultPreset()
{
    folder.forgetStep();
    const auto replace = beginLoad();
    const auto defaultFile = getDefaultPresetFile();
    if (!(UserFile::isRegularFile(defaultFile) && loadFile(defaultFile, replace)))
    {
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource("Init_preset", size); data != nullptr && size > 0)
            if (replaceStateWith(juce::XmlDocument::parse(juce::String::fromUTF8(data, size)), replace, {}) ==
                LoadResult::loaded)
            {
                currentPresetId = -1;
                presetPathValue.setValue(juce::String());
            }
    }
    presetLoadedFlag = true;
    presetListChangedFlag = true;
}

void PresetManager::syncCurrentIdFromPath()
{
    currentPresetId = folder.findId(getCurrentPresetPath(), currentPresetId);
}

juce::String PresetManager::getPresetName(int id) const
{
    const auto file = getPresetFile(id);
    return UserFile::isRegularFile(file) ? file.getFileNameWithoutExtension() : juce::String();
}

juce::String PresetManager::getCurrentPresetPath() const
{
    return presetPathValue.toString();
}

void PresetManager::valueTreeRedirected(juce::ValueTree& tree)
{
    presetPathValue.referTo(tree.getPropertyAsValue(presetPathProperty, nullptr));
    syncCurrentIdFromPath();
    presetLoadedFlag = true;

    // A host may restore its state from its own thread; the GUI state is only touched on the message thread.
    const auto loadTime = juce::Time::getMillisecondCounterHiRes();
    if (juce::MessageManager::existsAndIsCurrentThread())
        stampLoadTime(loadTime);
    else
        juce::MessageManager::callAsync(
            [self = juce::WeakReference<PresetManager>(this), loadTime]
            {
                if (auto* manager = self.get())
                    manager->stampLoadTime(loadTime);
            });
}

void PresetManager::stampLoadTime(double milliseconds)
{
    if (canvasState != nullptr)
        canvasState->getPropertyAsValue("time:lastPresetLoad").setValue(milliseconds);
}

} // namespace velkor

/*
 * Loads, saves, randomises and lists presets that cover only a listed part of the plug-in's
 * parameters and, if set so, some envelope generators. A load takes a command ticket, parses the
 * text into a state tree, applies the listed parameters and only then the envelope, the shown path
 * and the current id; a failed parse or apply leaves those three alone. The path and the id
 * together say which preset is current, and the id is looked up again from the path before a menu
 * or a save relies on it. Two flags tell a polling caller that a preset was loaded or the list
 * changed.
 */
#include "plugin/SubPresetManager.h"

#include "guikit/SettingsFolder.h"
#include "plugin/ParameterSanitiser.h"
#include "plugin/PresetManager.h"
#include "resources/BinaryData.h"
#include "runtime/OutsideXml.h"
#include "runtime/UserFile.h"

namespace velkor
{
namespace
{
const juce::Identifier pathProperty{"path"};
const juce::Identifier envelopeToLoadProperty{"envelopeToLoad"};
const juce::Identifier versionProperty{"version"};

juce::String readEmbedded(const juce::String& name)
{
    // An unknown name and an empty resource both come back as an empty string, so callers need
    // only one test.
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource(name.toRawUTF8(), size); data != nullptr && size > 0)
        return juce::String::fromUTF8(data, size);
    return {};
}

juce::String orDefault(const juce::String& text, const char* fallback)
{
    return text.isNotEmpty() ? text : juce::String(fallback);
}
} // namespace

SubPresetManager::SubPresetManager(juce::AudioProcessorValueTreeState& state,
                                   const juce::AudioProcessorParameterGroup* parameters,
                                   ProcessorSharedState* shared, const EnvelopeGeneratorTable* generators,
                                   Settings settings)
    : valueTreeState(state), sharedState(shared),
      presetFolderName(orDefault(settings.presetFolderName, "Sub Presets")),
      presetKindName(orDefault(settings.presetKindName, "Sub Preset")),
      presetFileExtension(orDefault(settings.presetFileExtension.trimCharactersAtStart("."), "subpreset")),
      pathPropertyName(settings.pathPropertyName), pathChildName(settings.pathChildName),
      envelopeChildName(settings.envelopeChildName), subPresetIndex(settings.subPresetIndex),
      parameterListResourceName(settings.parameterListResourceName),
      randomizeListResourceName(settings.randomizeListResourceName),
      extraMenuResourceName(settings.extraMenuResourceName), envelopeGenerators(generators),
      envelopeName(settings.envelopeName), includeEnvelope(settings.includeEnvelope),
      offerRandomize(settings.offerRandomize)
{
    const auto index = juce::String(subPresetIndex);
    const auto presetRootFolder = settings.presetRootFolder != juce::File()
                                      ? settings.presetRootFolder
                                      : fenwood::getSettingsFolder().getChildFile(presetFolderName);
    // The folder does the listing, the stepping and the dialogs, and calls back through these
    // handlers, which hold this manager's bare pointer: they are valid only while the manager
    // lives.
    folder = std::make_unique<PresetFolder>(
        PresetFolder::Settings{presetRootFolder,
                               presetFileExtension,
                               presetKindName,
                               {},
                               settings.itemsPerColumn,
                               FolderWalk::titleAfterPrefix},
        PresetFolder::Handlers{[this](const juce::File& file) { return savePreset(file.getFullPathName()); },
                               [this] { return FolderWalk::fileOfPath(getCurrentPresetPath()); },
                               [this]
                               {
                                   // The id is derived afresh, since a load from a chosen file
                                   // leaves it at -1 even when that file is in the listing.
                                   syncCurrentIdFromPath();
                                   return currentPresetId;
                               },
                               [this](int id)
                               {
                                   // The id is recorded even if the file then fails to load, while
                                   // the path goes on naming the earlier preset. The argument is a
                                   // reference to currentPresetId itself.
                                   loadPresetById(currentPresetId = id);
                                   return true;
                               }});
    // With no names given this is Templates/Default.subpreset below the root. The extension lost
    // its leading dots above, so ".subpreset" and "subpreset" lead to the same file.
    defaultPresetFile =
        settings.defaultPresetFile != juce::File()
            ? settings.defaultPresetFile
            : presetRootFolder.getChildFile("Templates").getChildFile("Default." + presetFileExtension);
    // Sharing the preset manager's property would make "Save Preset" write over the sub-preset file.
    if (pathPropertyName.isEmpty() || pathPropertyName == PresetManager::presetPathProperty.toString())
        pathPropertyName = "subPresetPath" + index;
    // The index keeps the entries of several managers apart in one state tree: index 2 gives
    // subPresetPath2, SubPreset2 and SubPresetEnvelope2.
    if (pathChildName.isEmpty())
        pathChildName = "SubPreset" + index;
    if (envelopeChildName.isEmpty())
        envelopeChildName = "SubPresetEnvelope" + index;
    presetPathValue.setValue(juce::String());
    // Takes the parameters directly in the group, in group order. A nested group's node has no
    // parameter of its own, so the cast gives null and the node is passed over. Without a group
    // the order stays empty and randomising changes no parameter.
    if (parameters != nullptr)
        for (const auto* node : *parameters)
            if (const auto* withId =
                    dynamic_cast<const juce::AudioProcessorParameterWithID*>(node->getParameter()))
                randomizeOrder.add(withId->paramID);
}

//==================================================================================================
// Resources

juce::String SubPresetManager::readResource(const juce::String& name) const
{
    if (name.isEmpty())
        return {};
    // A lookup that is set replaces the embedded resources altogether: a name it does not know is
    // not searched for among them.
    return resourceLookup ? resourceLookup(name) : readEmbedded(name);
}

juce::StringArray SubPresetManager::readList(const juce::String& resourceName) const
{
    juce::StringArray lines;
    lines.addLines(readResource(resourceName));
    // A blank line (such as after the last line end) names nothing and makes no menu entry.
    lines.removeEmptyStrings(false);
    // Because of the false above, a line of spaces alone counts as text and stays in the list.
    return lines;
}

juce::ValueTree SubPresetManager::parseState(std::unique_ptr<juce::XmlElement> xml) const
{
    // Anything but a state tree would reset every listed parameter: such a text is not a sub-preset.
    if (xml == nullptr || !xml->hasTagName(valueTreeState.state.getType().toString()))
        return {};
    // An invalid tree stands for failure throughout, so each load tests isValid before it touches
    // a parameter.
    return juce::ValueTree::fromXml(*xml);
}

//==================================================================================================
// What every load applies

bool SubPresetManager::applyListedParameters(const ChangeTicket& sent, const juce::ValueTree& tree,
                                             bool resetMissing)
{
    // False means that the values were not applied, and the loads then leave envelope, path and id
    // untouched. The function passed in borrows the tree by reference, so it must not be kept
    // beyond this call.
    return CommandRoad::run(valueTreeState.processor, sent,
                            [&](const CommandValues& values)
                            { applyListedParameters(values, tree, resetMissing); });
}

void SubPresetManager::applyListedParameters(const CommandValues& values, const juce::ValueTree& tree,
                                             bool resetMissing)
{
    // The resource list leads, not the tree: an entry in the tree whose id is not listed is
    // ignored, which is what lets a full state file act as a partial preset.
    static const juce::Identifier idProperty{"id"}, valueProperty{"value"};
    for (const auto& id : readList(parameterListResourceName))
    {
        // A listed id that the plug-in has no parameter for is skipped, so one list may name more
        // than exists.
        const auto* parameter = id.isNotEmpty() ? values.find(id) : nullptr;
        if (parameter == nullptr)
            continue;
        bool found = false;
        for (const auto& child : tree)
        {
            // An entry with an empty value counts as missing, so the parameter goes to its default
            // when resetMissing is set.
            const auto& value = child.getProperty(valueProperty);
            if (child.getProperty(idProperty).toString() != id || value.toString().isEmpty())
                continue;
            const auto plain =
                ParameterSanitiser::plainValue(*parameter, ParameterSanitiser::readNumber(value));
            // Files hold plain units, while the parameter is set in 0 to 1, hence the conversion
            // after the sanitiser. The walk does not stop at a hit: two entries for one id set it
            // twice, in tree order.
            values.set(*parameter, parameter->convertTo0to1(plain));
            found = true;
        }
        // The default is in 0 to 1 already and needs no conversion.
        if (!found && resetMissing)
            values.set(*parameter, parameter->getDefaultValue());
    }
}

// Picks the generators this manager acts on. An empty envelopeName covers every generator present;
// a name covers those whose buffer in the shared state, at the same slot, bears it, and none at
// all without a shared state. The table keeps ownership of the pointers returned.
std::vector<Harnwick::EnvelopeGenerator*> SubPresetManager::coveredGenerators() const
{
    std::vector<Harnwick::EnvelopeGenerator*> covered;
    if (envelopeGenerators == nullptr)
        return covered;
    for (std::size_t slot = 0; slot < envelopeGenerators->size(); ++slot)
    {
        auto* generator = (*envelopeGenerators)[slot].get();
        if (generator == nullptr)
            continue;
        if (envelopeName.isEmpty() ||
            (sharedState != nullptr && sharedState->envelopeBuffers[slot].name == envelopeName))
            covered.push_back(generator);
    }
    return covered;
}

void SubPresetManager::applyEnvelope(const juce::ValueTree& tree, EnvelopeRule rule)
{
    if (!includeEnvelope)
        return;
    if (envelopeName.isEmpty())
    {
        // With no envelope name each generator gets the whole tree and finds its own part in it,
        // so the rule plays no role.
        for (auto* generator : coveredGenerators())
            generator->loadFromPreset(tree);
        return;
    }

    // Under ownName the element is the child called envelopeName. Otherwise the carrier child says
    // which element to take, so the saved name may differ from this manager's: if the file's
    // carrier says "A" and this manager's name is "B", child "A" is loaded into the generators
    // named "B".
    juce::ValueTree element;
    if (rule == EnvelopeRule::ownName)
        element = tree.getChildWithName(envelopeName);
    else if (const auto carrier = tree.getChildWithName(envelopeChildName); carrier.isValid())
        if (const auto name = carrier.getProperty(envelopeToLoadProperty).toString(); name.isNotEmpty())
            element = tree.getChildWithName(name);
    // A tree without the element leaves the generators as they are, though the parameters have
    // been applied by then.
    if (!element.isValid())
        return;
    for (auto* generator : coveredGenerators())
        generator->loadFromValueTree(element);
}

void SubPresetManager::showPath(const juce::String& path)
{
    // The path goes both to the observable value and into the state tree, where it is saved with
    // the state. An empty path means that no file is current. The null undo manager keeps the
    // change out of the undo history.
    presetPathValue.setValue(path);
    valueTreeState.state.getOrCreateChildWithName(pathChildName, nullptr)
        .setProperty(pathProperty, path, nullptr);
}

//==================================================================================================
// Loads

void SubPresetManager::loadPresetById(const int& requestedId)
{
    const auto id = requestedId; // the caller may pass currentPresetId itself, which the load rewrites
    // Taken before the file is read, so that the ticket dates from the command and not from the
    // end of parsing.
    const auto sent = CommandRoad::send(valueTreeState.processor);
    // Done ahead of the checks, so a pending step is dropped even when this load fails.
    folder->forgetStep();
    const auto file = getPresetFile(id);
    if (id == 0 || !UserFile::isRegularFile(file))
        return;
    const auto tree = parseState(OutsideXml::parse(file));
    if (!tree.isValid() || !applyListedParameters(sent, tree, true))
        return;
    // From here on the load has succeeded: the path, id and flag below change only once the
    // parameters were applied.
    applyEnvelope(tree, EnvelopeRule::named);
    showPath(file.getFullPathName());
    currentPresetId = id;
    presetLoadedFlag = true;
}

bool SubPresetManager::loadPresetFile(const juce::File& file)
{
    // Sends the command here; a caller that already holds a ticket uses the other overload, as
    // loadDefaultPreset does.
    return loadPresetFile(file, CommandRoad::send(valueTreeState.processor));
}

bool SubPresetManager::loadPresetFile(const juce::File& file, const ChangeTicket& sent)
{
    folder->forgetStep();
    if (!UserFile::isRegularFile(file))
        return false;
    const auto tree = parseState(OutsideXml::parse(file));
    if (!tree.isValid() || !applyListedParameters(sent, tree, true))
        return false;
    applyEnvelope(tree, EnvelopeRule::named);
    showPath(file.getFullPathName());
    // -1 stands for no known id, as the file may lie outside the folder. syncCurrentIdFromPath
    // looks it up when it is needed.
    currentPresetId = -1;
    presetLoadedFlag = true;
    return true;
}

void SubPresetManager::loadDefaultPreset()
{
    // One ticket serves both attempts below, so falling back to the embedded preset still counts
    // as the same command.
    const auto sent = CommandRoad::send(valueTreeState.processor);
    folder->forgetStep();
    // The default file on disk comes first. The embedded preset is used when that file is absent,
    // does not parse or cannot be applied.
    if (!(UserFile::isRegularFile(defaultPresetFile) && loadPresetFile(defaultPresetFile, sent)))
    {
        const auto text = readResource(initPresetResource);
        if (const auto tree = parseState(juce::XmlDocument::parse(text));
            text.isNotEmpty() && tree.isValid() && applyListedParameters(sent, tree, true))
        {
            // Takes the envelope element by this manager's own name, so the embedded preset needs
            // no carrier child.
            applyEnvelope(tree, EnvelopeRule::ownName);
            showPath({});
            currentPresetId = -1;
        }
    }
    // Both flags go up whichever source was used, and also when neither could be loaded.
    presetLoadedFlag = true;
    presetListChangedFlag = true;
}

void SubPresetManager::syncCurrentIdFromPath()
{
    // The path leads and the id follows: the id belongs to the folder's listing, while the path
    // stays meaningful when the listing changes.
    currentPresetId = folder->findId(getCurrentPresetPath(), currentPresetId);
}

//==================================================================================================
// Save, delete, clipboard

bool SubPresetManager::savePreset(const juce::String& fullPath)
{
    // A relative path is refused, since it would depend on the process's working directory.
    if (fullPath.isEmpty() || !juce::File::isAbsolutePath(fullPath))
        return false;
    const juce::File file(fullPath);
    const auto path = file.getFullPathName();

    // The copy is written first; the live state takes the same marks only once the file is there.
    const auto mark = [this, &path](juce::ValueTree tree)
    {
        // The tree is passed by value, but a ValueTree is a handle to shared data, so the marks
        // land in the caller's tree.
        tree.setProperty(pathPropertyName, path, nullptr);
        tree.setProperty(versionProperty, PresetManager::stateVersion, nullptr);
        if (envelopeName.isNotEmpty())
            tree.getOrCreateChildWithName(envelopeChildName, nullptr)
                .setProperty(envelopeToLoadProperty, envelopeName, nullptr);
    };
    // Copies the whole state with the current parameter values, not just the listed ones; the
    // selection happens when a preset is loaded.
    auto copy = valueTreeState.copyState();
    mark(copy);
    const auto xml = copy.createXml();
    if (xml == nullptr || !FolderWalk::writeXmlFile(*xml, file))
        return false;

    mark(valueTreeState.state);
    presetPathValue.setValue(path);
    presetLoadedFlag = true;
    presetListChangedFlag = true;
    // The listing is dropped so that a newly written file turns up when the folder is next read.
    folder->forgetListing();
    return true;
}

bool SubPresetManager::deletePreset(const int& id)
{
    // The deletion stands last in the chain of tests below, so it is reached only when the id
    // gives a file and that file is the one the path names.
    const auto file = getPresetFile(id);
    // Only the file the user sees named; a stale id never deletes another one.
    if (file == juce::File() || file != FolderWalk::fileOfPath(getCurrentPresetPath()) ||
        !PresetFolder::deleteFile(file))
        return false;
    forgetDeletedFile();
    return true;
}

void SubPresetManager::forgetDeletedFile()
{
    // Only the link to the file goes; the parameters and envelopes keep the sound they had.
    showPath({});
    currentPresetId = -1;
    presetLoadedFlag = true;
    presetListChangedFlag = true;
    folder->forgetListing();
}

void SubPresetManager::copyToClipboard()
{
    // Marks the live state before it is copied, because pasteFromClipboard finds its envelope
    // through this carrier child.
    if (envelopeName.isNotEmpty())
        valueTreeState.state.getOrCreateChildWithName(envelopeChildName, nullptr)
            .setProperty(envelopeToLoadProperty, envelopeName, nullptr);
    juce::SystemClipboard::copyTextToClipboard(valueTreeState.copyState().toXmlString());
}

bool SubPresetManager::pasteFromClipboard()
{
    const auto sent = CommandRoad::send(valueTreeState.processor);
    folder->forgetStep();
    // The clipboard may hold any text, so its size is bounded and the tag test in parseState turns
    // away what is not a state.
    const auto tree = parseState(
        OutsideXml::parse(juce::SystemClipboard::getTextFromClipboard(), OutsideXml::clipboardMaxBytes));
    // Unlike a file load, this does not reset what is missing: a text with three of ten listed
    // parameters changes those three and leaves seven alone.
    if (!tree.isValid() || !applyListedParameters(sent, tree, false))
        return false;
    applyEnvelope(tree, EnvelopeRule::named);
    showPath({});
    currentPresetId = -1;
    presetLoadedFlag = true;
    return true;
}

//==================================================================================================
// Randomize and mutate

void SubPresetManager::randomizeParameters(const CommandValues& values)
{
    // This list only selects; the order comes from randomizeOrder. A number is drawn only for a
    // parameter that is both listed and found, so a given randomSource yields repeatable values in
    // group order.
    const auto listed = readList(randomizeListResourceName);
    const auto nextRandom = [this]
    { return randomSource ? randomSource() : juce::Random::getSystemRandom().nextFloat(); };

    for (const auto& id : randomizeOrder)
    {
        const auto* parameter = listed.contains(id) ? values.find(id) : nullptr;
        if (parameter == nullptr)
            continue;
        const auto r = nextRandom();
        // With an amount of 1 or more the random number is itself the new value in 0 to 1. Below
        // that, mutateValue works from the current value, so the result depends on where the
        // parameter stands.
        values.set(*parameter, randomAmount < 1.0f
                                   ? PresetManager::mutateValue(parameter->getValue(), r, randomAmount)
                                   : r);
    }

    if (includeEnvelope)
        for (auto* generator : coveredGenerators())
        {
            // Set before the call, since randomizeEnvelope takes no amount as an argument.
            generator->randomAmount = randomAmount;
            generator->randomizeEnvelope();
        }
}

void SubPresetManager::randomizeMenuButton()
{
    // randomizeParameters reads the amount from this member, so it has to be set before the
    // command runs.
    randomAmount = randomizeAmount;
    CommandRoad::runSentNow(valueTreeState.processor,
                            [this](const CommandValues& values) { randomizeParameters(values); });
    if (sharedState != nullptr)
        sharedState->lastSubPresetRandomizeWasMutate.exchange(false);
}

void SubPresetManager::mutateMenuButton()
{
    randomAmount = mutateAmount;
    CommandRoad::runSentNow(valueTreeState.processor,
                            [this](const CommandValues& values) { randomizeParameters(values); });
    // The shared record tells the two commands apart: true after a mutate, false after a
    // randomise.
    if (sharedState != nullptr)
        sharedState->lastSubPresetRandomizeWasMutate.exchange(true);
}

//==================================================================================================
// Menu

juce::PopupMenu SubPresetManager::getPresetPopupMenu(FolderWalk::Listing listing)
{
    auto menu = folder->buildMenu(listing, FolderWalk::fileOfPath(getCurrentPresetPath()));
    syncCurrentIdFromPath();

    // A menu can outlive the manager, so its entries hold a weak reference and do nothing once the
    // manager is gone.
    juce::WeakReference<SubPresetManager> self(this);
    const auto item = [self](const juce::String& text, auto command)
    {
        juce::PopupMenu::Item entry(text);
        // JUCE does not let an item with id 0 be chosen. -1 makes the entry selectable and the
        // action does the work, so these commands share one id.
        entry.setID(-1);
        entry.setAction(
            [self, command]
            {
                if (auto* manager = self.get())
                    (void)(manager->*command)();
            });
        return entry;
    };
    const auto& kind = presetKindName;

    if (offerRandomize)
    {
        menu.addSeparator();
        menu.addItem(item("Randomize " + kind, &SubPresetManager::randomizeMenuButton));
        menu.addItem(item("Mutate " + kind, &SubPresetManager::mutateMenuButton));
    }
    menu.addSeparator();
    if (extraMenuResourceName.isNotEmpty())
    {
        addExtraMenuItems(menu);
        menu.addSeparator();
    }
    else
    {
        // Clears the lines of an earlier menu, so that no entry remains that this menu does not
        // show.
        extraMenuItems.clear();
    }

    juce::PopupMenu manage;
    manage.addItem(item("Copy " + kind, &SubPresetManager::copyToClipboard));
    manage.addItem(item("Paste " + kind, &SubPresetManager::pasteFromClipboard));
    manage.addSeparator();
    manage.addItem(item("Init " + kind, &SubPresetManager::loadDefaultPreset));
    manage.addItem(item("Load " + kind + "...", &SubPresetManager::loadPresetFileMenuButton));
    manage.addItem(item("Save " + kind, &SubPresetManager::savePresetMenuButton));
    manage.addItem(item("Save " + kind + " As...", &SubPresetManager::savePresetAsMenuButton));
    manage.addSeparator();
    manage.addItem(item("Open " + presetFolderName + " Folder", &SubPresetManager::openPresetsFolder));
    menu.addSubMenu("Manage " + presetFolderName, manage, true);
    return menu;
}

void SubPresetManager::addExtraMenuItems(juce::PopupMenu& menu)
{
    extraMenuItems = readList(extraMenuResourceName);
    const auto snapping = sharedState != nullptr && sharedState->envelopeSnapping.load();
    int id = firstExtraItemId;
    for (const auto& line : extraMenuItems)
    {
        if (line.startsWith("-"))
        {
            menu.addSeparator();
            continue;
        }
        const auto marked = snapping && line == snappingEntry;
        menu.addItem(id, marked ? line + tickMarker : line, true, true);
        // Separators use up no id. From a first id F, three plain lines get F, F + 2 and F + 4; if
        // the second is the marked snapping entry, they get F, F + 2 and F + 3. Code that maps an
        // id back to its line has to count the same way.
        id += marked ? 1 : 2;
    }
}

juce::File SubPresetManager::getPresetFile(int id) const
{
    return folder->getFile(id);
}

bool SubPresetManager::consumeLoadedFlag() noexcept
{
    // Reading clears the flag, so several loads between two calls are reported once, and a second
    // reader would miss them.
    return std::exchange(presetLoadedFlag, false);
}

bool SubPresetManager::consumeListChangedFlag() noexcept
{
    return std::exchange(presetListChangedFlag, false);
}

juce::File SubPresetManager::getListedCurrentFile() const
{
    const auto current = FolderWalk::fileOfPath(getCurrentPresetPath());
    // Gives a file only when id and path agree. A stale id, or a path outside the listing, gives
    // an empty File, which callers take as nothing to overwrite or delete.
    const auto listed = getPresetFile(currentPresetId);
    return current != juce::File() && listed == current ? current : juce::File();
}

//==================================================================================================
// Menu commands

void SubPresetManager::loadPresetFileMenuButton()
{
    const auto listed = getPresetFile(currentPresetId);
    // The ticket is taken when a file is chosen, not when the dialog opens, as the callback uses
    // the overload that sends the command itself.
    folder->askToOpen(listed.existsAsFile() ? listed : folder->getRoot(),
                      [this](const juce::File& chosen) { loadPresetFile(chosen); });
}

void SubPresetManager::savePresetMenuButton()
{
    // Needed first: after a load from a chosen file the id is -1, and a listed file would
    // otherwise be taken for an unlisted one and go to Save As.
    syncCurrentIdFromPath();
    if (const auto target = getListedCurrentFile(); target != juce::File())
        folder->saveOverShown(target);
    else
        savePresetAsMenuButton();
}

void SubPresetManager::savePresetAsMenuButton()
{
    const auto listed = getPresetFile(currentPresetId);
    folder->askToSaveAs(listed.existsAsFile() ? listed : folder->getRoot());
}

void SubPresetManager::saveAsDefaultPresetMenuButton()
{
    // Writes to the file that loadDefaultPreset tries first, so a later Init loads what was saved
    // here.
    folder->saveAsDefault(defaultPresetFile);
}

void SubPresetManager::deletePresetMenuButton()
{
    syncCurrentIdFromPath();
    // Asks only about a file that is both shown and listed. The callback then clears the path and
    // id, just as deletePreset does.
    if (const auto shown = getListedCurrentFile(); shown != juce::File())
        folder->askToDelete(shown, [this] { forgetDeletedFile(); });
}

void SubPresetManager::openPresetsFolder()
{
    folder->openFolder();
}

} // namespace velkor

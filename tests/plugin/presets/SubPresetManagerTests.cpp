// The sub-preset manager: its menu, loads that apply only the listed parameters and the chosen envelope,
// save, delete, clipboard, stepping, randomize and mutate.

#include "PresetTestSupport.h"
#include "plugin/PresetManager.h"
#include "plugin/SubPresetManager.h"
#include "support/SymbolicLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace presets_test;
using velkor::SubPresetManager;

namespace
{
/** A non-separator entry of a menu, as "text:id", with "+" when ticked and "=" for a separator. */
juce::StringArray entriesOf(const juce::PopupMenu& menu, bool withSeparators = false)
{
    // A folder's entry carries its sub-menu with id 0, so it comes out as "Deep:0+" when ticked.
    // Only the top level is read; the entries of a sub-menu need a second call with the result of
    // subMenuOf.
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            // Separators are left out by default, so tests that only look for names and ticks do
            // not depend on where the menu is divided.
            if (withSeparators)
                entries.add("=");
            continue;
        }
        entries.add(item.text + ":" + juce::String(item.itemID) + (item.isTicked ? "+" : ""));
    }
    return entries;
}

// The returned sub-menu is owned by its item in `menu`, so the caller has to keep that menu in a
// variable while using the pointer. Null means that no entry with this title has a sub-menu.
const juce::PopupMenu* subMenuOf(const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

/** A state tree text as a sub-preset file holds it. */
juce::String stateText(const std::vector<std::pair<juce::String, juce::String>>& values,
                       const juce::String& extraChildren = {})
{
    // Ids, values and extra children go in as raw text without XML escaping, so callers must pass
    // text that is already valid inside an attribute or an element. The save test expects the same
    // version string in a file that the manager writes.
    juce::String text = "<Parameters presetPath=\"\" version=\"2.0.0020\">";
    for (const auto& [id, value] : values)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return text + extraChildren + "</Parameters>";
}

// A fatal assertion returns from the function it stands in, which is why this returns void. On
// failure the test is marked as failed but the caller carries on with its next line.
void writeText(const juce::File& file, const juce::String& text)
{
    // Writing does not create missing folders, and most files here go into sub-folders that do not
    // exist yet.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text)) << file.getFullPathName();
}

/** Sub-presets of "attack_time" and "legato" (never "master_volume") with the envelope "envBuffer3", in a
    folder whose name differs from the manager's folder name:

        Layers/01 - Empty/            (nothing)
        Layers/02 - Deep/a.layer      id 1  attack 101
        Layers/02 - Deep/b.layer      id 2  attack 102
        Layers/Plain/c.layer          id 3  attack 103
        Layers/notes.txt              (not listed)
        Layers/X.LAYER                id 4  attack 104
        Layers/z.layer                id 5  attack 105

    Envelope slots: 0 "envBuffer1", 2 "envBuffer3". */
class SubPresets : public ::testing::Test
{
protected:
    // Fills slots 0 and 2 and no other, so there is one envelope that the settings choose and one
    // that must stay untouched. Each generator works on the holder's state tree and undo manager,
    // and the shared buffers get the same names, by which a slot can be matched to "envBuffer3".
    SubPresets()
    {
        for (const auto& [slot, name] : {std::pair<int, const char*>{0, "envBuffer1"}, {2, "envBuffer3"}})
        {
            generators[(std::size_t)slot] = std::make_unique<Harnwick::EnvelopeGenerator>(
                holder.state.state, &holder.undoManager, name, false);
            shared.envelopeBuffers[(std::size_t)slot].name = name;
            shared.envelopeBuffers[(std::size_t)slot].id = name;
        }
        // The list mixes line endings and names a parameter that does not exist, so every load in
        // these tests also shows that both are tolerated.
        resources["layer_params_txt"] = "attack_time\r\nlegato\nno_such_parameter\n";
        // The randomize list deliberately shares no parameter with the load list: a load must
        // leave "master_volume" alone, and randomize must leave the other two alone.
        resources["layer_random_txt"] = "master_volume";
    }

    // The common settings, returned by value so that a test can change single fields before it
    // calls make.
    SubPresetManager::Settings settings() const
    {
        SubPresetManager::Settings s;
        // The index becomes the suffix of the names in the state: 3 gives "subPresetPath3",
        // "SubPreset3" and "SubPresetEnvelope3".
        s.subPresetIndex = 3;
        // Differs from the real root folder "Layers", so code that looked for this name in a path
        // instead of comparing with the root would show up.
        s.presetFolderName = "Kick Layers";
        s.presetKindName = "Kick Layer";
        // Given without the dot; file names get it added, as in "Default.layer".
        s.presetFileExtension = "layer";
        s.presetRootFolder = root();
        s.parameterListResourceName = "layer_params_txt";
        s.randomizeListResourceName = "layer_random_txt";
        s.envelopeName = "envBuffer3";
        s.includeEnvelope = true;
        return s;
    }

    // Builds the manager on the fixture's own members, to which it gets plain pointers. A second
    // call replaces the manager and its dialogs, so `dialogs` has to be read again afterwards.
    // Resources and files may still be changed after this call.
    void make(SubPresetManager::Settings s)
    {
        manager = std::make_unique<SubPresetManager>(holder.state, &holder.getParameterTree(), &shared,
                                                     &generators, std::move(s));
        // The map is read at the moment of each lookup, not copied, so a test can swap a resource
        // between two menus. An unknown name gives an empty text.
        manager->setResourceLookup(
            [this](const juce::String& name)
            { return resources.count(name) != 0 ? resources.at(name) : juce::String(); });
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before ownership moves to the manager; after the move
        // `scripted` is null. It is valid only as long as this manager keeps these dialogs.
        dialogs = scripted.get();
        manager->setDialogs(std::move(scripted));
    }

    // Each attack value is 100 plus the id the file gets in the walk, so the sound alone tells
    // which file was loaded: 103 means id 3, "Plain/c.layer".
    void makeTree()
    {
        root().getChildFile("01 - Empty").createDirectory();
        writeLayer("02 - Deep/a.layer", 101.0f);
        writeLayer("02 - Deep/b.layer", 102.0f);
        writeLayer("Plain/c.layer", 103.0f);
        writeText(root().getChildFile("notes.txt"), "not a layer");
        writeLayer("X.LAYER", 104.0f);
        writeLayer("z.layer", 105.0f);
    }

    // "legato" is written as 0 and "master_volume" as 0.9, so a load visibly resets the first,
    // while a changed second would mean that an unlisted parameter was applied.
    void writeLayer(const juce::String& relative, float attackValue)
    {
        writeText(root().getChildFile(relative), stateText({{"attack_time", juce::String(attackValue)},
                                                            {"legato", "0"},
                                                            {"master_volume", "0.9"}}));
    }

    juce::File root() const { return home.getFolder().getChildFile("Layers"); }
    juce::File layer(const juce::String& relative) const { return root().getChildFile(relative); }
    float plain(const char* id) const { return holder.getPlain(id); }
    // Reads the path from the state tree itself rather than asking the manager, to check what
    // would be stored with the state. A missing child and an empty path both read as an empty
    // string.
    juce::String pathChild() const
    {
        return holder.state.state.getChildWithName(manager->getPathChildName())
            .getProperty("path")
            .toString();
    }
    // Does not check for null; only slots 0 and 2 hold a generator.
    Harnwick::EnvelopeGenerator& envelope(int slot) { return *generators[(std::size_t)slot]; }

    // The order of these members matters, since they are destroyed in reverse: the manager goes
    // first, then the generators, then the state they refer to, and the temporary home that holds
    // the files goes last.
    TemporaryHome home;
    StateHolder holder;
    ProcessorSharedState shared;
    SubPresetManager::EnvelopeGeneratorTable generators;
    std::map<juce::String, juce::String> resources;
    std::unique_ptr<SubPresetManager> manager;
    // Not owned; set by make and replaced by each further call to it.
    ScriptedDialogs* dialogs = nullptr;
};
} // namespace

// Asks for the path property "presetPath", which whole presets use for their own path, and expects
// the manager to fall back to its indexed name. Otherwise saving a sub-preset would overwrite the
// path of the whole preset in the shared state.
TEST_F(SubPresets, ConstructorSetsEveryNameAndNeverTakesThePresetPath)
{
    auto s = settings();
    s.pathPropertyName = "presetPath";
    make(s);
    EXPECT_EQ(manager->getPathPropertyName(), "subPresetPath3");
    EXPECT_EQ(manager->getPathChildName(), "SubPreset3");
    EXPECT_EQ(manager->getEnvelopeChildName(), "SubPresetEnvelope3");
    EXPECT_EQ(manager->getDefaultPresetFile(), root().getChildFile("Templates/Default.layer"));
    // An id of -1 means that no listed file is shown; listed files count from 1.
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_EQ(manager->getCurrentPresetPath(), "");
    EXPECT_EQ(manager->getSubPresetIndex(), 3);
    EXPECT_FALSE(manager->consumeLoadedFlag());
    EXPECT_FALSE(manager->consumeListChangedFlag());
    EXPECT_FLOAT_EQ(manager->randomAmount, 1.0f);

    // Default settings name no root, so the manager picks a folder of its own. It must lie inside
    // the temporary home, or the tests would work on the user's real files.
    make(SubPresetManager::Settings{});
    EXPECT_EQ(manager->getPresetRootFolder().getFileName(), "Sub Presets");
    EXPECT_TRUE(manager->getPresetRootFolder().isAChildOf(home.getFolder()));
    EXPECT_EQ(manager->getPathPropertyName(), "subPresetPath0");
}

// Folders come before files at each level, a leading number such as "02 - " is cut from the title,
// and an empty folder gets no entry. Ids run on through the folders: 1 and 2 in "Deep", 3 in
// "Plain", then 4 and 5 for the files in the root.
TEST_F(SubPresets, MenuListsTheTreeInWalkOrderWithTitlesTicksAndCommands)
{
    makeTree();
    make(settings());
    manager->loadPresetById(0); // nothing listed yet
    // Ids exist only after a menu has been built, because building it walks the folder and fills
    // the list. That is why the load by id follows this call, and why a second menu is needed to
    // see the tick.
    manager->getPresetPopupMenu();
    manager->loadPresetById(2);

    const auto menu = manager->getPresetPopupMenu();
    EXPECT_EQ(manager->getCurrentPresetId(), 2);
    // Commands carry the id -1 and folders the id 0, so neither can be mistaken for a file. The
    // tick sits on the folder of the loaded file; the entry "b" itself stays unticked.
    EXPECT_EQ(entriesOf(menu, true),
              juce::StringArray({"Deep:0+", "Plain:0", "=", "X:4", "z:5", "=", "Randomize Kick Layer:-1",
                                 "Mutate Kick Layer:-1", "=", "Manage Kick Layers:0"}));
    EXPECT_EQ(entriesOf(*subMenuOf(menu, "Deep")), juce::StringArray({"a:1", "b:2"}));
    EXPECT_EQ(entriesOf(*subMenuOf(menu, "Plain")), juce::StringArray({"c:3"}));
    EXPECT_EQ(manager->getPresetFile(4), layer("X.LAYER")) << "the extension matches ignoring case";

    const auto* manage = subMenuOf(menu, "Manage Kick Layers");
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(entriesOf(*manage, true),
              juce::StringArray({"Copy Kick Layer:-1", "Paste Kick Layer:-1", "=", "Init Kick Layer:-1",
                                 "Load Kick Layer...:-1", "Save Kick Layer:-1", "Save Kick Layer As...:-1",
                                 "=", "Open Kick Layers Folder:-1"}));

    auto s = settings();
    s.offerRandomize = false;
    make(s);
    EXPECT_FALSE(entriesOf(manager->getPresetPopupMenu()).contains("Randomize Kick Layer:-1"));
}

// The tick must follow the real location of the shown file. The file outside has a parent folder
// that is also called "02 - Deep", so a comparison by folder name would wrongly tick "Deep". A
// file directly in the root ticks nothing.
TEST_F(SubPresets, OnlyTheFoldersOfTheShownFileAreTicked)
{
    makeTree();
    // Same folder names in another tree, and a root whose parent ends in letters of the folder name.
    const auto outside = home.getFolder().getChildFile("Elsewhere/Layers/02 - Deep/q.layer");
    writeText(outside, stateText({{"attack_time", "150"}}));
    make(settings());

    const std::vector<std::pair<juce::File, juce::String>> cases = {
        {layer("Plain/c.layer"), "Plain"},
        {layer("02 - Deep/a.layer"), "Deep"},
        {outside, ""},
        {layer("z.layer"), ""},
    };
    for (const auto& [file, tickedTitle] : cases)
    {
        ASSERT_TRUE(manager->loadPresetFile(file)) << file.getFullPathName();
        juce::StringArray ticked;
        // Entries look like "Plain:0+", so the part before the colon is the title. All ticks are
        // collected, so a second, wrong tick fails the comparison as well.
        for (const auto& entry : entriesOf(manager->getPresetPopupMenu()))
            if (entry.endsWith("+"))
                ticked.add(entry.upToFirstOccurrenceOf(":", false, false));
        EXPECT_EQ(ticked.joinIntoString(","), tickedTitle) << file.getFullPathName();
    }
}

// "Again" points to the folder that contains it and "Up" to the root, so following either would
// list the same files over and over.
TEST_F(SubPresets, WalkNeverLoopsOnLinksNorRunsAwayInDepth)
{
    makeTree();
    const auto plain = layer("Plain");
    ASSERT_TRUE(test_support::makeSymbolicLink(plain, plain.getChildFile("Again")));
    ASSERT_TRUE(test_support::makeSymbolicLink(root(), plain.getChildFile("Up")));
    auto deep = layer("Deeper");
    // The bound is inclusive, which makes one level more than the maximum below "Deeper", so
    // "lost.layer" lies beyond the depth the walk enters.
    for (int level = 0; level <= velkor::FolderWalk::maximumFolderDepth; ++level)
        deep = deep.getChildFile("d" + juce::String(level));
    writeText(deep.getChildFile("lost.layer"), stateText({}));

    make(settings());
    manager->getPresetPopupMenu();
    // Five are the layers of makeTree: none counted twice through a link, and the one that lies
    // too deep left out.
    EXPECT_EQ(manager->getNumPresets(), 5);
}

// The id of an extra line depends on the lines before it. A plain line moves the next id on by
// two, a separator does not move it, and the line marked for snapping moves it by one. So "A",
// "-", "B" gives 1000000 and 1000002, while "B" after a marked line gets 1000001.
TEST_F(SubPresets, ExtraLinesNumberByTwoAndSnappingIsMarked)
{
    struct Case
    {
        juce::String lines;
        bool snapping;
        juce::StringArray expected;
    };
    const std::vector<Case> cases = {
        {"A\n-\nB", false, {"A:1000000+", "=", "B:1000002+"}},
        {"A\r\n-\r\nB\r\n", true, {"A:1000000+", "=", "B:1000002+"}},
        {"Enable Snapping\nB", true, {"Enable SnappingIS_TICKED:1000000+", "B:1000001+"}},
        {"Enable Snapping\nB", false, {"Enable Snapping:1000000+", "B:1000002+"}},
    };
    auto s = settings();
    s.extraMenuResourceName = "layer_extra_txt";
    // Without the randomize commands, exactly a separator and the "Manage" entry follow the extra
    // lines, which is what the removal below relies on.
    s.offerRandomize = false;
    make(s);
    for (const auto& c : cases)
    {
        // The resource and the snapping flag change while the manager stays the same, so each menu
        // must read both anew.
        resources["layer_extra_txt"] = c.lines;
        shared.envelopeSnapping = c.snapping;
        auto entries = entriesOf(manager->getPresetPopupMenu(), true);
        // The tree is empty; after the extras come a separator and "Manage".
        entries.removeRange(entries.size() - 2, 2);
        EXPECT_EQ(entries, c.expected) << c.lines;
        EXPECT_EQ(manager->getExtraMenuItems().size(), c.expected.size()) << "the lines, without the marker";
    }
}

// An empty value counts as not given, and the two ways in treat that differently: a file load puts
// the parameter at its default, while a paste leaves it as it was. Both ignore "master_volume",
// although the text holds a value for it.
TEST_F(SubPresets, LoadsApplyListedParametersOnlyAndPasteKeepsMissingOnes)
{
    const auto file = layer("empty value.layer");
    const auto text = stateText({{"attack_time", ""}, {"legato", "2"}, {"master_volume", "0.9"}});
    writeText(file, text);
    make(settings());

    // Values that differ from both the file and the defaults, so each check can tell "applied",
    // "reset" and "left alone" apart.
    holder.setPlain("attack_time", 500.0f);
    holder.setPlain("legato", 0.0f);
    holder.setPlain("master_volume", 0.2f);
    ASSERT_TRUE(manager->loadPresetFile(file));
    EXPECT_FLOAT_EQ(plain("attack_time"), 1000.0f) << "an empty value loads as the default";
    EXPECT_FLOAT_EQ(plain("legato"), 2.0f);
    EXPECT_FLOAT_EQ(plain("master_volume"), 0.2f) << "not listed";
    // No menu was built, so the file has no id, but its path is still shown and stored.
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_EQ(manager->getCurrentPresetPath(), file.getFullPathName());
    EXPECT_EQ(pathChild(), file.getFullPathName());
    // Reading the flag also clears it, so the check after the paste proves that the paste raised
    // it again.
    EXPECT_TRUE(manager->consumeLoadedFlag());

    holder.setPlain("attack_time", 500.0f);
    holder.setPlain("legato", 0.0f);
    juce::SystemClipboard::copyTextToClipboard(text);
    ASSERT_TRUE(manager->pasteFromClipboard());
    EXPECT_FLOAT_EQ(plain("attack_time"), 500.0f) << "paste keeps what the text does not give";
    EXPECT_FLOAT_EQ(plain("legato"), 2.0f);
    EXPECT_FLOAT_EQ(plain("master_volume"), 0.2f);
    // Pasted text belongs to no file, so the path left by the load must go, both in the manager
    // and in the state.
    EXPECT_EQ(manager->getCurrentPresetPath(), "");
    EXPECT_EQ(pathChild(), "");
    EXPECT_TRUE(manager->consumeLoadedFlag());
}

TEST_F(SubPresets, TextsThatAreNoStateChangeNothing)
{
    make(settings());
    holder.setPlain("attack_time", 500.0f);
    // The last two are well-formed XML but have the wrong root element. The fourth even holds a
    // valid entry for "attack_time", so its root must be checked before any value is applied.
    const juce::StringArray texts = {"", "not xml", "<envBuffer3><Segment/></envBuffer3>",
                                     "<Other><PARAM id=\"attack_time\" value=\"300\"/></Other>"};
    for (const auto& text : texts)
    {
        writeText(layer("bad.layer"), text);
        EXPECT_FALSE(manager->loadPresetFile(layer("bad.layer"))) << text;
        juce::SystemClipboard::copyTextToClipboard(text);
        EXPECT_FALSE(manager->pasteFromClipboard()) << text;
        EXPECT_FLOAT_EQ(plain("attack_time"), 500.0f) << text;
        EXPECT_FALSE(manager->consumeLoadedFlag()) << text;
    }
    EXPECT_FALSE(manager->loadPresetFile(layer("missing.layer")));
}

// A saved file marks the envelope it covers with a carrier child whose attribute names it. Only
// with that child does a load touch an envelope, and then only the chosen one.
TEST_F(SubPresets, TheChosenEnvelopeLoadsOnlyWhenTheFileNamesIt)
{
    make(settings());
    envelope(2).setSingleSegment(0.2f, 0.9f);
    envelope(0).setSingleSegment(0.4f, 0.4f);
    const auto saved = layer("shape.layer");
    ASSERT_TRUE(manager->savePreset(saved.getFullPathName()));
    const auto xml = juce::XmlDocument::parse(saved);
    ASSERT_NE(xml, nullptr);
    const auto* carrier = xml->getChildByName(manager->getEnvelopeChildName());
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->getStringAttribute("envelopeToLoad"), "envBuffer3");

    // Without the carrier child the same file leaves every envelope alone.
    auto withoutCarrier = std::make_unique<juce::XmlElement>(*xml);
    withoutCarrier->removeChildElement(withoutCarrier->getChildByName(manager->getEnvelopeChildName()), true);
    ASSERT_TRUE(withoutCarrier->writeTo(layer("no carrier.layer")));

    // Clearing makes both envelopes read 0, so a value of 0 after a load means "not loaded". The
    // saved shape ends at 0.9 and cannot be confused with it.
    envelope(2).clearEnvelope();
    envelope(0).clearEnvelope();
    ASSERT_TRUE(manager->loadPresetFile(layer("no carrier.layer")));
    EXPECT_FLOAT_EQ(envelope(2).getLinearValueAt(1.0f), 0.0f);

    ASSERT_TRUE(manager->loadPresetFile(saved));
    EXPECT_NEAR(envelope(2).getLinearValueAt(0.0f), 0.2f, 1e-4);
    EXPECT_NEAR(envelope(2).getLinearValueAt(1.0f), 0.9f, 1e-4);
    EXPECT_FLOAT_EQ(envelope(0).getLinearValueAt(0.5f), 0.0f) << "another slot's envelope is not covered";
}

// With no default file, Init falls back to the embedded resource. That one has no carrier child,
// yet its envelope is taken from the element named "envBuffer3", unlike a file load, which would
// leave the envelope alone.
TEST_F(SubPresets, InitTakesTheDefaultFileElseTheEmbeddedPresetsOwnEnvelope)
{
    resources["Init_preset"] =
        stateText({{"attack_time", "300"}}, "<envBuffer3><Segment initial=\"0.7\" final=\"0.1\" length=\"1\" "
                                            "start=\"0\" curve=\"0\"/></envBuffer3>");
    make(settings());
    holder.setPlain("attack_time", 500.0f);
    holder.setPlain("legato", 0.0f);
    manager->loadDefaultPreset();
    EXPECT_FLOAT_EQ(plain("attack_time"), 300.0f);
    EXPECT_FLOAT_EQ(plain("legato"), 1.0f) << "missing from the initial preset: its default";
    EXPECT_EQ(manager->getCurrentPresetPath(), "");
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_TRUE(manager->consumeListChangedFlag());
    const auto segments = envelope(2).getSegmentsCopy();
    ASSERT_FALSE(segments.empty());
    EXPECT_NEAR(segments.front().getInitial(), 0.7f, 1e-4) << "the element named after the envelope";

    // Once this file exists it wins over the resource, and being a real file it also becomes the
    // shown path, which the embedded preset left empty.
    writeText(manager->getDefaultPresetFile(), stateText({{"attack_time", "222"}, {"legato", "2"}}));
    manager->loadDefaultPreset();
    EXPECT_FLOAT_EQ(plain("attack_time"), 222.0f);
    EXPECT_EQ(manager->getCurrentPresetPath(), manager->getDefaultPresetFile().getFullPathName());
    EXPECT_TRUE(manager->consumeListChangedFlag());
}

TEST_F(SubPresets, NextAndPreviousWrapAndDoNothingWithoutFiles)
{
    make(settings());
    // The root folder does not even exist here, so both steps have to cope with an empty list.
    manager->loadNextPreset();
    manager->loadPreviousPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_FALSE(manager->consumeLoadedFlag()) << "an empty folder loads nothing";

    makeTree();
    manager->getPresetPopupMenu();
    // With nothing shown, next starts at the first file. From 1, previous wraps to 5, and from 5,
    // next wraps back to 1.
    manager->loadNextPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), 1);
    EXPECT_FLOAT_EQ(plain("attack_time"), 101.0f);
    manager->loadPreviousPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), 5);
    EXPECT_FLOAT_EQ(plain("attack_time"), 105.0f);
    manager->loadNextPreset();
    EXPECT_EQ(manager->getCurrentPresetId(), 1);
}

TEST_F(SubPresets, NextAndPreviousStepPastAFileThatDoesNotLoad)
{
    make(settings());
    makeTree();
    // The file stays in the list because listing goes by name, not by content; only loading it
    // fails.
    writeText(layer("02 - Deep/b.layer"), "no markup at all");
    manager->getPresetPopupMenu();
    const auto attack = [this] { return plain("attack_time"); };
    // The id moves onto the file that does not load; the sound stays; the next step goes on past it.
    expectSteps(*manager, attack,
                {{true, 2, 101.0f}, {true, 3, 103.0f}, {false, 2, 103.0f}, {false, 1, 101.0f}});
}

// The list is built while all files still exist, so it can go on naming a file that is later
// removed. The values passed on are the sounds of ids 1 to 5 in order.
TEST_F(SubPresets, NextAndPreviousStepPastAListedFileThatIsGone)
{
    make(settings());
    makeTree();
    manager->getPresetPopupMenu();
    expectStepsPastAListedFileThatIsGone(*manager, [this] { return plain("attack_time"); },
                                         {101.0f, 102.0f, 103.0f, 104.0f, 105.0f});
}

TEST_F(SubPresets, AStepAfterAnotherLoadStartsFromTheShownSubPreset)
{
    make(settings());
    makeTree();
    writeText(layer("02 - Deep/b.layer"), "no markup at all");
    manager->getPresetPopupMenu();
    expectAStepAfterAnotherLoadToStartFromTheShownFile(*manager, [this] { return plain("attack_time"); },
                                                       {101.0f, 102.0f, 103.0f, 104.0f, 105.0f});
}

// Two different files on disk come out of the listing as the same juce::File. A step that found
// its place by path could not tell id 2 from id 3, so the id has to carry the position. The extra
// entry moves "c.layer" from id 3 to id 4.
TEST_F(SubPresets, NextAndPreviousStepThroughTwoFilesListedUnderOneName)
{
    make(settings());
    makeTree();
    const auto twin = makeNameTwins(layer("02 - Deep/b.layer"));
    ASSERT_NE(twin, juce::File());
    manager->getPresetPopupMenu();
    ASSERT_EQ(manager->getNumPresets(), 6);
    ASSERT_EQ(manager->getPresetFile(2), twin);
    ASSERT_EQ(manager->getPresetFile(3), twin);
    const auto attack = [this] { return plain("attack_time"); };
    expectSteps(*manager, attack,
                {{true, 2, 102.0f},
                 {true, 3, 102.0f},
                 {true, 4, 103.0f},
                 {false, 3, 102.0f},
                 {false, 2, 102.0f},
                 {false, 1, 101.0f}});
}

// Starts without makeTree; the shared helper writes its own files below the root through the
// callback, so the listing holds nothing else.
TEST_F(SubPresets, NextAndPreviousReachFilesAndFoldersWhoseNamesAreNoUtf8)
{
    make(settings());
    expectStepsThroughNamesThatAreNoUtf8(
        *manager, root(), "layer",
        [this](const juce::String& relative, float value) { writeLayer(relative, value); },
        [this] { return plain("attack_time"); }, {101.0f, 102.0f, 103.0f, 104.0f});
}

TEST_F(SubPresets, MutateReflectsAndRandomizeTouchesTheListOnly)
{
    struct Case
    {
        float start, r;
        bool mutate;
        float expected;
    };
    // Mutate shifts the value by (2r - 1) * 0.03 and reflects it at the ends of the range. From
    // 0.99 with r = 0.9 the shift is 0.024, giving 1.014, which reflects to 0.986. From 0.01 with
    // r = 0.1 it gives -0.014, which reflects to 0.014. Randomize at full amount takes r itself.
    const std::vector<Case> cases = {
        {0.99f, 0.9f, true, 0.986f},
        {0.01f, 0.1f, true, 0.014f},
        {0.5f, 0.37f, false, 0.37f},
    };
    make(settings());
    int draws = 0;
    float r = 0.0f;
    // Captures locals of this test by reference, while the manager lives on in the fixture until
    // after the body ends, so nothing may draw from this source later.
    manager->setRandomSource(
        [&]
        {
            ++draws;
            return r;
        });
    envelope(2).setSingleSegment(0.5f, 0.5f);
    envelope(0).setSingleSegment(0.5f, 0.5f);
    for (const auto& c : cases)
    {
        holder.setPlain("master_volume", c.start);
        holder.setPlain("attack_time", 700.0f);
        holder.setPlain("legato", 2.0f);
        r = c.r;
        draws = 0;
        if (c.mutate)
            manager->mutateMenuButton();
        else
            manager->randomizeMenuButton();
        EXPECT_NEAR(plain("master_volume"), c.expected, 1e-5);
        EXPECT_EQ(draws, 1) << "one draw per listed parameter";
        EXPECT_FLOAT_EQ(plain("attack_time"), 700.0f);
        EXPECT_FLOAT_EQ(plain("legato"), 2.0f);
        EXPECT_EQ(shared.lastSubPresetRandomizeWasMutate.load(), c.mutate);
        // The envelope gets the same strength as the parameters: 0.03 for mutate, the full 1 for
        // randomize.
        EXPECT_FLOAT_EQ(envelope(2).randomAmount.load(), c.mutate ? 0.03f : 1.0f);
        EXPECT_FLOAT_EQ(envelope(0).randomAmount.load(), 1.0f) << "only the covered envelope";
    }
    EXPECT_FLOAT_EQ(envelope(0).getLinearValueAt(0.0f), 0.5f);
}

TEST_F(SubPresets, SaveLoadRoundTripAndCopyPaste)
{
    make(settings());
    holder.setPlain("attack_time", 640.0f);
    holder.setPlain("legato", 0.0f);
    const auto file = layer("Mine/round.layer");
    ASSERT_TRUE(manager->savePreset(file.getFullPathName()));
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_TRUE(manager->consumeListChangedFlag());
    EXPECT_EQ(manager->getCurrentPresetPath(), file.getFullPathName());
    const auto xml = juce::XmlDocument::parse(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("Parameters"));
    EXPECT_EQ(xml->getStringAttribute("version"), "2.0.0020");
    // The sub-preset's path goes into its own property, while "presetPath" stays free for whole
    // presets.
    EXPECT_EQ(xml->getStringAttribute(manager->getPathPropertyName()), file.getFullPathName());
    EXPECT_EQ(xml->getStringAttribute("presetPath"), "");

    // Both values are moved away from the saved ones, so the load that follows has something to
    // restore.
    holder.setPlain("attack_time", 20.0f);
    holder.setPlain("legato", 2.0f);
    manager->getPresetPopupMenu();
    // "Mine/round.layer" is the only file below the root, so it has id 1.
    manager->loadPresetById(1);
    EXPECT_FLOAT_EQ(plain("attack_time"), 640.0f);
    EXPECT_FLOAT_EQ(plain("legato"), 0.0f);
    EXPECT_EQ(manager->getCurrentPresetId(), 1);

    holder.setPlain("attack_time", 333.0f);
    manager->copyToClipboard();
    EXPECT_TRUE(juce::SystemClipboard::getTextFromClipboard().contains("envelopeToLoad=\"envBuffer3\""));
    holder.setPlain("attack_time", 20.0f);
    // Changed after the copy and not on the load list, so the paste must leave it at 0.1.
    holder.setPlain("master_volume", 0.1f);
    ASSERT_TRUE(manager->pasteFromClipboard());
    EXPECT_FLOAT_EQ(plain("attack_time"), 333.0f);
    EXPECT_FLOAT_EQ(plain("master_volume"), 0.1f);
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
}

// Delete by id works only when that id's file is the one shown. Deleting clears the id and path
// but applies no values, so the sound stays as it was.
TEST_F(SubPresets, DeletingTheShownFileKeepsTheSoundAndOnlyEverDeletesThatFile)
{
    makeTree();
    make(settings());
    manager->getPresetPopupMenu();
    manager->loadPresetById(2);
    holder.setPlain("legato", 2.0f);

    // A save elsewhere shows that file; the old id must not delete b.layer.
    const auto elsewhere = home.getFolder().getChildFile("Elsewhere/other.layer");
    ASSERT_TRUE(manager->savePreset(elsewhere.getFullPathName()));
    EXPECT_FALSE(manager->deletePreset(2));
    manager->deletePresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty()) << "nothing listed is shown";
    EXPECT_TRUE(layer("02 - Deep/b.layer").existsAsFile());
    EXPECT_TRUE(elsewhere.existsAsFile());

    manager->loadPresetById(2);
    manager->consumeLoadedFlag();
    manager->consumeListChangedFlag();
    // The load above set "legato" to the file's 0. Moving it to 2 shows whether deleting reloads
    // or resets anything.
    holder.setPlain("legato", 2.0f);
    manager->deletePresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions.front().title, "Delete Kick Layer");
    // The file is removed only when the question is answered with yes, not when the command is
    // called.
    dialogs->answer(true);
    EXPECT_FALSE(layer("02 - Deep/b.layer").exists());
    EXPECT_FLOAT_EQ(plain("attack_time"), 102.0f) << "the sound stays";
    EXPECT_FLOAT_EQ(plain("legato"), 2.0f);
    EXPECT_EQ(manager->getCurrentPresetId(), -1);
    EXPECT_EQ(manager->getCurrentPresetPath(), "");
    EXPECT_EQ(pathChild(), "");
    EXPECT_TRUE(manager->consumeLoadedFlag());
    EXPECT_TRUE(manager->consumeListChangedFlag());
    // Deleting leaves a gap; building the menu walks the folder again and counts the four files
    // that remain.
    manager->getPresetPopupMenu();
    EXPECT_EQ(manager->getNumPresets(), 4);
}

// An older system wrote the sub-preset's name, or its folder's, in Latin-1: Delete removes the file the menu
// listed and loads, or says that it could not; the sound stays either way.
TEST_F(SubPresets, DeletingASubPresetWhoseNameIsNoUtf8RemovesItOrSaysWhyNot)
{
    makeTree();
    make(settings());
    // The helpers hand over full paths, whereas writeLayer expects one relative to the root.
    const auto write = [this](const juce::File& file, float value)
    { writeLayer(file.getRelativePathFrom(root()), value); };
    expectDeletesOfFilesNamedInBytes(
        *manager, *dialogs, root(), "layer", "Kick Layer", write, [this] { return plain("attack_time"); },
        555.0f);

    // The same by id, without a question: true once the file is gone; false, with nothing changed, when it
    // could not be deleted (a folder took its place), and nothing is reported.
    dialogs->warnings.clear();
    for (const bool blocked : {false, true})
    {
        SCOPED_TRACE(blocked ? "blocked" : "deleted");
        const auto named =
            test_support::writeNamedInBytes(root(), "layer", test_support::BytesIn::folderName,
                                            [&](const juce::File& file) { write(file, 666.0f); });
        manager->getPresetPopupMenu();
        // The added file is expected as id 3, after the two in "02 - Deep"; the assertion below
        // stops the test if the walk order ever differs.
        manager->loadPresetById(3);
        ASSERT_EQ(manager->getPresetFile(3), named.listed);
        ASSERT_EQ(pathChild(), named.listed.getFullPathName());
        if (blocked)
        {
            // Puts a folder where the file was, so that the removal fails although the list still
            // names the file.
            ASSERT_EQ(test_support::deleteBlockers()[0].block(named.path), "");
        }
        EXPECT_EQ(manager->deletePreset(3), !blocked);
        EXPECT_EQ(test_support::somethingAt(named.path), blocked);
        // A failed delete must leave the file shown, so that id and path still agree with each
        // other and with the list.
        EXPECT_EQ(manager->getCurrentPresetId(), blocked ? 3 : -1);
        EXPECT_EQ(pathChild(), blocked ? named.listed.getFullPathName() : "");
        EXPECT_TRUE(dialogs->warnings.isEmpty());
        // The next round writes the same name again, so whatever is left now, file or folder, has
        // to go first.
        named.remove();
    }
}

TEST_F(SubPresets, AFailedSaveKeepsThePathRaisesNoFlagAndTellsTheUser)
{
    makeTree();
    make(settings());
    manager->getPresetPopupMenu();
    manager->loadPresetById(3);
    // The load raised this flag, so it is cleared to make the later check speak for the failed
    // save alone.
    manager->consumeLoadedFlag();
    const auto before = holder.state.state.getProperty(manager->getPathPropertyName());

    const auto blocked = layer("notes.txt/inside.layer"); // its folder is a file
    EXPECT_FALSE(manager->savePreset(blocked.getFullPathName()));
    EXPECT_EQ(manager->getCurrentPresetPath(), layer("Plain/c.layer").getFullPathName());
    EXPECT_FALSE(manager->consumeLoadedFlag());
    EXPECT_FALSE(manager->consumeListChangedFlag());
    EXPECT_EQ(holder.state.state.getProperty(manager->getPathPropertyName()), before);

    manager->savePresetAsMenuButton();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers.front().title, "Save Kick Layer As");
    EXPECT_EQ(dialogs->choosers.front().start, layer("Plain/c.layer"));
    dialogs->choose(blocked);
    // Exactly one warning: the direct savePreset call above reported its failure only by returning
    // false, and the menu command is what tells the user.
    ASSERT_EQ(dialogs->warnings.size(), 1);
    EXPECT_TRUE(dialogs->warnings[0].contains(blocked.getFullPathName()));
    EXPECT_EQ(manager->getCurrentPresetPath(), layer("Plain/c.layer").getFullPathName());
}

// Answered questions and choosers leave their lists, so a size of 1 refers to the command just
// called, and an empty list means that nothing is waiting for the user.
TEST_F(SubPresets, SaveCommandsAskBeforeOverwritingAndAddTheExtension)
{
    makeTree();
    make(settings());
    manager->savePresetMenuButton();
    ASSERT_EQ(dialogs->choosers.size(), 1u) << "nothing shown: save as";
    // Chosen without an extension; the save adds ".layer".
    dialogs->choose(layer("Fresh"));
    EXPECT_TRUE(layer("Fresh.layer").existsAsFile());

    manager->getPresetPopupMenu();
    // The number 777 serves as a marker in the file's text: missing after "no", present after
    // "yes".
    holder.setPlain("attack_time", 777.0f);
    manager->savePresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions.front().title, "Overwrite Kick Layer");
    EXPECT_EQ(dialogs->questions.front().message,
              "Are you sure you want to overwrite the selected kick layer?");
    dialogs->answer(false);
    EXPECT_FALSE(layer("Fresh.layer").loadFileAsString().contains("777"));
    manager->savePresetMenuButton();
    dialogs->answer(true);
    EXPECT_TRUE(layer("Fresh.layer").loadFileAsString().contains("777"));

    manager->saveAsDefaultPresetMenuButton();
    EXPECT_TRUE(dialogs->questions.empty()) << "no default yet: written at once";
    ASSERT_TRUE(manager->getDefaultPresetFile().existsAsFile());
    manager->saveAsDefaultPresetMenuButton();
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions.front().title, "Overwrite Default Kick Layer");
    dialogs->answer(false);

    manager->loadPresetFileMenuButton();
    ASSERT_EQ(dialogs->choosers.size(), 1u);
    EXPECT_EQ(dialogs->choosers.front().title, "Load Kick Layer");
    dialogs->choose(layer("z.layer"));
    EXPECT_FLOAT_EQ(plain("attack_time"), 105.0f);
}

// Both managers work on one state. If the sub-preset save changed "presetPath", the whole preset's
// next Save would write over "part.layer" instead of its own file.
TEST_F(SubPresets, APresetSavedAfterASubPresetSaveKeepsItsOwnPath)
{
    velkor::PresetManager presets(holder.state);
    auto presetDialogs = std::make_unique<ScriptedDialogs>();
    auto* asked = presetDialogs.get();
    presets.setDialogs(std::move(presetDialogs));
    const auto preset = velkor::PresetManager::getPresetRootFolder().getChildFile("Mine/Whole.preset");
    writePreset(preset, 400.0f);
    presets.getPresetPopupMenu();
    ASSERT_TRUE(presets.loadPresetFile(preset));

    make(settings());
    const auto sub = layer("part.layer");
    ASSERT_TRUE(manager->savePreset(sub.getFullPathName()));
    // The content is kept before the whole preset is saved, so that any write to the sub-preset
    // file by the other manager shows as a difference.
    const auto subText = sub.loadFileAsString();
    EXPECT_EQ(presets.getCurrentPresetPath(), preset.getFullPathName());

    presets.savePresetMenuButton();
    ASSERT_EQ(asked->questions.size(), 1u);
    asked->answer(true);
    EXPECT_EQ(sub.loadFileAsString(), subText) << "the sub-preset file is not overwritten";
    const auto written = juce::XmlDocument::parse(preset);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getStringAttribute("presetPath"), preset.getFullPathName());
}

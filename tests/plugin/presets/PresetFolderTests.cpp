// The preset folder: factory installation, the folder walk and the menu it builds.

#include "PresetTestSupport.h"
#include "plugin/PresetManager.h"
#include "support/FileSizeLimit.h"
#include "support/SymbolicLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <unistd.h>

using namespace presets_test;
using velkor::PresetManager;

namespace
{
// A plain copy of the parts of a menu item that the tests compare, so that a whole level can be
// collected and then read by index.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false, isSubMenu = false, breaksAfter = false, enabled = true;
};

// Lists one level only: a sub-menu appears as a single entry with isSubMenu set. Separators are
// dropped, so an index counts real entries and does not depend on how the menu is divided.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        entries.push_back({item.text, item.itemID, item.isTicked, item.subMenu != nullptr,
                           item.shouldBreakAfter, item.isEnabled});
    }
    return entries;
}

// The sub-menu belongs to the item that holds it, so the pointer is good only as long as the menu
// passed in. It is null when no sub-menu has that title.
const juce::PopupMenu* subMenuOf(const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

/** Every file below the folder, hidden ones included, by its path from there, with what it holds. */
std::map<juce::String, juce::MemoryBlock> filesBelow(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    // Indexing the map creates the entry before the file is read into it, so an empty file still
    // appears, with an empty block. Two such maps are equal only if both paths and bytes agree.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
        file.loadFileAsData(files[file.getRelativePathFrom(folder)]);
    return files;
}

class PresetFolder : public ::testing::Test
{
protected:
    juce::File root() const { return PresetManager::getPresetRootFolder(); }

    /** The factory presets as a manager with room installs them, whole, by their paths below the root. */
    std::map<juce::String, juce::MemoryBlock> installWithRoom()
    {
        // Only the constructor matters here, since it does the installing. The files stay when
        // this manager goes, and the tests use them as the reference for later ones.
        PresetManager withRoom(holder.state);
        return filesBelow(root());
    }

    TemporaryHome home;
    StateHolder holder;
};
} // namespace

TEST_F(PresetFolder, FreshAccountGetsTheFactoryLibraryInMenuOrder)
{
    PresetManager manager(holder.state);
    EXPECT_TRUE(root().isAChildOf(home.getFolder()));
    EXPECT_TRUE(manager.consumeLoadedFlag());
    EXPECT_TRUE(manager.consumeListChangedFlag());
    // The second read gives false because the first one cleared the flag.
    EXPECT_FALSE(manager.consumeListChangedFlag());

    // The ids run on from folder to folder in this order: Bass has 1 to 41, Boom 42 to 62, Effects
    // 63 to 77, Kick 78 to 122, Lead 123 to 138 and Percussion 139 to 162.
    const std::vector<std::pair<juce::String, int>> folders = {
        {"Bass", 41}, {"Boom", 21}, {"Effects", 15}, {"Kick", 45}, {"Lead", 16}, {"Percussion", 24}};
    int total = 0;
    for (const auto& [name, count] : folders)
    {
        EXPECT_EQ(root().getChildFile(name).getNumberOfChildFiles(juce::File::findFiles, "*.preset"), count)
            << name;
        total += count;
    }
    // This count goes into sub-folders and takes files of any type, unlike the one in the loop, so
    // anything installed besides the presets would make it larger than the total.
    EXPECT_EQ(root().findChildFiles(juce::File::findFiles, true).size(), total)
        << "nothing else is installed";
    EXPECT_FALSE(root().getChildFile("Kick/Tech Kick").exists());
    EXPECT_EQ(manager.getNumPresets(), 162);

    const auto menu = manager.getPresetPopupMenu();
    int expectedId = 1;
    for (const auto& [name, count] : folders)
    {
        const auto* sub = subMenuOf(menu, name);
        ASSERT_NE(sub, nullptr) << name;
        const auto items = entriesOf(*sub);
        ASSERT_EQ(static_cast<int>(items.size()), count) << name;
        // The index 24 used below is the 25th item: Bass with 41 presets and Kick with 45 break
        // there, while Percussion ends at its 24th and never gets that far.
        for (int i = 0; i < count; ++i)
        {
            const auto& item = items[static_cast<std::size_t>(i)];
            EXPECT_EQ(item.id, expectedId) << name;
            EXPECT_EQ(manager.getPresetFile(item.id).getParentDirectory(), root().getChildFile(name));
            EXPECT_EQ(manager.getPresetName(item.id), item.text);
            // Only folders with more than 25 presets spread over a second column.
            EXPECT_EQ(item.breaksAfter, i == 24 && count > 25) << name << " " << i;
            // Neighbours must be strictly in order, which also rules out the same name twice in
            // one folder. Upper and lower case do not count in the comparison.
            if (i > 0)
            {
                EXPECT_LT(items[static_cast<std::size_t>(i - 1)].text.compareNatural(item.text, false), 0)
                    << name;
            }
            ++expectedId;
        }
    }
    // One past the last id and zero are both outside the list and give an empty name instead of
    // failing.
    EXPECT_EQ(manager.getPresetName(163), juce::String());
    EXPECT_EQ(manager.getPresetName(0), juce::String());
}

// Every new manager, in the same process too, writes back the factory presets the user deleted and leaves
// those the user edited as they are; a preset folder that has gone altogether is filled again.
TEST_F(PresetFolder, EditedFactoryPresetsSurviveAndDeletedOnesComeBack)
{
    const auto edited = root().getChildFile("Kick/Deep & Punchy.preset");
    const auto deleted = root().getChildFile("Bass/Sub Glide.preset");
    const auto emptied = root().getChildFile("Lead");
    juce::String original;
    {
        PresetManager first(holder.state);
        ASSERT_TRUE(edited.existsAsFile());
        // The text is kept before the file is deleted, so that the file that comes back can be
        // compared with it whole and not merely be found to exist.
        original = deleted.loadFileAsString();
        EXPECT_TRUE(original.contains("\r\n")) << "installed with CR LF line ends";
        ASSERT_TRUE(edited.replaceWithText("<Parameters mine=\"1\"/>"));
        ASSERT_TRUE(deleted.deleteFile());
        ASSERT_TRUE(emptied.deleteRecursively());
    }
    {
        PresetManager second(holder.state);
        EXPECT_EQ(edited.loadFileAsString(), "<Parameters mine=\"1\"/>");
        EXPECT_TRUE(deleted.existsAsFile()) << "a deleted factory preset comes back";
        EXPECT_EQ(deleted.loadFileAsString(), original);
        EXPECT_EQ(emptied.getNumberOfChildFiles(juce::File::findFiles, "*.preset"), 16)
            << "a deleted category folder comes back with its presets";
        EXPECT_EQ(second.getNumPresets(), 162);
        EXPECT_TRUE(second.consumeListChangedFlag());
    }

    // The second manager has gone by now, so only the constructor of the third can fill the folder
    // again.
    ASSERT_TRUE(root().deleteRecursively());
    PresetManager third(holder.state);
    EXPECT_TRUE(deleted.existsAsFile()) << "a preset folder that has gone is filled again";
    EXPECT_EQ(third.getNumPresets(), 162);
}

// A disk that fills while the factory presets are installed (here a size limit) leaves no preset empty or cut
// short, nor anything else; the next manager, with room again, writes every one whole.
TEST_F(PresetFolder, AFullDiskLeavesNoFactoryPresetEmptyOrCutAndRoomBringsThemAllBack)
{
    const auto complete = installWithRoom();
    ASSERT_EQ(complete.size(), 162u);
    // The smallest size is the tightest limit at which some preset still fits. It makes one run
    // contain both outcomes: files written whole and files that stop part way.
    auto smallest = complete.begin()->second.getSize();
    for (const auto& [path, bytes] : complete)
        smallest = std::min(smallest, bytes.getSize());

    // Nothing fits; the smallest preset just fits, the others stop part way.
    for (const rlim_t limit : {rlim_t(0), rlim_t(smallest)})
    {
        SCOPED_TRACE(limit);
        // Each round starts from nothing. Presets left whole by the round before would need no
        // writing, and the limit would then have nothing to stop.
        ASSERT_TRUE(root().deleteRecursively());
        {
            test_support::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isHeld());
            PresetManager cramped(holder.state);
        }
        const auto left = filesBelow(root());
        // A leftover temporary file fails the first check, because its path is no factory path; a
        // preset cut short fails the second, because its bytes differ.
        for (const auto& [path, bytes] : left)
        {
            ASSERT_EQ(complete.count(path), 1u) << path << " is no preset";
            EXPECT_TRUE(bytes == complete.at(path)) << path << " holds " << bytes.getSize() << " of its "
                                                    << complete.at(path).getSize() << " bytes";
        }
        // At limit 0 nothing may be left at all. At the other limit something must be, or the loop
        // above would have passed without checking a single file.
        EXPECT_EQ(left.empty(), limit == 0);

        PresetManager withRoomAgain(holder.state);
        EXPECT_TRUE(filesBelow(root()) == complete) << "every factory preset is whole";
        EXPECT_EQ(withRoomAgain.getNumPresets(), 162);
    }
}

// Factory presets that a full disk left empty or cut short before are written again; the user's edits,
// shorter or longer, and a file that starts like the preset and goes on otherwise, stay as they are.
TEST_F(PresetFolder, FactoryPresetsLeftEmptyOrCutShortAreWrittenAgainAndEditsStay)
{
    const auto complete = installWithRoom();
    ASSERT_EQ(complete.size(), 162u);

    const auto part = [](const juce::MemoryBlock& whole, std::size_t size)
    { return juce::MemoryBlock(whole.getData(), size); };
    const juce::String mine("<Parameters mine=\"1\"/>");
    // Each case turns the factory bytes into what is put on disk, and says whether the next
    // manager has to restore the preset or leave the file alone.
    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock(const juce::MemoryBlock&)> make;
        bool writtenAgain;
    };
    // What counts is whether the file is a shorter beginning of the factory preset. Of a preset of
    // 1000 bytes, the first 500 or 999 are written again; 500 followed by other text, or all 1000
    // with one changed, are an edit. Length alone decides nothing, as the user's short preset
    // stays.
    const Case cases[] = {
        {"empty", [](const juce::MemoryBlock&) { return juce::MemoryBlock(); }, true},
        {"its first half", [&](const juce::MemoryBlock& whole) { return part(whole, whole.getSize() / 2); },
         true},
        {"all but its last byte",
         [&](const juce::MemoryBlock& whole) { return part(whole, whole.getSize() - 1); }, true},
        {"the user's short preset",
         [&](const juce::MemoryBlock&)
         { return juce::MemoryBlock(mine.toRawUTF8(), mine.getNumBytesAsUTF8()); },
         false},
        {"the user's longer edit",
         [](const juce::MemoryBlock& whole)
         {
             auto longer = whole;
             // The 15 bytes are the 13 characters of the comment and its CR LF, without the
             // closing null.
             longer.append("<!-- mine -->\r\n", 15);
             return longer;
         },
         false},
        {"its first half, then the user's text",
         [&](const juce::MemoryBlock& whole)
         {
             auto edited = part(whole, whole.getSize() / 2);
             edited.append("/>", 2);
             return edited;
         },
         false},
        {"one byte changed",
         [](const juce::MemoryBlock& whole)
         {
             auto edited = whole;
             // The byte becomes x, or y where it already was x, so it differs in any case while
             // the length stays the same.
             edited[whole.getSize() / 2] = edited[whole.getSize() / 2] == 'x' ? 'y' : 'x';
             return edited;
         },
         false},
    };

    std::vector<std::pair<juce::File, juce::MemoryBlock>> made;
    // Each case takes the next preset of the sorted map, so a single new manager meets all of them
    // at once, each in a file of its own.
    auto next = complete.begin();
    for (const auto& c : cases)
    {
        const auto file = root().getChildFile(next->first);
        made.emplace_back(file, c.make(next->second));
        // The file is removed and created anew because appendData adds to what is there. Creating
        // it also covers the case without any bytes, which must leave an empty file and not a
        // missing one.
        ASSERT_TRUE(file.deleteFile() && file.create() &&
                    file.appendData(made.back().second.getData(), made.back().second.getSize()));
        ++next;
    }

    PresetManager second(holder.state);
    // The walk starts over from the same first preset, so each case is paired again with the
    // factory bytes it was made from.
    next = complete.begin();
    for (std::size_t i = 0; i < std::size(cases); ++i, ++next)
    {
        SCOPED_TRACE(cases[i].what);
        juce::MemoryBlock now;
        made[i].first.loadFileAsData(now);
        EXPECT_TRUE(now == (cases[i].writtenAgain ? next->second : made[i].second));
    }
}

TEST_F(PresetFolder, FoldersWithoutPresetsAddNoSubMenuAndColumnsBreakByCount)
{
    // One folder is empty and the other holds a file that is no preset; neither may leave an empty
    // sub-menu behind.
    root().getChildFile("Empty").createDirectory();
    root().getChildFile("Notes/readme.txt").create();
    for (int i = 1; i <= 25; ++i)
        writePreset(root().getChildFile("Mine/" + juce::String(i) + ".preset"), 100.0f);
    for (int i = 1; i <= 126; ++i)
        writePreset(root().getChildFile("Zoo/p" + juce::String(i) + ".preset"), 100.0f);

    PresetManager manager(holder.state);
    const auto menu = manager.getPresetPopupMenu();
    EXPECT_EQ(subMenuOf(menu, "Empty"), nullptr);
    EXPECT_EQ(subMenuOf(menu, "Notes"), nullptr);

    const auto* mine = subMenuOf(menu, "Mine");
    ASSERT_NE(mine, nullptr);
    const auto mineItems = entriesOf(*mine);
    // As plain text, 10 would come straight after 1. The checks at index 1 and 9 therefore tell an
    // order by number from an order by character.
    ASSERT_EQ(mineItems.size(), 25u);
    EXPECT_EQ(mineItems[1].text, "2") << "digits compare as numbers";
    EXPECT_EQ(mineItems[9].text, "10");
    EXPECT_TRUE(mineItems.back().breaksAfter) << "exactly 25 presets break after the last";

    const auto* zoo = subMenuOf(menu, "Zoo");
    ASSERT_NE(zoo, nullptr);
    for (const auto& item : entriesOf(*zoo))
        EXPECT_FALSE(item.breaksAfter) << "more than 125 presets get no column breaks";
    EXPECT_EQ(manager.getNumPresets(), 162 + 25 + 126);
}

TEST_F(PresetFolder, LinkedFoldersAreWalkedOnceAndDepthIsBounded)
{
    const auto loop = root().getChildFile("Loop");
    // This file is the only one the walk should add, which makes 162 + 1 = 163. If links were
    // followed, Again would lead back into Loop without end and Up would list the whole library
    // once more.
    writePreset(loop.getChildFile("Inside.preset"), 100.0f);
    ASSERT_TRUE(test_support::makeSymbolicLink(loop, loop.getChildFile("Again")));
    ASSERT_TRUE(test_support::makeSymbolicLink(root(), loop.getChildFile("Up")));

    auto deep = root().getChildFile("Deep");
    // The chain goes four levels further than the depth limit, and that is before the Deep folder
    // itself is counted, so the file at its end lies well out of reach.
    for (int level = 0; level < PresetManager::maximumFolderDepth + 4; ++level)
        deep = deep.getChildFile("d" + juce::String(level));
    writePreset(deep.getChildFile("TooDeep.preset"), 100.0f);

    PresetManager manager(holder.state);
    manager.getPresetPopupMenu();
    EXPECT_EQ(manager.getNumPresets(), 163)
        << "the linked folders add nothing and the deep file is out of reach";
}

TEST_F(PresetFolder, TheShownPresetsFolderIsTicked)
{
    // The preset lies two folders down, so that the ticks can be checked on both levels.
    writePreset(root().getChildFile("Mine/Songs/Verse.preset"), 300.0f);
    PresetManager manager(holder.state);
    ASSERT_TRUE(manager.loadPresetFile(root().getChildFile("Mine/Songs/Verse.preset")));

    const auto menu = manager.getPresetPopupMenu();
    // The five folders before it hold 41 + 21 + 15 + 45 + 16 = 138 presets, so this one is number
    // 139.
    EXPECT_EQ(manager.getCurrentPresetId(), 41 + 21 + 15 + 45 + 16 + 1)
        << "listed after Lead, before Percussion";
    const auto* mine = subMenuOf(menu, "Mine");
    ASSERT_NE(mine, nullptr);
    // Manage Presets is a sub-menu as well but stands for commands and not for a folder, so it is
    // left out. Among the folders, only Mine may have a tick.
    for (const auto& entry : entriesOf(menu))
        if (entry.isSubMenu && entry.text != "Manage Presets")
        {
            EXPECT_EQ(entry.ticked, entry.text == "Mine") << entry.text;
        }
    const auto* songs = subMenuOf(*mine, "Songs");
    ASSERT_NE(songs, nullptr);
    EXPECT_TRUE(entriesOf(*mine).front().ticked);
}

TEST_F(PresetFolder, CommandEntriesFollowThePresetTree)
{
    PresetManager manager(holder.state);
    // The resource is named before the menu is built, since the entries compared below are read
    // from that menu.
    manager.setExtraMenuResourceName("Settings_Menu_Items_txt");
    const auto menu = manager.getPresetPopupMenu();

    juce::StringArray commands;
    std::vector<int> extraIds;
    // The folder sub-menus are skipped. Manage Presets is the one sub-menu that counts as a
    // command, so what remains is the command part in menu order.
    for (const auto& entry : entriesOf(menu))
        if (!entry.isSubMenu || entry.text == "Manage Presets")
        {
            commands.add(entry.text);
            // Extra entries are told apart by their ids, which begin at firstExtraItemId. The
            // manager's own commands carry -1 and a sub-menu 0, so none of them can be taken for a
            // preset, whose ids start at 1.
            if (entry.id >= PresetManager::firstExtraItemId)
            {
                extraIds.push_back(entry.id);
                EXPECT_TRUE(entry.ticked);
            }
            else
            {
                EXPECT_EQ(entry.id, entry.isSubMenu ? 0 : -1) << entry.text;
            }
        }
    // Five commands come first and Manage Presets last, which makes six even without extras. The
    // extras lie between them, from index 5 on.
    ASSERT_GE(commands.size(), 6);
    EXPECT_EQ(commands[0], "Init Preset");
    EXPECT_EQ(commands[1], "Randomize Preset");
    EXPECT_EQ(commands[2], "Mutate Preset");
    EXPECT_EQ(commands[3], "Save Preset");
    EXPECT_EQ(commands[4], "Save Preset As...");
    EXPECT_EQ(commands[commands.size() - 1], "Manage Presets");

    juce::StringArray expectedExtras;
    // Lines that begin with a dash give no entry of their own and take up no id, so the ids of the
    // others follow one another without gaps.
    for (const auto& line : manager.getExtraMenuItems())
        if (!line.startsWith("-"))
            expectedExtras.add(line);
    ASSERT_EQ(static_cast<int>(extraIds.size()), expectedExtras.size());
    for (std::size_t i = 0; i < extraIds.size(); ++i)
    {
        EXPECT_EQ(extraIds[i], PresetManager::firstExtraItemId + static_cast<int>(i));
        EXPECT_EQ(commands[5 + static_cast<int>(i)], expectedExtras[static_cast<int>(i)]);
    }

    const auto* manage = subMenuOf(menu, "Manage Presets");
    ASSERT_NE(manage, nullptr);
    juce::StringArray manageTexts;
    for (const auto& entry : entriesOf(*manage))
    {
        manageTexts.add(entry.text);
        // A new manager shows the default preset, which is not in the list, so there is nothing
        // that could be deleted.
        if (entry.text == "Delete Preset")
        {
            EXPECT_FALSE(entry.enabled) << "nothing listed is shown";
        }
    }
    EXPECT_EQ(manageTexts,
              juce::StringArray({"Load Preset File...", "Save As Default Preset", "Delete Preset",
                                 "Open Presets Folder", "Get More Presets..."}));
}

/*
 * Gives each settings test a scratch folder, a fresh shared settings object and ways to compare
 * what reached the disk with what the tree holds. SetUp only chooses the file path; a test calls
 * setFileName itself, after preparing whatever should already be there. The object lives as long
 * as someone holds it, so tests must drop their references before they end.
 */
#pragma once

// The helpers and the fixture of the settings file's tests.

#include "GuikitTestSupport.h"

#include "guikit/ApplicationSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace settings_test
{
using fenwood::ApplicationSettings;
// A missing file gives an empty block, the same as an empty file.
inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

inline std::string textOf(const juce::File& file)
{
    const auto block = bytesOf(file);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

inline juce::ValueTree mappingNode(int cc, const juce::String& parameter)
{
    juce::ValueTree mapping("mapping");
    mapping.setProperty("cc", cc, nullptr);
    mapping.setProperty("parameter", parameter, nullptr);
    return mapping;
}

// Tree changes are counted during the call that makes them, change messages when the callback is
// delivered. Reordered children are not counted.
struct TreeChangeCounter : juce::ValueTree::Listener, juce::ChangeListener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { ++treeChanges; }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { ++treeChanges; }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { ++treeChanges; }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changeMessages; }

    int treeChanges = 0;
    int changeMessages = 0;
};

/** Every test starts with a new process-wide settings object and its own settings file. */
class ApplicationSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            guikit_test::makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        file = folder.getChildFile("Gorvanth.settings");
        // Asking again while a reference is held returns the same object. To imitate a restart, a
        // test resets this pointer first and then calls getInstance.
        settings = ApplicationSettings::getInstance();
        ASSERT_EQ(settings->settingsTree.getNumChildren(), 0) << "a settings object outlived its test";
    }

    void TearDown() override
    {
        settings.reset();
        // Lets messages still queued be delivered now rather than during the next test.
        guikit_test::pumpMessagesFor(5);
    }

    juce::File lockFile() const { return file.getSiblingFile(file.getFileName() + ".lock"); }

    /** Every entry below the test's folder but the lock file, by its path from there. */
    std::set<juce::String> entryNames() const
    {
        std::set<juce::String> names;
        // The search is recursive, so a nested file appears as "dotfiles/Gorvanth.settings" and
        // its folder as an entry of its own.
        for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, true))
            if (entry != lockFile())
                names.insert(entry.getRelativePathFrom(folder));
        return names;
    }

    juce::File folder, file;
    std::shared_ptr<ApplicationSettings> settings;
};
} // namespace settings_test

// Files in the user's folders that are not what they seem: FIFOs where presets, the layout or the settings
// should be, and preset names that are no UTF-8.

#include "PresetTestSupport.h"
#include "guikit/SettingsFolder.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/Fifo.h"

#include <gtest/gtest.h>

using namespace presets_test;
using velkor::PresetManager;

namespace
{
float attackOf(VelkorPluginAudioProcessor& p)
{
    return p.parameters.getRawParameterValue("attack_time")->load();
}

class UnusualPresetFiles : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

// Opening a FIFO for reading waits until something writes into it: a default preset, a layout or a
// settings file that is one held the host in the instance's constructor.
TEST_F(UnusualPresetFiles, FifosInPlaceOfTheUsersFilesAreNeverOpened)
{
    const auto settingsFolder = fenwood::getSettingsFolder();
    const test_support::Fifo defaultPreset(PresetManager::getDefaultPresetFile());
    const test_support::Fifo layout(settingsFolder.getChildFile("canvas.xml"));
    const test_support::Fifo settings(settingsFolder.getChildFile("Gorvanth.settings"));
    const test_support::Fifo preset(PresetManager::getPresetRootFolder().getChildFile("Bass/Fifo.preset"));
    for (const auto* fifo : {&defaultPreset, &layout, &settings, &preset})
        ASSERT_TRUE(fifo->isMade()) << fifo->getFile().getFullPathName();

    VelkorPluginAudioProcessor p;
    EXPECT_EQ(p.parameters.state["presetPath"].toString(), "") << "the built-in initial preset";
    EXPECT_EQ(p.presetManager->getNumPresets(), 162) << "a FIFO is no preset";

    const auto before = attackOf(p);
    EXPECT_FALSE(p.presetManager->loadPresetFile(preset.getFile()));
    EXPECT_FALSE(p.presetManager->loadPresetFile(defaultPreset.getFile()));
    p.presetManager->loadDefaultPreset();
    EXPECT_EQ(attackOf(p), before);

    for (const auto* fifo : {&defaultPreset, &layout, &settings, &preset})
        EXPECT_FALSE(fifo->wasOpenedForReading()) << fifo->getFile().getFullPathName();
}

// A file name is bytes; one that is no UTF-8 (written by an older system in Latin-1, say) is listed under
// a readable name, loads, and is found again as the current preset.
TEST_F(UnusualPresetFiles, APresetWhoseNameIsNoUtf8IsListedReadablyAndLoads)
{
    const auto bass = PresetManager::getPresetRootFolder().getChildFile("Bass");
    writePreset(bass.getChildFile("plain.preset"), 1234.0f);
    ASSERT_TRUE(test_support::renameToBytes(bass.getChildFile("plain.preset"), "Caf\xe9 \xff.preset"));

    VelkorPluginAudioProcessor p;
    ASSERT_EQ(p.presetManager->getNumPresets(), 163);

    const juce::String expected(juce::CharPointer_UTF8("Caf\xc3\xa9 \xc3\xbf"));
    int id = -1;
    for (int i = 1; i <= p.presetManager->getNumPresets(); ++i)
        if (p.presetManager->getPresetFile(i).getFileNameWithoutExtension() == expected)
            id = i;
    ASSERT_GT(id, 0) << "listed under its readable name";
    EXPECT_EQ(p.presetManager->getPresetName(id), expected);

    p.presetManager->loadPresetById(id);
    EXPECT_NEAR(attackOf(p), 1234.0f, 0.01f);
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), id);
    p.presetManager->syncCurrentIdFromPath();
    EXPECT_EQ(p.presetManager->getCurrentPresetId(), id) << "found again from the stored path";

    p.presetManager->loadDefaultPreset();
    EXPECT_TRUE(p.presetManager->loadPresetFile(p.presetManager->getPresetFile(id)));
    EXPECT_NEAR(attackOf(p), 1234.0f, 0.01f);
}

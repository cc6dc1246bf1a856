#include "StateItemFixture.h"

#include "guikit/SettingsFolder.h"

#include <cstdio>

using behaviour_test::settle;
using velkor::SettingItem;

namespace
{
class SettingItemTest : public behaviour_test::StateItemTest
{
protected:
    static juce::File settingsFile()
    {
        return fenwood::getSettingsFolder().getChildFile("Gorvanth.settings");
    }

    /** The settings file as another instance would load it: null when it does not parse cleanly. */
    static std::unique_ptr<juce::XmlElement> loadFile()
    {
        juce::XmlDocument document(settingsFile().loadFileAsString());
        auto xml = document.getDocumentElement();
        return document.getLastParseError().isEmpty() ? std::move(xml) : nullptr;
    }

    static juce::String storedInFile(const juce::String& path)
    {
        auto xml = loadFile();
        auto* node = xml != nullptr ? xml->getChildByName("gui-settings") : nullptr;
        return node != nullptr ? node->getStringAttribute(path, "<none>") : "<none>";
    }

    juce::var stored(const juce::String& path)
    {
        return state().getSettings().getChildWithName(SettingItem::guiSettingsNode)[juce::Identifier(path)];
    }

    /** A new processor, as in a new editor session after a restart of the host. */
    void restart()
    {
        builder.reset();
        settle();
        processor.reset();
        processor = std::make_unique<VelkorPluginAudioProcessor>();
    }
};
} // namespace

TEST_F(SettingItemTest, RemembersAValueAcrossEditorsAndRestarts)
{
    build(R"(<Setting id="s" value-to-store="remembered:first" initialize="1"/>)");
    settle();
    EXPECT_EQ((float)read("remembered:first"), 1.0f) << "first use: initialised";
    EXPECT_EQ((float)stored("remembered:first"), 1.0f);
    EXPECT_EQ(storedInFile("remembered:first"), "1");

    write("remembered:first", 0.7);
    EXPECT_EQ(storedInFile("remembered:first"), "0.7");

    // The next editor restores the stored value, as a float, and does not initialise again.
    restart();
    build(R"(<Setting id="s" value-to-store="remembered:first" initialize="1"/>)");
    settle();
    const auto restored = read("remembered:first");
    EXPECT_TRUE(restored.isDouble());
    EXPECT_EQ((double)restored, 0.699999988079071) << "0.7 widened from float";
    EXPECT_EQ((double)restored, (double)0.7f);
    EXPECT_EQ(storedInFile("remembered:first"), "0.7") << "restoring stores nothing";

    // Without an item for it, a change is not stored.
    builder.reset();
    settle();
    write("remembered:first", 0.3);
    EXPECT_EQ(storedInFile("remembered:first"), "0.7");
}

TEST_F(SettingItemTest, AnotherProcessSharesTheRememberedValues)
{
    build(R"(<Setting id="s" value-to-store="shared:level"/>)");
    write("shared:level", 0.7);
    ASSERT_EQ(storedInFile("shared:level"), "0.7");

    // The second instance restores the value, then stores one of its own, which is the last word in the file.
    juce::ChildProcess other;
    ASSERT_TRUE(other.start(juce::StringArray{SETTING_INSTANCE_PROGRAM, "shared:level", "0.25"}));
    const auto output = other.readAllProcessOutput();
    ASSERT_TRUE(other.waitForProcessToFinish(60000));
    EXPECT_EQ(other.getExitCode(), 0u) << output;
    EXPECT_FALSE(output.contains("JUCE Assertion")) << output;

    char expected[64];
    std::snprintf(expected, sizeof expected, "restored %.17g", (double)0.7f);
    EXPECT_TRUE(output.contains(expected)) << output;
    EXPECT_EQ(storedInFile("shared:level"), "0.25");
}

TEST_F(SettingItemTest, APathThatIsNoXmlNameIsBoundButNeverStored)
{
    const char* const paths[] = {"bad path:with blank", "1st:value", "group/with:slash"};

    for (const auto* path : paths)
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SettingItem::canBeStored(path));
        build(R"(<Setting id="s" initialize="0.5" value-to-store=")" + juce::String(path) + R"("/>)");
        settle();
        EXPECT_EQ((float)state().getPropertyAsValue(path).getValue(), 0.5f) << "bound and initialised";

        write(path, 0.9);
        builder.reset();
        settle();
    }

    EXPECT_TRUE(SettingItem::canBeStored("group:value-1"));
    EXPECT_TRUE(SettingItem::canBeStored("knob:1st")); // the digit is not at the start of the name
    EXPECT_FALSE(SettingItem::canBeStored(":::"));

    // Another instance can still read every shared setting.
    write("remembered:check", 0);
    build(R"(<Setting id="s" value-to-store="remembered:check"/>)");
    write("remembered:check", 0.5);
    ASSERT_NE(loadFile(), nullptr) << settingsFile().loadFileAsString();
    EXPECT_EQ(storedInFile("remembered:check"), "0.5");
    EXPECT_EQ(loadFile()->getChildByName("gui-settings")->getNumAttributes(),
              state().getSettings().getChildWithName(SettingItem::guiSettingsNode).getNumProperties());
    EXPECT_FALSE(settingsFile().getSiblingFile("Gorvanth.settings.unreadable").exists());
}

TEST_F(SettingItemTest, AStoredTextThatIsNoNumberIsNotRestored)
{
    // A damaged file may hold anything; JUCE reads "nan" and "inf" as numbers that are none.
    for (const char* damaged : {"nan", "inf"})
    {
        SCOPED_TRACE(damaged);
        state()
            .getSettings()
            .getOrCreateChildWithName(SettingItem::guiSettingsNode, nullptr)
            .setProperty("remembered:odd", damaged, nullptr);
        write("remembered:odd", 0.25);
        build(R"(<Setting id="s" value-to-store="remembered:odd"/>)");
        settle();
        EXPECT_EQ((float)read("remembered:odd"), 0.25f);
        builder.reset();
        settle();
    }
}

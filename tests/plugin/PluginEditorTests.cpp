#include "PluginTestSupport.h"

#include "plugin/VelkorPluginAudioProcessor.h"

#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"
#include "guikit/SettingsFolder.h"
#include "guikit/items/LabelItem.h"
#include "guikit/items/MidiLearnItem.h"
#include "guikit/items/ToggleButtonItem.h"
#include "guikit/look/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<fenwood::CanvasPluginEditor> openEditor(VelkorPluginAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get());
    EXPECT_NE(canvasEditor, nullptr) << "the host gets the layout editor";
    editor.release();
    return std::unique_ptr<fenwood::CanvasPluginEditor>(canvasEditor);
}

/** Keeps the picture for a person to look at, beside the test binary. */
void keepPicture(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile("pictures")
                          .getChildFile(name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

int countNear(const juce::Image& image, juce::Colour colour)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            n += std::abs(p.getRed() - colour.getRed()) + std::abs(p.getGreen() - colour.getGreen()) +
                             std::abs(p.getBlue() - colour.getBlue()) <
                         12
                     ? 1
                     : 0;
        }

    return n;
}

fenwood::GuiItem* findItem(juce::Component& component, const juce::String& type)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component); item && item->getNode().hasType(type))
        return item;

    for (auto* child : component.getChildren())
        if (auto* found = findItem(*child, type))
            return found;

    return nullptr;
}
} // namespace

TEST(PluginEditor, DefaultLayoutShowsThePlotViewAndTheParameters)
{
    VelkorPluginAudioProcessor processor;
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_EQ(editor->getHeight(), 800);

    auto* root = editor->getBuilder().getRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getNode()["id"].toString(), "root");
    EXPECT_EQ(root->getNode().getNumChildren(), 2);
    EXPECT_EQ(root->getNode().getChild(0)["id"].toString(), "plot-view");
    EXPECT_EQ(root->getNode().getChild(1)["class"].toString(), "parameters nomargin");
    EXPECT_NE(dynamic_cast<fenwood::LookAndFeel*>(&root->getLookAndFeel()), nullptr) << "FenwoodFinest";

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    keepPicture(image, "plugin-editor-default");
    EXPECT_GT(countNear(image, juce::Colours::black), 1120 * 800 / 4);
    EXPECT_GT(countNear(image, juce::Colours::silver), 2 * 400) << "the plot view's silver border";
}

TEST(PluginEditor, UsersCanvasFileReplacesTheEmbeddedLayout)
{
    const auto layoutFile = fenwood::getSettingsFolder().getChildFile("canvas.xml");
    layoutFile.getParentDirectory().createDirectory();
    ASSERT_TRUE(layoutFile.replaceWithText(R"(<canvas><View id="root" flex-direction="column" padding="10">
        <Label id="volume" parameter="master_volume" font-size="20" max-height="60" background-color="ff202020"/>
        <ToggleButton id="kick" parameter="kick_bypass" text="Kick"/>
        <ComboBox id="layer" parameter="layer_mode"/>
        <MidiLearn id="learn"/>
      </View></canvas>)"));

    {
        VelkorPluginAudioProcessor processor;
        auto editor = openEditor(processor);
        ASSERT_NE(editor, nullptr);
        auto& root = *editor->getBuilder().getRootItem();

        auto* label = dynamic_cast<fenwood::LabelItem*>(root.findGuiItemWithId("volume"));
        auto* toggle = dynamic_cast<fenwood::ToggleButtonItem*>(root.findGuiItemWithId("kick"));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(toggle, nullptr);
        ASSERT_NE(dynamic_cast<fenwood::MidiLearnItem*>(root.findGuiItemWithId("learn")), nullptr);

        auto* volume = processor.parameters.getParameter("master_volume");
        auto* kick = processor.parameters.getParameter("kick_bypass");
        EXPECT_EQ(label->label.getText(), volume->getCurrentValueAsText());
        EXPECT_EQ(toggle->button.getToggleState(), kick->getValue() >= 0.5f);

        kick->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(toggle->button.getToggleState());
        kick->setValueNotifyingHost(1.0f);
        EXPECT_TRUE(toggle->button.getToggleState());

        for (auto* item : {static_cast<fenwood::GuiItem*>(label), static_cast<fenwood::GuiItem*>(toggle)})
            EXPECT_FALSE(item->getBounds().isEmpty());

        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        keepPicture(image, "plugin-editor-canvas-xml");

        // The label's dark background and the toggle's tick box show.
        EXPECT_GT(countNear(image, juce::Colour(0xff202020)), 1000);
        EXPECT_NE(findItem(root, "MidiLearn"), nullptr);
    }

    layoutFile.deleteFile();
}

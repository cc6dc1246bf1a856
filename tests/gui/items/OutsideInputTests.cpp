// XML from outside the program, damaged or hostile, on every road by which it comes in: the user's layout
// file, the host's saved state, a preset file, the settings file and the clipboard. Whatever arrives, the
// instrument is made, plays a note and opens its editor; a layout file that gives nothing leaves the editor
// its default layout, built from the parameters.

#include "ShippedLayoutSupport.h"
#include "guikit/GuikitTestSupport.h"
#include "guikit/RootItem.h"
#include "guikit/SettingsFolder.h"
#include "plugin/PresetManager.h"
#include "support/NotePeak.h"

#include <gtest/gtest.h>

namespace
{
juce::File layoutFile()
{
    return fenwood::getSettingsFolder().getChildFile("canvas.xml");
}

juce::File settingsFile()
{
    return fenwood::getSettingsFolder().getChildFile("Gorvanth.settings");
}

/** The document element of the given type with elements nested to the depth below it. */
juce::String nestedBelow(const juce::String& type, int depth)
{
    juce::MemoryOutputStream out;
    out << "<" << type << ">";
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    out << "</" << type << ">";
    return out.toString();
}

/** An element with one attribute that makes it the given size. */
juce::String oneBigAttribute(const juce::String& type, int bytes)
{
    return "<" + type + " big=\"" + juce::String::repeatedString("x", bytes) + "\"/>";
}

/** A layout of 15.9 MB, within the size limit: 63,000 labels in the one view of a flex box. */
juce::String sixtyThreeThousandLabels()
{
    juce::MemoryOutputStream out;
    out << "<canvas><View id=\"root\" flex-direction=\"column\">";
    const auto padding = juce::String::repeatedString("x", 231);
    for (int i = 0; i < 63000; ++i)
        out << "<Label text=\"" << padding << i << "\"/>";
    out << "</View></canvas>";
    return out.toString();
}

/** An envelope as "Copy Envelope" writes it, with as many segments as make it the given size. */
juce::String envelopeOfSize(int bytes)
{
    juce::MemoryOutputStream out;
    out << "<envBuffer1>";
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << "<Segment initial=\"0.5\" final=\"0.25\" length=\"0.00001\" start=\"" << (double)i * 0.00001
            << "\" curve=\"0.0\"/>";
    out << "</envBuffer1>";
    return out.toString();
}

/** The number of nodes of a tree, itself included, counted without recursion. */
int countNodes(const juce::ValueTree& tree)
{
    int n = 0;
    juce::Array<juce::ValueTree> open{tree};
    while (!open.isEmpty())
    {
        const auto node = open.removeAndReturn(open.size() - 1);
        ++n;
        for (const auto& child : node)
            open.add(child);
    }
    return n;
}

/** Whether two saved states hold the same tree, parameter values compared as the floats they are. */
bool isSameState(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto readable = [](const juce::MemoryBlock& block)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
        if (xml != nullptr)
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
                param->setAttribute("value", juce::String((float)param->getDoubleAttribute("value")));
        return xml;
    };
    const auto first = readable(a);
    const auto second = readable(b);
    return first != nullptr && second != nullptr && first->isEquivalentTo(second.get(), false);
}

enum class Road
{
    layoutFile,
    stateBlob,
    presetFile,
    settingsFile,
    clipboard,
};

struct Arrival
{
    const char* name;
    Road road;
    juce::String text;
};

void PrintTo(const Arrival& arrival, std::ostream* out)
{
    *out << arrival.name;
}

std::vector<Arrival> arrivals()
{
    std::vector<Arrival> list;
    for (const int depth : {300, 100000})
    {
        const bool shallow = depth == 300;
        list.push_back({shallow ? "LayoutFileNested300" : "LayoutFileNested100000", Road::layoutFile,
                        nestedBelow("canvas", depth)});
        list.push_back({shallow ? "StateBlobNested300" : "StateBlobNested100000", Road::stateBlob,
                        nestedBelow("Parameters", depth)});
        list.push_back({shallow ? "PresetFileNested300" : "PresetFileNested100000", Road::presetFile,
                        nestedBelow("Parameters", depth)});
        list.push_back({shallow ? "SettingsFileNested300" : "SettingsFileNested100000", Road::settingsFile,
                        nestedBelow("Settings", depth)});
        list.push_back({shallow ? "ClipboardNested300" : "ClipboardNested100000", Road::clipboard,
                        nestedBelow("envBuffer1", depth)});
    }
    list.push_back({"LayoutFileOf20MB", Road::layoutFile, oneBigAttribute("canvas", 20 * 1024 * 1024)});
    list.push_back({"LayoutFileOf63000LabelsInOneView", Road::layoutFile, sixtyThreeThousandLabels()});
    list.push_back({"ClipboardOf2MB", Road::clipboard, envelopeOfSize(2 * 1024 * 1024)});
    return list;
}

class OutsideInput : public testing::TestWithParam<Arrival>
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "the clipboard and the editor need an X display (run under xvfb-run -a)";
        guikit_test::tolerateXErrors();
        fenwood::getSettingsFolder().createDirectory();
    }

    void TearDown() override
    {
        layoutFile().deleteFile();
        settingsFile().deleteFile();
    }
};
} // namespace

TEST_P(OutsideInput, TheInstrumentIsMadePlaysANoteAndOpensItsEditor)
{
    const auto& arrival = GetParam();

    // Roads read while the instrument is made get their text first.
    if (arrival.road == Road::layoutFile)
    {
        ASSERT_TRUE(layoutFile().replaceWithText(arrival.text));
    }
    if (arrival.road == Road::settingsFile)
    {
        ASSERT_TRUE(settingsFile().replaceWithText(arrival.text));
    }

    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    juce::MemoryBlock stateBefore;
    processor.getStateInformation(stateBefore);

    switch (arrival.road)
    {
    case Road::stateBlob:
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt((int)arrival.text.getNumBytesAsUTF8());
        out << arrival.text;
        out.writeByte(0);
        out.flush();
        processor.setStateInformation(block.getData(), (int)block.getSize());
        break;
    }
    case Road::presetFile:
        ASSERT_TRUE(processor.presetManager->getPresetFile(1).replaceWithText(arrival.text));
        processor.setCurrentProgram(0);
        break;
    case Road::clipboard:
        juce::SystemClipboard::copyTextToClipboard(arrival.text);
        ASSERT_TRUE((bool)processor.canvasState.getTrigger("Paste Envelope"));
        processor.canvasState.getTrigger("Paste Envelope")();
        break;
    case Road::layoutFile:
    case Road::settingsFile:
        break;
    }

    // Refused as unreadable input is: the state, the presets and the envelopes are as they were (an
    // unreadable state loads the default preset, which is what the instrument already held).
    juce::MemoryBlock stateAfter;
    processor.getStateInformation(stateAfter);
    EXPECT_TRUE(isSameState(stateAfter, stateBefore));

    EXPECT_GT(test_support::notePeak(processor), 0.01f) << "the note sounds";

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get());
    ASSERT_NE(canvasEditor, nullptr);
    auto* root = canvasEditor->getBuilder().getRootItem();
    ASSERT_NE(root, nullptr);

    // A layout file that gives nothing leaves the layout empty, and the editor builds its default layout
    // from the parameters; on the other roads it shows the shipped layout.
    const auto view = processor.canvasState.getGuiTree().getChildWithName("View");
    if (arrival.road == Road::layoutFile)
    {
        const auto defaultView = processor.createGuiValueTree().getChildWithName("View");
        EXPECT_EQ(view["id"].toString(), "root");
        ASSERT_EQ(view.getNumChildren(), 2);
        EXPECT_EQ(view.getChild(0)["id"].toString(), "plot-view");
        EXPECT_EQ(view.getChild(1)["class"].toString(), "parameters nomargin");
        EXPECT_EQ(countNodes(view), countNodes(defaultView));
    }
    else
    {
        const auto shipped = shipped_layout::loadLayout("canvas_xml");
        EXPECT_EQ(countNodes(view), countNodes(shipped.getChildWithName("View")));
    }
    EXPECT_EQ(editor->getWidth(), 1120);
    EXPECT_EQ(editor->getHeight(), 800);
}

INSTANTIATE_TEST_SUITE_P(Roads, OutsideInput, testing::ValuesIn(arrivals()),
                         [](const testing::TestParamInfo<Arrival>& info)
                         { return std::string(info.param.name); });

namespace
{
/** The editor of a new instrument as a picture, with whatever layout file there is. */
juce::Image editorPicture()
{
    VelkorPluginAudioProcessor processor{&velkor::setUpBuilder};
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    return editor->createComponentSnapshot(editor->getLocalBounds());
}

int largestDifference(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            largest = std::max({largest, std::abs(p.getRed() - q.getRed()),
                                std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())});
        }
    return largest;
}
} // namespace

// A layout file that gives no layout leaves the layout empty: the editor shows the default layout built from
// the parameters, as it does for a layout file without a view, and not the shipped one, which only a missing
// file gives.
TEST(DamagedLayoutFile, ShowsTheDefaultLayoutAsALayoutWithoutAView)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    fenwood::getSettingsFolder().createDirectory();
    layoutFile().deleteFile();
    const auto shipped = editorPicture();
    test_support::keepPicture(shipped, "damaged-layout-none");
    ASSERT_TRUE(layoutFile().replaceWithText("<canvas/>"));
    const auto defaultLayout = editorPicture();
    test_support::keepPicture(defaultLayout, "damaged-layout-default");
    ASSERT_GT(largestDifference(defaultLayout, shipped), 0);

    const auto full = shipped_layout::resourceText("canvas_xml");
    juce::MemoryBlock binary(4096);
    juce::Random random(48);
    for (size_t i = 0; i < binary.getSize(); ++i)
        binary[i] = (char)random.nextInt(256);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        {"empty", {}},
        {"not-xml", juce::MemoryBlock("canvas, but not as XML", 22)},
        {"cut-short", juce::MemoryBlock(full.toRawUTF8(), full.getNumBytesAsUTF8() / 2)},
        {"binary", binary},
        {"one-20MB-attribute",
         []
         {
             const auto text = oneBigAttribute("canvas", 20 * 1024 * 1024);
             return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
         }()},
        {"too-deep",
         []
         {
             const auto text = nestedBelow("canvas", 300);
             return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
         }()},
        {"63000-labels-in-one-view",
         []
         {
             const auto text = sixtyThreeThousandLabels();
             return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
         }()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // (replaceWithData deletes the file for no bytes; an empty file is still a file.)
        ASSERT_TRUE(c.bytes.isEmpty() ? layoutFile().deleteFile() && layoutFile().create().wasOk()
                                      : layoutFile().replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        ASSERT_TRUE(layoutFile().existsAsFile());
        const auto picture = editorPicture();
        test_support::keepPicture(picture, juce::String("damaged-layout-") + c.name);
        EXPECT_EQ(largestDifference(picture, defaultLayout), 0);
    }
    layoutFile().deleteFile();
}

/*
 * Tests the plugin editor by building a processor, opening its editor, changing parameters or
 * rendering audio, and comparing snapshots of the result pixel by pixel. Which layout the editor
 * shows depends on canvas.xml in the user's settings folder, so each test writes that file before
 * it constructs a processor and deletes it once editor and processor are gone. The helpers fall
 * into two groups: some walk the component tree to find layout items, others reduce one or two
 * images to a count, a rectangle or a height that an expectation can bound.
 */
#include "PluginTestSupport.h"
#include "support/JuceTestEnvironment.h"

#include "plugin/VelkorPluginAudioProcessor.h"

#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"
#include "guikit/SettingsFolder.h"
#include "guikit/items/LabelItem.h"
#include "guikit/items/LevelMeterItem.h"
#include "guikit/items/MidiLearnItem.h"
#include "guikit/items/PlotItem.h"
#include "guikit/items/SliderItem.h"
#include "guikit/items/ToggleButtonItem.h"
#include "guikit/look/LookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
// Takes over the raw pointer that createEditor hands out and returns it under its concrete type. A
// wrong type gives null as well as a recorded failure, which is why callers assert on the result
// before using it. The editor refers to its processor, so callers declare it after the processor
// and it is destroyed first.
std::unique_ptr<fenwood::CanvasPluginEditor> openEditor(VelkorPluginAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get());
    EXPECT_NE(canvasEditor, nullptr) << "the host gets the layout editor";
    editor.release();
    return std::unique_ptr<fenwood::CanvasPluginEditor>(canvasEditor);
}

// Counts the pixels whose red, green and blue differences from the colour add up to less than 12;
// alpha is ignored. Against (192,192,192), a pixel (195,189,196) differs by 3+3+4=10 and counts,
// while (196,196,196) differs by exactly 12 and does not.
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

// Searches depth first and tests the component itself before its children, so the first match in
// tree order wins. The type is compared with the item's layout node, not with its C++ class. Gives
// null when nothing matches.
fenwood::GuiItem* findItem(juce::Component& component, const juce::String& type)
{
    if (auto* item = dynamic_cast<fenwood::GuiItem*>(&component); item && item->getNode().hasType(type))
        return item;

    for (auto* child : component.getChildren())
        if (auto* found = findItem(*child, type))
            return found;

    return nullptr;
}

// Appends matches in tree order, parents before children. The slider test relies on that order
// when it pairs slider i with parameter i.
template <typename ItemType>
void collectItems(juce::Component& component, std::vector<ItemType*>& found)
{
    if (auto* item = dynamic_cast<ItemType*>(&component))
        found.push_back(item);

    for (auto* child : component.getChildren())
        collectItems(*child, found);
}

/** The area of the editor's picture where the two pictures differ (empty when they are the same). */
juce::Rectangle<int> changedArea(const juce::Image& before, const juce::Image& after)
{
    // Grows to the smallest rectangle around the differing pixels: differences at (3,5) and (10,2)
    // give x 3, y 2, width 8, height 4. The range comes from the first image, so both pictures
    // need the same size.
    juce::Rectangle<int> area;

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt(x, y) != after.getPixelAt(x, y))
                area = area.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                      : area.getUnion(juce::Rectangle<int>(x, y, 1, 1));

    return area;
}

// Counts pixels that are not exactly equal, with no tolerance, unlike countNear. Both images need
// the same size.
int countChanged(const juce::Image& before, const juce::Image& after)
{
    int n = 0;

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            n += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;

    return n;
}

/** How far the top of a plot's drawing moves up and down across the plot (0 for a flat line or nothing):
    per column, the first pixel below the border that differs from the top one. */
int traceSpan(const juce::Image& plot)
{
    // These start at the opposite extremes so that the first column replaces both. In an image at
    // most 4 pixels wide no column is visited, and the final max turns the negative difference
    // into 0.
    int highest = plot.getHeight(), lowest = 0;

    for (int x = 2; x < plot.getWidth() - 2; ++x)
    {
        // Each column is compared with its own pixel in row 2, so two pixels are skipped at every
        // edge. A column without a trace runs to height - 2. If that holds for every column the
        // span is 0, as it is for a level line; first hits between rows 20 and 70 give 50.
        const auto background = plot.getPixelAt(x, 2);
        int y = 3;
        while (y < plot.getHeight() - 2 && plot.getPixelAt(x, y) == background)
            ++y;
        highest = std::min(highest, y);
        lowest = std::max(lowest, y);
    }

    return std::max(0, lowest - highest);
}

/** A processor playing stereo blocks of 512 at 48 kHz, with the kick's level envelope falling from 1 to 0
    over a note (new envelopes are flat at 0, which keeps the patch silent). */
struct PlayingProcessor
{
    // Shared by the prepare calls and the output buffer, so the processor is never handed a block
    // larger than it was prepared for.
    static constexpr int blockSize = 512;

    PlayingProcessor()
    {
        // The envelope is set before playback is prepared and before any note is rendered.
        if (auto* level = processor.findEnvelopeGenerator("envBuffer5"))
            level->setSingleSegment(1.0f, 0.0f);
        // No inputs and two outputs, which matches the two channels of the output buffer.
        processor.setPlayConfigDetails(0, 2, 48000.0, blockSize);
        processor.prepareToPlay(48000.0, blockSize);
    }

    ~PlayingProcessor() { processor.releaseResources(); }

    /** Renders the given number of blocks; a note-on at the start of the first when asked. Answers the peak
        of the last block. */
    float play(int blocks, bool noteOn = false)
    {
        // Overwritten on each pass, so earlier blocks do not count and zero blocks give 0. A
        // caller can therefore render a long tail and check only how loud its end is.
        float peak = 0.0f;

        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (noteOn && i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 45, (juce::uint8)120), 0);
            // The buffer is reused, so it is cleared to keep the previous block's samples out of
            // the next one.
            output.clear();
            processor.processBlock(output, midi);
            peak = output.getMagnitude(0, blockSize);
        }

        return peak;
    }

    // Renders one further block with the release at its first sample. Channel 1 and note 45 must
    // stay the same as in play, or the note-off would not match the sounding note.
    void noteOff()
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, 45), 0);
        output.clear();
        processor.processBlock(output, midi);
    }

    VelkorPluginAudioProcessor processor;
    juce::AudioBuffer<float> output{2, blockSize};
};

/** An empty layout file in the user's settings folder: the processor then loads a layout without a view,
    and the kit builds its default layout (the shipped layout is tested with the GUI items). */
struct EmptyUserLayout
{
    // Runs after the file member is initialised. An instance has to be declared ahead of the
    // processor, so that the layout is in place when it loads and is removed only after the
    // processor is destroyed.
    EmptyUserLayout()
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText("<canvas/>");
    }
    ~EmptyUserLayout() { file.deleteFile(); }

    juce::File file = fenwood::getSettingsFolder().getChildFile("canvas.xml");
};
} // namespace

TEST(PluginEditor, DefaultLayoutShowsThePlotViewAndTheParameters)
{
    EmptyUserLayout emptyLayout;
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
    test_support::keepPicture(image, "plugin-editor-default");
    // A quarter of the 1120 by 800 picture, that is 224000 pixels, has to be close to black.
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
        // The inner block destroys the editor and then the processor before the layout file is
        // deleted.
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

        // Setting both values in turn proves the link whatever the initial state was. No messages
        // are pumped in between, so the button has to follow within the call when the change comes
        // from this thread.
        kick->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(toggle->button.getToggleState());
        kick->setValueNotifyingHost(1.0f);
        EXPECT_TRUE(toggle->button.getToggleState());

        for (auto* item : {static_cast<fenwood::GuiItem*>(label), static_cast<fenwood::GuiItem*>(toggle)})
            EXPECT_FALSE(item->getBounds().isEmpty());

        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        test_support::keepPicture(image, "plugin-editor-canvas-xml");

        // The label's dark background and the toggle's tick box show.
        EXPECT_GT(countNear(image, juce::Colour(0xff202020)), 1000);
        EXPECT_NE(findItem(root, "MidiLearn"), nullptr);
    }

    layoutFile.deleteFile();
}

TEST(PluginEditor, DefaultLayoutHasASliderPerParameterAndAutomationRepaintsOnlyItsOwn)
{
    EmptyUserLayout emptyLayout;
    VelkorPluginAudioProcessor processor;
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);

    std::vector<fenwood::SliderItem*> sliders;
    collectItems(*editor, sliders);
    const auto& parameters = processor.getParameters();
    // A hard stop, because the loop below indexes the sliders by parameter number. Adding or
    // removing a parameter means updating this count.
    ASSERT_EQ(parameters.size(), 41);
    ASSERT_EQ((int)sliders.size(), parameters.size());

    fenwood::SliderItem* volumeSlider = nullptr;

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr) << i;
        EXPECT_EQ(sliders[(size_t)i]->getControlledParameterID(), parameter->getParameterID()) << i;
        EXPECT_TRUE(sliders[(size_t)i]->hasAttachment()) << i;
        // The parameter stores a normalised 0 to 1 value while the slider works in the parameter's
        // own range, hence the conversion before comparing.
        EXPECT_NEAR(sliders[(size_t)i]->getSlider().getValue(),
                    parameter->convertFrom0to1(parameter->getValue()), 1.0e-4)
            << i;
        if (parameter->getParameterID() == "master_volume")
            volumeSlider = sliders[(size_t)i];
    }

    ASSERT_NE(volumeSlider, nullptr);
    auto* volume = processor.parameters.getParameter("master_volume");
    const auto before = editor->createComponentSnapshot(editor->getLocalBounds());
    const double oldValue = volumeSlider->getSlider().getValue();
    // Picks the far side so that the move is at least 0.4 and clearly visible: a current value of
    // 0.3 goes to 0.9, and 0.5 goes to 0.1.
    const float target = volume->getValue() < 0.5f ? 0.9f : 0.1f;

    // Changes the value from another thread, as a host's automation may, so the slider's update
    // has to be delivered through the message loop. Joining first ensures that the value is set
    // before the messages are pumped.
    std::thread automation([&] { volume->setValueNotifyingHost(target); });
    automation.join();

    // The attachment follows on the message thread.
    EXPECT_TRUE(plugin_test::pumpMessagesUntil(
        [&] { return volumeSlider->getSlider().getValue() != oldValue; }, 30000));
    EXPECT_NEAR(volumeSlider->getSlider().getValue(), volume->convertFrom0to1(target), 1.0e-4);

    const auto after = editor->createComponentSnapshot(editor->getLocalBounds());
    test_support::keepPicture(before, "plugin-editor-sliders-before");
    test_support::keepPicture(after, "plugin-editor-sliders-master-volume");

    // Both rectangles are in editor coordinates, since the snapshots start at the editor's origin.
    // A single changed pixel elsewhere stretches the changed area beyond the slider and fails the
    // containment check.
    const auto changed = changedArea(before, after);
    const auto sliderArea = editor->getLocalArea(volumeSlider, volumeSlider->getLocalBounds());
    EXPECT_FALSE(changed.isEmpty()) << "the slider shows its new value";
    EXPECT_TRUE(sliderArea.contains(changed)) << changed.toString() << " outside " << sliderArea.toString();
}

TEST(PluginEditor, TheOscilloscopePlotShowsATraceOnceANoteHasPlayed)
{
    EmptyUserLayout emptyLayout;
    PlayingProcessor playing;
    auto& processor = playing.processor;
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);

    std::vector<fenwood::PlotItem*> plots;
    collectItems(*editor, plots);
    fenwood::PlotItem* scope = nullptr;
    for (auto* plot : plots)
        if (plot->getNode()["source"].toString() == "oscilloscope")
            scope = plot;
    ASSERT_NE(scope, nullptr);
    const auto plotArea = editor->getLocalArea(scope, scope->getLocalBounds());
    ASSERT_FALSE(plotArea.isEmpty());

    // Taken before any block is rendered, so the plot must show no trace at all.
    const auto fresh = editor->createComponentSnapshot(plotArea);
    EXPECT_EQ(traceSpan(fresh), 0);

    // Silent blocks leave a flat line.
    processor.sharedState->showOscilloscope = true;
    playing.play(10);
    const auto silent = editor->createComponentSnapshot(plotArea);
    EXPECT_LE(traceSpan(silent), 1);

    // A note while the oscilloscope is switched off does not reach it.
    processor.sharedState->showOscilloscope = false;
    // The peak shows that the note really sounded, so the unchanged picture below is down to the
    // switch and not to silence.
    EXPECT_GT(playing.play(4, true), 0.01f);
    EXPECT_EQ(countChanged(silent, editor->createComponentSnapshot(plotArea)), 0);

    processor.sharedState->showOscilloscope = true;
    EXPECT_GT(playing.play(6, true), 0.01f);
    const auto sounding = editor->createComponentSnapshot(plotArea);
    test_support::keepPicture(fresh, "plugin-editor-oscilloscope-fresh");
    test_support::keepPicture(silent, "plugin-editor-oscilloscope-silent");
    test_support::keepPicture(sounding, "plugin-editor-oscilloscope-note");

    // The trace's top edge must vary by more than a quarter of the plot's height: over 50 rows in
    // a plot 200 high.
    EXPECT_GT(traceSpan(sounding), plotArea.getHeight() / 4) << "the note's wave";
}

TEST(PluginEditor, AMeterOnTheOutputFillsWhileANoteSoundsAndFallsAfterIt)
{
    const auto layoutFile = fenwood::getSettingsFolder().getChildFile("canvas.xml");
    layoutFile.getParentDirectory().createDirectory();
    ASSERT_TRUE(layoutFile.replaceWithText(R"(<canvas><View id="root" padding="10">
        <Meter id="meter" source="output" height="400"/>
      </View></canvas>)"));

    {
        PlayingProcessor playing;
        auto editor = openEditor(playing.processor);
        ASSERT_NE(editor, nullptr);
        auto* meter = dynamic_cast<fenwood::LevelMeterItem*>(
            editor->getBuilder().getRootItem()->findGuiItemWithId("meter"));
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->getMeter().getLevelSource(), playing.processor.levelSource);
        const auto meterArea = editor->getLocalArea(meter, meter->getLocalBounds());
        ASSERT_FALSE(meterArea.isEmpty());

        // Renders silence first, so the reference picture shows a meter that has already been fed
        // blocks.
        playing.play(4);
        const auto silent = editor->createComponentSnapshot(meterArea);

        EXPECT_GT(playing.play(8, true), 0.01f);
        const auto sounding = editor->createComponentSnapshot(meterArea);
        playing.noteOff();
        // 200 blocks of 512 samples are about 2.1 seconds at 48 kHz, enough for the note to die
        // away. Only the last block's peak is checked.
        EXPECT_LT(playing.play(200), 1.0e-4f);
        const auto after = editor->createComponentSnapshot(meterArea);

        test_support::keepPicture(silent, "plugin-editor-meter-silent");
        test_support::keepPicture(sounding, "plugin-editor-meter-note");
        test_support::keepPicture(after, "plugin-editor-meter-after");

        // Serves as the yardstick for the fall too: with 5000 pixels lit, fewer than 500 may still
        // differ from the silent picture afterwards.
        const int lit = countChanged(silent, sounding);
        EXPECT_GT(lit, meterArea.getWidth() * meterArea.getHeight() / 10)
            << "the bars fill while the note sounds";
        EXPECT_LT(countChanged(silent, after), lit / 10) << "and fall after it";
    }

    layoutFile.deleteFile();
}

// What the shipped editor shows, compared with pictures kept beside this file: at 80, 100 and 120 %, at rest
// and during a note, with the keyboard, with the wavetable, the options and the large envelope editors shown,
// and with each of its menus open. Work on how the editor draws must leave these pictures as they are.
//
// Tolerance: a pixel matches when no channel differs by more than 3 of 255; a picture matches when at most
// 0.1 % of its pixels do not. A failing picture is kept beside the test binary with a map of where it
// differs (red beyond the tolerance, yellow within it), and so is every picture that differs at all with
// GORVANTH_KEEP_PICTURES=1. GORVANTH_WRITE_PICTURES=1 writes the pictures anew (only after a change meant
// to alter them).
//
// The pictures hold whatever fonts the machine has: the editor draws JUCE's default font in the DejaVu Sans
// that the plug-in carries. A second run (tests/gui/items/CMakeLists.txt) shows JUCE another sans-serif face.

#include "ShippedLayoutSupport.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace shipped_layout;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int channelTolerance = 3;
constexpr double pixelShareTolerance = 0.001;

juce::File pictureFolder()
{
    return juce::File(GORVANTH_EDITOR_PICTURES);
}

bool flagIsSet(const char* name)
{
    const char* flag = std::getenv(name);
    return flag != nullptr && juce::String(flag) == "1";
}

struct Difference
{
    int largestChannel = 0;
    int pixelsBeyond = 0;
    int pixels = 0;
    juce::Image map;
};

Difference compare(const juce::Image& expected, const juce::Image& actual)
{
    Difference d;
    d.pixels = actual.getWidth() * actual.getHeight();
    d.map = juce::Image(juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = expected.getPixelAt(x, y);
            const auto b = actual.getPixelAt(x, y);
            const int channel =
                juce::jmax(std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                           std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()));
            d.largestChannel = juce::jmax(d.largestChannel, channel);

            if (channel > channelTolerance)
            {
                ++d.pixelsBeyond;
                d.map.setPixelAt(x, y, juce::Colours::red);
            }
            else if (channel > 0)
            {
                d.map.setPixelAt(x, y, juce::Colours::yellow);
            }
        }

    return d;
}

/** The largest channel difference seen over every picture of this run, for the record. */
int largestDifferenceSeen = 0;

/** The shipped editor on the real processor in a window on the display, the pointer parked off it. */
class EditorPictures : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        test_support::tolerateDisplayErrors();
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({1590.0f, 1190.0f});

        processor = std::make_unique<VelkorPluginAudioProcessor>(&velkor::setUpBuilder);
        processor->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);

        editor.reset(dynamic_cast<fenwood::CanvasPluginEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->toFront(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([this] { return editor->isShowing(); }));
        settle();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();

        if (editor != nullptr)
        {
            editor->setVisible(false);
            test_support::pumpMessagesFor(50);
            editor.reset();
        }

        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
    }

    /** Lets every timer catch up: the value labels fall back to their names after 800 ms. */
    static void settle() { test_support::pumpMessagesFor(1000); }

    /** A note from the start of the processor's life, the same blocks in every run. */
    void playNote(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);

        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
            buffer.clear();
            processor->processBlock(buffer, midi);
        }

        settle();
    }

    void zoom(const char* trigger, int width, int height)
    {
        ASSERT_TRUE(processor->runTrigger(trigger));
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return editor->getWidth() == width && editor->getHeight() == height; }));
        settle();
    }

    fenwood::GuiItem* itemWith(const juce::String& type, const char* attribute, const juce::String& value)
    {
        std::vector<fenwood::GuiItem*> found;
        collectItems(*editor, found);
        for (auto* item : found)
            if (item->getNode().getType().toString() == type &&
                item->getNode()[attribute].toString() == value)
                return item;
        return nullptr;
    }

    void click(const juce::String& type, const char* attribute, const juce::String& value)
    {
        auto* item = itemWith(type, attribute, value);
        ASSERT_NE(item, nullptr) << type << " " << value;
        auto* button = dynamic_cast<juce::Button*>(item->getWrappedComponent());
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        settle();
    }

    /** Compares the picture with the one kept under the name, or keeps it when asked to. */
    void expectPicture(const juce::Image& picture, const juce::String& name)
    {
        const auto file = pictureFolder().getChildFile(name + ".png");

        if (flagIsSet("GORVANTH_WRITE_PICTURES"))
        {
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
            juce::PNGImageFormat().writeImageToStream(picture, out);
            return;
        }

        const auto expected = juce::ImageFileFormat::loadFrom(file);
        ASSERT_TRUE(expected.isValid()) << "no picture " << file.getFullPathName();
        ASSERT_EQ(expected.getBounds(), picture.getBounds()) << name;

        const auto d = compare(expected, picture);
        largestDifferenceSeen = juce::jmax(largestDifferenceSeen, d.largestChannel);
        std::cout << "[ picture  ] " << name << ": largest channel difference " << d.largestChannel << ", "
                  << d.pixelsBeyond << " of " << d.pixels << " pixels beyond " << channelTolerance
                  << " (largest in this run so far " << largestDifferenceSeen << ")" << std::endl;

        const bool fails = (double)d.pixelsBeyond > pixelShareTolerance * d.pixels;

        if (fails || (d.largestChannel > 0 && flagIsSet("GORVANTH_KEEP_PICTURES")))
        {
            test_support::keepPicture(picture, "changed-" + name);
            test_support::keepPicture(d.map, "changed-" + name + "-where");
        }

        if (fails)
        {
            ADD_FAILURE() << name << ": " << d.pixelsBeyond << " pixels differ by more than "
                          << channelTolerance;
        }
    }

    void expectEditor(const juce::String& name)
    {
        expectPicture(editor->createComponentSnapshot(editor->getLocalBounds()), name);
    }

    AssertionCounter assertions;
    std::unique_ptr<VelkorPluginAudioProcessor> processor;
    std::unique_ptr<fenwood::CanvasPluginEditor> editor;
};

// Where the machine's fonts are chosen for the run (GORVANTH_MACHINE_SANS_SERIF names the face that JUCE then
// takes as its default sans-serif), the run shows that JUCE did take it: the pictures hold on such a machine.
TEST(MachineFaces, JuceTakesTheSansSerifFaceTheRunWasGiven)
{
    const char* expected = std::getenv("GORVANTH_MACHINE_SANS_SERIF");
    if (expected == nullptr)
        GTEST_SKIP() << "the machine's own fonts";

    const auto face = juce::Font::getDefaultTypefaceForFont(juce::Font(15.0f));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getName(), juce::String(expected));
}

TEST_F(EditorPictures, AtEachSizeAtRestAndDuringANote)
{
    expectEditor("editor-100-rest");

    playNote(30);
    expectEditor("editor-100-note");
    zoom("80%", 896, 640);
    expectEditor("editor-80-note");
    zoom("120%", 1344, 960);
    expectEditor("editor-120-note");
    zoom("100%", 1120, 800);
    expectEditor("editor-100-note"); // the same picture after the round trip

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorPictures, WithTheKeyboardTheWavetableTheOptionsAndLargeEnvelopes)
{
    playNote(30);

    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 960; }));
    settle();
    expectEditor("editor-100-keyboard");
    ASSERT_TRUE(processor->runTrigger("Show Keyboard"));
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return editor->getHeight() == 800; }));
    settle();

    click("ImageButton", "onClick", "Show Oscilloscope");
    expectEditor("editor-100-wavetable");
    click("ImageButton", "onClick", "Show Oscilloscope");

    click("ImageButton", "value", "tab-selected:value-4");
    expectEditor("editor-100-options");

    click("GlowingRadioButton", "button-radio-value", "2");
    click("ImageButton", "value", "tab-selected:value-3");
    expectEditor("editor-100-large-envelopes");

    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

TEST_F(EditorPictures, WithEachMenuOpen)
{
    // The options show the three parameter menus of the options page.
    click("ImageButton", "value", "tab-selected:value-4");

    std::vector<fenwood::GuiItem*> found;
    collectItems(*editor, found);
    int menus = 0;

    for (auto* item : found)
    {
        const auto type = item->getNode().getType().toString();
        if (type != "PresetMenu" && type != "PopupMenu")
            continue;

        auto* box = dynamic_cast<juce::ComboBox*>(item->getWrappedComponent());
        ASSERT_NE(box, nullptr);
        if (!box->isShowing())
            continue;

        const auto name = "menu-" + (type == "PresetMenu" ? juce::String("preset")
                                                          : item->getNode()["title"].toString().toLowerCase())
                                        .replaceCharacter(' ', '-');
        box->showPopup();
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            << name;
        test_support::pumpMessagesFor(300);

        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(menu, nullptr) << name;
        expectPicture(menu->createComponentSnapshot(menu->getLocalBounds()), name);

        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        settle();
        ++menus;
    }

    EXPECT_EQ(menus, 6) << "the preset, settings and layer-mode menus and the three option menus";
    EXPECT_TRUE(assertions.reports.isEmpty()) << assertions.reports.joinIntoString("\n");
}

} // namespace

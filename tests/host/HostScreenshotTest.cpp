// The built bundle's editor as a host shows it: the plug-in's own native window on the X screen, sized by
// the host, grabbed from the screen while a note plays.

#include "support/JuceTestEnvironment.h"
#include "support/ScreenGrab.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/JuceTestEnvironment.h"

#include <memory>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Brightness statistics of a part of the picture. */
struct Tones
{
    float mean = 0, lowest = 1, highest = 0;
};

Tones tonesOf(const juce::Image& picture, juce::Rectangle<int> area)
{
    Tones tones;
    double sum = 0;
    int n = 0;
    area = area.getIntersection(picture.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2, ++n)
        {
            const auto b = picture.getPixelAt(x, y).getBrightness();
            sum += b;
            tones.lowest = juce::jmin(tones.lowest, b);
            tones.highest = juce::jmax(tones.highest, b);
        }
    tones.mean = n > 0 ? (float)(sum / n) : 0.0f;
    return tones;
}

class HostScreenshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        // Xvfb has no window manager: a host keeps running through the X errors that causes.
        test_support::tolerateDisplayErrors();
    }

    void load()
    {
        const juce::File bundle(GORVANTH_VST3_BUNDLE);
        ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
#if JUCE_WINDOWS
        // JUCE's hosting on Windows loads a bundle by the module inside it.
        const auto module = bundle.getChildFile("Contents/x86_64-win/Gorvanth.vst3");
#else
        const auto module = bundle;
#endif
        format.findAllTypesForFile(types, module.getFullPathName());
        ASSERT_EQ(types.size(), 1);
        juce::String error;
        instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
    }

    void open()
    {
        window.reset(instance->createEditorIfNeeded());
        ASSERT_NE(window, nullptr);
        window->setTopLeftPosition(0, 0);
        window->addToDesktop(0);
        window->setVisible(true);
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return window->isShowing(); }));
        play(20);
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            // Let the embedding component's queued calls run before it goes.
            window->setVisible(false);
            test_support::pumpMessagesFor(200);
            window.reset();
            test_support::pumpMessagesFor(20);
        }
        letTheImageCacheEmpty();
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
    }

    /** JUCE's image cache, which keeps the editor's decoded pictures, runs a timer until it has let go of
        every picture (five seconds unused, checked every two). The bundle's JUCE shuts down with the last
        instance, and a timer still running then is reported as an assertion; a host that unloads the
        plug-in at once after closing its editor sees that report. Wait it out. */
    static void letTheImageCacheEmpty() { test_support::pumpMessagesFor(7500); }

    /** Renders blocks with a held note while the editor's timers run. */
    void play(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (!noteOn)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, (juce::uint8)110), 0);
            noteOn = true;
            buffer.clear();
            instance->processBlock(buffer, midi);
            test_support::pumpMessagesFor(12);
        }
    }

    /** Sizes the window as a host does, grabs it from the screen and checks that the layout is drawn. */
    juce::Image showAt(int width, int height, const juce::String& name)
    {
        window->setSize(width, height);
        EXPECT_TRUE(test_support::pumpMessagesUntil(
            [&] { return window->getWidth() == width && window->getHeight() == height; }));
        play(25);

        const auto onScreen = window->getScreenBounds();
        const auto picture = test_support::grabScreen(onScreen);
        test_support::keepPicture(picture, name);

        const auto whole = tonesOf(picture, picture.getBounds());
        EXPECT_GT(whole.highest - whole.lowest, 0.5f) << name << ": neither blank nor one colour";
        EXPECT_LT(whole.mean, 0.3f) << name << ": mostly dark";

        // Drawn all over: every part of a 4 x 4 grid shows more than one tone.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
            {
                const juce::Rectangle<int> cell(column * width / 4, row * height / 4, width / 4, height / 4);
                const auto tones = tonesOf(picture, cell);
                EXPECT_GT(tones.highest - tones.lowest, 0.05f) << name << " cell " << cell.toString();
            }
        return picture;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    bool noteOn = false;
};

TEST_F(HostScreenshots, TheEditorIsDrawnWholeFromEightyToOneHundredAndTwentyPercent)
{
    load();
    open();
    EXPECT_EQ(window->getWidth(), 1120);
    EXPECT_EQ(window->getHeight(), 800);

    showAt(896, 640, "host-80");
    showAt(1120, 800, "host-100");
    showAt(1344, 960, "host-120");
    showAt(1120, 800, "host-100-again");
}

TEST_F(HostScreenshots, TheOpenGlRendererDrawsTheSameEditor)
{
    // Renderer choice 0 in the shared settings: the editor attaches an OpenGL context (Mesa's software GL).
    const auto settings = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("Velkor/Gorvanth/Gorvanth.settings");
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE(settings.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                         "\n<Settings><gui windows-renderer=\"0\"/></Settings>\n"));
    load();
    open();
    showAt(1120, 800, "host-100-opengl");
    settings.deleteFile();
}

} // namespace

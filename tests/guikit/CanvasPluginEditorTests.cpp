#include "GuikitTestSupport.h"
#include "TestProcessor.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/RootItem.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using guikit_test::makeScratchFolder;

const char* const defaultView = R"(<canvas><View id="root"/></canvas>)";

/** A processor with the given layout and, when the text is not empty, a settings file holding it. */
struct EditorSetup
{
    explicit EditorSetup(const juce::String& layout, const juce::String& settingsXml = {})
    {
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());

        if (settingsXml.isNotEmpty())
        {
            const auto folder = makeScratchFolder("editor-settings");
            settingsFile = folder.getChildFile("Test.settings");
            settingsFile.replaceWithText(settingsXml);
        }
    }

    std::unique_ptr<fenwood::CanvasPluginEditor> open()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        auto* canvasEditor = dynamic_cast<fenwood::CanvasPluginEditor*>(editor.get());
        EXPECT_NE(canvasEditor, nullptr);
        editor.release();
        return std::unique_ptr<fenwood::CanvasPluginEditor>(canvasEditor);
    }

    TestProcessor processor;
    juce::File settingsFile;
};

juce::ValueTree view(TestProcessor& processor)
{
    return processor.canvasState.getGuiTree().getChildWithName("View");
}

juce::String lastSizeSettings(const juce::String& width, const juce::String& height)
{
    return "<Settings><last-size width=\"" + width + "\" height=\"" + height + "\"/></Settings>";
}

/** Opens the first editor, with the setup's settings file when it has one: it, and the size the state
    remembers, must be width x height. */
void expectFirstEditorAt(EditorSetup& setup, int width, int height)
{
    if (setup.settingsFile != juce::File())
        setup.processor.canvasState.setApplicationSettingsFile(setup.settingsFile);

    auto editor = setup.open();
    EXPECT_EQ(editor->getWidth(), width);
    EXPECT_EQ(editor->getHeight(), height);
    int rememberedWidth = 0, rememberedHeight = 0;
    ASSERT_TRUE(setup.processor.canvasState.getLastEditorSize(rememberedWidth, rememberedHeight));
    EXPECT_EQ(rememberedWidth, width);
    EXPECT_EQ(rememberedHeight, height);
}
} // namespace

TEST(CanvasPluginEditor, FirstSizeFromLayoutSettingsOrDefault)
{
    struct Case
    {
        const char* name;
        juce::String layout;
        juce::String settings;
        int width, height, renderer;
    };

    const Case cases[] = {
        {"no settings, no size", defaultView, {}, 1120, 800, 1},
        {"layout size", R"(<canvas><View width="700" height="500"/></canvas>)", {}, 700, 500, 1},
        {"last-size and software renderer", defaultView,
         R"(<Settings><last-size width="900" height="600"/><gui windows-renderer="0"/></Settings>)", 900, 600,
         0},
        {"renderer text other than 1", defaultView, R"(<Settings><gui windows-renderer="1.0"/></Settings>)",
         1120, 800, 0},
        {"renderer 1", defaultView, R"(<Settings><gui windows-renderer="1"/></Settings>)", 1120, 800, 1},
        {"last-size missing height", defaultView, R"(<Settings><last-size width="900"/></Settings>)", 1120,
         800, 1},
        {"unparsable settings", defaultView, "not xml <", 1120, 800, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorSetup setup(c.layout, c.settings);

        if (setup.settingsFile != juce::File())
            setup.processor.canvasState.setApplicationSettingsFile(setup.settingsFile);

        auto editor = setup.open();
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);

        int width = 0, height = 0, renderer = -1;
        ASSERT_TRUE(setup.processor.canvasState.getLastEditorSize(width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        ASSERT_TRUE(setup.processor.canvasState.getWindowsRenderer(renderer));
        EXPECT_EQ(renderer, c.renderer);
        EXPECT_TRUE(setup.processor.canvasState.editorSizeInitialised);

        // The host owns a JUCE editor whose root item fills it.
        auto* root = editor->getBuilder().getRootItem();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getParentComponent(), editor.get());
        EXPECT_EQ(root->getBounds(), editor->getLocalBounds());
    }
}

// A damaged remembered size in the settings file: one that is no size at all, or below the layout's
// minimum, leaves the layout's; any other is held to the editor's limits; the first editor never opens at a
// size the layout forbids.
TEST(CanvasPluginEditor, ARememberedSizeFromTheSettingsFileIsHeldToTheLimits)
{
    const juce::String layout =
        R"(<canvas><View min-width="896" min-height="640" max-width="1500" max-height="1000"/></canvas>)";
    struct Case
    {
        const char *width, *height;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"0", "0", 1120, 800},      {"-300", "-200", 1120, 800}, {"nan", "nan", 1120, 800},
        {"900", "nan", 1120, 800},  {"0", "700", 1120, 800},     {"", "", 1120, 800},
        {"-inf", "inf", 1120, 800}, {"100", "50", 1120, 800},    {"99999", "99999", 1500, 1000},
        {"1000", "700", 1000, 700},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + c.height);
        EditorSetup setup(layout, lastSizeSettings(c.width, c.height));
        expectFirstEditorAt(setup, c.expectedWidth, c.expectedHeight);
    }
}

// The layout's own first size: a side that is no positive number takes the default, as a damaged remembered
// size does, and then the limits; a huge one is held to the limits. None opens an editor without area.
TEST(CanvasPluginEditor, ALayoutSizeThatIsNoPositiveNumberTakesTheDefaultThenTheLimits)
{
    constexpr int most = -1; // the displays' box
    const juce::String limits = R"(min-width="1200" min-height="900" max-width="1500" max-height="1000")";
    struct Case
    {
        const char *width, *height;
        juce::String attributes;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"0", "0", {}, 1120, 800},
        {"-100", "-100", {}, 1120, 800},
        {"nan", "nan", {}, 1120, 800},
        {"1e30", "1e30", {}, most, most},
        {"0", "600", {}, 1120, 600},
        {"700", "-100", {}, 700, 800},
        {"1e30", "nan", {}, most, 800},
        {"0", "0", limits, 1200, 900},
        {"-100", "nan", limits, 1200, 900},
        {"1e30", "1e30", limits, 1500, 1000},
        {"nan", "1e30", limits, 1200, 1000},
        {"0", "-100", R"(resizable="0")", 1120, 800},
        {"1e30", "1e30", R"(resizable="0")", most, most},
    };

    const auto displays = fenwood::CanvasPluginEditor::getDisplayLimits();
    ASSERT_GE(displays.getWidth(), 1120);
    ASSERT_GE(displays.getHeight(), 800);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + c.height + " " + c.attributes);
        EditorSetup setup("<canvas><View width=\"" + juce::String(c.width) + "\" height=\"" +
                          juce::String(c.height) + "\" " + c.attributes + "/></canvas>");
        expectFirstEditorAt(setup, c.expectedWidth == most ? displays.getWidth() : c.expectedWidth,
                            c.expectedHeight == most ? displays.getHeight() : c.expectedHeight);
    }

    {
        SCOPED_TRACE("numbers rather than texts");
        EditorSetup setup(R"(<canvas><View/></canvas>)");
        view(setup.processor).setProperty("width", 1e30, nullptr);
        view(setup.processor).setProperty("height", -1e30, nullptr);
        auto editor = setup.open();
        EXPECT_EQ(editor->getWidth(), displays.getWidth());
        EXPECT_EQ(editor->getHeight(), 800);
    }
}

TEST(CanvasPluginEditor, LaterEditorsKeepTheStatesSizeWithoutTheSettingsFile)
{
    EditorSetup setup(
        defaultView,
        R"(<Settings><last-size width="900" height="600"/><gui windows-renderer="0"/></Settings>)");
    setup.processor.canvasState.setApplicationSettingsFile(setup.settingsFile);

    {
        auto first = setup.open();
        EXPECT_EQ(first->getRendererChoice(), 0);
        EXPECT_TRUE(first->isOpenGLAttached());
        first->setSize(950, 650); // the user resizes: remembered
    }

    setup.settingsFile.deleteFile();
    auto second = setup.open();
    EXPECT_EQ(second->getWidth(), 950);
    EXPECT_EQ(second->getHeight(), 650);

    // The renderer choice comes from the state once the editor joins a window.
    second->parentHierarchyChanged();
    EXPECT_EQ(second->getRendererChoice(), 0);
}

TEST(CanvasPluginEditor, ResizeRulesFromTheRootView)
{
    {
        SCOPED_TRACE("no resizable: written as true, resizable with a corner within the displays");
        EditorSetup setup(R"(<canvas><View min-width="896" min-height="640"/></canvas>)");
        auto editor = setup.open();
        EXPECT_TRUE(view(setup.processor)["resizable"]);
        EXPECT_TRUE(view(setup.processor)["resize-corner"]);
        EXPECT_TRUE(editor->isResizable());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE(constrainer, nullptr);
        EXPECT_EQ(constrainer->getMinimumWidth(), 896);
        EXPECT_EQ(constrainer->getMinimumHeight(), 640);
        const auto displays = fenwood::CanvasPluginEditor::getDisplayLimits();
        EXPECT_EQ(constrainer->getMaximumWidth(), juce::jmax(896, displays.getWidth()));
        EXPECT_EQ(constrainer->getMaximumHeight(), juce::jmax(640, displays.getHeight()));
    }
    {
        SCOPED_TRACE("resizable false: the host may not resize, limits ignored");
        EditorSetup setup(R"(<canvas><View resizable="0" min-width="2000" aspect="2"/></canvas>)");
        auto editor = setup.open();
        EXPECT_FALSE(editor->isResizable());
        EXPECT_EQ(editor->getWidth(), 1120);
        EXPECT_EQ(editor->getConstrainer()->getFixedAspectRatio(), 0.0);
    }
    {
        SCOPED_TRACE("aspect 1.5 against 900 x 900");
        EditorSetup setup(R"(<canvas><View aspect="1.5" max-width="1500" max-height="1500"/></canvas>)");
        auto editor = setup.open();
        editor->setBoundsConstrained({0, 0, 900, 900});
        EXPECT_NEAR(static_cast<double>(editor->getWidth()) / editor->getHeight(), 1.5, 0.01);
        int width = 0, height = 0;
        setup.processor.canvasState.getLastEditorSize(width, height);
        EXPECT_EQ(width, editor->getWidth());
        EXPECT_EQ(height, editor->getHeight());
    }
}

TEST(CanvasPluginEditor, RememberedSizesWithoutAreaOrBeyondTheLimitsAreMended)
{
    struct Case
    {
        const char* name;
        juce::String layout;
        int rememberedWidth, rememberedHeight;
        int width, height;
    };

    // Each editor first opens at the layout's size, then the state's remembered size is replaced.
    const Case cases[] = {
        {"zero width ignored", R"(<canvas><View width="700" height="500"/></canvas>)", 0, 600, 700, 500},
        {"negative height ignored", R"(<canvas><View width="700" height="500"/></canvas>)", 900, -5, 700,
         500},
        {"beyond the maximum", R"(<canvas><View max-width="1000" max-height="900"/></canvas>)", 100000,
         100000, 1000, 900},
        {"below the minimum: the layout's size",
         R"(<canvas><View min-width="896" min-height="640"/></canvas>)", 50, 40, 1120, 800},
        {"maximum below the minimum",
         R"(<canvas><View min-width="896" min-height="640" max-width="300"/></canvas>)", 2000, 700, 896, 700},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorSetup setup(c.layout);
        auto editor = setup.open();
        setup.processor.canvasState.setLastEditorSize(c.rememberedWidth, c.rememberedHeight);
        editor->updateSize();
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);

        auto* constrainer = editor->getConstrainer();
        EXPECT_GE(constrainer->getMaximumWidth(), constrainer->getMinimumWidth());
        EXPECT_GE(constrainer->getMaximumHeight(), constrainer->getMinimumHeight());
    }

    {
        SCOPED_TRACE("not resizable: within the displays' box");
        EditorSetup setup(R"(<canvas><View resizable="0"/></canvas>)");
        auto editor = setup.open();
        setup.processor.canvasState.setLastEditorSize(1000000, 1000000);
        editor->updateSize();
        const auto limits = fenwood::CanvasPluginEditor::getDisplayLimits();
        EXPECT_EQ(editor->getWidth(), limits.getWidth());
        EXPECT_EQ(editor->getHeight(), limits.getHeight());
    }
}

TEST(CanvasPluginEditor, AppliesAResizeRequestWithinTwoTicks)
{
    EditorSetup setup(defaultView);
    auto editor = setup.open();

    setup.processor.canvasState.setLastEditorSize(1000, 700);
    setup.processor.canvasState.resizeRequested = true;

    // The request is applied at the editor's next tick, and it ticks at 40 Hz: within two ticks of 25 ms.
    // The tick is called here as the timer calls it, so a busy machine cannot stretch the wait.
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 25);
    static_cast<fenwood::FrameTimer&>(*editor).timerCallback();
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 700);
    EXPECT_FALSE(setup.processor.canvasState.resizeRequested);
    EXPECT_EQ(editor->getBuilder().getRootItem()->getBounds(), editor->getLocalBounds());
}

TEST(CanvasPluginEditor, SnapshotIsBlackBehindTheLayout)
{
    EditorSetup setup(defaultView);
    auto editor = setup.open();
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), juce::Colours::black.getARGB());
    EXPECT_EQ(image.getPixelAt(1000, 700).getARGB(), juce::Colours::black.getARGB());
}

TEST(CanvasPluginEditor, OnScreenTheRendererChoiceDecidesWhetherOpenGLDraws)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();

    for (const int choice : {1, 0})
    {
        SCOPED_TRACE(choice);
        EditorSetup setup(R"(<canvas><View width="300" height="200"/></canvas>)");
        auto editor = setup.open();
        setup.processor.canvasState.setWindowsRenderer(choice);

        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        ASSERT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor->isShowing(); }));
        guikit_test::pumpMessagesFor(50);

        EXPECT_EQ(editor->getRendererChoice(), choice);
        EXPECT_EQ(editor->isOpenGLAttached(), choice != 1);

        editor->removeFromDesktop();
    }
}

namespace
{
/** Whether the editor has area, fits 8192 x 8192 (what a screen can show), and its layout fills it. */
void expectShowable(fenwood::CanvasPluginEditor& editor)
{
    EXPECT_GE(editor.getWidth(), 1);
    EXPECT_GE(editor.getHeight(), 1);
    EXPECT_LE(editor.getWidth(), 8192);
    EXPECT_LE(editor.getHeight(), 8192);

    auto* root = editor.getBuilder().getRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getBounds(), editor.getLocalBounds());
}
} // namespace

// Limits no screen can show: the editor's limits and every size a host's resize gives stay within what a
// screen can show and keep an area, so that the editor can be drawn at all; a fixed ratio is one the limits
// leave room for.
TEST(CanvasPluginEditor, LayoutLimitsNoScreenCanHoldAreHeldToWhatAScreenShows)
{
    const juce::String cases[] = {
        R"(min-width="100000")",
        R"(min-height="100000")",
        R"(min-width="30000" min-height="30000")",
        R"(min-width="100000" min-height="100000" max-width="100000" max-height="100000")",
        R"(max-width="100000" max-height="100000" width="1e30" height="1e30")",
        R"(aspect="1e300")",
        R"(aspect="1e-300")",
        R"(aspect="100" min-width="896" min-height="640")",
        R"(aspect="0.01" min-width="896" min-height="640")",
        R"(aspect="inf" min-width="896" min-height="640")",
    };

    for (const auto& attributes : cases)
    {
        SCOPED_TRACE(attributes);
        EditorSetup setup("<canvas><View " + attributes + "/></canvas>");
        auto editor = setup.open();
        expectShowable(*editor);

        auto* constrainer = editor->getConstrainer();
        EXPECT_LE(constrainer->getMaximumWidth(), 8192);
        EXPECT_LE(constrainer->getMaximumHeight(), 8192);
        EXPECT_GE(constrainer->getMinimumWidth(), 1);
        EXPECT_GE(constrainer->getMinimumHeight(), 1);

        // What a host or the standalone window asks for as it opens and as the user drags the corner.
        const juce::Rectangle<int> asked[] = {editor->getBounds(),
                                              {0, 0, 1, 1},
                                              {0, 0, 100000, 100000},
                                              {0, 0, 100000, 10},
                                              {0, 0, 10, 100000}};

        for (const auto& bounds : asked)
        {
            SCOPED_TRACE(bounds.toString());
            editor->setBoundsConstrained(bounds);
            expectShowable(*editor);

            if (const auto aspect = constrainer->getFixedAspectRatio(); aspect > 0.0)
            {
                EXPECT_NEAR((double)editor->getWidth() / editor->getHeight(), aspect,
                            aspect * 2.0 / juce::jmin(editor->getWidth(), editor->getHeight()));
            }
        }

        // It draws: the layout's black behind it.
        const auto image = editor->createComponentSnapshot({0, 0, 1, 1});
        EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), juce::Colours::black.getARGB());
    }
}

// A size or limit below the least side (10) is no size an editor can be used at: it counts as not given, so
// that the editor opens at a usable size and a host's resize or a drag of the corner keeps it usable. A fixed
// ratio that no size within the limits has counts as none.
TEST(CanvasPluginEditor, LayoutSizesLimitsAndRatiosThatLeaveNoUsableEditorCountAsNotGiven)
{
    constexpr int displays = -1; // the displays' box
    struct Limits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
    };
    struct Case
    {
        juce::Point<int> size;
        Limits limits;
        juce::String attributes;
        juce::String settings = {};
    };
    const Limits least{10, 10, displays, displays}, shipped{896, 640, displays, displays};
    const juce::String shippedMinimum = R"(min-width="896" min-height="640" )";
    const Case cases[] = {
        {{1120, 800}, least, R"(width="1e-300" height="1e-300" min-width="1e-300" min-height="1e-300")"},
        {{1120, 800}, shipped, shippedMinimum + R"(max-width="0" max-height="0")"},
        {{1120, 800}, shipped, shippedMinimum + R"(max-width="-500" max-height="-1e300")"},
        {{1120, 800}, shipped, shippedMinimum + R"(max-width="1e-300" max-height="9")"},
        {{1120, 800},
         least,
         R"(width="0" height="0" min-width="0" min-height="0" max-width="0" max-height="0")"},
        {{1120, 800},
         least,
         R"(width="-1" height="-1" min-width="-1" min-height="-1" max-width="-1" max-height="-1")"},
        {{1120, 800}, least, R"(min-width="1e-300" min-height="1e-300")", lastSizeSettings("5", "5")},
        {{900, 700}, {10, 10, 900, 700}, R"(aspect="1e300" max-width="900" max-height="700")"},
        {{900, 700}, {10, 10, 900, 700}, R"(aspect="1e-300" max-width="900" max-height="700")"},
        {{1120, 800}, shipped, shippedMinimum + R"(aspect="1e300" max-width="0")"},
    };

    const auto box = fenwood::CanvasPluginEditor::getDisplayLimits();
    ASSERT_GE(box.getWidth(), 1120);
    ASSERT_GE(box.getHeight(), 800);
    const auto orBox = [](int value, int boxSide) { return value == displays ? boxSide : value; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes + " " + c.settings);
        EditorSetup setup("<canvas><View " + c.attributes + "/></canvas>", c.settings);
        expectFirstEditorAt(setup, c.size.x, c.size.y);
        auto editor = setup.open();
        EXPECT_TRUE(editor->isResizable());

        auto* constrainer = editor->getConstrainer();
        const int minWidth = c.limits.minWidth, minHeight = c.limits.minHeight;
        const int maxWidth = orBox(c.limits.maxWidth, box.getWidth());
        const int maxHeight = orBox(c.limits.maxHeight, box.getHeight());
        EXPECT_EQ(constrainer->getMinimumWidth(), minWidth);
        EXPECT_EQ(constrainer->getMinimumHeight(), minHeight);
        EXPECT_EQ(constrainer->getMaximumWidth(), maxWidth);
        EXPECT_EQ(constrainer->getMaximumHeight(), maxHeight);
        EXPECT_EQ(constrainer->getFixedAspectRatio(), 0.0);

        // What a host or the standalone window asks for as it opens and as the user drags the corner.
        const juce::Rectangle<int> asked[] = {{0, 0, c.size.x, c.size.y},
                                              {0, 0, 1, 1},
                                              {0, 0, 100000, 100000},
                                              {0, 0, 100000, 10},
                                              {0, 0, 10, 100000}};

        for (const auto& bounds : asked)
        {
            SCOPED_TRACE(bounds.toString());
            editor->setBoundsConstrained(bounds);
            EXPECT_EQ(editor->getWidth(), juce::jlimit(minWidth, maxWidth, bounds.getWidth()));
            EXPECT_EQ(editor->getHeight(), juce::jlimit(minHeight, maxHeight, bounds.getHeight()));
            expectShowable(*editor);
        }
    }

    {
        SCOPED_TRACE("not resizable");
        EditorSetup setup(
            R"(<canvas><View resizable="0" width="1e-300" height="1e-300" min-width="1e-300" min-height="1e-300"/></canvas>)",
            lastSizeSettings("5", "5"));
        expectFirstEditorAt(setup, 1120, 800);
        EXPECT_FALSE(setup.open()->isResizable());
    }
}

namespace
{
/** The size a VST 3 host gives the editor when it resizes it: JUCE 7's VST 3 view answers the host's check
    (checkSizeConstraint) with the size held to the constrainer's limits and then, when the constrainer holds
    a fixed ratio, one side made to fit it (that side held to its limits again and the other made to fit),
    and the host sets the editor to what it was answered. */
void resizeAsAHostDoes(fenwood::CanvasPluginEditor& editor, int width, int height)
{
    const auto& c = *editor.getConstrainer();
    const auto minW = (float)c.getMinimumWidth(), maxW = (float)c.getMaximumWidth();
    const auto minH = (float)c.getMinimumHeight(), maxH = (float)c.getMaximumHeight();
    auto w = juce::jlimit(minW, maxW, (float)width);
    auto h = juce::jlimit(minH, maxH, (float)height);

    if (const auto ratio = (float)c.getFixedAspectRatio(); ratio != 0.0f)
    {
        if (w / h > ratio)
        {
            w = h * ratio;

            if (w > maxW || w < minW)
            {
                w = juce::jlimit(minW, maxW, w);
                h = w / ratio;
            }
        }
        else
        {
            h = w / ratio;

            if (h > maxH || h < minH)
            {
                h = juce::jlimit(minH, maxH, h);
                w = h * ratio;
            }
        }
    }

    editor.setBounds(juce::Rectangle<float>(w, h).getSmallestIntegerContainer());
}

/** A drag of the editor's resize corner to width x height: the corner hands each new size to the
    constrainer, stretching the right and bottom edges. */
void resizeAsADragDoes(fenwood::CanvasPluginEditor& editor, int width, int height)
{
    editor.getConstrainer()->setBoundsForComponent(&editor, editor.getBounds().withSize(width, height), false,
                                                   false, true, true);
}
} // namespace

// A fixed ratio that applies no longer leaves the editor: showing the keyboard raises the least height until
// no size within the limits has the layout's ratio, and a layout edit may remove the ratio. Every size a host
// or a drag then gives stays within the limits, as close to the one asked for as they allow.
TEST(CanvasPluginEditor, ARatioThatAppliesNoLongerBindsTheEditor)
{
    EditorSetup setup(
        R"(<canvas><View aspect="1.4" min-width="896" min-height="640" max-width="1000" max-height="700"/></canvas>)");
    auto editor = setup.open();
    auto& state = setup.processor.canvasState;
    auto* constrainer = editor->getConstrainer();
    ASSERT_EQ(editor->getWidth(), 1000);
    ASSERT_EQ(editor->getHeight(), 700);
    ASSERT_EQ(constrainer->getFixedAspectRatio(), 1.4);

    // The keyboard shown or hidden as the settings do it: a new least height, applied at the next tick.
    const auto setMinimumHeightScale = [&](float scale)
    {
        state.minimumHeightScale = scale;
        state.resizeRequested = true;
        static_cast<fenwood::FrameTimer&>(*editor).timerCallback();
    };

    struct Road
    {
        const char* name;
        void (*resize)(fenwood::CanvasPluginEditor&, int, int);
    };
    const Road roads[] = {
        {"a host", resizeAsAHostDoes},
        {"a drag", resizeAsADragDoes},
        {"a window held to the constrainer", [](fenwood::CanvasPluginEditor& e, int w, int h) {
             e.setBoundsConstrained({0, 0, w, h});
         }}};
    const juce::Point<int> asked[] = {{1000, 768},      {950, 768},   {896, 768},   {900, 700}, {1, 1},
                                      {100000, 100000}, {100000, 10}, {10, 100000}, {1000, 700}};

    // Every size asked for is held to the limits, one side by itself: no ratio moves the other.
    const auto expectEveryResizeWithin = [&](int minWidth, int minHeight, int maxWidth, int maxHeight)
    {
        EXPECT_EQ(constrainer->getFixedAspectRatio(), 0.0);
        EXPECT_EQ(constrainer->getMinimumWidth(), minWidth);
        EXPECT_EQ(constrainer->getMinimumHeight(), minHeight);
        EXPECT_EQ(constrainer->getMaximumWidth(), maxWidth);
        EXPECT_EQ(constrainer->getMaximumHeight(), maxHeight);

        for (const auto& road : roads)
            for (const auto& size : asked)
            {
                SCOPED_TRACE(juce::String(road.name) + " asks for " + size.toString());
                road.resize(*editor, size.x, size.y);
                EXPECT_EQ(editor->getWidth(), juce::jlimit(minWidth, maxWidth, size.x));
                EXPECT_EQ(editor->getHeight(), juce::jlimit(minHeight, maxHeight, size.y));
                expectShowable(*editor);
            }
    };

    {
        SCOPED_TRACE("keyboard shown: 896 to 1000 x 768, where no size has 1.4");
        setMinimumHeightScale(1.2f);
        EXPECT_EQ(editor->getWidth(), 1000);
        EXPECT_EQ(editor->getHeight(), 768);
        expectEveryResizeWithin(896, 768, 1000, 768);
    }
    {
        SCOPED_TRACE("keyboard hidden again: the ratio applies again");
        setMinimumHeightScale(1.0f);
        EXPECT_EQ(constrainer->getFixedAspectRatio(), 1.4);
        resizeAsAHostDoes(*editor, 1000, 768);
        EXPECT_EQ(editor->getWidth(), 980);
        EXPECT_EQ(editor->getHeight(), 700);
    }
    {
        SCOPED_TRACE("a layout edit removes the ratio");
        view(setup.processor).removeProperty("aspect", nullptr);
        editor->updateSize();
        expectEveryResizeWithin(896, 640, 1000, 700);
    }
}

// A remembered size below the layout's minimum, or below 10 x 10 where the layout sets none, is ignored
// whether or not the layout is resizable: a fixed-size editor could never be made bigger again.
TEST(CanvasPluginEditor, ARememberedSizeBelowTheLayoutsMinimumIsIgnoredResizableOrNot)
{
    struct Case
    {
        juce::String attributes;
        int rememberedWidth, rememberedHeight;
        int width, height;
    };
    const Case cases[] = {
        {R"(resizable="0")", 1, 1, 1120, 800},
        {R"(resizable="0")", 9, 900, 1120, 800},
        {R"(resizable="0" width="700" height="500")", 1, 1, 700, 500},
        {R"(resizable="0" min-width="896" min-height="640")", 800, 700, 1120, 800},
        {R"(resizable="0" min-width="896" min-height="640")", 900, 650, 900, 650},
        {R"(min-width="896" min-height="640" width="1000" height="700")", 1200, 639, 1000, 700},
        {R"(resizable="0")", 10, 10, 10, 10},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes + " " + juce::String(c.rememberedWidth) + " x " +
                     juce::String(c.rememberedHeight));
        const auto layout = "<canvas><View " + c.attributes + "/></canvas>";

        {
            SCOPED_TRACE("from the settings file");
            EditorSetup setup(
                layout, lastSizeSettings(juce::String(c.rememberedWidth), juce::String(c.rememberedHeight)));
            expectFirstEditorAt(setup, c.width, c.height);
        }
        {
            SCOPED_TRACE("from the state, for a later editor");
            EditorSetup setup(layout);
            setup.open().reset();
            setup.processor.canvasState.setLastEditorSize(c.rememberedWidth, c.rememberedHeight);
            auto editor = setup.open();
            EXPECT_EQ(editor->getWidth(), c.width);
            EXPECT_EQ(editor->getHeight(), c.height);
        }
    }
}

// The first editor reads the settings file as it is on disk: it neither waits for another process that holds
// the settings lock, nor merges the file into the shared settings, nor copies a damaged file aside.
TEST(CanvasPluginEditor, TheFirstSizeIsReadFromTheFileAsItIsWithoutTheSettingsLock)
{
    struct Case
    {
        const char* name;
        juce::String rewritten;
        bool lockHeld;
        int width, height;
    };
    const Case cases[] = {
        {"rewritten by another process that holds the lock",
         R"(<Settings><last-size width="1000" height="700"/></Settings>)", true, 1000, 700},
        {"rewritten by another process", R"(<Settings><last-size width="1000" height="700"/></Settings>)",
         false, 1000, 700},
        {"damaged since it was read, the lock held", "<Settings><last-size width=\"1000\"", true, 1120, 800},
        {"damaged since it was read", "<Settings><last-size width=\"1000\"", false, 1120, 800},
        {"emptied", "", false, 1120, 800},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::String first = R"(<Settings><last-size width="900" height="600"/></Settings>)";
        EditorSetup setup(defaultView, first);
        setup.processor.canvasState.setApplicationSettingsFile(setup.settingsFile);
        auto& settings = setup.processor.canvasState.getApplicationSettings();
        ASSERT_EQ((int)settings.settingsTree.getChildWithName("last-size")["width"], 900);

        ASSERT_TRUE(setup.settingsFile.replaceWithText(c.rewritten));
        std::optional<guikit_test::LockHoldingProcess> other;

        if (c.lockHeld)
        {
            other.emplace(setup.settingsFile.getSiblingFile(setup.settingsFile.getFileName() + ".lock"));
            ASSERT_TRUE(other->holdsLock());
        }

        auto editor = setup.open();
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);

        EXPECT_FALSE(settings.isRetryPending()) << "the editor asked for the lock";
        EXPECT_EQ((int)settings.settingsTree.getChildWithName("last-size")["width"], 900)
            << "the file was merged into the shared settings";
        EXPECT_FALSE(settings.getUnreadableCopyFile().exists()) << "the file was copied aside";
        EXPECT_EQ(setup.settingsFile.loadFileAsString(), c.rewritten);
    }
}

namespace
{
/** What a host, a window and the user get of the editor's size: whether it may be resized and with a
    corner shown, its limits and fixed ratio, and its size. */
juce::String describeResizing(fenwood::CanvasPluginEditor& editor)
{
    bool cornerShown = false;

    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr && child->isVisible())
            cornerShown = true;

    const auto& c = *editor.getConstrainer();
    return juce::String(editor.isResizable() ? "resizable" : "fixed") +
           (cornerShown ? ", corner" : ", no corner") + ", limits " + juce::String(c.getMinimumWidth()) +
           " x " + juce::String(c.getMinimumHeight()) + " to " + juce::String(c.getMaximumWidth()) + " x " +
           juce::String(c.getMaximumHeight()) + ", ratio " + juce::String(c.getFixedAspectRatio()) +
           ", size " + juce::String(editor.getWidth()) + " x " + juce::String(editor.getHeight());
}
} // namespace

// A layout edited while its editor is open: the editor then takes the resize behaviour and the size a new
// editor of the edited layout opens with, in whichever direction the edit goes.
TEST(CanvasPluginEditor, AnOpenEditorTakesAnEditedLayoutAsANewEditorWould)
{
    const juce::String ratioAndLimits =
        R"(aspect="1.4" min-width="896" min-height="640" max-width="1000" max-height="700")";

    struct Case
    {
        const char* name;
        juce::String before;              // the root's attributes when the editor opens
        juce::String set;                 // attributes the edit sets on the root
        std::vector<const char*> removed; // attributes the edit removes from it
    };
    const Case cases[] = {
        {"resizable with a ratio and limits made fixed", ratioAndLimits, R"(resizable="0")", {}},
        {"made fixed with a minimum above the size",
         ratioAndLimits,
         R"(resizable="0" min-width="1100" min-height="800")",
         {}},
        {"fixed made resizable with a ratio and limits",
         R"(resizable="0" resize-corner="0" )" + ratioAndLimits,
         R"(resizable="1" resize-corner="1")",
         {}},
        {"fixed made resizable without a corner",
         R"(resizable="0")",
         R"(resizable="1" resize-corner="0")",
         {}},
        {"the corner removed", ratioAndLimits, R"(resize-corner="0")", {}},
        {"the ratio removed", ratioAndLimits, {}, {"aspect"}},
        {"a ratio added", R"(max-width="1500" max-height="1500")", R"(aspect="1.5")", {}},
        {"limits changed",
         ratioAndLimits,
         R"(min-width="600" min-height="400" max-width="800" max-height="600")",
         {}},
        {"limits that leave the ratio no room", ratioAndLimits, R"(min-height="700" max-width="900")", {}},
        {"limits removed", ratioAndLimits, {}, {"min-width", "min-height", "max-width", "max-height"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorSetup setup("<canvas><View " + c.before + "/></canvas>");
        auto& state = setup.processor.canvasState;
        auto editor = setup.open();
        int width = 0, height = 0;
        ASSERT_TRUE(state.getLastEditorSize(width, height));

        auto root = view(setup.processor);
        const auto edit = juce::parseXML("<View " + c.set + "/>");
        ASSERT_NE(edit, nullptr);

        for (int i = 0; i < edit->getNumAttributes(); ++i)
            root.setProperty(edit->getAttributeName(i), edit->getAttributeValue(i), nullptr);

        for (const auto* name : c.removed)
            root.removeProperty(name, nullptr);

        editor->updateSize();
        expectShowable(*editor);
        const auto edited = describeResizing(*editor);
        editor.reset();

        // A new editor of the edited layout, remembering the size the open one had before the edit.
        state.setLastEditorSize(width, height);
        EXPECT_EQ(edited, describeResizing(*setup.open()));
    }
}

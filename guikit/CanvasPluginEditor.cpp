#include "guikit/CanvasPluginEditor.h"

#include "guikit/RootItem.h"
#include "guikit/SettingsKeys.h"
#include "guikit/WindowEventQueue.h"
#include "guikit/WindowGravity.h"

#include <cmath>
#include <limits>

namespace fenwood
{

namespace
{
const juce::Identifier viewType("View");
const juce::Identifier& lastSizeType = settings_keys::lastSizeNode;
const juce::Identifier& guiType = settings_keys::guiNode;
const juce::Identifier& widthProperty = settings_keys::widthKey;
const juce::Identifier& heightProperty = settings_keys::heightKey;
const juce::Identifier& rendererProperty = settings_keys::rendererKey;
const juce::Identifier resizableProperty("resizable");
const juce::Identifier resizeCornerProperty("resize-corner");
const juce::Identifier minWidthProperty("min-width");
const juce::Identifier minHeightProperty("min-height");
const juce::Identifier maxWidthProperty("max-width");
const juce::Identifier maxHeightProperty("max-height");
const juce::Identifier aspectProperty("aspect");

constexpr int defaultWidth = 1120;
constexpr int defaultHeight = 800;
constexpr int softwareRenderer = 0;
constexpr int attachOpenGL = settings_keys::rendererWithOpenGL;
constexpr int detachOpenGL = settings_keys::rendererWithoutOpenGL;

/** One side of the layout's first size. A side that is no positive number (0, below 0, "nan", no number
    at all) would open an editor without area, which a remembered size could never mend: it takes the
    default instead. A huge one is read as a number, not cut to its leading digits, and is held to the
    editor's limits later. */
int layoutSide(const juce::var& value, int fallback)
{
    if (value.isVoid())
        return fallback;

    const auto side = static_cast<double>(value);

    if (!(side > 0.0))
        return fallback;

    return static_cast<int>(
        juce::jlimit(1.0, static_cast<double>(std::numeric_limits<int>::max()), std::round(side)));
}
} // namespace

CanvasPluginEditor::CanvasPluginEditor(CanvasGUIState& state, std::unique_ptr<CanvasGUIBuilder> givenBuilder)
    : juce::AudioProcessorEditor(state.getProcessor()), FrameTimer(static_cast<juce::Component&>(*this)),
      canvasState(state), builder(std::move(givenBuilder))
{
    openGLContext.attachTo(*this);

    if (builder == nullptr)
    {
        builder = std::make_unique<CanvasGUIBuilder>(canvasState);
        builder->registerJUCEFactories();
        builder->registerJUCELookAndFeels();
    }

    if (canvasState.getGuiTree().isValid())
        setConfigTree(canvasState.getGuiTree());

    if (!canvasState.editorSizeInitialised)
    {
        canvasState.editorSizeInitialised = true;
        initialiseFirstSize();
    }

    updateSize();
    startTimerHz(40);
}

CanvasPluginEditor::~CanvasPluginEditor()
{
    stopTimer();
    openGLContext.detach();
    builder.reset();
}

void CanvasPluginEditor::setConfigTree(juce::ValueTree guiTree)
{
    auto view = guiTree.getChildWithName(viewType);

    if (view.isValid())
    {
        auto& undo = builder->getUndoManager();

        if (!view.hasProperty(resizableProperty))
            view.setProperty(resizableProperty, true, &undo);

        if (!view.hasProperty(resizeCornerProperty))
            view.setProperty(resizeCornerProperty, true, &undo);
    }

    builder->setParentComponent(this);
    builder->createGUI();
    updateSize();
}

void CanvasPluginEditor::initialiseFirstSize()
{
    const auto view = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &builder->getUndoManager());
    int width = layoutSide(view[widthProperty], defaultWidth);
    int height = layoutSide(view[heightProperty], defaultHeight);

    // Through the settings object, under its file lock: what another instance stored since is merged in.
    auto& settings = canvasState.getApplicationSettings();
    settings.load();

    const auto lastSize = settings.settingsTree.getChildWithName(lastSizeType);

    // A remembered size of 0, below 0 or no number at all ("nan") is no size: the layout's stays. Any other
    // is held to the editor's limits by updateSize.
    if (lastSize.hasProperty(widthProperty) && lastSize.hasProperty(heightProperty))
    {
        const int rememberedWidth = lastSize[widthProperty];
        const int rememberedHeight = lastSize[heightProperty];

        if (rememberedWidth > 0 && rememberedHeight > 0)
        {
            width = rememberedWidth;
            height = rememberedHeight;
        }
    }

    const auto gui = settings.settingsTree.getChildWithName(guiType);

    if (gui.hasProperty(rendererProperty))
        rendererChoice = gui[rendererProperty].toString() == "1" ? detachOpenGL : attachOpenGL;

    canvasState.setLastEditorSize(width, height);
    canvasState.setWindowsRenderer(rendererChoice);
}

juce::Rectangle<int> CanvasPluginEditor::getDisplayLimits()
{
    juce::Rectangle<int> box;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        box = box.isEmpty() ? display.userArea : box.getUnion(display.userArea);

    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return {fallbackMaximumSide, fallbackMaximumSide};

    return box.withZeroOrigin();
}

void CanvasPluginEditor::updateSize()
{
    int width = 0, height = 0;

    if (!canvasState.getLastEditorSize(width, height))
        return;

    // A remembered size without area (a damaged settings file or state) is no size at all.
    if (width <= 0 || height <= 0)
        return;

    const auto view = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &builder->getUndoManager());
    const bool resizable = builder->getStyleProperty(resizableProperty, view);
    const bool resizeCorner = builder->getStyleProperty(resizeCornerProperty, view);
    const auto displays = getDisplayLimits();

    if (resizable)
    {
        const int minWidth = juce::jmax(1, static_cast<int>(view.getProperty(minWidthProperty, 10)));
        const int layoutMinHeight = juce::jmax(1, static_cast<int>(view.getProperty(minHeightProperty, 10)));
        const auto scale = std::isfinite(canvasState.minimumHeightScale)
                               ? juce::jlimit(1.0f, 4.0f, canvasState.minimumHeightScale)
                               : 1.0f;
        const int minHeight = juce::roundToInt((float)layoutMinHeight * scale);

        // A screen smaller than the layout's minimum (or none) must not give a maximum below it.
        const int maxWidth =
            juce::jmax(minWidth, static_cast<int>(view.getProperty(maxWidthProperty, displays.getWidth())));
        const int maxHeight = juce::jmax(
            minHeight, static_cast<int>(view.getProperty(maxHeightProperty, displays.getHeight())));
        const double aspect = view.getProperty(aspectProperty, 0.0);

        setResizable(true, resizeCorner);
        setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);

        if (aspect > 0.0)
            getConstrainer()->setFixedAspectRatio(aspect);

        width = juce::jlimit(minWidth, maxWidth, width);
        height = juce::jlimit(minHeight, maxHeight, height);
    }
    else
    {
        width = juce::jmin(width, displays.getWidth());
        height = juce::jmin(height, displays.getHeight());
    }

    setSize(width, height);
}

void CanvasPluginEditor::parentHierarchyChanged()
{
    if (int choice = 0; canvasState.getWindowsRenderer(choice))
        rendererChoice = choice;

    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    // Linux offers only the software renderer; the choice decides whether an OpenGL context is attached.
    peer->setCurrentRenderingEngine(softwareRenderer);

    // A host that resizes the editor would otherwise have it painted twice: once for the new size and once
    // more for the window system's exposure of contents it threw away.
    keepPixelsWhenResized(*peer);

    if (rendererChoice == detachOpenGL)
        openGLContext.detach();
    else if (openGLContext.getTargetComponent() == nullptr)
        openGLContext.attachTo(*this);
}

void CanvasPluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void CanvasPluginEditor::resized()
{
    if (builder == nullptr)
        return;

    builder->updateLayout(getLocalBounds());
    canvasState.setLastEditorSize(getWidth(), getHeight());
}

void CanvasPluginEditor::timerCallback()
{
    // A menu or dialog that closed may have left the exposure of the area it covered waiting unread.
    if (auto* peer = getPeer())
        handleQueuedWindowEvents(*peer);

    if (!canvasState.resizeRequested)
        return;

    canvasState.resizeRequested = false;
    updateSize();
    builder->updateLayout(getLocalBounds());
    canvasState.setLastEditorSize(getWidth(), getHeight());
}

} // namespace fenwood

#include "guikit/CanvasPluginEditor.h"

#include "guikit/ApplicationSettings.h"
#include "guikit/RootItem.h"
#include "guikit/SettingsKeys.h"
#include "guikit/WindowEventQueue.h"
#include "guikit/WindowGravity.h"

#include <cmath>
#include <limits>
#include <optional>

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
constexpr int defaultMinimumSide = 10;
constexpr int softwareRenderer = 0;
constexpr int attachOpenGL = settings_keys::rendererWithOpenGL;
constexpr int detachOpenGL = settings_keys::rendererWithoutOpenGL;

/** A size or limit the layout gives, or nothing when it gives none that an editor could be used at: one
    below the least side (0, below 0, vanishingly small), "nan" or no number at all. Such a value would
    open an editor without area, or keep it at a size nothing fits in, which a remembered size could never
    mend. A huge one is read as a number, not cut to its leading digits. */
std::optional<double> usableLayoutSide(const juce::var& value)
{
    if (value.isVoid())
        return std::nullopt;

    const auto side = static_cast<double>(value);

    if (!(side >= defaultMinimumSide))
        return std::nullopt;

    return std::round(side);
}

/** One side of the layout's first size, or the default where the layout gives no usable one. A huge one is
    held to the editor's limits later. */
int layoutSide(const juce::var& value, int fallback)
{
    const auto side = usableLayoutSide(value);
    return side ? static_cast<int>(juce::jmin(*side, static_cast<double>(std::numeric_limits<int>::max())))
                : fallback;
}

/** One of the layout's resize limits, held to most; the fallback where the layout gives no usable one. */
int layoutLimit(const juce::var& value, int fallback, int most)
{
    const auto limit = usableLayoutSide(value);
    return limit ? static_cast<int>(juce::jmin(*limit, static_cast<double>(most))) : fallback;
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

juce::Point<int> CanvasPluginEditor::getLayoutSize(const juce::ValueTree& view)
{
    return {layoutSide(view[widthProperty], defaultWidth), layoutSide(view[heightProperty], defaultHeight)};
}

juce::Point<int> CanvasPluginEditor::getLayoutMinimum(const juce::ValueTree& view)
{
    return {layoutLimit(view[minWidthProperty], defaultMinimumSide, maximumSide),
            layoutLimit(view[minHeightProperty], defaultMinimumSide, maximumSide)};
}

bool CanvasPluginEditor::isUsableRememberedSize(int width, int height, const juce::ValueTree& view)
{
    // Smaller than the layout allows (or than the least size where the layout sets none) it would leave an
    // editor too small to use; one that is not resizable could never be made bigger again.
    const auto minimum = getLayoutMinimum(view);
    return width >= minimum.x && height >= minimum.y;
}

void CanvasPluginEditor::initialiseFirstSize()
{
    const auto view = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &builder->getUndoManager());
    auto size = getLayoutSize(view);

    // The file as it is on disk, read directly: no waiting for another process's lock, no merge into the
    // shared settings and nothing copied aside or written. A file that is absent or damaged gives nothing.
    const auto stored = ApplicationSettings::readFile(canvasState.getApplicationSettings().getFile());
    const auto lastSize = stored.getChildWithName(lastSizeType);

    // A remembered size below the layout's minimum (0, below 0 or no number at all, "nan", included) is
    // ignored: the layout's stays. Any other is held to the editor's limits by updateSize.
    if (lastSize.hasProperty(widthProperty) && lastSize.hasProperty(heightProperty))
    {
        const int rememberedWidth = lastSize[widthProperty];
        const int rememberedHeight = lastSize[heightProperty];

        if (isUsableRememberedSize(rememberedWidth, rememberedHeight, view))
            size = {rememberedWidth, rememberedHeight};
    }

    const auto gui = stored.getChildWithName(guiType);

    if (gui.hasProperty(rendererProperty))
        rendererChoice = gui[rendererProperty].toString() == "1" ? detachOpenGL : attachOpenGL;

    canvasState.setLastEditorSize(size.x, size.y);
    canvasState.setWindowsRenderer(rendererChoice);
}

juce::Rectangle<int> CanvasPluginEditor::getDisplayLimits()
{
    juce::Rectangle<int> box;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        box = box.isEmpty() ? display.userArea : box.getUnion(display.userArea);

    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return {maximumSide, maximumSide};

    return {juce::jmin(box.getWidth(), maximumSide), juce::jmin(box.getHeight(), maximumSide)};
}

void CanvasPluginEditor::updateSize()
{
    int width = 0, height = 0;

    if (!canvasState.getLastEditorSize(width, height))
        return;

    const auto view = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &builder->getUndoManager());

    // A remembered size smaller than the layout allows (a damaged settings file or state) is no size: the
    // layout's first size is taken instead.
    if (!isUsableRememberedSize(width, height, view))
    {
        const auto size = getLayoutSize(view);
        width = size.x;
        height = size.y;
    }

    const bool resizable = builder->getStyleProperty(resizableProperty, view);
    const bool resizeCorner = builder->getStyleProperty(resizeCornerProperty, view);

    // Every side and limit stays within what a screen can show: an editor far larger than any screen cannot
    // even be drawn (the window's picture would not fit in memory, or its size in the numbers that count it).
    const auto displays = getDisplayLimits();

    if (resizable)
    {
        const auto layoutMinimum = getLayoutMinimum(view);
        const int minWidth = layoutMinimum.x;
        const auto scale = std::isfinite(canvasState.minimumHeightScale)
                               ? juce::jlimit(1.0f, 4.0f, canvasState.minimumHeightScale)
                               : 1.0f;
        const int minHeight = juce::jmin(maximumSide, juce::roundToInt((float)layoutMinimum.y * scale));

        // A screen smaller than the layout's minimum (or none) must not give a maximum below it.
        const int maxWidth =
            juce::jmax(minWidth, layoutLimit(view[maxWidthProperty], displays.getWidth(), maximumSide));
        const int maxHeight =
            juce::jmax(minHeight, layoutLimit(view[maxHeightProperty], displays.getHeight(), maximumSide));

        // A fixed ratio that no size within the limits has would push one side beyond them; held to the
        // nearest ratio they have, it would keep the editor a sliver nothing fits in. It counts as none.
        double aspect = view.getProperty(aspectProperty, 0.0);

        if (!(aspect >= (double)minWidth / maxHeight && aspect <= (double)maxWidth / minHeight))
            aspect = 0.0;

        setResizable(true, resizeCorner);
        setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);

        // 0 is no ratio: one that applied before (other limits, an edited layout) binds the editor no more.
        getConstrainer()->setFixedAspectRatio(aspect);

        width = juce::jlimit(minWidth, maxWidth, width);
        height = juce::jlimit(minHeight, maxHeight, height);
    }
    else
    {
        // Fixed as a new editor is, whatever the layout allowed before it was edited: no corner, and neither
        // limits nor a ratio that would still bind the editor in a window that honours them.
        const juce::ComponentBoundsConstrainer unbounded;
        auto& constrainer = *getConstrainer();
        constrainer.setFixedAspectRatio(0.0);
        constrainer.setMinimumWidth(unbounded.getMinimumWidth());
        constrainer.setMinimumHeight(unbounded.getMinimumHeight());
        constrainer.setMaximumWidth(unbounded.getMaximumWidth());
        constrainer.setMaximumHeight(unbounded.getMaximumHeight());
        setResizable(false, false);

        width = juce::jlimit(1, displays.getWidth(), width);
        height = juce::jlimit(1, displays.getHeight(), height);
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

#pragma once

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/FrameTimer.h"
#include "guikit/SettingsKeys.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace fenwood
{

/** The plug-in's editor window: the builder turns the layout into items inside it. It sizes itself from
    the remembered size, the layout and the settings file, lets the host resize it within the layout's
    limits, remembers every size it takes, applies the processor's size requests and chooses the renderer.
    Message thread only. */
class CanvasPluginEditor : public juce::AudioProcessorEditor,
                           public juce::DragAndDropContainer,
                           public FrameTimer
{
public:
    /** The editor of the state's processor; without a builder it makes one with the stock item types and
        look-and-feels. */
    CanvasPluginEditor(CanvasGUIState& state, std::unique_ptr<CanvasGUIBuilder> builder = nullptr);
    ~CanvasPluginEditor() override;

    /** Sets the resize behaviour from the layout's root "View" and takes the remembered size. A remembered
        size below the layout's minimum (10 x 10 where it sets none) is ignored for the layout's first size,
        resizable or not; one beyond the limits is brought within them. A size or limit of the layout
        below 10 counts as not given, every limit is held to maximumSide, and a fixed aspect ratio that no
        size within the limits has counts as none. Construction sizes the editor with it, so an open editor
        whose layout was edited is then as a new editor of that layout: a fixed one has no corner, limits or
        ratio left from before. */
    void updateSize();

    /** The largest size the editor ever takes: the box around the displays' user areas, no side beyond
        maximumSide; with no display, maximumSide square. */
    static juce::Rectangle<int> getDisplayLimits();

    /** However large the displays, and without any, the editor never grows beyond this. */
    static constexpr int maximumSide = 8192;

    int getRendererChoice() const noexcept { return rendererChoice; }
    bool isOpenGLAttached() const noexcept { return openGLContext.getTargetComponent() != nullptr; }
    CanvasGUIBuilder& getBuilder() noexcept { return *builder; }

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void setConfigTree(juce::ValueTree guiTree);
    void initialiseFirstSize();

    /** The layout's first size: its root's "width" and "height", or the defaults. */
    static juce::Point<int> getLayoutSize(const juce::ValueTree& view);
    /** The layout's least size: its root's "min-width" and "min-height" (or 10), held to maximumSide. */
    static juce::Point<int> getLayoutMinimum(const juce::ValueTree& view);
    static bool isUsableRememberedSize(int width, int height, const juce::ValueTree& view);
    void timerCallback() override;

    juce::OpenGLContext openGLContext;
    // settings_keys::rendererWithOpenGL or rendererWithoutOpenGL.
    int rendererChoice = settings_keys::rendererWithoutOpenGL;
    CanvasGUIState& canvasState;
    std::unique_ptr<CanvasGUIBuilder> builder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CanvasPluginEditor)
};

} // namespace fenwood

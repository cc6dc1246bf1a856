#pragma once

#include "guikit/FrameTimer.h"
#include "guikit/CanvasGUIBuilder.h"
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
        size with a side of 0 or less is ignored; one outside the limits is brought within them. */
    void updateSize();

    /** The largest size the editor takes when the layout sets no maximum: the box around the displays'
        user areas, or, with no display, a fixed ceiling. */
    static juce::Rectangle<int> getDisplayLimits();

    /** Without any display the editor still never grows beyond this. */
    static constexpr int fallbackMaximumSide = 8192;

    int getRendererChoice() const noexcept { return rendererChoice; }
    bool isOpenGLAttached() const noexcept { return openGLContext.getTargetComponent() != nullptr; }
    CanvasGUIBuilder& getBuilder() noexcept { return *builder; }

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void setConfigTree(juce::ValueTree guiTree);
    void initialiseFirstSize();
    void timerCallback() override;

    juce::OpenGLContext openGLContext;
    // settings_keys::rendererWithOpenGL or rendererWithoutOpenGL.
    int rendererChoice = settings_keys::rendererWithoutOpenGL;
    CanvasGUIState& canvasState;
    std::unique_ptr<CanvasGUIBuilder> builder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CanvasPluginEditor)
};

} // namespace fenwood

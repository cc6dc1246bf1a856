#pragma once

#include "envelopes/editor/EnvelopeEditor.h"
#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The "EnvelopeEditor" layout node: an envelope editor bound to the processor's generator that the node
    names, with its play-position marker read from a patch buffer. The editor refreshes on the window's
    frames rather than on a timer of its own. */
class EnvelopeEditorItem : public fenwood::GuiItem
{
public:
    EnvelopeEditorItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~EnvelopeEditorItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &editor; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    Harnwick::EnvelopeEditor& getEditor() noexcept { return editor; }

    /** The editor's refresh interval in milliseconds (its own timer stays off). */
    int getRefreshInterval() const noexcept { return refresher.getTimerInterval(); }

    static constexpr int hitRadius = 5;

private:
    void unbind();

    Harnwick::EnvelopeEditor editor;

    struct Refresher : fenwood::FrameTimer
    {
        explicit Refresher(Harnwick::EnvelopeEditor& e) : FrameTimer(e), editor(e) {}
        void timerCallback() override { editor.refresh(); }
        Harnwick::EnvelopeEditor& editor;
    } refresher{editor};
    Harnwick::PlayPositionSource playSource;
    int playIndex = 0;

    JUCE_DECLARE_NON_COPYABLE(EnvelopeEditorItem)
};

} // namespace velkor

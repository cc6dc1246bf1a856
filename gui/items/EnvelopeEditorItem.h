#pragma once

#include "envelopes/editor/EnvelopeEditor.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The "EnvelopeEditor" layout node: an envelope editor bound to the processor's generator that the node
    names, with its play-position marker read from a patch buffer. */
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

    static constexpr int hitRadius = 5;

private:
    void unbind();

    Harnwick::EnvelopeEditor editor;
    Harnwick::PlayPositionSource playSource;
    int playIndex = 0;

    JUCE_DECLARE_NON_COPYABLE(EnvelopeEditorItem)
};

} // namespace velkor

#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace fenwood
{

/** The layout node type "KeyboardComponent": an on-screen piano keyboard on the GUI state's keyboard state,
    so clicked keys reach the sound as notes on MIDI channel 1 and notes from the host show as pressed
    keys. */
class KeyboardItem : public GuiItem
{
public:
    /** The white keys' width when the layout gives none (or none above 0). */
    static constexpr float defaultKeyWidth = 50.0f;
    static constexpr int scrollButtonWidth = 12;

    KeyboardItem(CanvasGUIBuilder& builder, const juce::ValueTree& node);
    ~KeyboardItem() override;

    /** The builder's factory for "KeyboardComponent". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &keyboard; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    juce::MidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }

private:
    juce::MidiKeyboardComponent keyboard;

    JUCE_DECLARE_NON_COPYABLE(KeyboardItem)
};

} // namespace fenwood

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

    /** Whether the keyboard looks for keys to redraw: only while it is visible and has a size. */
    bool isLookingForKeys() const;

private:
    /** The keyboard looks for keys to redraw 20 times a second on a timer of its own, a wake-up each time,
        also while the layout folds it to no height: its timer runs only while it can be seen. Keys pressed
        meanwhile are drawn as it shows again. */
    struct KeysWhileSeen : public juce::ComponentListener
    {
        explicit KeysWhileSeen(KeyboardItem& owner) : item(owner) {}
        void componentMovedOrResized(juce::Component&, bool, bool) override { item.followKeyboardSize(); }
        void componentVisibilityChanged(juce::Component&) override { item.followKeyboardSize(); }
        KeyboardItem& item;
    };

    void followKeyboardSize();

    juce::MidiKeyboardComponent keyboard;
    KeysWhileSeen keysWhileSeen{*this};

    JUCE_DECLARE_NON_COPYABLE(KeyboardItem)
};

} // namespace fenwood

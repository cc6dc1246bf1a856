#pragma once

#include "presets/ComboConventions.h"
#include "guikit/CanvasGUIState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{
class SequencePresetManager;
}

namespace velkor
{

/** The combo box of a sequence preset manager: it shows the current preset's name, opens the manager's
    menu on a plain press, loads the next preset on a Ctrl press or a right press and the previous one on
    a Shift press. After every load it publishes the name as the GUI state property
    "system:current-sequence-preset<index>" (index = the sequence's) and remembers the load for its node
    type. Its items exist only between a press or a list change and the next load; otherwise it holds the
    name as its text. Inert until initialize gives it a manager. Message thread only. */
class SequencePresetPanel : public MenuComboBox, private juce::Timer
{
public:
    static constexpr int pollRateHz = 20;

    SequencePresetPanel();
    ~SequencePresetPanel() override;

    /** Binds the panel to a manager and a GUI state that outlive it (or unbinds it with nulls): centred
        text, the change handler and the poll. */
    void initialize(Harnwick::SequencePresetManager* manager, fenwood::CanvasGUIState* processorState);

    /** Whether the manager reported a load since the last call. */
    bool consumeLoadedFlag() noexcept;

    /** The bound manager; none once it is gone. */
    Harnwick::SequencePresetManager* getManager() const;
    const juce::String& getCurrentName() const noexcept { return currentName; }
    /** The GUI state property the name goes to, e.g. "system:current-sequence-preset0". */
    juce::String getNamePropertyPath() const;

    /** The name part of the published property. */
    juce::String propertyName{"current-sequence-preset"};

    void mouseDown(const juce::MouseEvent& e) override;

    /** One poll: takes the manager's flags (the timer calls it). */
    void timerCallback() override;

private:
    void handleChange();
    void takeMenu(Harnwick::SequencePresetManager& bound);
    void selectCurrentPreset(Harnwick::SequencePresetManager& bound);

    juce::WeakReference<Harnwick::SequencePresetManager> manager;
    juce::String currentName;
    fenwood::CanvasGUIState* processorState = nullptr;
    bool presetLoadedForItem = false;

    JUCE_DECLARE_NON_COPYABLE(SequencePresetPanel)
};

} // namespace velkor

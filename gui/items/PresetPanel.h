#pragma once

#include "presets/ComboConventions.h"
#include "guikit/CanvasProcessorState.h"
#include "guikit/FrameTimer.h"
#include "presets/FolderWalk.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

class PresetManager;
class SubPresetManager;

/** What the preset panel and the sub-preset panel share, over either kind of manager: the manager's menu
    in the combo box, a load on choice (choosing the shown preset loads it again), the manager's extra
    entries run as triggers or flipped as "menu:" switches, Ctrl or right click loading the next preset and
    Shift click the previous one without opening the menu, and two pictures in place of the combo box's
    own look (the second one while the menu is open). Inert until initialize gives it a manager. */
template <typename Manager>
class BasicPresetPanel : public MenuComboBox, protected fenwood::FrameTimer
{
public:
    static constexpr int pollRateHz = 20;

    BasicPresetPanel();
    ~BasicPresetPanel() override;

    /** Binds the panel to a manager that outlives it: centred text, "No Preset Selected" while nothing is
        selected, the change handler, the manager's menu and the 20 Hz poll. Calling it again repeats it. */
    void initialize(Manager* manager, fenwood::CanvasProcessorState* processorState);

    /** The picture shown normally and the one shown while the menu is open; null pictures draw nothing. */
    void setImages(const juce::Image& normal, const juce::Image& menuShown);

    /** The manager's menu afresh (or from the manager's last walk of its folder), with the manager's
        current preset selected (no change notice). */
    void rebuildMenu(FolderWalk::Listing listing = FolderWalk::Listing::walkAfresh);

    /** The combo box's onChange: loads the chosen preset, or runs the chosen extra entry. */
    void handleChange();

    Manager* getManager() const noexcept { return manager; }
    /** The name the panel last published. */
    const juce::String& getCurrentName() const noexcept { return currentName; }

    /** juce::RectanglePlacement flags of the pictures. */
    int imagePlacement = juce::RectanglePlacement::centred;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void showPopup() override;

protected:
    /** Selects the manager's current preset without a change notice when it has one. */
    void selectCurrentPreset();

    Manager* manager = nullptr;
    fenwood::CanvasProcessorState* processorState = nullptr;
    juce::Image normalImage, menuShownImage;
    juce::String currentName{"Default"};

private:
    JUCE_DECLARE_NON_COPYABLE(BasicPresetPanel)
};

extern template class BasicPresetPanel<PresetManager>;
extern template class BasicPresetPanel<SubPresetManager>;

/** The preset menu's panel on the processor's preset manager. After every load it selects the loaded
    preset and writes its name ("Default" for the default or initial preset) into the shared record, where
    the "current-preset" label reads it. */
class PresetPanel : public BasicPresetPanel<PresetManager>
{
public:
    PresetPanel() = default;

private:
    void timerCallback() override;
};

/** The sub-preset menu's panel on a sub-preset manager. After every load it publishes the sub-preset's
    name (empty for the default one) as the GUI state property "system:current-sub-preset<index>". */
class SubPresetPanel : public BasicPresetPanel<SubPresetManager>
{
public:
    static constexpr const char* namePropertyPrefix = "system:current-sub-preset";

    SubPresetPanel() = default;

private:
    void timerCallback() override;
};

} // namespace velkor

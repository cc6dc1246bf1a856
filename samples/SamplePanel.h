#pragma once

#include "presets/ComboConventions.h"
#include "samples/FolderWatcher.h"
#include "samples/SampleManager.h"

namespace Harnwick
{
/** The combo box of a sample slot: its menu is the slot's sample menu, choosing a file loads it, and
    presses with a modifier or the right button step through the files (Ctrl or the right button: next;
    Shift: previous) instead of opening the menu. The list is rebuilt when the slot raises its refresh
    flag (polled 60 times a second), at the next press after a step, after a choice and when the watched
    folder changes.

    Without a slot it shows "None" and offers "No Samples". The owner of the slot sets it, and may give
    the panel's watcher the slot's folder and register the panel with it. Message thread only. */
class SamplePanel : public velkor::MenuComboBox,
                    public juce::ComboBox::Listener,
                    public FolderWatcher::Listener,
                    public juce::Timer
{
public:
    static constexpr int refreshRateHz = 60;
    static constexpr int rebuildDelayMs = 500;

    SamplePanel();
    ~SamplePanel() override;

    void setManager(SampleManager* newManager);
    SampleManager* getManager() const { return manager.get(); }

    /** Rebuilds the entries from the slot and shows its current file. */
    void refreshSampleList();

    /** The inset of the text inside the box, as a fraction of the box's height, on every side; applied from
        the next layout on, and only while the panel has a slot. */
    void setTextPadding(float padding) { textPadding = padding; }
    float getTextPadding() const noexcept { return textPadding; }

    FolderWatcher& getWatcher() noexcept { return watcher; }

    void comboBoxChanged(juce::ComboBox* box) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void timerCallback() override;
    /** The box's own layout, then, with a slot, the text padding. */
    void resized() override;
    void folderChanged(const juce::File& folder) override;

private:
    /** A file outside the list shows its name, with no entry selected. */
    void showUnlistedName();

    juce::WeakReference<SampleManager> manager;
    FolderWatcher watcher;
    float textPadding = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(SamplePanel)
};
} // namespace Harnwick

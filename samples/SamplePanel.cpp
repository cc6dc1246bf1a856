/*
 * Keeps a combo box and a sample slot in step. Choices and modified presses go out to the slot;
 * its menu and current id come back through refreshSampleList(), which the timer, a press after a
 * step, a delayed call and a folder change share. The slot is held weakly, so the handlers fetch
 * it anew and do without it once it is gone.
 */
#include "samples/SamplePanel.h"

namespace Harnwick
{
SamplePanel::SamplePanel()
{
    setTextWhenNothingSelected("None");
    setTextWhenNoChoicesAvailable("No Samples");
    setRepaintsOnMouseActivity(false);
    // The box hears the presses on its text through its own label already; listening to its children
    // as well would step twice per press.
    addListener(this);
    startTimerHz(refreshRateHz);
}

SamplePanel::~SamplePanel()
{
    stopTimer();
    removeListener(this);
    manager = nullptr;
    watcher.removeAllFolders();
    watcher.removeListener(this);
}

void SamplePanel::setManager(SampleManager* newManager)
{
    manager = newManager;
}

void SamplePanel::showUnlistedName()
{
    if (auto* slot = manager.get())
        setText(slot->getCurrentSampleName() + " ", juce::dontSendNotification);
}

void SamplePanel::refreshSampleList()
{
    auto* slot = manager.get();
    if (slot == nullptr)
        return;

    // The rebuild is silent throughout: a notification would reach comboBoxChanged(), which loads
    // the selected sample and schedules another rebuild.
    clear(juce::dontSendNotification);
    *getRootMenu() = slot->getSamplePopupMenu();
    if (slot->currentId > 0)
        setSelectedId(slot->currentId, juce::dontSendNotification);
    else if (slot->currentId == 0)
        showUnlistedName();
}

void SamplePanel::timerCallback()
{
    auto* slot = manager.get();
    if (slot == nullptr || !slot->refreshFlag)
        return;
    // Lowered before the rebuild, so a flag raised meanwhile is served at the next tick.
    slot->refreshFlag = false;
    refreshSampleList();
    if (slot->currentId == 0)
        showUnlistedName();
}

void SamplePanel::resized()
{
    // The box lays out its text without a slot too, so that it shows "None".
    velkor::MenuComboBox::resized();

    if (manager.get() == nullptr)
        return;

    for (auto* child : getChildren())
    {
        if (auto* text = dynamic_cast<juce::Label*>(child))
        {
            const auto area = text->getBounds();
            // A height of 24 with a padding of 0.25 gives 6 pixels a side. The cap at half the
            // shorter side keeps the text area from going negative.
            const auto inset = (int)((float)getHeight() * textPadding);
            text->setBounds(
                area.reduced(juce::jlimit(0, juce::jmin(area.getWidth(), area.getHeight()) / 2, inset)));
            return;
        }
    }
}

void SamplePanel::mouseDown(const juce::MouseEvent& e)
{
    if (auto* slot = manager.get())
    {
        if (slot->steppedFlag)
        {
            slot->steppedFlag = false;
            refreshSampleList();
        }

        const auto& mods = e.mods;
        // Shift wins over the others: Ctrl+Shift steps back, not forward.
        if ((mods.isCtrlDown() || mods.isRightButtonDown()) && !mods.isShiftDown())
            slot->loadNextSample();
        else if (mods.isShiftDown())
            slot->loadPreviousSample();
    }

    // Opens the menu for a plain press; a stepping press opens nothing.
    velkor::MenuComboBox::mouseDown(e);
}

void SamplePanel::comboBoxChanged(juce::ComboBox* box)
{
    auto* slot = manager.get();
    if (slot == nullptr || box != this)
        return;

    if (getSelectedId() > 0)
        slot->loadSampleById(getSelectedId());
    if (slot->currentId == 0)
        showUnlistedName();

    // The panel may be deleted within the delay; the safe pointer is then null and nothing is
    // rebuilt.
    juce::Timer::callAfterDelay(rebuildDelayMs,
                                [self = juce::Component::SafePointer<SamplePanel>(this)]
                                {
                                    if (self != nullptr)
                                        self->refreshSampleList();
                                });
}

void SamplePanel::folderChanged(const juce::File&)
{
    auto* slot = manager.get();
    if (slot == nullptr)
        return;

    const auto file = velkor::FolderWalk::fileOfPath(slot->path.toString());
    if (!file.existsAsFile() && !slot->customFile)
        slot->syncCurrentIdFromPath();
    // Left raised after this rebuild, so the next press rebuilds the list again before it steps.
    slot->steppedFlag = true;
    refreshSampleList();
}
} // namespace Harnwick

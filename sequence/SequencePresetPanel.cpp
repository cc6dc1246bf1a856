/*
 * Shows the current sequence preset in a combo box and turns presses and menu choices into loads
 * on the manager. Loads are not displayed where they are requested: the manager raises flags, and
 * the timer takes them, updates the text and publishes the name to the GUI state. The manager is
 * held weakly and checked before each use, whereas the GUI state is a plain pointer.
 */
#include "sequence/SequencePresetPanel.h"

#include "sequence/MidiState.h"
#include "sequence/SequencePresetManager.h"

#include <utility>

namespace velkor
{

SequencePresetPanel::SequencePresetPanel() : MenuComboBox(juce::String()) {}

SequencePresetPanel::~SequencePresetPanel()
{
    stopTimer();
    onChange = nullptr;
}

void SequencePresetPanel::initialize(Harnwick::SequencePresetManager* newManager,
                                     fenwood::CanvasGUIState* newState)
{
    manager = newManager;
    processorState = newState;

    if (manager == nullptr)
    {
        stopTimer();
        onChange = nullptr;
        return;
    }

    setJustificationType(juce::Justification::centred);
    onChange = [this] { handleChange(); };
    startTimerHz(pollRateHz);
}

Harnwick::SequencePresetManager* SequencePresetPanel::getManager() const
{
    return manager.get();
}

bool SequencePresetPanel::consumeLoadedFlag() noexcept
{
    // The poll has already used up the manager's own flag, so this separate copy keeps the load
    // until the layout item asks for it.
    return std::exchange(presetLoadedForItem, false);
}

juce::String SequencePresetPanel::getNamePropertyPath() const
{
    const auto* bound = getManager();
    const auto index = bound != nullptr ? bound->getMidiState().index : 0;
    return "system:" + propertyName + juce::String(index);
}

void SequencePresetPanel::selectCurrentPreset(Harnwick::SequencePresetManager& bound)
{
    // Between menus the box holds no items; selecting then would blank the name it shows.
    if (const auto id = bound.getCurrentPresetId(); id >= 0 && indexOfItemId(id) >= 0)
        setSelectedId(id, juce::dontSendNotification);
}

void SequencePresetPanel::takeMenu(Harnwick::SequencePresetManager& bound)
{
    // A menu build hands out new ids, so the old items and selection go first. Both steps are
    // silent, since a notification would run handleChange and load the preset again.
    clear(juce::dontSendNotification);
    *getRootMenu() = bound.getPresetPopupMenu();
    selectCurrentPreset(bound);
}

void SequencePresetPanel::mouseDown(const juce::MouseEvent& e)
{
    if (auto* bound = getManager())
    {
        // The list is rebuilt before stepping too, so that next and previous follow the files now
        // in the folder.
        takeMenu(*bound);

        const auto& mods = e.mods;

        if ((mods.isCtrlDown() || mods.isRightButtonDown()) && !mods.isShiftDown())
            bound->loadNextPreset();
        else if (mods.isShiftDown())
            bound->loadPreviousPreset();
    }

    // Opens the menu for a plain press only; stepping presses never open it.
    MenuComboBox::mouseDown(e);
}

void SequencePresetPanel::handleChange()
{
    auto* bound = getManager();

    if (bound == nullptr)
        return;

    // The delayed notification from timerCallback's setText also arrives here. With the items
    // still cleared the selected id is 0, which loads nothing.
    if (const auto id = getSelectedId(); id >= 0)
        bound->loadPresetById(id);

    if (bound->getCurrentPresetId() >= 0)
        selectCurrentPreset(*bound);
    else
        // A command entry (all share the id -1) leaves the name shown until a load changes it.
        setText(currentName, juce::dontSendNotification);
}

void SequencePresetPanel::timerCallback()
{
    auto* bound = getManager();

    if (bound == nullptr || processorState == nullptr)
        return;

    if (bound->consumeLoadedFlag())
        presetLoadedForItem = true;

    if (bound->consumeListChangedFlag())
        takeMenu(*bound);

    // Handled after the list change, so when both flags are up the box ends up without items and
    // shows only text.
    if (bound->consumeCurrentChangedFlag())
    {
        clear(juce::dontSendNotification);
        selectCurrentPreset(*bound);
        repaint();

        const auto path = bound->getCurrentPresetPath();
        currentName = path.isEmpty() ? juce::String() : juce::File(path).getFileNameWithoutExtension();
        processorState->getPropertyAsValue(getNamePropertyPath()) = currentName;
        setText(currentName, juce::sendNotificationAsync);
    }
}

} // namespace velkor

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

bool SequencePresetPanel::consumeLoadedFlag() noexcept
{
    return std::exchange(presetLoadedForItem, false);
}

juce::String SequencePresetPanel::getNamePropertyPath() const
{
    const auto index = manager != nullptr ? manager->getMidiState().index : 0;
    return "system:" + propertyName + juce::String(index);
}

void SequencePresetPanel::selectCurrentPreset()
{
    // Between menus the box holds no items; selecting then would blank the name it shows.
    if (const auto id = manager->getCurrentPresetId(); id >= 0 && indexOfItemId(id) >= 0)
        setSelectedId(id, juce::dontSendNotification);
}

void SequencePresetPanel::takeMenu()
{
    clear(juce::dontSendNotification);
    *getRootMenu() = manager->getPresetPopupMenu();
    selectCurrentPreset();
}

void SequencePresetPanel::mouseDown(const juce::MouseEvent& e)
{
    if (manager != nullptr)
    {
        takeMenu();

        const auto& mods = e.mods;

        if ((mods.isCtrlDown() || mods.isRightButtonDown()) && !mods.isShiftDown())
            manager->loadNextPreset();
        else if (mods.isShiftDown())
            manager->loadPreviousPreset();
    }

    // Opens the menu for a plain press only; stepping presses never open it.
    MenuComboBox::mouseDown(e);
}

void SequencePresetPanel::handleChange()
{
    if (manager == nullptr)
        return;

    if (const auto id = getSelectedId(); id >= 0)
        manager->loadPresetById(id);

    if (manager->getCurrentPresetId() >= 0)
        selectCurrentPreset();
    else
        // A command entry (all share the id -1) leaves the name shown until a load changes it.
        setText(currentName, juce::dontSendNotification);
}

void SequencePresetPanel::timerCallback()
{
    if (manager == nullptr || processorState == nullptr)
        return;

    if (manager->consumeLoadedFlag())
        presetLoadedForItem = true;

    if (manager->consumeListChangedFlag())
        takeMenu();

    if (manager->consumeCurrentChangedFlag())
    {
        clear(juce::dontSendNotification);
        selectCurrentPreset();
        repaint();

        const auto path = manager->getCurrentPresetPath();
        currentName = path.isEmpty() ? juce::String() : juce::File(path).getFileNameWithoutExtension();
        processorState->getPropertyAsValue(getNamePropertyPath()) = currentName;
        setText(currentName, juce::sendNotificationAsync);
    }
}

} // namespace velkor

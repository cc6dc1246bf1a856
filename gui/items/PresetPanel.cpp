/*
 * Keeps a combo box in step with a preset manager and turns the user's choices into loads,
 * triggers or switches. A choice made in showPopup sets the selected id, JUCE then calls onChange,
 * and handleChange acts on the entry's text or id. Loads come back the other way: the timer
 * callbacks poll the manager's flags, select the current preset and publish its name. Nothing
 * happens before initialize has supplied a manager.
 */
#include "gui/items/PresetPanel.h"

#include "gui/items/PopupMenuItem.h"
#include "gui/items/ProcessorAccess.h"
#include "plugin/PresetManager.h"
#include "plugin/SubPresetManager.h"

namespace velkor
{

namespace
{
/** The combo box's text label, which the look-and-feel places and the menu is positioned against. */
juce::Label* findTextLabel(juce::ComboBox& box)
{
    // JUCE keeps the label private to the combo box, so it has to be found among the children.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;

    return nullptr;
}
} // namespace

template <typename Manager>
BasicPresetPanel<Manager>::BasicPresetPanel()
    : MenuComboBox(juce::String()), FrameTimer(static_cast<juce::Component&>(*this))
{
}

template <typename Manager>
BasicPresetPanel<Manager>::~BasicPresetPanel()
{
    // The timer and the handler both call into this object, so they are cut off before its members
    // go.
    stopTimer();
    onChange = nullptr;
}

template <typename Manager>
void BasicPresetPanel<Manager>::initialize(Manager* newManager, fenwood::CanvasProcessorState* newState)
{
    // Both pointers are stored before rebuildMenu runs, since that returns at once while the
    // manager is null.
    manager = newManager;
    processorState = newState;
    setJustificationType(juce::Justification::centred);
    setTextWhenNothingSelected("No Preset Selected");
    onChange = [this] { handleChange(); };
    // Every panel the editor makes lists the same folder: they share the manager's last walk. A press
    // walks the folder afresh before the menu opens.
    rebuildMenu(FolderWalk::Listing::lastWalk);
    startTimerHz(pollRateHz);
}

template <typename Manager>
void BasicPresetPanel<Manager>::setImages(const juce::Image& normal, const juce::Image& menuShown)
{
    normalImage = normal;
    menuShownImage = menuShown;
    repaint();
}

template <typename Manager>
void BasicPresetPanel<Manager>::selectCurrentPreset()
{
    // A negative id means that the manager has no current preset; the box then keeps the selection
    // it has.
    if (const int id = manager->getCurrentPresetId(); id >= 0)
        setSelectedId(id, juce::dontSendNotification);
}

template <typename Manager>
void BasicPresetPanel<Manager>::rebuildMenu(FolderWalk::Listing listing)
{
    if (manager == nullptr)
        return;

    // The order matters: clear empties the root menu as well as the selection, so it must come
    // before the new menu is assigned, and the current preset is selected last.
    clear(juce::dontSendNotification);
    *getRootMenu() = manager->getPresetPopupMenu(listing);
    selectCurrentPreset();
}

template <typename Manager>
void BasicPresetPanel<Manager>::handleChange()
{
    if (manager == nullptr)
        return;

    // The text is read first because both paths below change the selection, and the text with it.
    const auto text = getText();
    const auto& extraItems = manager->getExtraMenuItems();

    // An extra entry may come back from the manager with the tick marker appended; it is still that entry.
    const bool isExtraEntry =
        extraItems.contains(text) ||
        (text.endsWith(PopupMenuItem::tickSuffix) && extraItems.contains(PopupMenuItem::stripTick(text)));

    if (!isExtraEntry)
    {
        if (const int id = getSelectedId(); id >= 0)
            manager->loadPresetById(id);

        // The box shows what the manager reports as current, which need not be the entry just
        // chosen.
        selectCurrentPreset();
        return;
    }

    if (text.isEmpty() || processorState == nullptr)
        return;

    const auto name = PopupMenuItem::stripTick(text);
    // An extra entry is an action and not a preset, so it does not stay selected. Leaving out the
    // notice keeps this from calling handleChange again.
    setSelectedId(-1, juce::dontSendNotification);

    // A trigger wins over a switch of the same name.
    if (const auto trigger = processorState->getTrigger(name))
    {
        trigger();
        return;
    }

    // Any value above zero counts as on, so 1 becomes 0, while 0 or a property not yet set becomes
    // 1.
    auto entrySwitch = processorState->getPropertyAsValue(PopupMenuItem::switchPath(name));
    entrySwitch = static_cast<double>(entrySwitch.getValue()) > 0.0 ? 0 : 1;
}

template <typename Manager>
void BasicPresetPanel<Manager>::mouseDown(const juce::MouseEvent& e)
{
    if (manager == nullptr)
    {
        MenuComboBox::ignorePress();
        return;
    }

    rebuildMenu();

    const auto& modifiers = e.mods;

    // Shift takes precedence: Ctrl and Shift together load the previous preset. The selection is
    // left alone here and follows in timerCallback once the manager reports the load.
    if ((modifiers.isCtrlDown() || modifiers.isRightButtonDown()) && !modifiers.isShiftDown())
        manager->loadNextPreset();
    else if (modifiers.isShiftDown())
        manager->loadPreviousPreset();

    // Opens the menu for a plain press only.
    MenuComboBox::mouseDown(e);
}

template <typename Manager>
void BasicPresetPanel<Manager>::paint(juce::Graphics& g)
{
    if (manager == nullptr)
        return;

    const auto& image = isPopupActive() ? menuShownImage : normalImage;

    if (!image.isValid())
        return;

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement(imagePlacement), false);
}

template <typename Manager>
void BasicPresetPanel<Manager>::showPopup()
{
    // As JUCE's own combo box, except that choosing the entry already selected reports a change too, so
    // that choosing the loaded preset loads it again.
    auto menu = *getRootMenu();

    if (menu.getNumItems() > 0)
    {
        const int selectedId = getSelectedId();

        // The ticks go on the local copy, so the root menu stays as the manager made it. The true
        // argument makes the iterator enter submenus too.
        for (juce::PopupMenu::MenuItemIterator iterator(menu, true); iterator.next();)
        {
            auto& item = iterator.getItem();

            // Entries with id 0, such as separators, cannot be chosen. Without this test they
            // would be ticked whenever nothing is selected, as the selected id is then 0 too.
            if (item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
        }
    }
    else
    {
        // The placeholder is added disabled, so its id 1 can never come back as a choice.
        menu.addItem(1, getTextWhenNoChoicesAvailable(), false, false);
    }

    auto& lookAndFeel = getLookAndFeel();
    menu.setLookAndFeel(&lookAndFeel);

    auto* label = findTextLabel(*this);
    jassert(label != nullptr);

    const auto options = label != nullptr ? lookAndFeel.getOptionsForComboBoxPopupMenu(*this, *label)
                                          : juce::PopupMenu::Options().withTargetComponent(this);

    // The menu runs asynchronously and may outlast the panel, hence the safe pointer in the
    // callback.
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<BasicPresetPanel>(this)](int result)
                       {
                           if (safe == nullptr)
                               return;

                           // This comes before the test for 0, so that a dismissed menu also ends
                           // the popup state and brings the normal picture back.
                           safe->hidePopup();

                           if (result == 0)
                               return;

                           // JUCE reports no change when the same id is set again. With 7 selected
                           // and 7 chosen, the id goes silently to 0 and then back to 7, which
                           // does notify.
                           if (result == safe->getSelectedId())
                               safe->setSelectedId(0, juce::dontSendNotification);

                           safe->setSelectedId(result);
                       });
}

// The member bodies are visible only in this file, so each manager type needs its instantiation
// here to match the extern declaration in the header.
template class BasicPresetPanel<PresetManager>;
template class BasicPresetPanel<SubPresetManager>;

void PresetPanel::timerCallback()
{
    if (manager == nullptr)
        return;

    // The menu is rebuilt before the load is handled, so that a newly listed preset is already
    // there to be selected by its id.
    if (manager->consumeListChangedFlag())
        rebuildMenu();

    if (!manager->consumeLoadedFlag())
        return;

    selectCurrentPreset();
    repaint();

    const auto path = manager->getCurrentPresetPath();
    currentName =
        path.isNotEmpty() ? juce::File(path).getFileNameWithoutExtension() : juce::String("Default");

    if (processorState != nullptr)
        if (auto* shared = findSharedState(*processorState))
            shared->currentPresetName = currentName;
}

void SubPresetPanel::timerCallback()
{
    if (manager == nullptr || processorState == nullptr)
        return;

    if (manager->consumeListChangedFlag())
        rebuildMenu();

    if (!manager->consumeLoadedFlag())
        return;

    // The emptied box shows no text; the next press rebuilds the menu before it opens.
    clear(juce::dontSendNotification);
    // The id is kept although the emptied menu has no entry for it.
    selectCurrentPreset();
    repaint();

    const auto path = manager->getCurrentPresetPath();
    currentName = path.isNotEmpty() ? juce::File(path).getFileNameWithoutExtension() : juce::String();
    // The index is part of the property name: sub-preset 2 publishes to
    // "system:current-sub-preset2".
    processorState->getPropertyAsValue(namePropertyPrefix + juce::String(manager->getSubPresetIndex())) =
        currentName;
}

} // namespace velkor

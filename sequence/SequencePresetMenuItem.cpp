/*
 * Ties a preset menu in the layout to one sequence's preset manager and keeps four editor
 * properties in step with the settings held there. update() finds the manager, hands it to the
 * panel and binds the properties. An edit then travels through valueChanged into the manager,
 * while a preset load travels back through the panel's loaded flag, polled by the timer, into the
 * properties. Without a manager neither direction does anything.
 */
#include "sequence/SequencePresetMenuItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "sequence/SequenceLookup.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier midiStateIndex("midi-state-index");
const juce::Identifier editorBars("editor-bars-value");
const juce::Identifier editorKey("editor-key-value");
const juce::Identifier editorScale("editor-scale-value");
const juce::Identifier editorSnap("editor-snap-enabled-value");
const juce::Identifier mouseValue("mouse-value");
} // namespace ids

// The array must keep the order of the Watched enum, from 0 for bars to 3 for snap. The index is
// not checked, so it must stay below numWatched.
const juce::Identifier& watchedAttribute(int which)
{
    static const juce::Identifier* const attributes[] = {&ids::editorBars, &ids::editorKey, &ids::editorScale,
                                                         &ids::editorSnap};
    return *attributes[which];
}
} // namespace

SequencePresetMenuItem::SequencePresetMenuItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(getComboColourTranslation());
    addAndMakeVisible(panel);
}

SequencePresetMenuItem::~SequencePresetMenuItem()
{
    stopTimer();

    for (auto& value : watched)
        value.removeListener(this);

    if (auto* manager = panel.getManager())
        manager->setDialogParent(nullptr);
}

Harnwick::SequencePresetManager* SequencePresetMenuItem::findManager()
{
    return SequenceLookup::findPresetManager(getCanvasState(),
                                             static_cast<int>(getProperty(ids::midiStateIndex)));
}

void SequencePresetMenuItem::update()
{
    auto& state = getCanvasState();
    auto* manager = findManager();

    // A manager being replaced must let go of the panel as its dialog parent. This comes before
    // initialize, which overwrites the panel's link to the old manager.
    if (auto* previous = panel.getManager(); previous != nullptr && previous != manager)
        previous->setDialogParent(nullptr);

    panel.initialize(manager, manager != nullptr ? &state : nullptr);

    if (manager != nullptr)
        manager->setDialogParent(&panel);

    for (int i = 0; i < numWatched; ++i)
    {
        auto& value = watched[(size_t)i];
        // juce::Value keeps its listeners through referTo, so the listener comes off first and
        // returns only if the attribute names a property.
        value.removeListener(this);
        const auto path = getProperty(watchedAttribute(i)).toString();
        bound[(size_t)i] = path.isNotEmpty();
        value.referTo(bound[(size_t)i] ? state.getPropertyAsValue(path) : juce::Value());

        if (bound[(size_t)i])
            value.addListener(this);
    }

    if (const auto path = getProperty(ids::mouseValue).toString(); path.isNotEmpty())
        mouseValue.publishTo(state.getPropertyAsValue(path));
    else
        mouseValue.stopPublishing();

    startTimerHz(pollRateHz);
}

void SequencePresetMenuItem::valueChanged(juce::Value& value)
{
    for (int i = 0; i < numWatched; ++i)
    {
        // Sources are compared because the Value passed in need not be the array element itself.
        if (!value.refersToSameSourceAs(watched[(size_t)i]) || !bound[(size_t)i])
            continue;

        auto* manager = findManager();

        if (manager == nullptr)
            return;

        const auto& v = value.getValue();

        switch (i)
        {
        // A bar choice outside 0 to 4 is dropped and the manager keeps its earlier setting: 3 is
        // stored, 5 is not.
        case bars:
            if (const auto choice = static_cast<int>(v); juce::isPositiveAndBelow(choice, numBarChoices))
                manager->setIntSetting(0, choice);
            break;
        case key:
            manager->setIntSetting(1, static_cast<int>(v));
            break;
        case scale:
            manager->setIntSetting(2, static_cast<int>(v));
            break;
        case snap:
            manager->setSwitchSetting(static_cast<bool>(v));
            break;
        default:
            break;
        }

        return;
    }

    GuiItem::valueChanged(value);
}

void SequencePresetMenuItem::timerCallback()
{
    // Reading the flag clears it, so a load is written back once.
    if (!panel.consumeLoadedFlag())
        return;

    auto* manager = panel.getManager();

    if (manager == nullptr)
        return;

    // After a load the preset's settings are the editor's.
    if (bound[bars])
        watched[bars] = manager->getIntSetting(0);
    // Assigning to a bound value writes through to the GUI state property. The change returns to
    // valueChanged, which stores the number the manager already has, so the exchange settles.
    if (bound[key])
        watched[key] = manager->getIntSetting(1);
    if (bound[scale])
        watched[scale] = manager->getIntSetting(2);
    if (bound[snap])
        watched[snap] = manager->getSwitchSetting();
}

std::vector<fenwood::SettableProperty> SequencePresetMenuItem::getSettableProperties() const
{
    using fenwood::SettableProperty;
    const auto properties = builder.createPropertiesMenuLambda();

    return {
        {node, ids::midiStateIndex, SettableProperty::number, {}, {}},
        {node, ids::editorBars, SettableProperty::choice, {}, properties},
        {node, ids::editorKey, SettableProperty::choice, {}, properties},
        {node, ids::editorScale, SettableProperty::choice, {}, properties},
        {node, ids::editorSnap, SettableProperty::choice, {}, properties},
        {node, ids::mouseValue, SettableProperty::choice, {}, properties},
    };
}

} // namespace velkor

/*
 * Turns a changing number into actions at the moment it passes a threshold. update() binds
 * triggerValue to a state property, feeds it from a plug-in parameter, or both; its reports reach
 * valueChanged, which compares the new number with previousTrigger and hands a rise or a fall to
 * handleTrigger. That runs a named trigger or else writes the output properties. Since such a
 * write can set off further items, the crossing and the toggle write in update() both run under a
 * ChangeChain::Reaction, which bounds the chain.
 */
#include "gui/behaviour/TriggerItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier triggerValue("trigger-value");
const juce::Identifier triggerParameter("trigger-parameter");
const juce::Identifier onTriggerOn("on-trigger-on");
const juce::Identifier onTriggerOff("on-trigger-off");
const juce::Identifier outputValueOn("output-value-on");
const juce::Identifier outputValueOnInverted("output-value-on-inverted");
const juce::Identifier outputValueOff("output-value-off");
const juce::Identifier outputValueOffInverted("output-value-off-inverted");
const juce::Identifier outputValueToggle("output-value-toggle");
const juce::Identifier outputValueToggleInverted("output-value-toggle-inverted");
const juce::Identifier triggerThreshold("trigger-threshold");
const juce::Identifier enable("enable");
const juce::Identifier dontInit("dont-init");
} // namespace ids
} // namespace

TriggerItem::TriggerItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(placeholder);
    triggerValue.addListener(this);
}

TriggerItem::~TriggerItem()
{
    triggerValue.removeListener(this);
    // Its callback uses triggerValue and triggerWatch, so it is dropped while both still exist.
    parameterAttachment.reset();
}

std::unique_ptr<fenwood::GuiItem> TriggerItem::create(fenwood::CanvasGUIBuilder& builder,
                                                      const juce::ValueTree& node)
{
    return std::make_unique<TriggerItem>(builder, node);
}

void TriggerItem::update()
{
    auto& state = getCanvasState();

    // Bound before triggerValue, whose binding can run handleTrigger within this call and so read
    // enableValue. With no path it is pointed at a fresh constant 1; assigning 1 would instead
    // write into a property bound earlier.
    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1)));

    // Binding to another property tells the listener at once: a value already above the threshold fires.
    if (const auto path = getProperty(ids::triggerValue).toString(); path.isNotEmpty())
    {
        auto source = state.getPropertyAsValue(path);
        // Set up before referTo, which can call valueChanged at once, where the cause is taken
        // from this watch.
        triggerWatch.watch(state, path);
        triggerValue.referTo(source);
    }

    for (const auto* name : {&ids::outputValueOn, &ids::outputValueOnInverted, &ids::outputValueOff,
                             &ids::outputValueOffInverted, &ids::enable, &ids::outputValueToggle,
                             &ids::outputValueToggleInverted})
        if (const auto path = getProperty(*name).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path);

    // The write is the item's reaction to what made the update (a restyle that this write switches again):
    // past the bound of that chain nothing is written.
    if (const auto invertedPath = getProperty(ids::outputValueToggleInverted).toString();
        invertedPath.isNotEmpty())
    {
        if (const fenwood::ChangeChain::Reaction reaction({}, node); reaction.mayRun())
        {
            const auto togglePath = getProperty(ids::outputValueToggle).toString();
            auto inverted = state.getPropertyAsValue(invertedPath);
            // Without output-value-toggle the property is its own source, so each permitted update
            // flips it: 0 becomes 1, then 0 again. With it, a toggle of 1 gives an inverted value
            // of 0.
            const auto s = static_cast<float>(
                (togglePath.isNotEmpty() ? state.getPropertyAsValue(togglePath) : inverted).getValue());
            inverted = 1.0f - s;
        }
    }

    if (const auto id = getProperty(ids::triggerParameter).toString(); id.isNotEmpty())
    {
        if (auto* parameter = state.getParameter(id))
        {
            // The callback gets the value in the parameter's own range, while triggerValue holds
            // it as 0 to 1, so the threshold for a parameter is on that scale: 50 in a linear
            // range of 0 to 200 arrives as 0.25.
            parameterAttachment = std::make_unique<juce::ParameterAttachment>(
                *parameter,
                [this, parameter](float value)
                {
                    // Set by a link of a chain (an Evaluate's output), the crossing is the next link.
                    const juce::var normalised(parameter->convertTo0to1(value));

                    if (!triggerValue.getValue().equalsWithSameType(normalised))
                        triggerWatch.noteChange();

                    // When trigger-value names a property as well, triggerValue refers to it, and
                    // the parameter's position is written there.
                    triggerValue = normalised;
                });

            // The initial update can itself count as a rise when the parameter already stands
            // above the threshold; dont-init holds it back until the parameter next changes.
            if (!static_cast<bool>(getProperty(ids::dontInit)))
                parameterAttachment->sendInitialUpdate();
        }
    }
}

void TriggerItem::valueChanged(juce::Value& value)
{
    if (value.refersToSameSourceAs(triggerValue))
    {
        // The change was written by a link of a chain of changes, or reported inside one: the crossing is
        // the next link, and past the bound it does nothing.
        const fenwood::ChangeChain::Reaction reaction(triggerWatch.takeCause(), node);
        const auto threshold = static_cast<float>(getProperty(ids::triggerThreshold));
        const auto t = static_cast<float>(value.getValue());

        // A value at the threshold counts as off.
        const bool rises = t > threshold && !(previousTrigger > threshold);
        // With a threshold of 0.5, going from 0.2 to 0.7 rises, from 0.7 to 0.5 falls, and from
        // 0.5 to 0.3 does neither. previousTrigger starts at the lowest float, so for a finite
        // threshold the first value can rise but not fall. The negated comparisons put a value
        // that is not a number on the off side.
        const bool falls = !(t > threshold) && previousTrigger > threshold &&
                           previousTrigger != std::numeric_limits<float>::max();

        if (reaction.mayRun() && (rises || falls))
            handleTrigger(rises ? 1.0f : 0.0f);

        // Recorded even when the reaction was refused or the item is disabled, so a missed
        // crossing is not made up for later.
        previousTrigger = t;
    }

    GuiItem::valueChanged(value);
}

void TriggerItem::handleTrigger(float on)
{
    if (!(static_cast<float>(enableValue.getValue()) > 0.0f))
        return;

    auto& state = getCanvasState();

    // Answers whether the attribute is set, not whether a trigger ran; true makes the caller skip
    // all its writes.
    auto runNamed = [this, &state](const juce::Identifier& attribute)
    {
        const auto name = getProperty(attribute).toString();

        if (name.isEmpty())
            return false;

        // A name that no trigger has runs nothing, and nothing is written instead.
        if (const auto trigger = state.getTrigger(name))
            trigger();

        return true;
    };

    auto set = [this, &state](const juce::Identifier& attribute, auto makeValue)
    {
        if (const auto path = getProperty(attribute).toString(); path.isNotEmpty())
        {
            auto value = state.getPropertyAsValue(path);
            value = makeValue(static_cast<float>(value.getValue()));
        }
    };

    // Only an upward crossing flips the toggles, so a pulse of 0, 1, 0 flips them once. Each flips
    // from its own current value; update() is where the inverted one is derived from the other.
    if (on != 0.0f)
    {
        if (runNamed(ids::onTriggerOn))
            return;

        set(ids::outputValueOn, [](float) { return 1.0f; });
        set(ids::outputValueOnInverted, [](float) { return 0.0f; });
        set(ids::outputValueToggle, [](float current) { return 1.0f - current; });
        set(ids::outputValueToggleInverted, [](float current) { return 1.0f - current; });
    }
    else
    {
        if (runNamed(ids::onTriggerOff))
            return;

        set(ids::outputValueOff, [](float) { return 0.0f; });
        set(ids::outputValueOffInverted, [](float) { return 1.0f; });
    }
}

std::vector<fenwood::SettableProperty> TriggerItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();
    auto triggers = builder.createTriggerMenuLambda();

    return {{node, ids::triggerValue, P::choice, {}, properties},
            {node, ids::triggerParameter, P::choice, {}, builder.createParameterMenuLambda()},
            {node, ids::onTriggerOn, P::choice, {}, triggers},
            {node, ids::onTriggerOff, P::choice, {}, triggers},
            {node, ids::outputValueOn, P::choice, {}, properties},
            {node, ids::outputValueOnInverted, P::choice, {}, properties},
            {node, ids::outputValueOff, P::choice, {}, properties},
            {node, ids::outputValueOffInverted, P::choice, {}, properties},
            {node, ids::outputValueToggle, P::choice, {}, properties},
            {node, ids::outputValueToggleInverted, P::choice, {}, properties},
            {node, ids::triggerThreshold, P::number, {}, {}},
            {node, ids::enable, P::choice, {}, properties},
            {node, ids::dontInit, P::toggle, {}, {}}};
}

} // namespace velkor

#include "gui/behaviour/ClockItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier outputValue("output-value");
const juce::Identifier outputValueOnInverted("output-value-on-inverted");
const juce::Identifier resetValue("reset-value");
const juce::Identifier frequency("frequency");
const juce::Identifier enable("enable");
} // namespace ids
} // namespace

ClockItem::ClockItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(placeholder);
    resetValue.addListener(this);
}

ClockItem::~ClockItem()
{
    stopTimer();
    resetValue.removeListener(this);
}

std::unique_ptr<fenwood::GuiItem> ClockItem::create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node)
{
    return std::make_unique<ClockItem>(builder, node);
}

int ClockItem::getTickRate() const
{
    const auto rate = 2.0 * static_cast<double>(getProperty(ids::frequency));
    // Compared before the cast, so that a huge or non-finite frequency cannot overflow it.
    return rate >= 1.0 ? static_cast<int>(juce::jmin(rate, 1000.0)) : 0;
}

int ClockItem::getTickIntervalMs() const
{
    return isTimerRunning() ? getTimerInterval() : 0;
}

void ClockItem::update()
{
    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1)));

    // Binding to another property tells the listener at once: a reset already above 0 restarts the wave.
    if (const auto path = getProperty(ids::resetValue).toString(); path.isNotEmpty())
    {
        auto source = state.getPropertyAsValue(path);
        resetWatch.watch(state, path);
        resetValue.referTo(source);
    }

    for (const auto* name : {&ids::outputValue, &ids::outputValueOnInverted})
        if (const auto path = getProperty(*name).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path);

    if (const int rate = getTickRate(); rate >= 1)
        startTimer(juce::jmax(1, 1000 / rate));
    else
        stopTimer();
}

void ClockItem::valueChanged(juce::Value& value)
{
    if (value.refersToSameSourceAs(resetValue))
    {
        // A reset written by a link of a chain of changes (its own output, or an Evaluate's) ticks as the
        // next link, and past the bound not at all.
        const fenwood::ChangeChain::Reaction reaction(resetWatch.takeCause(), node);
        const auto r = static_cast<float>(value.getValue());

        if (r > 0.0f && !(previousReset > 0.0f) && reaction.mayRun())
        {
            // A fresh interval from now: the next change follows one full interval after this one.
            if (const int rate = getTickRate(); rate >= 1)
                startTimer(juce::jmax(1, 1000 / rate));

            phase = 0.0f;
            tick();
        }

        previousReset = r;
    }

    GuiItem::valueChanged(value);
}

void ClockItem::timerCallback()
{
    tick();
}

void ClockItem::tick()
{
    if (!(static_cast<float>(enableValue.getValue()) > 0.0f))
        return;

    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::outputValue).toString(); path.isNotEmpty())
        state.getPropertyAsValue(path) = 1.0f - phase;

    if (const auto path = getProperty(ids::outputValueOnInverted).toString(); path.isNotEmpty())
        state.getPropertyAsValue(path) = phase;

    phase = 1.0f - phase;
}

std::vector<fenwood::SettableProperty> ClockItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();

    return {{node, ids::outputValue, P::choice, {}, properties},
            {node, ids::outputValueOnInverted, P::choice, {}, properties},
            {node, ids::resetValue, P::choice, {}, properties},
            {node, ids::frequency, P::number, {}, {}},
            {node, ids::enable, P::choice, {}, properties}};
}

} // namespace velkor

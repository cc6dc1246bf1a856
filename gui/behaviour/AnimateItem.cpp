/*
 * Moves a number in the canvas state between a start and an end value when a trigger crosses a
 * threshold. update() binds the trigger and enable values to state properties, has the settings
 * read once and sets the output's initial value. Trigger changes then reach handleTrigger()
 * through valueChanged() or, with a retrigger timer, through timerCallback(), and it decides
 * whether startAnimation() is called. The animator built there computes a value at each step,
 * remembers it in currentValue and passes it to writeOutputs(), which stores it in the output
 * properties.
 */
#include "gui/behaviour/AnimateItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
// These strings are the keys looked up on the layout node. The trigger, enable and two output keys
// hold paths of state properties, not the values themselves; trigger-parameter holds a parameter
// ID.
const juce::Identifier triggerValue("trigger-value");
const juce::Identifier triggerParameter("trigger-parameter");
const juce::Identifier outputValue("output-value");
const juce::Identifier outputValueInverted("output-value-inverted");
const juce::Identifier start("start");
const juce::Identifier end("end");
const juce::Identifier onDuration("on-duration");
const juce::Identifier onEasing("on-easing");
const juce::Identifier offDuration("off-duration");
const juce::Identifier offEasing("off-easing");
const juce::Identifier numberOfBounces("number-of-bounces");
const juce::Identifier bothDirections("both-directions");
const juce::Identifier midwayPauseDuration("midway-pause-duration");
const juce::Identifier offsetStart("offset-start");
const juce::Identifier triggerThreshold("trigger-threshold");
const juce::Identifier offTriggersAnimation("off-triggers-animation");
const juce::Identifier startFromCurrentValue("start-from-current-value");
const juce::Identifier endAtCurrentValue("end-at-current-value");
const juce::Identifier retriggerTimerHz("retrigger-timer-hz");
const juce::Identifier dontRetrigger("dont-retrigger");
const juce::Identifier enable("enable");
const juce::Identifier initializeWithEndValue("initialize-with-end-value");
const juce::Identifier dontInit("dont-init");
} // namespace ids

// Marks currentValue as not yet animated, since 0 is an ordinary value.
constexpr float noValue = std::numeric_limits<float>::max();

// Each name here except "linear" needs its branch in easingNamed(); without one it would silently
// run linearly.
const juce::StringArray easingNames{"linear",    "ease",        "easeIn", "easeOut",
                                    "easeInOut", "easeOutBack", "bounce", "spring"};

/** The easing a layout names; linear progress for any other name. */
animation::Easings::Easing easingNamed(const juce::String& name, int bounces)
{
    using animation::Easings;

    if (name == "ease")
        return Easings::createCubicBezier(0.25f, 0.1f, 0.25f, 1.0f);
    if (name == "easeIn")
        return Easings::createCubicBezier(0.42f, 0.0f, 1.0f, 1.0f);
    if (name == "easeOut")
        return Easings::createCubicBezier(0.0f, 0.0f, 0.58f, 1.0f);
    if (name == "easeInOut")
        return Easings::createCubicBezier(0.42f, 0.0f, 0.58f, 1.0f);
    // The control height of 1.56 lies above 1, so progress passes 1 before it settles and the
    // output briefly goes beyond its target.
    if (name == "easeOutBack")
        return Easings::createCubicBezier(0.34f, 1.56f, 0.64f, 1.0f);
    if (name == "bounce")
        return Easings::createBounce(bounces);
    if (name == "spring")
        return Easings::createSpring(animation::SpringEasingOptions()
                                         .withFrequency(3.0f)
                                         .withAttenuation(3.0f)
                                         .withExtraAttenuationRange(0.25f));

    return Easings::createLinear();
}

// Void and text values do not count, so a polled trigger that was never set starts nothing.
bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
}
} // namespace

AnimateItem::AnimateItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(placeholder);
    triggerValue.addListener(this);
}

AnimateItem::~AnimateItem()
{
    // What can call back into this object is shut down first: the timer, the trigger listener,
    // then the attachment, whose callback writes triggerValue.
    stopTimer();
    triggerValue.removeListener(this);
    parameterAttachment.reset();
    currentAnimation.reset();
}

std::unique_ptr<fenwood::GuiItem> AnimateItem::create(fenwood::CanvasGUIBuilder& builder,
                                                      const juce::ValueTree& node)
{
    return std::make_unique<AnimateItem>(builder, node);
}

std::optional<float> AnimateItem::getCurrentValue() const
{
    // Empty until an animation has made its first step; the initial output written by update()
    // does not count. While enable is off the value still advances, so it can differ from the
    // output property.
    return currentValue != noValue ? std::optional<float>(currentValue) : std::nullopt;
}

void AnimateItem::update()
{
    auto& state = getCanvasState();

    // A fresh value of 1 rather than writing 1 into whatever property an earlier update bound.
    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1)));

    // Binding to another property tells the listener at once, which handles the trigger.
    if (const auto path = getProperty(ids::triggerValue).toString(); path.isNotEmpty())
        triggerValue.referTo(state.getPropertyAsValue(path));

    // Holds back the parameter's initial value, the initial output and the jump to the end value
    // below, but not the binding of the trigger.
    const bool dontInit = static_cast<bool>(getProperty(ids::dontInit));

    if (const auto id = getProperty(ids::triggerParameter).toString(); id.isNotEmpty())
    {
        if (auto* parameter = state.getParameter(id))
        {
            // The attachment reports the value in the parameter's own range, while the threshold
            // is compared with 0..1: on a linear range of 0 to 200, a value of 50 becomes a
            // trigger of 0.25.
            parameterAttachment = std::make_unique<juce::ParameterAttachment>(
                *parameter,
                [this, parameter](float value) { triggerValue = parameter->convertTo0to1(value); });

            if (!dontInit)
                parameterAttachment->sendInitialUpdate();
        }
    }

    // Must come before the initial output, which uses start and end. If binding the trigger has
    // already run handleTrigger(), the settings are loaded and this does nothing.
    loadSettings();

    const auto outputPath = getProperty(ids::outputValue).toString();
    auto output = outputPath.isNotEmpty() ? state.getPropertyAsValue(outputPath) : juce::Value();

    if (!dontInit && outputPath.isNotEmpty())
        output = static_cast<bool>(getProperty(ids::initializeWithEndValue)) ? end : start;

    if (hasRetriggerTimer())
    {
        // Whole hertz; a rate whose interval would round below 1 ms (a negative one included) polls every ms.
        const auto rate = std::trunc(static_cast<double>(getProperty(ids::retriggerTimerHz)));
        // For example, 60.7 is cut to 60 and gives 16 ms; 2000 would give 0 ms and is raised to 1.
        startTimer(rate > 0.0 ? juce::jmax(1, static_cast<int>(1000.0 / rate)) : 1);
    }
    else
    {
        stopTimer();
    }

    running = false;

    // A trigger already above the threshold puts the output at its end value at once, replacing
    // the initial one. The end property is read afresh, with 1 when it is empty, because
    // handleTrigger() can overwrite the end member.
    if (static_cast<float>(triggerValue.getValue()) >
            static_cast<float>(getProperty(ids::triggerThreshold)) &&
        !dontInit && outputPath.isNotEmpty())
    {
        const auto endText = getProperty(ids::end).toString();
        output = endText.isNotEmpty() ? endText.getFloatValue() : 1.0f;
    }
}

bool AnimateItem::hasRetriggerTimer() const
{
    // A number whose integer part is not 0; compared as a double, so that no huge value overflows an int.
    return std::abs(static_cast<double>(getProperty(ids::retriggerTimerHz))) >= 1.0;
}

void AnimateItem::loadSettings()
{
    // Start, end, durations, bounces, pause and offset keep their first reading while this flag is
    // set; threshold, easings and toggles are read from the node at each use.
    if (settingsRead)
        return;

    // An empty property leaves the member's default in place, where converting it would give 0. A
    // written 0 still counts, as its text is not empty.
    auto readIfGiven = [this](const juce::Identifier& name, auto& target)
    {
        if (const auto value = getProperty(name); value.toString().isNotEmpty())
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
    };

    start = static_cast<float>(getProperty(ids::start));
    readIfGiven(ids::end, end);
    readIfGiven(ids::onDuration, onDurationMs);
    readIfGiven(ids::offDuration, offDurationMs);
    readIfGiven(ids::numberOfBounces, numberOfBounces);
    midwayPauseMs = static_cast<float>(getProperty(ids::midwayPauseDuration));
    offsetStart = static_cast<float>(getProperty(ids::offsetStart));
    // The lowest float is below any ordinary threshold, so a first trigger above it counts as a
    // rise and a first one below it does not count as a fall.
    previousTrigger = std::numeric_limits<float>::lowest();
    currentValue = noValue;
    settingsRead = true;
}

void AnimateItem::valueChanged(juce::Value& value)
{
    // With a retrigger timer the trigger is polled instead.
    if (value.refersToSameSourceAs(triggerValue) && !hasRetriggerTimer())
        handleTrigger();

    GuiItem::valueChanged(value);
}

void AnimateItem::timerCallback()
{
    // Only the value at each tick is seen: a trigger that goes from 1 to 0 and back between two
    // ticks starts nothing.
    const auto t = triggerValue.getValue();

    if (isNumber(t) && static_cast<float>(t) != lastPolledTrigger)
        handleTrigger();

    lastPolledTrigger = static_cast<float>(t);
}

void AnimateItem::handleTrigger()
{
    // While update() binds the trigger, this runs before its own loadSettings() call. Loading
    // later would reset the previousTrigger recorded below.
    loadSettings();

    if (static_cast<bool>(getProperty(ids::endAtCurrentValue)))
    {
        // In this mode the threshold plays no part: each handled change animates towards the
        // trigger's own value. end is replaced even if startAnimation() then declines, and an on
        // part already running heads for the new end.
        end = static_cast<float>(triggerValue.getValue());
        startAnimation(true);
        return;
    }

    // With a threshold of 0.5, the sequence 0.2, 0.6, 0.9, 0.5 starts the on animation at 0.6,
    // nothing at 0.9 and, if off-triggers-animation is set, the off animation at 0.5.
    const auto t = static_cast<float>(triggerValue.getValue());
    const auto threshold = static_cast<float>(getProperty(ids::triggerThreshold));

    // A value at the threshold counts as off.
    if (t > threshold && !(previousTrigger > threshold))
        startAnimation(true);

    if (!(t > threshold) && previousTrigger > threshold && previousTrigger != noValue &&
        static_cast<bool>(getProperty(ids::offTriggersAnimation)))
        startAnimation(false);

    // Stored even when startAnimation() declined, so a crossing ignored by dont-retrigger is not
    // made up for later.
    previousTrigger = t;
}

void AnimateItem::startAnimation(bool on)
{
    // Each part sets and clears running itself, so it is false during the midway pause of a
    // two-way animation.
    if (static_cast<bool>(getProperty(ids::dontRetrigger)) && running)
        return;

    auto onEasing = easingNamed(getProperty(ids::onEasing).toString(), numberOfBounces);
    auto offEasing = easingNamed(getProperty(ids::offEasing).toString(), numberOfBounces);
    const bool fromCurrent = static_cast<bool>(getProperty(ids::startFromCurrentValue));
    const bool bothDirections = static_cast<bool>(getProperty(ids::bothDirections));

    // Without a current value yet, an off animation on its own begins at end, and any other at
    // start.
    if (fromCurrent)
        fromValue = currentValue != noValue ? currentValue : (bothDirections || on ? start : end);
    else
        fromValue = start;

    auto setRunning = [this] { running = true; };
    auto clearRunning = [this] { running = false; };

    auto onPart = animation::ValueAnimatorBuilder()
                      .withDurationMs(onDurationMs)
                      .withEasing(std::move(onEasing))
                      .withOnStartCallback(setRunning)
                      .withOnCompleteCallback(clearRunning)
                      .withValueChangedCallback(
                          [this](float p)
                          {
                              // An offset of 0.2 makes the on part begin a fifth of the way along:
                              // progress 0, 0.5 and 1 become 0.2, 0.6 and 1. Progress below 0 is
                              // held at the offset. fromValue and end are members read at each
                              // step, not copies.
                              const float q = offsetStart <= 0.0f
                                                  ? p
                                                  : offsetStart + juce::jmax(p, 0.0f) * (1.0f - offsetStart);
                              const float v = fromValue + q * (end - fromValue);
                              currentValue = v;
                              writeOutputs(v);
                          })
                      .build();

    // An off animation on its own may pick up from where the value stands, say 0.4 of an
    // interrupted rise. In a two-way animation it follows the on part and so begins at end. Both
    // limits are copied into the callback, so later changes to end do not reach it.
    const float offFrom = fromCurrent && !bothDirections ? fromValue : end;
    const float offTo = start;

    auto offPart = animation::ValueAnimatorBuilder()
                       .withDurationMs(offDurationMs)
                       .withEasing(std::move(offEasing))
                       .withOnStartCallback(setRunning)
                       .withOnCompleteCallback(clearRunning)
                       .withValueChangedCallback(
                           [this, offFrom, offTo](float p)
                           {
                               const float v = offFrom + p * (offTo - offFrom);
                               currentValue = v;
                               writeOutputs(v);
                           })
                       .build();

    // With both directions set, a fall of the trigger also plays the whole way there and back; on
    // then has no say in which part runs.
    auto next = bothDirections ? animation::AnimatorSetBuilder(onPart)
                                     .followedBy(static_cast<double>(midwayPauseMs))
                                     .followedBy(offPart)
                                     .build()
                               : (on ? onPart : offPart);

    // The replaced animation is released here and advances no further.
    if (currentAnimation.has_value())
        updater.removeAnimator(*currentAnimation);

    // Kept so that the next start can take it out of the updater; otherwise two animations would
    // write the same output.
    currentAnimation = next;
    updater.addAnimator(next);
    next.start();
}

void AnimateItem::writeOutputs(float v)
{
    // Only the writing stops while enable is 0 or less. The animation runs on, so enabling it
    // midway continues at the value reached by then.
    if (!(static_cast<float>(enableValue.getValue()) > 0.0f))
        return;

    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::outputValue).toString(); path.isNotEmpty())
        state.getPropertyAsValue(path) = v;

    // Mirrors the value within 0..1, so 0.25 gives 0.75; a value of 40 gives -39.
    if (const auto path = getProperty(ids::outputValueInverted).toString(); path.isNotEmpty())
        state.getPropertyAsValue(path) = 1.0f - v;
}

std::vector<fenwood::SettableProperty> AnimateItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    // The same menu serves every key that holds a state property's path. That includes enable,
    // which is therefore a choice and not a toggle.
    auto properties = builder.createPropertiesMenuLambda();
    auto easings = fenwood::CanvasGUIBuilder::createChoicesMenuLambda(easingNames);

    return {{node, ids::triggerValue, P::choice, {}, properties},
            {node, ids::triggerParameter, P::choice, {}, builder.createParameterMenuLambda()},
            {node, ids::outputValue, P::choice, {}, properties},
            {node, ids::outputValueInverted, P::choice, {}, properties},
            {node, ids::start, P::number, {}, {}},
            {node, ids::end, P::number, {}, {}},
            {node, ids::onDuration, P::number, {}, {}},
            {node, ids::onEasing, P::choice, "linear", easings},
            {node, ids::offDuration, P::number, {}, {}},
            {node, ids::offEasing, P::choice, "linear", easings},
            {node, ids::numberOfBounces, P::number, {}, {}},
            {node, ids::bothDirections, P::toggle, {}, {}},
            {node, ids::midwayPauseDuration, P::number, {}, {}},
            {node, ids::offsetStart, P::number, {}, {}},
            {node, ids::triggerThreshold, P::number, {}, {}},
            {node, ids::offTriggersAnimation, P::toggle, {}, {}},
            {node, ids::startFromCurrentValue, P::toggle, {}, {}},
            {node, ids::endAtCurrentValue, P::toggle, {}, {}},
            {node, ids::retriggerTimerHz, P::number, {}, {}},
            {node, ids::dontRetrigger, P::toggle, {}, {}},
            {node, ids::enable, P::choice, {}, properties},
            {node, ids::initializeWithEndValue, P::toggle, {}, {}},
            {node, ids::dontInit, P::toggle, {}, {}}};
}

} // namespace velkor

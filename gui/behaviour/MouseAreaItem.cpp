/*
 * Turns mouse events on an invisible child component into expression results written to GUI state
 * properties. A handler passes its event to track(), updates the pointer, button and slider
 * fields, then runs evaluateExpressions(), which copies those fields into the scopes. update() has
 * to run first, since it loads the expression texts and the enable binding. Click flags are
 * pulses: the handler that sets one starts the timer, whose callback clears them and evaluates
 * again. A drag does not store the slider values itself; an expression must write them to their
 * property.
 */
#include "gui/behaviour/MouseAreaItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier expression[4] = {"expression-1", "expression-2", "expression-3", "expression-4"};
const juce::Identifier outputValue[4] = {"output-value-1", "output-value-2", "output-value-3",
                                         "output-value-4"};
const juce::Identifier sliderXValue("slider-x-value");
const juce::Identifier sliderYValue("slider-y-value");
const juce::Identifier sliderXDefault("slider-x-default");
const juce::Identifier sliderYDefault("slider-y-default");
const juce::Identifier sliderXSensitivity("slider-x-sensitivity");
const juce::Identifier sliderYSensitivity("slider-y-sensitivity");
// The attribute's name as layouts spell it.
const juce::Identifier dontClip("sider-dont-clip");
const juce::Identifier yUsesBothAxis("slider-y-uses-both-axis");
const juce::Identifier unboundedMovement("unbounded-movement");
const juce::Identifier enable("enable");
} // namespace ids

constexpr float shiftSensitivity = 0.05f;
} // namespace

MouseAreaItem::MouseAreaItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(area);
    // The item is itself a component and also receives mouse events of its own; track() drops
    // those, as their positions are not relative to area.
    area.addMouseListener(this, false);
}

MouseAreaItem::~MouseAreaItem()
{
    stopTimer();
    area.removeMouseListener(this);
}

std::unique_ptr<fenwood::GuiItem> MouseAreaItem::create(fenwood::CanvasGUIBuilder& builder,
                                                        const juce::ValueTree& node)
{
    return std::make_unique<MouseAreaItem>(builder, node);
}

void MouseAreaItem::update()
{
    auto& state = getCanvasState();

    for (size_t k = 0; k < expressionTexts.size(); ++k)
        expressionTexts[k] = getProperty(ids::expression[k]).toString();

    // Without a path a constant 1.0 enables the item. With one, the value is bound rather than
    // copied, so evaluateExpressions() sees later changes without another update().
    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1.0)));

    for (const auto& output : ids::outputValue)
        if (const auto path = getProperty(output).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path);

    if (const auto path = getProperty(ids::sliderXValue).toString(); path.isNotEmpty())
        slider.x = (float)state.getPropertyAsValue(path).getValue();

    if (const auto path = getProperty(ids::sliderYValue).toString(); path.isNotEmpty())
        slider.y = (float)state.getPropertyAsValue(path).getValue();
}

std::vector<fenwood::SettableProperty> MouseAreaItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();

    std::vector<P> list;

    for (const auto& name : ids::expression)
        list.push_back({node, name, P::text, {}, {}});

    for (const auto& name : ids::outputValue)
        list.push_back({node, name, P::choice, {}, properties});

    list.push_back({node, ids::sliderXValue, P::choice, {}, properties});
    list.push_back({node, ids::sliderYValue, P::choice, {}, properties});
    list.push_back({node, ids::sliderXDefault, P::number, {}, {}});
    list.push_back({node, ids::sliderYDefault, P::number, {}, {}});
    list.push_back({node, ids::sliderXSensitivity, P::number, {}, {}});
    list.push_back({node, ids::sliderYSensitivity, P::number, {}, {}});
    list.push_back({node, ids::dontClip, P::toggle, {}, {}});
    list.push_back({node, ids::yUsesBothAxis, P::toggle, {}, {}});
    list.push_back({node, ids::unboundedMovement, P::toggle, {}, {}});
    list.push_back({node, ids::enable, P::choice, {}, properties});
    return list;
}

bool MouseAreaItem::track(const juce::MouseEvent& e)
{
    if (e.eventComponent != &area)
        return false;

    // Positions are fractions of the area: x 50 in a width of 200 gives 0.25. A drag may leave the
    // area, so values below 0 or above 1 occur.
    position = {e.position.x / (float)area.getWidth(), e.position.y / (float)area.getHeight()};
    return true;
}

void MouseAreaItem::mouseMove(const juce::MouseEvent& e)
{
    if (track(e))
        evaluateExpressions();
}

void MouseAreaItem::mouseEnter(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    isOver = true;
    evaluateExpressions();
}

void MouseAreaItem::mouseExit(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    isOver = false;
    evaluateExpressions();
}

void MouseAreaItem::mouseDown(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    downPosition = position;

    auto& state = getCanvasState();

    // The drag starts from the stored value, not from slider, so a change made elsewhere since the
    // last drag counts. With no path dragStart keeps its former value, initially 0.
    if (const auto path = getProperty(ids::sliderXValue).toString(); path.isNotEmpty())
        dragStart.x = (float)state.getPropertyAsValue(path).getValue();

    if (const auto path = getProperty(ids::sliderYValue).toString(); path.isNotEmpty())
        dragStart.y = (float)state.getPropertyAsValue(path).getValue();

    auto readSensitivity = [this, &e](const juce::Identifier& name)
    {
        // A missing attribute means 1, while a given 0 is kept. Shift is sampled at the press,
        // turning a sensitivity of 2 into 0.1; pressing or releasing it during the drag changes
        // nothing.
        const auto given = getProperty(name);
        const float s = given.toString().isNotEmpty() ? (float)given : 1.0f;
        return e.mods.isShiftDown() ? s * shiftSensitivity : s;
    };

    sensitivity = {readSensitivity(ids::sliderXSensitivity), readSensitivity(ids::sliderYSensitivity)};
    relative = {};
    isDown = true;
    wasClickedDown = true;

    evaluateExpressions();
    startTimer(1);
}

void MouseAreaItem::mouseDrag(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    // Lets the drag continue past the screen edge. The false hides the cursor at once instead of
    // when it would leave the screen.
    if ((bool)getProperty(ids::unboundedMovement))
        e.source.enableUnboundedMouseMovement(true, false);

    relative = position - downPosition;
    const auto [dx, dy] = relative;

    if ((bool)getProperty(ids::yUsesBothAxis))
    {
        // Screen y grows downward, hence the minus. With both sensitivities at 1 and a start of
        // 0.5, moving 0.1 right and 0.2 up gives 0.8; slider.x stays as it was.
        slider.y = dragStart.y - sensitivity.y * dy + sensitivity.x * dx;
    }
    else
    {
        slider.x = dragStart.x + sensitivity.x * dx;
        slider.y = dragStart.y - sensitivity.y * dy;
    }

    // The overshoot moves the drag origin, so turning back takes effect at once.
    if (!(bool)getProperty(ids::dontClip))
    {
        // With sensitivity 1 and a start of 0.5, a move of 0.7 gives 1.2, so the origin shifts by
        // 0.2 and the slider stops at 1. The next event at the same spot measures 0.5 and gives 1
        // again.
        if (slider.x > 1.0f)
        {
            downPosition.x += slider.x - 1.0f;
            slider.x = 1.0f;
        }
        else if (slider.x < 0.0f)
        {
            downPosition.x += slider.x;
            slider.x = 0.0f;
        }

        // The signs are opposite to the horizontal case because slider.y falls as the pointer
        // moves down: an overshoot to 1.2 moves the origin up by 0.2, to a smaller y.
        if (slider.y > 1.0f)
        {
            downPosition.y += 1.0f - slider.y;
            slider.y = 1.0f;
        }
        else if (slider.y < 0.0f)
        {
            downPosition.y -= slider.y;
            slider.y = 0.0f;
        }
    }

    isDown = true;
    evaluateExpressions();
}

void MouseAreaItem::mouseUp(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    isDown = false;
    // A release after a drag sets this too; an expression that wants a click without movement must
    // also test the relative position.
    wasClicked = true;
    evaluateExpressions();
    startTimer(1);
}

void MouseAreaItem::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!track(e))
        return;

    wasDoubleClicked = true;
    auto& state = getCanvasState();

    auto applyDefault = [this, &state](const juce::Identifier& defaultName, const juce::Identifier& valueName,
                                       float& sliderValue, float& startValue)
    {
        const auto given = getProperty(defaultName);

        if (given.toString().isEmpty())
            return;

        const auto d = (float)given;

        if (const auto path = getProperty(valueName).toString(); path.isNotEmpty())
        {
            // State, slider and drag start change together, before the expressions run, so they
            // all see the default. With no bound property nothing is reset.
            state.getPropertyAsValue(path).setValue((double)d);
            sliderValue = d;
            startValue = d;
        }
    };

    applyDefault(ids::sliderXDefault, ids::sliderXValue, slider.x, dragStart.x);
    applyDefault(ids::sliderYDefault, ids::sliderYValue, slider.y, dragStart.y);

    evaluateExpressions();
    startTimer(1);
}

void MouseAreaItem::timerCallback()
{
    // Stopping first makes the repeating timer a one-shot. The evaluation below lets outputs see
    // the flags at 0, so an expression "mouse_was_clicked" yields 1 and then 0.
    stopTimer();
    wasClickedDown = false;
    wasClicked = false;
    wasDoubleClicked = false;
    evaluateExpressions();
}

void MouseAreaItem::evaluateExpressions()
{
    // The negated test makes NaN count as disabled too. The handlers keep tracking meanwhile, and
    // previousResults keeps the last enabled pass.
    if (!((float)enableValue.getValue() > 0.0f))
        return;

    auto& state = getCanvasState();
    auto* peer = getPeer();

    for (size_t k = 0; k < scopes.size(); ++k)
    {
        auto& scope = scopes[k];
        scope.previousOutput = previousResults[k];
        scope.width = getWidth();
        scope.height = getHeight();
        scope.mouseX = position.x;
        scope.mouseY = position.y;
        scope.mouseRelativeX = relative.x;
        scope.mouseRelativeY = relative.y;
        scope.mouseDownX = downPosition.x;
        scope.mouseDownY = downPosition.y;
        scope.mouseSliderX = slider.x;
        scope.mouseSliderY = slider.y;
        scope.mouseIsDown = isDown;
        scope.mouseWasClickedDown = wasClickedDown;
        scope.mouseWasClicked = wasClicked;
        scope.mouseWasDoubleClicked = wasDoubleClicked;
        scope.mouseIsOver = isOver;

        // Without a peer, as when the item is in no window, the scope keeps the window size it
        // had.
        if (peer != nullptr)
        {
            const auto window = peer->getBounds();
            scope.windowWidth = window.getWidth();
            scope.windowHeight = window.getHeight();
        }

        scope.state = &state;

        // Results are written one by one, so order matters when one expression reads a property
        // that another writes. An empty or rejected text gives 0, which is written as well if an
        // output is bound.
        const double result = scope.parseAndEvaluate(expressionTexts[k], expression);

        if (const auto path = getProperty(ids::outputValue[k]).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path).setValue(result);

        previousResults[k] = result;
    }
}

} // namespace velkor

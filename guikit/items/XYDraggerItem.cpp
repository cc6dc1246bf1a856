/*
 * Draws a pad with a draggable handle and crosshair lines, and ties it to parameters and to
 * properties of the GUI state. A press decides which parts are hot; dragging and releasing then
 * act on those flags, so the gestures opened on the press are the ones closed on the release. Each
 * move takes two paths: a limited position goes to the axis attachment, and the raw one to an
 * output value. The layout item links these outputs to its own values in update(), and its
 * valueChanged() writes them on as plain and inverted properties.
 */
#include "guikit/items/XYDraggerItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>
#include <tuple>

namespace fenwood
{

namespace
{
namespace ids
{
// These texts are the property names in the layout. Reading the node, writing the outputs and
// listing the settable properties share them, so a layout written with an old text is no longer
// read once one is changed here.
const juce::Identifier parameterX("parameter-x");
const juce::Identifier parameterY("parameter-y");
const juce::Identifier parameterZ("parameter-z");
const juce::Identifier rightClick("right-click");
const juce::Identifier wheelParameter("wheel-parameter");
const juce::Identifier crosshair("xy-crosshair");
const juce::Identifier radius("xy-radius");
const juce::Identifier senseFactor("xy-sense-factor");
const juce::Identifier jumpToClick("xy-jump-to-click");
const juce::Identifier outputX("output-value-x");
const juce::Identifier outputInvertedX("output-value-inverted-x");
const juce::Identifier outputY("output-value-y");
const juce::Identifier outputInvertedY("output-value-inverted-y");
const juce::Identifier outputZ("output-value-z");
const juce::Identifier outputInvertedZ("output-value-inverted-z");
} // namespace ids

/** Nearest whole number, halves to the even neighbour. */
float roundHalfEven(float value)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN and infinity become 0, so
    // that they never reach the drawing or the hit tests as a position.
    return std::isfinite(value) ? std::nearbyint(value) : 0.0f;
}
} // namespace

//======================================================================================================
XYDragComponent::XYDragComponent()
{
    const auto hot = juce::Colours::orange;
    const auto cold = hot.darker(0.4f);
    setColour(handleColourId, cold);
    setColour(handleHotColourId, hot);
    setColour(xLineColourId, cold);
    setColour(xLineHotColourId, hot);
    setColour(yLineColourId, cold);
    setColour(yLineHotColourId, hot);

    // The handle's place is worked out from the attachments each time it is painted, so a repaint
    // is all that a changed value needs. Capturing this is sound because the attachments are
    // members of the pad.
    const auto repaintPad = [this] { repaint(); };
    xAttachment.afterChange = repaintPad;
    yAttachment.afterChange = repaintPad;
    zAttachment.afterChange = repaintPad;
}

XYDragComponent::~XYDragComponent() = default;

juce::Point<float> XYDragComponent::getHandlePosition() const
{
    // Component y grows downwards and the parameter upwards, hence the subtraction from the
    // height. On a pad of 200 by 100, normalised values of 0.25 and 0.25 put the handle at (50,
    // 75).
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    return {roundHalfEven(xAttachment.getNormalisedValue() * w),
            roundHalfEven(h - yAttachment.getNormalisedValue() * h)};
}

bool XYDragComponent::hitsHandle(juce::Point<float> position) const
{
    // The sense factor widens the disc by that many pixels: with the default radius of 4 and
    // factor of 2, a point 5.9 pixels from the centre hits and one at exactly 6 does not.
    return position.getDistanceFrom(getHandlePosition()) < senseFactor + radius;
}

bool XYDragComponent::hitsXLine(juce::Point<float> position) const
{
    // The line is 2 pixels wide, so 1.0 is its half width and the sense factor comes on top: the
    // default grabs within 3 pixels on either side. A hidden line cannot be grabbed. The gap
    // painted around the handle counts as part of the line here.
    return xLineShown && std::abs(position.x - getHandlePosition().x) < senseFactor + 1.0f;
}

bool XYDragComponent::hitsYLine(juce::Point<float> position) const
{
    return yLineShown && std::abs(position.y - getHandlePosition().y) < senseFactor + 1.0f;
}

void XYDragComponent::updateHotState(juce::Point<float> position)
{
    // The three tests are independent, so several parts can be hot together: at the handle's
    // centre, with both lines shown, all three are.
    handleHot = hitsHandle(position);
    xLineHot = hitsXLine(position);
    yLineHot = hitsYLine(position);
    repaint();
}

bool XYDragComponent::hitTest(int x, int y)
{
    // Jumping needs clicks from the whole pad. Otherwise only the handle and the shown lines take
    // the mouse, and a click elsewhere passes to whatever lies behind the pad.
    if (jumpToClick)
        return true;

    const juce::Point<float> position(static_cast<float>(x), static_cast<float>(y));
    return hitsHandle(position) || hitsXLine(position) || hitsYLine(position);
}

void XYDragComponent::setLinesShown(bool xLine, bool yLine)
{
    xLineShown = xLine;
    yLineShown = yLine;
    repaint();
}

void XYDragComponent::setRadius(float newRadius)
{
    radius = newRadius;
    repaint();
}

//======================================================================================================
void XYDragComponent::setAxis(ParameterAttachment<float>& axis, float position)
{
    // The finite check comes first because limiting cannot put a NaN in range. Positions outside
    // the pad arrive here when a drag leaves it: 1.25 becomes 1, and NaN becomes 0.
    const auto limited = juce::jlimit(0.0f, 1.0f, std::isfinite(position) ? position : 0.0f);

    // Without a parameter there is no host to tell, so the attachment is handed the position
    // through its own listener method, and the pad still works.
    if (auto* parameter = axis.getParameter())
        parameter->setValueNotifyingHost(limited);
    else
        axis.parameterValueChanged(0, limited);
}

void XYDragComponent::beginGesture(ParameterAttachment<float>& axis)
{
    // Hosts expect each begin to be matched by one end, so any path that calls this must lead to
    // endGesture() for the same axis. An axis without a parameter has nothing to open.
    if (auto* parameter = axis.getParameter())
        parameter->beginChangeGesture();
}

void XYDragComponent::endGesture(ParameterAttachment<float>& axis)
{
    if (auto* parameter = axis.getParameter())
        parameter->endChangeGesture();
}

void XYDragComponent::mouseMove(const juce::MouseEvent& e)
{
    updateHotState(e.position);
}

void XYDragComponent::mouseEnter(const juce::MouseEvent& e)
{
    updateHotState(e.position);
}

void XYDragComponent::mouseExit(const juce::MouseEvent&)
{
    handleHot = xLineHot = yLineHot = false;
    repaint();
}

void XYDragComponent::mouseDown(const juce::MouseEvent& e)
{
    // This comes before any gesture is begun, because the menu takes over the click; mouseDrag()
    // and mouseUp() make the same test and leave the axes alone.
    if (rightClickParameter != nullptr && e.mods.isRightButtonDown())
    {
        const auto area = juce::Rectangle<int>(e.getScreenX(), e.getScreenY(), 1, 1);
        createRightClickMenu().showMenuAsync(
            juce::PopupMenu::Options().withTargetScreenArea(area),
            [safe = juce::Component::SafePointer<XYDragComponent>(this)](int result)
            {
                // The menu answers later, when the layout may already have deleted this pad; the
                // safe pointer is then null and the choice is dropped.
                if (safe != nullptr)
                    safe->rightClickMenuItemChosen(result);
            });
        return;
    }

    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    // The size test guards the divisions below; a pad without area falls through to the ordinary
    // hit test.
    if (jumpToClick && w > 0.0f && h > 0.0f)
    {
        // Everything is marked hot wherever the click fell, so that the drag that follows moves
        // both axes and mouseUp() closes all three gestures begun here. On a pad of 200 by 100, a
        // click at (150, 25) sets x to 0.75 and y to 0.75.
        handleHot = xLineHot = yLineHot = true;
        const float x = e.position.x / w;
        const float y = 1.0f - e.position.y / h;
        beginGesture(xAttachment);
        setAxis(xAttachment, x);
        beginGesture(yAttachment);
        setAxis(yAttachment, y);
        xOutput = x;
        yOutput = y;
        beginGesture(zAttachment);
        setAxis(zAttachment, 1.0f);
        zOutput = 1.0f;
        repaint();
        return;
    }

    // The flags are taken afresh from the press position, as mouseDrag() and mouseUp() go by them.
    // Without jumping, a press alone moves neither x nor y; only z changes until the mouse is
    // dragged.
    updateHotState(e.position);

    if (handleHot || xLineHot)
        beginGesture(xAttachment);

    if (handleHot || yLineHot)
        beginGesture(yAttachment);

    if (anythingHot())
    {
        beginGesture(zAttachment);
        setAxis(zAttachment, 1.0f);
        zOutput = 1.0f;
    }
}

void XYDragComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (rightClickParameter != nullptr && e.mods.isRightButtonDown())
        return;

    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    if (w <= 0.0f || h <= 0.0f)
        return;

    // Holding only the x line moves x and leaves y as it was; the handle moves both. The output
    // keeps the raw position: at 250 on a pad 200 wide the parameter gets 1 and the output 1.25.
    if (handleHot || xLineHot)
    {
        const float x = e.position.x / w;
        setAxis(xAttachment, x);
        xOutput = x;
    }

    if (handleHot || yLineHot)
    {
        const float y = 1.0f - e.position.y / h;
        setAxis(yAttachment, y);
        yOutput = y;
    }
}

void XYDragComponent::mouseUp(const juce::MouseEvent& e)
{
    if (rightClickParameter != nullptr && e.mods.isRightButtonDown())
        return;

    // The conditions mirror those in mouseDown(), so that exactly the gestures begun there are
    // ended.
    if (handleHot || xLineHot)
        endGesture(xAttachment);

    if (handleHot || yLineHot)
        endGesture(yAttachment);

    if (anythingHot())
    {
        // z returns to 0 before its gesture ends, so that the host records the release as part of
        // the same gesture.
        setAxis(zAttachment, 0.0f);
        endGesture(zAttachment);
        zOutput = 0.0f;
    }
}

void XYDragComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    updateHotState(e.position);

    // Only the handle takes the wheel, not the lines. In other cases the base class passes the
    // event on to the parent, so that a surrounding view can still scroll.
    if (!handleHot || wheelParameter == nullptr)
    {
        Component::mouseWheelMove(e, wheel);
        return;
    }

    // One step per event, whatever the event's size.
    const auto& range = wheelParameter->getNormalisableRange();
    // The step is made in the parameter's own units, as the interval is given in them. In a linear
    // range of 0 to 10 with interval 0.5, a value of 3 goes up to 3.5 and is sent as 0.35.
    // Limiting keeps a step at either end inside the range.
    const float current = range.convertFrom0to1(wheelParameter->getValue());
    const float stepped = current + (wheel.deltaY > 0.0f ? range.interval : -range.interval);
    const float limited = juce::jlimit(range.start, range.end, stepped);

    wheelParameter->beginChangeGesture();
    wheelParameter->setValueNotifyingHost(range.convertTo0to1(limited));
    wheelParameter->endChangeGesture();
}

juce::PopupMenu XYDragComponent::createRightClickMenu() const
{
    juce::PopupMenu menu;

    if (rightClickParameter == nullptr)
        return menu;

    const auto current = rightClickParameter->getCurrentValueAsText();
    // Ids start at 1 because the menu reports 0 when it is dismissed. They must count up without
    // gaps, since rightClickMenuItemChosen() works the value out from the id alone.
    int itemId = 1;

    for (const auto& text : rightClickParameter->getAllValueStrings())
    {
        menu.addItem(itemId, text, true, text == current);
        ++itemId;
    }

    return menu;
}

void XYDragComponent::rightClickMenuItemChosen(int itemId)
{
    if (itemId <= 0 || rightClickParameter == nullptr)
        return;

    const auto& range = rightClickParameter->getNormalisableRange();
    // The id is turned back into a value by position, so the texts must stand one interval apart:
    // with a start of 0 and an interval of 1, item 3 gives 2.
    const float value = range.start + static_cast<float>(itemId - 1) * range.interval;

    rightClickParameter->beginChangeGesture();
    rightClickParameter->setValueNotifyingHost(rightClickParameter->convertTo0to1(value));
    rightClickParameter->endChangeGesture();
}

void XYDragComponent::paint(juce::Graphics& g)
{
    // Each line stops short of the handle's centre by this distance, leaving a clear ring around
    // the disc. With radius 4 it is 7.2: a handle at x = 50 on a pad 200 wide gets pieces from 0
    // to 42.8 and from 57.2 to 200.
    const float gap = 1.8f * radius;
    const auto handle = getHandlePosition();
    const float hx = handle.x, hy = handle.y;
    const auto right = static_cast<float>(getWidth());
    const auto bottom = static_cast<float>(getHeight());

    if (yLineShown)
    {
        g.setColour(findColour(yLineHot ? yLineHotColourId : yLineColourId));

        // A piece is drawn only when it has a positive length; near an edge the gap uses up that
        // side.
        if (gap < hx)
            g.fillRect(0.0f, hy - 1.0f, hx - gap, 2.0f);

        if (hx < right - gap)
            g.fillRect(hx + gap, hy - 1.0f, right - (hx + gap), 2.0f);
    }

    if (xLineShown)
    {
        g.setColour(findColour(xLineHot ? xLineHotColourId : xLineColourId));

        if (gap < hy)
            g.fillRect(hx - 1.0f, 0.0f, 2.0f, hy - gap);

        if (hy < bottom - gap)
            g.fillRect(hx - 1.0f, hy + gap, 2.0f, bottom - (hy + gap));
    }

    g.setColour(findColour(handleHot ? handleHotColourId : handleColourId));
    g.fillEllipse(hx - radius, hy - radius, 2.0f * radius, 2.0f * radius);
}

//======================================================================================================
XYDraggerItem::XYDraggerItem(CanvasGUIBuilder& owner, const juce::ValueTree& layoutNode)
    : GuiItem(owner, layoutNode)
{
    // The names go by the axis moved, not by how the line lies: "xy-horizontal" colours the x
    // line, which is drawn upright and moves sideways.
    setColourTranslation({{"xy-drag-handle", XYDragComponent::handleColourId},
                          {"xy-drag-handle-over", XYDragComponent::handleHotColourId},
                          {"xy-horizontal", XYDragComponent::xLineColourId},
                          {"xy-horizontal-over", XYDragComponent::xLineHotColourId},
                          {"xy-vertical", XYDragComponent::yLineColourId},
                          {"xy-vertical-over", XYDragComponent::yLineHotColourId}});
    addAndMakeVisible(pad);

    // The item listens to its own values rather than to the pad's outputs; the mouse's writes
    // arrive here once update() has made the two share a source.
    itemX.addListener(this);
    itemY.addListener(this);
    itemZ.addListener(this);
}

XYDraggerItem::~XYDraggerItem()
{
    itemX.removeListener(this);
    itemY.removeListener(this);
    itemZ.removeListener(this);
}

std::unique_ptr<GuiItem> XYDraggerItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<XYDraggerItem>(builder, node);
}

void XYDraggerItem::update()
{
    auto& state = getCanvasState();

    const std::pair<const juce::Identifier*, ParameterAttachment<float>*> axes[] = {
        {&ids::parameterX, &pad.xAttachment},
        {&ids::parameterY, &pad.yAttachment},
        {&ids::parameterZ, &pad.zAttachment}};

    for (const auto& [name, attachment] : axes)
    {
        const auto parameterID = node[*name].toString();
        // An axis without an id is attached to null, which drops a parameter bound by an earlier
        // update.
        attachment->attach(parameterID.isNotEmpty() ? state.getParameter(parameterID) : nullptr);
    }

    if (const auto id = node[ids::rightClick].toString(); id.isNotEmpty())
        pad.setRightClickParameter(state.getParameter(id));

    if (const auto id = node[ids::wheelParameter].toString(); id.isNotEmpty())
        pad.setWheelParameter(state.getParameter(id));

    // The names again follow the direction of movement: "vertical" keeps only the y line, and
    // "horizontal" only the x line. Any other text, an empty one included, shows both.
    const auto crosshair = getProperty(ids::crosshair).toString();
    pad.setLinesShown(crosshair != "no-crosshair" && crosshair != "vertical",
                      crosshair != "no-crosshair" && crosshair != "horizontal");

    // A property that is not set leaves the pad's present radius, and so does a number that is not
    // finite. The sense factor below follows the same rule.
    if (const auto value = getProperty(ids::radius); !value.isVoid())
        if (const auto number = static_cast<float>(value); std::isfinite(number))
            pad.setRadius(number);

    if (const auto value = getProperty(ids::senseFactor); !value.isVoid())
        if (const auto number = static_cast<float>(value); std::isfinite(number))
            pad.setSenseFactor(number);

    if (const auto value = getProperty(ids::jumpToClick); !value.isVoid())
        pad.setJumpToClick(static_cast<bool>(value));

    for (const auto* name : {&ids::outputX, &ids::outputInvertedX, &ids::outputY, &ids::outputInvertedY,
                             &ids::outputZ, &ids::outputInvertedZ})
        if (const auto path = getProperty(*name).toString(); path.isNotEmpty())
            state.getPropertyAsValue(path);

    // The direction matters: the pad's output takes over the item's source, on which the listener
    // sits. The other way round, itemX would give up its source for the pad's.
    pad.xOutput.referTo(itemX);
    pad.yOutput.referTo(itemY);
    pad.zOutput.referTo(itemZ);
}

void XYDraggerItem::valueChanged(juce::Value& value)
{
    const std::tuple<juce::Value*, const juce::Identifier*, const juce::Identifier*> outputs[] = {
        {&itemX, &ids::outputX, &ids::outputInvertedX},
        {&itemY, &ids::outputY, &ids::outputInvertedY},
        {&itemZ, &ids::outputZ, &ids::outputInvertedZ}};

    for (const auto& [itemValue, plain, inverted] : outputs)
    {
        // The value passed in need not be the member object itself, so the axis is found by
        // comparing sources.
        if (!value.refersToSameSourceAs(*itemValue))
            continue;

        const auto number = static_cast<float>(value.getValue());
        // The pad's outputs are not limited, so it is done here: 1.25 is written as 1 and its
        // inverse as 0, while 0.25 gives 0.25 and 0.75.
        const float d = juce::jlimit(0.0f, 1.0f, std::isfinite(number) ? number : 0.0f);

        if (const auto path = getProperty(*plain).toString(); path.isNotEmpty())
            getCanvasState().getPropertyAsValue(path) = d;

        if (const auto path = getProperty(*inverted).toString(); path.isNotEmpty())
            getCanvasState().getPropertyAsValue(path) = 1.0f - d;

        break;
    }

    // The base class sees every change, those of the three axes included, so that values it
    // listens to itself are still handled.
    GuiItem::valueChanged(value);
}

std::vector<SettableProperty> XYDraggerItem::getSettableProperties() const
{
    const auto parameterMenu = builder.createParameterMenuLambda();
    const auto propertiesMenu = builder.createPropertiesMenuLambda();

    std::vector<SettableProperty> list;

    for (const auto* name : {&ids::parameterX, &ids::parameterY, &ids::parameterZ})
        list.push_back({node, *name, SettableProperty::choice, {}, parameterMenu});

    for (const auto* name : {&ids::outputX, &ids::outputInvertedX, &ids::outputY, &ids::outputInvertedY,
                             &ids::outputZ, &ids::outputInvertedZ})
        list.push_back({node, *name, SettableProperty::choice, {}, propertiesMenu});

    list.push_back({node, ids::rightClick, SettableProperty::choice, {}, parameterMenu});
    list.push_back({node, ids::wheelParameter, SettableProperty::choice, {}, parameterMenu});
    // The choices must stay the texts that update() compares with; "crosshair" needs no test
    // there, as both lines are shown unless a text hides one.
    list.push_back(
        {node,
         ids::crosshair,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda({"no-crosshair", "vertical", "horizontal", "crosshair"})});
    list.push_back({node, ids::radius, SettableProperty::number, {}, {}});
    list.push_back({node, ids::senseFactor, SettableProperty::number, {}, {}});
    list.push_back({node, ids::jumpToClick, SettableProperty::toggle, {}, {}});
    return list;
}

} // namespace fenwood

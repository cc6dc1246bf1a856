/*
 * Turns layout attributes into a picture button that stands for one value of a radio group, and
 * keeps it in step with a parameter or a GUI state property. An update first runs
 * updateRadioButton(), which fills parameterId, radioValue and propertyValue, and then
 * restoreSelection(), which decides from them whether the button starts switched on. After that a
 * timer takes over: the plain button polls its parameter, the glowing one sets its opacity from a
 * buffer's float. Clicks go the other way, through the function that updateRadioButton() installs.
 */
#include "gui/items/ImageRadioButtonItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "resources/BinaryData.h"
#include "runtime/RelaxedFloat.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier buffer("ORVA-buffer");
const juce::Identifier parameterIndex("parameter-index");
const juce::Identifier parameter("parameter");
const juce::Identifier property("property");
const juce::Identifier radioGroup("button-radio-group");
const juce::Identifier radioValue("button-radio-value");
const juce::Identifier triggerOnMouseDown("trigger-on-mouse-down");
const juce::Identifier momentary("momentary");
const juce::Identifier normalImage("normal-image");
const juce::Identifier downImage("down-image");
const juce::Identifier overImage("over-image");
const juce::Identifier onClick("onClick");
const juce::Identifier glowMin("glow-min");
const juce::Identifier glowMax("glow-max");
} // namespace ids

// The alpha byte is 0, so JUCE's image button draws the bitmaps without a tint.
const juce::Colour noOverlay(0x00FFFFFFu);
} // namespace

// The handler keeps to this order: button is declared before radioHandler, so it is already built
// when passed on here.
ImageRadioButtonItem::ImageRadioButtonItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), FrameTimer(static_cast<juce::Component&>(*this)),
      radioHandler(button, owner.getRadioButtonManager())
{
    addAndMakeVisible(button);
}

ImageRadioButtonItem::~ImageRadioButtonItem()
{
    // The callback uses the button and other members, so the timer must end before they are
    // destroyed.
    stopTimer();
}

void ImageRadioButtonItem::updateRadioButton()
{
    auto& state = getCanvasState();

    // restoreSelection() chooses by this id: when it is not empty the parameter decides the
    // selection, otherwise the property does.
    parameterId = node[ids::parameter].toString();
    radioValue = getProperty(ids::radioValue);

    const auto path = getProperty(ids::property).toString();
    if (path.isNotEmpty())
        propertyValue.referTo(state.getPropertyAsValue(path));

    // A missing group counts as 0, and 0 or less leaves the button in the group it already has.
    if (const int group = static_cast<int>(getProperty(ids::radioGroup)); group > 0)
        button.setRadioGroupId(group, juce::sendNotification);

    button.setTriggeredOnMouseDown(static_cast<bool>(getProperty(ids::triggerOnMouseDown)));
    // A momentary button does not change its toggle state when clicked, hence the negation.
    button.setClickingTogglesState(!static_cast<bool>(getProperty(ids::momentary)));

    const auto clickName = getProperty(ids::onClick).toString();
    // Without a name this is an empty function, which the click function below must test before
    // calling.
    clickTrigger = clickName.isNotEmpty() ? state.getTrigger(clickName) : std::function<void()>();

    if (path.isNotEmpty())
    {
        button.onClick = [this]
        {
            // Assigning a var writes into the bound property and does not rebind it. It comes
            // before the trigger, so a trigger that reads the property finds this button's value
            // there.
            propertyValue = radioValue;

            if (clickTrigger)
                clickTrigger();
        };
    }
    else
    {
        button.onClick = clickTrigger;
    }

    radioHandler.setRadioValue(radioValue, state.getParameter(parameterId));

    // Vector pictures are drawn by the button itself; bitmaps by JUCE's image button.
    const juce::String names[] = {getProperty(ids::normalImage).toString(),
                                  getProperty(ids::downImage).toString(),
                                  getProperty(ids::overImage).toString()};
    // Same order as the names above (normal, down, over), since the loop pairs them by index.
    std::shared_ptr<const juce::Drawable>* drawables[] = {&button.normalDrawable, &button.downDrawable,
                                                          &button.overDrawable};
    bool anyVector = false;

    for (int i = 0; i < 3; ++i)
    {
        // A slot whose name is not a vector picture keeps the drawable it had.
        if (!names[i].endsWith("_svg"))
            continue;

        // Set before the lookup: a vector name without a resource also keeps the earlier drawables
        // and skips the bitmaps. One such name among the three is enough.
        anyVector = true;
        int size = 0;

        if (BinaryData::getNamedResource(names[i].toRawUTF8(), size) != nullptr)
            *drawables[i] = getDrawableFromResource(names[i]);
    }

    if (!anyVector)
    {
        // Drawables left from an earlier vector picture would hide the bitmaps.
        for (auto* drawable : drawables)
            drawable->reset();

        // JUCE takes the pictures as normal, over, down, so index 2 comes before index 1. The last
        // 0.0f is the alpha threshold for hits: transparent parts of the picture take clicks too.
        button.setImages(false, true, true, getImageFromResource(names[0]), 1.0f, noOverlay,
                         getImageFromResource(names[2]), 1.0f, noOverlay, getImageFromResource(names[1]),
                         1.0f, noOverlay, 0.0f);
    }

    button.repaint();
    // With the next call, this leaves the keyboard focus where it is when the button is clicked or
    // the user tabs through the editor.
    button.setWantsKeyboardFocus(false);
    button.setMouseClickGrabsKeyboardFocus(false);
}

bool ImageRadioButtonItem::parameterHoldsValue() const
{
    // No id and an id that no parameter has both end in false, so callers need no check of their
    // own.
    auto* parameter = parameterId.isEmpty() ? nullptr : builder.getCanvasState().getParameter(parameterId);

    if (parameter == nullptr)
        return false;

    // The value held in the parameter's own units, on the nearest whole number: the trip from 0..1 back to a
    // range without steps can land a float step either side of one.
    const auto held = std::lround(parameter->convertFrom0to1(parameter->getValue()));
    // The button's value is cut to a whole number, not rounded. A parameter at 2.9999998 was
    // rounded to 3 above and so matches a value of 3.
    return held == static_cast<int>(radioValue);
}

void ImageRadioButtonItem::showParameterValue()
{
    // The parameter is where the host or the user put it: the button only shows it. A click would send a
    // gesture and the value back to the host (overwriting automation in touch or latch mode) and run the
    // click function.
    button.setToggleState(true, juce::dontSendNotification);
    // JUCE's own radio groups reach only buttons with the same parent, and each of these sits
    // inside its own item. The manager is therefore needed to switch the others off.
    builder.getRadioButtonManager().buttonActivated(&button);
}

void ImageRadioButtonItem::restoreSelection()
{
    if (parameterId.isNotEmpty())
    {
        // Remembered so that the next poll does not take the present state for a new step onto the
        // value.
        parameterWasAtValue = parameterHoldsValue();

        if (parameterWasAtValue)
            showParameterValue();
    }
    else if (firstUpdate)
    {
        // Cleared before the comparison, so a later update, such as after a layout edit, does not
        // click again even if the property then matches.
        firstUpdate = false;

        if (static_cast<int>(propertyValue.getValue()) == static_cast<int>(radioValue))
            button.triggerClick();
    }
}

void ImageRadioButtonItem::update()
{
    // Must come first: restoreSelection() reads the id and value set here.
    updateRadioButton();
    restoreSelection();

    // A timer left running from an earlier update does no harm once the id is empty, as
    // parameterHoldsValue() then answers false.
    if (parameterId.isNotEmpty())
        startTimer(parameterPollMs);
}

void ImageRadioButtonItem::timerCallback()
{
    followParameter();
}

void ImageRadioButtonItem::followParameter()
{
    const bool atValue = parameterHoldsValue();

    // Acts on the step only. For a button of value 2, looks that find 1, 2, 2, 3 show it once, at
    // the first 2. A visit to the value that begins and ends between two looks goes unnoticed.
    if (atValue && !parameterWasAtValue)
        showParameterValue();

    // Also stored when the parameter is elsewhere, or a return to the value would not count as a
    // step.
    parameterWasAtValue = atValue;
}

std::vector<fenwood::SettableProperty> ImageRadioButtonItem::getRadioProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    const auto images = CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames());

    return {
        {node, ids::parameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
        {node, ids::property, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
        {node, ids::radioGroup, SettableProperty::number, {}, {}},
        {node, ids::radioValue, SettableProperty::number, {}, {}},
        {node, ids::triggerOnMouseDown, SettableProperty::toggle, {}, {}},
        {node, ids::momentary, SettableProperty::toggle, {}, {}},
        {node, ids::normalImage, SettableProperty::choice, 0, images},
        {node, ids::downImage, SettableProperty::choice, 0, images},
        {node, ids::overImage, SettableProperty::choice, 0, images},
        {node, ids::onClick, SettableProperty::choice, {}, builder.createTriggerMenuLambda()},
    };
}

std::vector<fenwood::SettableProperty> ImageRadioButtonItem::getSettableProperties() const
{
    return getRadioProperties();
}

//======================================================================================================

GlowingRadioButtonItem::GlowingRadioButtonItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : ImageRadioButtonItem(owner, std::move(layoutNode))
{
}

void GlowingRadioButtonItem::update()
{
    // The base steps are called one by one instead of the base update(), so the timer is started
    // at glowHz alone.
    updateRadioButton();

    // An empty text keeps the limit used so far, at first the default in the class.
    if (const auto text = getProperty(ids::glowMin).toString(); text.isNotEmpty())
        glowMin = text.getFloatValue();

    if (const auto text = getProperty(ids::glowMax).toString(); text.isNotEmpty())
        glowMax = text.getFloatValue();

    const auto bufferName = getProperty(ids::buffer).toString();
    parameterIndex = static_cast<int>(getProperty(ids::parameterIndex));

    if (bufferName.isEmpty())
    {
        bufferSlot = DataRefInfo();
    }
    else if (auto* processor = getCanvasState().pluginProcessor)
    {
        // The slot's description is copied. A name that no slot has keeps the earlier slot.
        for (const auto& slot : processor->sharedState->dataRefs)
            if (slot.id == bufferName)
                bufferSlot = slot;
    }

    restoreSelection();
    startTimerHz(glowHz);
}

// Maps the level linearly onto the two limits: with 0.5 and 1.0, a level of 0.4 gives 0.5 + 0.5 x
// 0.4 = 0.7. A level of 3 gives 2.0, which is limited to 1.
void GlowingRadioButtonItem::updateGlow() noexcept
{
    // Checked at each tick because the layout may give any index; the opacity then stays as it is.
    if (bufferSlot.data == nullptr || parameterIndex < 0 || parameterIndex >= bufferSlot.sampleCount)
        return;

    // The audio thread writes the level meanwhile.
    const auto opacity = glowMin + (glowMax - glowMin) * ORVA::loadRelaxed(bufferSlot.data + parameterIndex);

    // A level that is no number leaves the opacity as it was.
    if (std::isfinite(opacity))
        button.setAlpha(juce::jlimit(0.0f, 1.0f, opacity));
}

std::vector<fenwood::SettableProperty> GlowingRadioButtonItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    auto properties = getRadioProperties();
    // The buffer attributes go ahead of the shared ones and the glow limits after them, which sets
    // their order in the layout editor.
    properties.insert(properties.begin(),
                      {{node,
                        ids::buffer,
                        SettableProperty::choice,
                        {},
                        [](juce::ComboBox& box) { box.addItemList(getPatchBufferNames(), 1); }},
                       {node, ids::parameterIndex, SettableProperty::number, {}, {}}});
    properties.push_back({node, ids::glowMin, SettableProperty::number, {}, {}});
    properties.push_back({node, ids::glowMax, SettableProperty::number, {}, {}});
    return properties;
}

} // namespace velkor

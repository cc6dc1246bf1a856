/*
 * Turns a layout node into a slider that can be tied to a parameter and to a state property, and
 * that can draw itself from a filmstrip or an image. update() reads the node's settings and stores
 * them in the AutoOrientationSlider, in an order that matters because later steps replace what
 * earlier ones set. The slider's paint and mouse methods then work from those stored fields, while
 * SliderItem::valueChanged() carries values between slider, property and parameter. Filmstrip
 * frame, image position and the normalised property value all come from proportionOf(), so they
 * agree with one another.
 */
#include "guikit/items/SliderItem.h"
#include "guikit/SettingsKeys.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/ResourceCache.h"

#include "resources/BinaryData.h"

#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
const juce::Identifier sliderType("slider-type");
const juce::Identifier sliderTextbox("slider-textbox");
const juce::Identifier suffix("suffix");
const juce::Identifier parameter("parameter");
const juce::Identifier value("value");
const juce::Identifier valueSetsParameter("value-sets-parameter");
const juce::Identifier normalized("normalized");
const juce::Identifier minValue("min-value");
const juce::Identifier maxValue("max-value");
const juce::Identifier interval("interval");
const juce::Identifier modifierSnap("modifier-snap");
const juce::Identifier sensitivity("sensitivity");
const juce::Identifier filmstrip("filmstrip");
const juce::Identifier numFilmstripImages("num-filmstrip-images");
const juce::Identifier image("image");
const juce::Identifier imageMode("image-mode");
const juce::Identifier startAngle("start-angle");
const juce::Identifier disableScrollWheel("disable-scroll-wheel");
const juce::Identifier passMouseClicks("pass-mouse-clicks");
// References to the shared settings keys, so their texts are kept in one place.
const juce::Identifier& controls = settings_keys::controlsNode;
const juce::Identifier& dynamicKnobs = settings_keys::dynamicKnobsKey;
} // namespace ids

constexpr int defaultSensitivity = 300;

// A missing property converts to 0, and infinity or NaN becomes 0 as well, so the range
// comparisons in update() work on finite numbers.
double readNumber(const juce::var& value)
{
    const auto number = static_cast<double>(value);
    return std::isfinite(number) ? number : 0.0;
}

/** The slider's position over its range, 0..1 (0 when the range gives no number). */
double proportionOf(juce::Slider& slider)
{
    // The conversion includes the range's skew, so this is the place along the track, which can
    // differ from (value - min) / (max - min). The limit keeps the frame index inside the
    // filmstrip.
    const auto p = slider.valueToProportionOfLength(slider.getValue());
    return std::isfinite(p) ? juce::jlimit(0.0, 1.0, p) : 0.0;
}
} // namespace

//======================================================================================================
AutoOrientationSlider::AutoOrientationSlider() = default;
AutoOrientationSlider::~AutoOrientationSlider() = default;

// Notes the change at the moment it happens; SliderItem::valueChanged() later asks positionWatch
// for its cause when it writes the position to a property.
void AutoOrientationSlider::valueChanged()
{
    // A parameter that a reaction sets moves the slider at once, but the value object tells its listeners
    // later, outside any chain.
    positionWatch.noteChange();
}

void AutoOrientationSlider::resized()
{
    if (orientationFollowsSize)
    {
        // One side must be more than twice the other for a linear style: 200 x 80 is horizontal
        // (200 > 160), 80 x 200 vertical, and 100 x 60 or exactly 2:1 rotary. The style is set
        // before Slider::resized(), whose layout depends on it.
        const int w = getWidth(), h = getHeight();
        setSliderStyle(w > 2 * h   ? LinearHorizontal
                       : h > 2 * w ? LinearVertical
                                   : RotaryHorizontalVerticalDrag);
    }

    Slider::resized();
}

// Sets the range again with another step; a step of 0 makes the slider continuous.
void AutoOrientationSlider::applySnapRange(float step)
{
    // An empty range would leave the slider without a position.
    if (snapMaximum > snapMinimum)
        setRange(snapMinimum, snapMaximum, step);
}

void AutoOrientationSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (snapRangeSet)
    {
        // With modifier-snap, holding ctrl turns snapping on; without it, snapping is on until
        // shift is held. The keys are looked at for each drag event, and the step is set before
        // Slider::mouseDrag() so that the value worked out there already obeys it.
        const bool snaps = modifierSnap ? e.mods.isCtrlDown() : !e.mods.isShiftDown();
        applySnapRange(snaps ? snapInterval : 0.0f);
    }

    Slider::mouseDrag(e);
}

void AutoOrientationSlider::mouseUp(const juce::MouseEvent& e)
{
    // Restores the step that applies with no key held, because the last drag event may have left
    // the other one in place.
    if (snapRangeSet)
        applySnapRange(modifierSnap ? 0.0f : snapInterval);

    Slider::mouseUp(e);
}

int AutoOrientationSlider::getFilmstripFrameIndex()
{
    // -1 means there is no frame to draw. The last test catches a strip with fewer pixel rows than
    // frames, whose frame height would be 0 in whole pixels.
    if (!filmstripImage.isValid() || frameCount <= 0 || filmstripImage.getHeight() / frameCount <= 0)
        return -1;

    // The first frame stands for position 0 and the last for 1, hence frameCount - 1: with 101
    // frames, position 0.5 gives frame 50.
    const auto p = proportionOf(*this);
    return static_cast<int>(std::nearbyint(static_cast<double>(frameCount - 1) * p));
}

juce::Rectangle<float> AutoOrientationSlider::getFilmstripFrameArea()
{
    // The index check also guards the divisions below, since it rules out a frame count of 0 and
    // an invalid image.
    if (getFilmstripFrameIndex() < 0)
        return {};

    const auto area = getLookAndFeel().getSliderLayout(*this).sliderBounds.toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return {};

    const auto frameHeight = static_cast<float>(filmstripImage.getHeight() / frameCount);
    // Height over width, compared with that of the slider area, tells which side limits the frame.
    // A 64 x 64 frame in a 100 x 50 area has 1 > 0.5, so it takes the full height, becomes 50 wide
    // and starts 25 pixels in.
    const float aspect = frameHeight / static_cast<float>(filmstripImage.getWidth());

    if (aspect > h / w)
        return {x + (w - h / aspect) / 2.0f, y, h / aspect, h};

    return {x, y + (h - aspect * w) / 2.0f, w, aspect * w};
}

juce::AffineTransform AutoOrientationSlider::getImageTransform()
{
    if (image == nullptr)
        return {};

    // A drawable need not start at 0, 0. The two sliding modes move it to the origin first, while
    // the rotary mode leaves that to getTransformToFit().
    const auto bounds = image->getDrawableBounds();
    const float dw = bounds.getWidth(), dh = bounds.getHeight();

    // Written as a negated comparison so that NaN sizes are turned away along with zero and
    // negative ones.
    if (!(dw > 0.0f) || !(dh > 0.0f))
        return {};

    const auto p = static_cast<float>(proportionOf(*this));
    const float s = startFraction;
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const auto toOrigin = juce::AffineTransform::translation(-bounds.getX(), -bounds.getY());

    if (imageMode == horizontalImage)
    {
        // The image fills the slider's height and moves to the right as the position grows. A
        // larger start fraction shortens the way it travels.
        const float k = height / dh;
        const float travel = (width - k * dw) * (1.0f - s);
        return toOrigin.scaled(k).translated(p * travel, 0.0f);
    }

    if (imageMode == rotaryImage)
    {
        // The turn is symmetrical about upright. With s = 0.1 it runs from 0.6 turns at position 0
        // to 1.4 at position 1, and passes exactly 1.0, which is upright, at 0.5.
        const float turns = s + 0.5f + p * (1.0f - 2.0f * s);
        const auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                             .getTransformToFit(bounds, getLocalBounds().toFloat());
        // Rotation is about the drawable's own centre and comes before the fit; the other way
        // round, the centre would be in the wrong coordinates.
        return juce::AffineTransform::rotation(juce::MathConstants<float>::twoPi * turns, bounds.getCentreX(),
                                               bounds.getCentreY())
            .followedBy(fit);
    }

    // The vertical mode fills the width, and its offset runs backwards because y grows downwards.
    // With s = 0, a 20 x 20 image on a 40 x 200 slider is scaled by 2 and has 160 pixels to
    // travel: position 0.25 puts its top at 120, position 1 at 0.
    const float k = width / dw;
    const float travel = (height - k * dh) * (1.0f - s);
    return toOrigin.scaled(k).translated(0.0f, travel * (1.0f - p));
}

void AutoOrientationSlider::paint(juce::Graphics& g)
{
    // A usable filmstrip wins over the image, and the slider's normal look appears when there is
    // neither.
    if (const int frame = getFilmstripFrameIndex(); frame >= 0)
    {
        const auto area = getFilmstripFrameArea();
        // Frames are stacked from top to bottom, so frame 50 of a strip with 64-pixel frames
        // begins at row 3200. Rows left over by the whole-number division stay unused at the
        // bottom.
        const int frameHeight = filmstripImage.getHeight() / frameCount;
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        drawImageFrame(this, g, filmstripImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                       0.0f, static_cast<float>(frameHeight * frame),
                       static_cast<float>(filmstripImage.getWidth()), static_cast<float>(frameHeight),
                       &filmstripFrame, juce::Graphics::highResamplingQuality);
        return;
    }

    if (image == nullptr)
    {
        Slider::paint(g);
        return;
    }

    image->draw(g, 1.0f, getImageTransform());
}

//======================================================================================================
SliderItem::SliderItem(CanvasGUIBuilder& owner, const juce::ValueTree& layoutNode)
    : GuiItem(owner, layoutNode), FrameTimer(static_cast<juce::Component&>(*this))
{
    setColourTranslation({{"slider-background", juce::Slider::backgroundColourId},
                          {"slider-thumb", juce::Slider::thumbColourId},
                          {"slider-track", juce::Slider::trackColourId},
                          {"rotary-fill", juce::Slider::rotarySliderFillColourId},
                          {"rotary-outline", juce::Slider::rotarySliderOutlineColourId},
                          {"slider-text", juce::Slider::textBoxTextColourId},
                          {"slider-text-background", juce::Slider::textBoxBackgroundColourId},
                          {"slider-text-highlight", juce::Slider::textBoxHighlightColourId},
                          {"slider-text-outline", juce::Slider::textBoxOutlineColourId}});
    addAndMakeVisible(slider);
    startTimer(300);
}

SliderItem::~SliderItem()
{
    boundValue.removeListener(this);
}

std::unique_ptr<GuiItem> SliderItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<SliderItem>(builder, node);
}

juce::String SliderItem::getControlledParameterID()
{
    return node[ids::parameter].toString();
}

void SliderItem::update()
{
    auto& state = getCanvasState();

    // 1. The attachment always belongs to the present "parameter".
    attachment.reset();

    // 2. Style: from the size unless a type is given.
    const auto type = getProperty(ids::sliderType).toString();
    slider.orientationFollowsSize = type.isEmpty() || type == "auto";
    // Called by hand because the size may be unchanged while the type is new. An explicit type
    // then sets its own style below.
    slider.resized();

    if (type == "linear-horizontal")
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
    else if (type == "linear-vertical")
        slider.setSliderStyle(juce::Slider::LinearVertical);
    else if (type == "rotary")
        slider.setSliderStyle(juce::Slider::Rotary);
    else if (type == "rotary-horizontal-vertical")
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    else if (type == "inc-dec-buttons")
        slider.setSliderStyle(juce::Slider::IncDecButtons);

    // 3. The value box.
    const auto box = getProperty(ids::sliderTextbox).toString();
    // Any other text, the empty one included, puts the box below the slider.
    const auto position = box == "no-textbox"      ? juce::Slider::NoTextBox
                          : box == "textbox-above" ? juce::Slider::TextBoxAbove
                          : box == "textbox-left"  ? juce::Slider::TextBoxLeft
                          : box == "textbox-right" ? juce::Slider::TextBoxRight
                                                   : juce::Slider::TextBoxBelow;
    // The box keeps its present size and stays editable.
    slider.setTextBoxStyle(position, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());

    // 4.
    slider.setTextValueSuffix(getProperty(ids::suffix).toString());

    // 5. and 6.
    const auto valuePath = node[ids::value].toString();
    const auto parameterID = getControlledParameterID();

    if (parameterID.isNotEmpty())
        attachment = state.createAttachment(parameterID, slider);

    // 7. The state property binding.
    boundValue.removeListener(this);
    boundWatch.stop();

    if (valuePath.isNotEmpty())
    {
        if (static_cast<bool>(getProperty(ids::valueSetsParameter)))
        {
            // The listener is added after referTo(), because juce::Value calls its listeners when
            // it is pointed at a new source. Binding by itself therefore does not set the
            // parameter; a later change of the property does.
            auto source = state.getPropertyAsValue(valuePath);
            boundWatch.watch(state, valuePath);
            boundValue.referTo(source);
            boundValue.addListener(this);
        }
        else if (static_cast<bool>(getProperty(ids::normalized)))
        {
            // Here the listener is added first, so pointing boundValue at the slider's value calls
            // valueChanged() at once, and the position can reach the property before the slider is
            // moved.
            boundValue.addListener(this);

            if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
                state.getPropertyAsValue(path);

            boundValue.referTo(slider.getValueObject());
        }
        else
        {
            // The slider and the property share one value source in this mode. The raw slider
            // value passes both ways, not a 0..1 position, and boundValue takes no part.
            slider.getValueObject().referTo(state.getPropertyAsValue(valuePath));
        }
    }

    // 8. and 9. The filmstrip.
    if (const auto name = getProperty(ids::filmstrip).toString(); name.isNotEmpty())
        slider.filmstripImage = ResourceCache::getImage(name);

    slider.frameCount = static_cast<int>(getProperty(ids::numFilmstripImages));

    // 10. and 11. The image.
    if (const auto name = getProperty(ids::image).toString(); name.isNotEmpty())
    {
        int size = 0;

        // A name without a resource, or data that is no drawable, leaves the slider's image as it
        // is.
        if (const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size); data != nullptr)
            if (auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size)))
                slider.image = std::move(drawable);
    }

    const auto mode = getProperty(ids::imageMode).toString();

    if (mode == "rotary")
        slider.imageMode = AutoOrientationSlider::rotaryImage;
    else if (mode == "horizontal")
        slider.imageMode = AutoOrientationSlider::horizontalImage;
    else if (mode == "vertical")
        slider.imageMode = AutoOrientationSlider::verticalImage;

    // 12. The start angle, as a fraction of a turn plus one half.
    slider.startFraction = AutoOrientationSlider::defaultStartFraction;

    // The factor is 1 / (2 * pi). An angle of -2.513 radians is -0.4 turns and is stored as 0.1,
    // from which the rotary mode starts at 0.6 turns, the same direction as -0.4.
    if (const auto angle = getProperty(ids::startAngle); angle.toString().isNotEmpty())
        if (const auto radians = static_cast<float>(angle); std::isfinite(radians))
            slider.startFraction = radians * 0.15915494f + 0.5f;

    // 13. to 17.
    slider.setScrollWheelEnabled(!static_cast<bool>(getProperty(ids::disableScrollWheel)));

    // A missing value converts to 0, which, like a negative one, selects the default.
    const int sensitivity = static_cast<int>(getProperty(ids::sensitivity));
    slider.setMouseDragSensitivity(sensitivity > 0 ? sensitivity : defaultSensitivity);

    slider.setWantsKeyboardFocus(false);
    slider.setMouseClickGrabsKeyboardFocus(false);
    // Shift swaps velocity mode during a drag. It is also the key that lifts snapping in
    // mouseDrag() when modifier-snap is off, so one press does both.
    slider.setVelocityModeParameters(4.0, 1, 0.0, true, juce::ModifierKeys::shiftModifier);

    const bool passClicks = static_cast<bool>(getProperty(ids::passMouseClicks));
    // The second argument covers the slider's children, so the value box lets clicks through as
    // well.
    slider.setInterceptsMouseClicks(!passClicks, !passClicks);

    // 18. and 19. Range and snapping.
    const auto minimum = readNumber(getProperty(ids::minValue));
    const auto maximum = readNumber(getProperty(ids::maxValue));
    // A negative interval counts as 0, meaning no steps.
    const auto interval = juce::jmax(0.0, readNumber(getProperty(ids::interval)));
    const bool snapWithModifier = static_cast<bool>(getProperty(ids::modifierSnap));

    // This comes after the attachment is made, so a range given in the node replaces the one the
    // slider has by then. Without both values the numbers are 0 and 0, the test fails and the
    // range stays.
    if (maximum > minimum && !snapWithModifier)
        slider.setRange(minimum, maximum, interval);

    // The text is tested rather than the number because 0 is a valid maximum, as in a range from
    // -60 to 0.
    if (getProperty(ids::maxValue).toString().isNotEmpty())
    {
        slider.snapRangeSet = true;
        slider.modifierSnap = snapWithModifier;
        slider.snapInterval = static_cast<float>(interval);
        slider.snapMinimum = static_cast<float>(minimum);
        slider.snapMaximum = static_cast<float>(maximum);
    }

    slider.repaint();
}

void SliderItem::valueChanged(juce::Value& value)
{
    // boundValue is the state property in value-sets-parameter mode and the slider's own value in
    // normalised mode, so the direction of the copy depends on the same setting that update() used
    // to bind it.
    if (value.refersToSameSourceAs(boundValue))
    {
        auto& state = getCanvasState();
        const bool setsParameter = static_cast<bool>(getProperty(ids::valueSetsParameter));

        // What the slider writes follows the change it heard of: a link of a chain of changes (a
        // reaction that set the parameter or the property), or a change from outside. Past the bound of
        // the chain it writes nothing.
        const ChangeChain::Reaction reaction(
            setsParameter ? boundWatch.takeCause() : slider.positionWatch.takeCause(), node);

        if (reaction.mayRun())
        {
            if (setsParameter)
            {
                // The property holds the parameter's own units and the host expects 0..1: on a
                // linear range from 0 to 200, a property of 50 is sent as 0.25. A number that is
                // not finite is dropped.
                if (auto* parameter = state.getParameter(node[ids::parameter].toString()))
                    if (const auto number = static_cast<float>(boundValue.getValue()); std::isfinite(number))
                        parameter->setValueNotifyingHost(parameter->convertTo0to1(number));
            }
            else if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
            {
                // Assigning to the returned juce::Value writes through to the property it refers
                // to. A value of 2.5 on a linear range from 0 to 10 is stored as 0.25.
                state.getPropertyAsValue(path) = proportionOf(slider);
            }
        }
    }

    // The base class hears of every change, including those of values other than boundValue.
    GuiItem::valueChanged(value);
}

void SliderItem::followDynamicKnobsSetting()
{
    const auto controls = getCanvasState().getSettings().getChildWithName(ids::controls);
    // A missing settings node counts as off.
    const bool on = controls.isValid() && static_cast<bool>(controls[ids::dynamicKnobs]);

    if (slider.getVelocityBasedMode() != on)
        slider.setVelocityBasedMode(on);
}

std::vector<SettableProperty> SliderItem::getSettableProperties() const
{
    // Built once and used by both the filmstrip and the image entry.
    const auto images = CanvasGUIBuilder::createChoicesMenuLambda(getImageResourceNames());

    return {
        {node, ids::parameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
        {node, ids::sliderType, SettableProperty::choice, "auto",
         CanvasGUIBuilder::createChoicesMenuLambda({"auto", "linear-horizontal", "linear-vertical", "rotary",
                                                    "rotary-horizontal-vertical", "inc-dec-buttons"})},
        {node, ids::sliderTextbox, SettableProperty::choice, "textbox-below",
         CanvasGUIBuilder::createChoicesMenuLambda(
             {"no-textbox", "textbox-above", "textbox-below", "textbox-left", "textbox-right"})},
        {node, ids::value, SettableProperty::choice, 1.0, builder.createPropertiesMenuLambda()},
        {node, ids::valueSetsParameter, SettableProperty::toggle, {}, {}},
        {node, ids::normalized, SettableProperty::toggle, {}, {}},
        {node, ids::minValue, SettableProperty::number, 0.0, {}},
        {node, ids::maxValue, SettableProperty::number, 2.0, {}},
        {node, ids::interval, SettableProperty::number, 0.0, {}},
        {node, ids::modifierSnap, SettableProperty::toggle, {}, {}},
        {node, ids::suffix, SettableProperty::text, {}, {}},
        {node, ids::sensitivity, SettableProperty::number, 200.0, {}},
        {node, ids::filmstrip, SettableProperty::choice, 0.0, images},
        {node, ids::numFilmstripImages, SettableProperty::number, 0.0, {}},
        {node, ids::image, SettableProperty::choice, 0.0, images},
        {node, ids::imageMode, SettableProperty::choice, "rotary",
         CanvasGUIBuilder::createChoicesMenuLambda({"rotary", "horizontal", "vertical"})},
        {node, ids::startAngle, SettableProperty::number, {}, {}},
        {node, ids::disableScrollWheel, SettableProperty::toggle, {}, {}},
        {node, ids::passMouseClicks, SettableProperty::toggle, {}, {}},
    };
}

} // namespace fenwood

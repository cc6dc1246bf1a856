#include "gui/items/ImageMeterItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "runtime/RelaxedFloat.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier value("value");
const juce::Identifier buffer("ORVA-buffer");
const juce::Identifier parameterIndex("parameter-index");
const juce::Identifier filmstrip("filmstrip");
const juce::Identifier frames("num-filmstrip-images");
const juce::Identifier outputValue("output-value");
} // namespace ids

/** The value as the meter shows it: within 0..1, and 0 for a value that is no number. */
float shownValue(float v) noexcept
{
    return std::isnan(v) ? 0.0f : juce::jlimit(0.0f, 1.0f, v);
}
} // namespace

ImageMeter::ImageMeter()
{
    startTimerHz(refreshHz);
}

ImageMeter::~ImageMeter()
{
    stopTimer();
}

void ImageMeter::setValueSource(const DataRefInfo& newSource, int newIndex)
{
    source = newSource;
    index = newIndex;
}

void ImageMeter::setImage(const juce::Image& newFilmstrip)
{
    filmstrip = newFilmstrip;
    repaint();
}

void ImageMeter::setFrames(int count, bool sideBySide)
{
    frameCount = count;
    horizontal = sideBySide;
    repaint();
}

void ImageMeter::setValue(float newValue) noexcept
{
    value = shownValue(newValue);
}

int ImageMeter::getFrameFor(float newValue) const noexcept
{
    if (frameCount < 1)
        return 0;

    // In double, so that no frame count makes the product overflow the conversion.
    return (int)((double)shownValue(newValue) * (double)(frameCount - 1));
}

void ImageMeter::readSource() noexcept
{
    // The index is checked at both ends: a layout may give any number.
    // The audio thread may write the buffer meanwhile.
    if (source.data != nullptr && index >= 0 && index < source.sampleCount)
        value = shownValue(ORVA::loadRelaxed(source.data + index));
}

bool ImageMeter::refresh() noexcept
{
    readSource();

    if (value == lastPaintedValue)
        return false;

    lastPaintedValue = value;
    repaint();
    return true;
}

void ImageMeter::paint(juce::Graphics& g)
{
    if (!filmstrip.isValid() || frameCount < 1)
        return;

    readSource();

    const auto frame = getFrameFor(value);
    const auto frameWidth = horizontal ? filmstrip.getWidth() / frameCount : filmstrip.getWidth();
    const auto frameHeight = horizontal ? filmstrip.getHeight() : filmstrip.getHeight() / frameCount;

    if (frameWidth < 1 || frameHeight < 1)
        return;

    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    const auto aspect = (float)frameHeight / (float)frameWidth;
    juce::Rectangle<float> target;

    if (width > 0.0f && aspect > height / width)
        target = {(width - height / aspect) / 2.0f, 0.0f, height / aspect, height};
    else
        target = {0.0f, (height - aspect * width) / 2.0f, width, aspect * width};

    const auto sourceX = horizontal ? frame * frameWidth : 0;
    const auto sourceY = horizontal ? 0 : frame * frameHeight;

    fenwood::drawImageFrame(this, g, filmstrip, target.getX(), target.getY(), target.getWidth(),
                            target.getHeight(), (float)sourceX, (float)sourceY, (float)frameWidth,
                            (float)frameHeight);
}

//======================================================================================================
imageMeterItem::imageMeterItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(meter);
    value.addListener(this);
}

imageMeterItem::~imageMeterItem()
{
    stopTimer();
    value.removeListener(this);
}

void imageMeterItem::update()
{
    if (const auto name = getProperty(ids::filmstrip).toString(); name.isNotEmpty())
        meter.setImage(getImageFromResource(name));

    meter.setFrames((int)getProperty(ids::frames), false);

    // No buffer name leaves the meter to the "value" property; a name that no slot has keeps the buffer the
    // meter reads.
    if (const auto bufferName = getProperty(ids::buffer).toString(); bufferName.isNotEmpty())
    {
        const auto bufferIndex = (int)getProperty(ids::parameterIndex);

        if (auto* processor = getCanvasState().pluginProcessor)
            for (const auto& slot : processor->sharedState->dataRefs)
                if (slot.id == bufferName)
                    meter.setValueSource(slot, bufferIndex);
    }
    else
    {
        meter.setValueSource({}, 0);
    }

    if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
        value.referTo(getCanvasState().getPropertyAsValue(path));

    stopTimer();

    if (const auto path = getProperty(ids::outputValue).toString(); path.isNotEmpty())
    {
        // The property named now gets the value shown at the next tick, though it has not changed: the
        // path may name another property than before. Writing the same value again changes nothing.
        output.referTo(getCanvasState().getPropertyAsValue(path));
        lastPublished = std::numeric_limits<float>::max();
        startTimerHz(publishHz);
    }
    else
    {
        output.referTo(juce::Value());
    }

    meter.setInterceptsMouseClicks(false, false);
}

void imageMeterItem::valueChanged(juce::Value& changed)
{
    // JUCE hands the listener a copy of the value: the binding is known by its source.
    if (changed.refersToSameSourceAs(value))
        meter.setValue((float)changed.getValue());

    GuiItem::valueChanged(changed);
}

void imageMeterItem::publish()
{
    const auto shown = meter.getValue();

    if (shown != lastPublished)
        output.setValue((double)shown);

    lastPublished = shown;
}

std::vector<fenwood::SettableProperty> imageMeterItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();

    return {
        {node, ids::value, SettableProperty::choice, {}, properties},
        {node,
         ids::buffer,
         SettableProperty::choice,
         {},
         [](juce::ComboBox& box) { box.addItemList(getPatchBufferNames(), 1); }},
        {node, ids::parameterIndex, SettableProperty::number, {}, {}},
        {node,
         ids::filmstrip,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames())},
        {node, ids::frames, SettableProperty::number, {}, {}},
        {node, ids::outputValue, SettableProperty::choice, {}, properties},
    };
}

} // namespace velkor

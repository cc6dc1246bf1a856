#include "gui/items/NewMidiLearnItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasProcessorState.h"
#include "plugin/VelkorPluginAudioProcessor.h"

namespace fenwood
{

namespace
{
const juce::String dragPrefix("dragCC:");

/** Places the icon in its half scaled to fit, its aspect ratio kept, centred. */
constexpr int iconPlacement = juce::RectanglePlacement::centred;
} // namespace

NewMidiLearnComponent::NewMidiLearnComponent(const juce::String& componentName)
    : juce::Component(componentName), typeface(velkor::getTypefaceFromResource("NunitoBold_ttf"))
{
    setColour(juce::Label::textColourId, juce::Colours::white);

    if (typeface != nullptr)
        font = juce::Font(typeface);
}

NewMidiLearnComponent::~NewMidiLearnComponent()
{
    stopTimer();
}

void NewMidiLearnComponent::setProcessorState(CanvasProcessorState* state)
{
    processorState = state;
    startTimerHz(refreshHz);
}

void NewMidiLearnComponent::setImage(const juce::Image& icon)
{
    image = icon;
    repaint();
}

juce::String NewMidiLearnComponent::controllerText(int controller)
{
    return controller > 0 ? juce::String(controller) : juce::String("---");
}

bool NewMidiLearnComponent::refresh()
{
    if (sharedState == nullptr || processorState == nullptr)
        return false;

    if (sharedState->midiLearnEnabled.load())
    {
        // A steady number is not drawn again; "---" stands for every number of 0 or less.
        const auto controller = juce::jmax(0, processorState->getLastController());

        if (wasOn && controller == shownController)
            return false;

        wasOn = true;
        shownController = controller;
        repaint();
        return true;
    }

    if (!wasOn)
        return false;

    wasOn = false;
    shownController = -1;
    repaint();
    return true;
}

void NewMidiLearnComponent::paint(juce::Graphics& g)
{
    if (sharedState == nullptr || processorState == nullptr)
        return;

    const auto controller = processorState->getLastController();
    g.setColour(findColour(juce::Label::textColourId));
    g.setFont(numberFont);

    if (!sharedState->midiLearnEnabled.load())
        return;

    const auto half = getWidth() / 2;
    g.drawText(controllerText(controller), 0, 0, half, getHeight(), juce::Justification::centredRight, true);

    if (image.isValid())
        g.drawImage(image, juce::Rectangle<int>(half, 0, half, getHeight()).toFloat(),
                    juce::RectanglePlacement(iconPlacement), false);
}

void NewMidiLearnComponent::resized()
{
    // Fitted to the widest text of all (three digits), not to the one shown: a size of its own for each
    // number would make the number jump between 99 and 100, and three digits at the full height do not fit
    // the half, which would cut the last digit off.
    const auto height = (float)getHeight();
    const auto half = (float)(getWidth() / 2);
    const auto full = font.withHeight(height);
    auto widest = 0.0f;

    for (int controller = 0; controller <= 127; ++controller) // every MIDI controller, and "---" for 0
        widest = juce::jmax(widest, full.getStringWidthFloat(controllerText(controller)));

    numberFont = widest > half ? full.withHeight(height * half / widest) : full;
}

void NewMidiLearnComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (processorState == nullptr || !event.mouseWasDraggedSinceMouseDown())
        return;

    const auto controller = processorState->getLastController();

    if (controller <= 0)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
        container->startDragging(dragPrefix + juce::String(controller), this,
                                 juce::ScaledImage(juce::Image(), 1.0), false);
}

} // namespace fenwood

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier image("image");
} // namespace ids
} // namespace

NewMidiLearnItem::NewMidiLearnItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"text", juce::Label::textColourId}});

    if (auto* state = dynamic_cast<fenwood::CanvasProcessorState*>(&getCanvasState()))
        component.setProcessorState(state);

    if (auto* processor = getCanvasState().pluginProcessor)
        component.setSharedState(processor->sharedState.get());

    addAndMakeVisible(component);
}

void NewMidiLearnItem::update()
{
    const auto name = getProperty(ids::image).toString();
    component.setImage(name.isNotEmpty() ? getImageFromResource(name) : juce::Image());
}

std::vector<fenwood::SettableProperty> NewMidiLearnItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    return {{node,
             ids::image,
             SettableProperty::choice,
             {},
             CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames())}};
}

} // namespace velkor

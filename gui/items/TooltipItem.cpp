/*
 * Copies the tooltip delay from the processor's shared record to the editor's tooltip window by
 * polling. The handler's timer starts in its own constructor, before the item has given it the
 * builder and the record; until both are set, copyDelay() returns without doing anything.
 */
#include "gui/items/TooltipItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "plugin/VelkorPluginAudioProcessor.h"

namespace velkor
{

TooltipHandler::TooltipHandler(const juce::String& componentName)
    : juce::Component(componentName), FrameTimer(static_cast<juce::Component&>(*this))
{
    startTimerHz(refreshHz);
}

TooltipHandler::~TooltipHandler()
{
    // Stopped while the handler is still whole, so that no tick runs copyDelay() during
    // destruction.
    stopTimer();
}

void TooltipHandler::copyDelay()
{
    if (sharedState == nullptr || builder == nullptr)
        return;

    if (auto* window = builder->getTooltipWindow())
        window->setMillisecondsBeforeTipAppears(sharedState->tooltipDelay.load());
}

//======================================================================================================
TooltipItem::TooltipItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    handler.setBuilder(&owner);

    if (auto* processor = getCanvasState().pluginProcessor)
        handler.setSettingsOwner(processor->sharedState.get());

    addAndMakeVisible(handler);
}

} // namespace velkor

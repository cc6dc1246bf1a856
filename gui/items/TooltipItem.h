#pragma once

#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

class ProcessorSharedState;

namespace velkor
{

/** Keeps the editor's tooltip window's delay at the one the processor's shared record holds (a long
    one means never), copying it 30 times a second. Paints nothing. */
class TooltipHandler : public juce::Component, private fenwood::FrameTimer
{
public:
    static constexpr int refreshHz = 30;

    /** Starts copying at once. */
    explicit TooltipHandler(const juce::String& componentName);
    ~TooltipHandler() override;

    void setBuilder(fenwood::CanvasGUIBuilder* newBuilder) noexcept { builder = newBuilder; }
    void setSettingsOwner(ProcessorSharedState* record) noexcept { sharedState = record; }

    /** Copies the delay into the builder's tooltip window, if there is a record and a window; the timer's
        work. */
    void copyDelay();

private:
    void timerCallback() override { copyDelay(); }

    fenwood::CanvasGUIBuilder* builder = nullptr;
    ProcessorSharedState* sharedState = nullptr;

    JUCE_DECLARE_NON_COPYABLE(TooltipHandler)
};

/** The "Tooltips" layout node: switches the editor's tooltips on and off with the processor's setting. It
    has no attributes and shows nothing. */
class TooltipItem : public fenwood::GuiItem
{
public:
    TooltipItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);

    juce::Component* getWrappedComponent() override { return &handler; }
    void update() override {}

    TooltipHandler& getHandler() noexcept { return handler; }

private:
    TooltipHandler handler{{}};

    JUCE_DECLARE_NON_COPYABLE(TooltipItem)
};

} // namespace velkor

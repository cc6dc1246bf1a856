#pragma once

#include "guikit/CanvasProcessorState.h"
#include "plugin/VelkorPluginAudioProcessor.h"

namespace velkor
{

/** The instrument's processor behind a GUI state, or null when the state is not a processor's or belongs
    to another kind of processor. */
inline VelkorPluginAudioProcessor* findInstrumentProcessor(fenwood::CanvasGUIState& state)
{
    if (dynamic_cast<fenwood::CanvasProcessorState*>(&state) == nullptr)
        return nullptr;

    return dynamic_cast<VelkorPluginAudioProcessor*>(state.getProcessor());
}

/** The shared record of the instrument's processor behind a GUI state, or null. */
inline ProcessorSharedState* findSharedState(fenwood::CanvasGUIState& state)
{
    auto* processor = findInstrumentProcessor(state);
    return processor != nullptr ? processor->sharedState.get() : nullptr;
}

} // namespace velkor

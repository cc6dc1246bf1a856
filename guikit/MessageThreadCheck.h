#pragma once

#include <juce_events/juce_events.h>

namespace fenwood
{

/** Whether the calling thread may do what only the message thread may: it is the message thread, it holds
    it, or there is no message manager (and so no other thread to hand anything to). */
inline bool mayActAsMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread() ||
           messageManager->currentThreadHasLockedMessageManager();
}

} // namespace fenwood

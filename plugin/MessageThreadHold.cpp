#include "plugin/MessageThreadHold.h"

namespace velkor
{

void MessageThreadHold::holdMessageThread()
{
    if (!lock.has_value() && juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        !juce::MessageManager::existsAndIsCurrentThread())
        lock.emplace();
}

} // namespace velkor

#include "plugin/MessageThreadHold.h"

#include "guikit/MessageThreadCheck.h"

namespace velkor
{

namespace
{
std::mutex& constructionTurn()
{
    static std::mutex turn;
    return turn;
}
} // namespace

MessageThreadHold::MessageThreadHold() : turn(constructionTurn())
{
    madeOnMessageThread = fenwood::mayActAsMessageThread();

    if (madeOnMessageThread)
        return;

    // Posted first, ahead of anything the construction posts; the message thread waits here only once it
    // comes to it, and not at all when the construction is over by then.
    constructed = std::make_shared<juce::WaitableEvent>(true);
    juce::MessageManager::callAsync([complete = constructed] { complete->wait(-1); });
}

MessageThreadHold::~MessageThreadHold()
{
    // A constructor that threw never got to let the message thread go.
    if (constructed != nullptr)
        constructed->signal();
}

void MessageThreadHold::releaseMessageThread()
{
    if (constructed != nullptr)
        constructed->signal();

    if (turn.owns_lock())
        turn.unlock();
}

void MessageThreadHold::holdMessageThread()
{
    if (!lock.has_value() && juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        !juce::MessageManager::existsAndIsCurrentThread())
        lock.emplace();
}

} // namespace velkor

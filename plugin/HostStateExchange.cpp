#include "plugin/HostStateExchange.h"

namespace velkor
{

namespace
{
const juce::Identifier parameterType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

/** Without a message manager there is no other thread to hand anything to. */
bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}
} // namespace

HostStateExchange::HostStateExchange(juce::AudioProcessorValueTreeState& state)
    : parameters(state), copy(state.state.createCopy())
{
    // Calls posted from other threads hold weak references: the shared pointer behind them is made here, on
    // the message thread, so that those threads only copy it.
    [[maybe_unused]] const juce::WeakReference<HostStateExchange> firstReference(this);
    parameters.state.addListener(this);
}

HostStateExchange::~HostStateExchange()
{
    parameters.state.removeListener(this);
    cancelPendingUpdate();
}

juce::ValueTree HostStateExchange::copyState()
{
    if (isMessageThread())
    {
        installWaitingRestore();
        cancelPendingUpdate();
        refreshCopy();
    }

    juce::ValueTree taken;
    {
        const juce::SpinLock::ScopedLockType hold(lock);
        taken = copy;
    }

    // The copy is never changed, so it is read here without the lock; the caller gets a copy of its own,
    // with the values the parameters hold now, as the library's own state copy writes them.
    auto state = taken.createCopy();

    for (auto child : state)
        if (child.hasType(parameterType))
            if (const auto* value = parameters.getRawParameterValue(child[idProperty].toString()))
                child.setProperty(valueProperty, value->load(), nullptr);

    return state;
}

void HostStateExchange::replaceState(const juce::ValueTree& tree)
{
    if (isMessageThread())
    {
        {
            const juce::SpinLock::ScopedLockType hold(lock);
            waitingRestore = {};
        }
        parameters.replaceState(tree);
        cancelPendingUpdate();
        refreshCopy();
        return;
    }

    // As the library does when it installs a tree: each parameter takes the tree's value unless it holds it.
    for (const auto& child : tree)
    {
        if (!child.hasType(parameterType))
            continue;

        auto* parameter = parameters.getParameter(child[idProperty].toString());
        const auto* current = parameters.getRawParameterValue(child[idProperty].toString());

        if (parameter == nullptr || current == nullptr || !child.hasProperty(valueProperty))
            continue;

        const auto value = static_cast<float>(child[valueProperty]);

        if (value != current->load())
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    auto restored = tree.createCopy();
    {
        const juce::SpinLock::ScopedLockType hold(lock);
        waitingRestore = tree;
        copy = restored;
    }

    onMessageThread([this] { installWaitingRestore(); });
}

void HostStateExchange::onMessageThread(std::function<void()> call)
{
    if (isMessageThread())
    {
        call();
        return;
    }

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<HostStateExchange>(this), call = std::move(call)]
        {
            if (self.get() != nullptr)
                call();
        });
}

void HostStateExchange::installWaitingRestore()
{
    juce::ValueTree tree;
    {
        const juce::SpinLock::ScopedLockType hold(lock);
        std::swap(tree, waitingRestore);
    }

    if (!tree.isValid())
        return;

    parameters.replaceState(tree);
    refreshCopy();
}

void HostStateExchange::refreshCopy()
{
    {
        const juce::SpinLock::ScopedLockType hold(lock);
        if (waitingRestore.isValid())
            return;
    }

    auto fresh = parameters.state.createCopy();

    const juce::SpinLock::ScopedLockType hold(lock);
    if (!waitingRestore.isValid())
        copy = fresh;
}

void HostStateExchange::handleAsyncUpdate()
{
    refreshCopy();
}

void HostStateExchange::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Parameter values are read from the parameters themselves when the state is copied.
    if (property == valueProperty && tree.hasType(parameterType))
        return;

    triggerAsyncUpdate();
}

void HostStateExchange::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void HostStateExchange::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    triggerAsyncUpdate();
}

void HostStateExchange::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    triggerAsyncUpdate();
}

void HostStateExchange::valueTreeRedirected(juce::ValueTree&)
{
    triggerAsyncUpdate();
}

} // namespace velkor

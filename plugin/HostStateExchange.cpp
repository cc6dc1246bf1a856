#include "plugin/HostStateExchange.h"

#include "plugin/ParameterSanitiser.h"
#include "plugin/PatchParameters.h"

#include <utility>
#include <vector>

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

/** The library's parameter state listens to its own tree: given a new tree, it connects each parameter to
    the PARAM child of its id and sets the parameter to the child's value where the two differ. The listener
    is a private base, reached the one way the language allows. */
juce::ValueTree::Listener& treeListenerOf(juce::AudioProcessorValueTreeState& parameters)
{
    return (juce::ValueTree::Listener&)parameters;
}

/** A parameter's value as the library's parameter state holds it: taken through the normalised range and
    back, which may round it. */
float asStateHolds(const juce::RangedAudioParameter& parameter, float value)
{
    return parameter.convertFrom0to1(parameter.convertTo0to1(value));
}

/** Gives a PARAM child this very value. The library's value type takes two numbers closer than its epsilon
    (2.2e-16) for the same and keeps the one it holds: the value of a parameter whose range begins at 0 could
    be 0 in the tree and a number as small as 1e-45 in the parameter. */
void setValueOf(juce::ValueTree child, float value)
{
    if (const auto& now = child[valueProperty]; now.isDouble() && (double)now != (double)value)
        child.setProperty(valueProperty, {}, nullptr);
    child.setProperty(valueProperty, value, nullptr);
}

/** Gives a PARAM child the parameter's value as the library's parameter state holds it. */
void setValueAsHeld(juce::ValueTree child, const PatchParameters::HostParameter& parameter)
{
    setValueOf(child, asStateHolds(parameter, parameter.get()));
}

/** The index of the last PARAM child with the id, or -1; the library connects a parameter to the last one. */
int lastParameterChild(const juce::ValueTree& tree, const juce::var& id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild(i).hasType(parameterType) && tree.getChild(i)[idProperty] == id)
            return i;
    return -1;
}
} // namespace

HostStateExchange::HostStateExchange(juce::AudioProcessorValueTreeState& state,
                                     PatchParameters::ChangeClock& changeClock)
    : parameters(state), clock(changeClock), copy(state.state.createCopy())
{
    // Calls posted from other threads hold weak references: the shared pointer behind them is made here,
    // before any other thread can reach this object, so that those threads only copy it.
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
    // A preset load or restore under way sets the parameters one after another, and the tree's listeners
    // complete the tree meanwhile: the save waits for it and holds the whole state it installed.
    const juce::ScopedLock replacing(replacementLock);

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
    // with the values the parameters hold now.
    auto state = taken.createCopy();

    writeHeldValues(state);
    return state;
}

bool HostStateExchange::replaceState(const juce::ValueTree& given, std::optional<Ticket> ticket,
                                     bool* keptChanges)
{
    // One replacement after another: a restore from another thread that comes while a preset loads waits
    // for the load, and then wins over it.
    const juce::ScopedLock replacing(replacementLock);

    // A restore counts itself before it takes the lock: one counted by now comes after this replacement
    // was asked for, and either already holds the state or follows as soon as the lock is free.
    if (ticket.has_value() && isOvertaken(*ticket))
        return false;

    // Whatever set a parameter after the replacement was asked for (the host, the editor, OSC, MIDI learn)
    // is newer: that value stays, and the tree installed holds it. A value set while this runs (from another
    // thread: the host's, the audio thread) is newer too: the parameter itself never lets the replacement
    // store over it.
    const auto since = ticket.has_value() ? ticket->changes : clock.now();
    lastReplacementAskedAt = juce::jmax(lastReplacementAskedAt, since);
    const auto tree = keepingLaterChanges(given, since);
    const PatchParameters::HostParameter::Replacement replacement(since);
    const auto setParameters = [&]
    {
        setParametersFrom(tree, since);
        if (keptChanges != nullptr)
            *keptChanges = tree != given || anyChangedSince(tree, since);
    };

    if (isMessageThread())
    {
        {
            const juce::SpinLock::ScopedLockType hold(lock);
            waitingRestore = {};
        }
        // The parameters take the tree's values as they are, and the library sets none again: given the tree,
        // it would set each parameter whose value differs from the tree's at that moment, one the host set
        // meanwhile too, which the parameter refuses while its listeners (the host among them) hear the
        // refused value.
        setParameters();
        installKeepingParameterValues(tree.createCopy());
        cancelPendingUpdate();
        refreshCopy();
        return true;
    }

    setParameters();

    auto restored = tree.createCopy();
    {
        const juce::SpinLock::ScopedLockType hold(lock);
        waitingRestore = tree;
        copy = restored;
    }

    onMessageThread([this] { installWaitingRestore(); });
    return true;
}

bool HostStateExchange::changeUnlessOvertaken(const Ticket& ticket, const std::function<void()>& change)
{
    const juce::ScopedLock replacing(replacementLock);

    // The change counts as made at once, when it was sent: at the ticket's time. A restore counted since
    // then, or a load or restore asked for at that time or later and carried out by now, has gone over it; a
    // restore counted meanwhile waits for the lock and goes over every value the change set, keeping only
    // those set from outside after it was counted. A value set from outside after the ticket's time stays.
    if (isOvertaken(ticket) || lastReplacementAskedAt >= ticket.changes)
        return false;

    const PatchParameters::HostParameter::SetAsOf asOf(ticket.changes);
    change();
    return true;
}

void HostStateExchange::writeHeldValues(juce::ValueTree& tree) const
{
    for (auto child : tree)
        if (const auto* parameter = hostParameter(child))
            setValueOf(child, parameter->get());
        else if (child.hasType(parameterType))
            if (const auto* value = parameters.getRawParameterValue(child[idProperty].toString()))
                setValueOf(child, value->load());
}

PatchParameters::HostParameter* HostStateExchange::hostParameter(const juce::ValueTree& child) const
{
    if (!child.hasType(parameterType) || !child.hasProperty(valueProperty))
        return nullptr;
    return dynamic_cast<PatchParameters::HostParameter*>(
        parameters.getParameter(child[idProperty].toString()));
}

juce::ValueTree HostStateExchange::keepingLaterChanges(const juce::ValueTree& tree,
                                                       PatchParameters::ChangeClock::Time since) const
{
    juce::ValueTree kept;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto* parameter = hostParameter(tree.getChild(i));

        if (parameter == nullptr || !parameter->changedSince(since))
            continue;

        // Written as the state holds it: given the value as it was set, the state would find that it differs
        // by a rounding and set the parameter again, which the host hears as an edit of the plug-in's own and
        // may hand back after a newer value of its own.
        if (!kept.isValid())
            kept = tree.createCopy();
        setValueAsHeld(kept.getChild(i), *parameter);
    }

    return kept.isValid() ? kept : tree;
}

void HostStateExchange::setParametersFrom(const juce::ValueTree& tree,
                                          PatchParameters::ChangeClock::Time since)
{
    // Each parameter takes the tree's value as it was saved, not through 0..1 as the library would set it:
    // the next save then writes the very value again. A parameter that holds it, or a value set from outside
    // after the replacement was asked for, keeps what it holds; one set while this runs is refused by the
    // parameter itself.
    for (const auto& child : tree)
    {
        auto* parameter = hostParameter(child);

        if (parameter == nullptr || parameter->changedSince(since))
            continue;

        parameter->replaceValue(
            ParameterSanitiser::plainValue(*parameter, ParameterSanitiser::readNumber(child[valueProperty])));
    }
}

juce::ValueTree HostStateExchange::withValuesAsTheStateHoldsThem(juce::ValueTree tree) const
{
    // The library compares a PARAM child's value with the parameter's value taken through 0..1 and back, and
    // sets the parameter where the two differ: given the value the parameter holds, it would set it again
    // through 0..1, a float step away, and the host would hear that as an edit of the plug-in's own.
    for (auto child : tree)
        if (const auto* parameter = hostParameter(child))
            setValueAsHeld(child, *parameter);
    return tree;
}

bool HostStateExchange::anyChangedSince(const juce::ValueTree& tree,
                                        PatchParameters::ChangeClock::Time since) const
{
    for (const auto& child : tree)
        if (const auto* parameter = hostParameter(child);
            parameter != nullptr && parameter->changedSince(since))
            return true;
    return false;
}

bool HostStateExchange::isRestoreWaiting()
{
    const juce::SpinLock::ScopedLockType hold(lock);
    return waitingRestore.isValid();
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

    const PatchParameters::HostParameter::Replacement replacement(clock.now());
    installKeepingParameterValues(tree);
    refreshCopy();
}

void HostStateExchange::installKeepingParameterValues(juce::ValueTree tree)
{
    // The parameters took the tree's values when the restore came in, and whatever set them since (the
    // host's automation, OSC, the editor, on any thread) is newer. Installed by the library, the tree would
    // set each parameter whose value differs from the tree's at that moment back to the restored value, and
    // tell the host so. Instead the library keeps the PARAM children it is connected to, which follow the
    // parameters, in the places of the tree's own, and takes no part in the switch; every other listener
    // sees the new tree as after any replace.
    auto live = parameters.state;
    std::vector<std::pair<int, juce::ValueTree>> kept;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto id = tree.getChild(i)[idProperty];

        if (!tree.getChild(i).hasType(parameterType) || parameters.getParameter(id.toString()) == nullptr ||
            lastParameterChild(tree, id) != i)
            continue;

        const int index = lastParameterChild(live, id);

        if (index < 0)
        {
            // The live tree lacks a child the library holds: it installs this tree itself, given the
            // parameters' values of now.
            parameters.replaceState(withValuesAsTheStateHoldsThem(tree));
            return;
        }

        kept.emplace_back(i, live.getChild(index));
    }

    auto& library = treeListenerOf(parameters);
    parameters.state.removeListener(&library);
    parameters.state = tree;

    // The tree given up has no listeners any more: taking its children out tells nobody.
    for (auto& [index, child] : kept)
    {
        live.removeChild(child, nullptr);
        tree.removeChild(index, nullptr);
        tree.addChild(child, index, nullptr);

        // The library writes a parameter's value to its child on a timer: the child says now what it holds.
        if (const auto* parameter = hostParameter(child))
            setValueAsHeld(child, *parameter);
    }

    parameters.state.addListener(&library);

    if (parameters.undoManager != nullptr)
        parameters.undoManager->clearUndoHistory();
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

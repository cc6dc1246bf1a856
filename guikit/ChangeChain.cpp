/*
 * Follows how one change sets off another, so that reactions feeding each other can be recognised
 * as out of bounds. A Link makes its cause the running one for its scope, a Watch notes the
 * running cause when its property changes, and linkAfter extends a cause by one step, marking it
 * once it has too many links or turns of one reader.
 */
#include "guikit/ChangeChain.h"

#include "guikit/CanvasGUIState.h"

#include <utility>

namespace fenwood
{

namespace
{
// Shared by every state in the process and not locked, so links and watches belong on one thread.
ChangeChain::Cause runningLink;
} // namespace

const ChangeChain::Cause& ChangeChain::current() noexcept
{
    return runningLink;
}

ChangeChain::Cause ChangeChain::linkAfter(const Cause& cause, const juce::ValueTree& reader)
{
    const auto& base = Cause::later(cause, runningLink);

    // Nothing led here, so the chain starts at link 0 with no previous step.
    if (base.isOutside())
        return Cause(std::make_shared<const Cause::Step>(Cause::Step{0, reader, nullptr, true}));

    const auto link = base.getLink() + 1;

    // Past the bound the road no longer matters: every link after it is past too.
    if (!base.isWithinBound() || link > maxLinks)
        return Cause(std::make_shared<const Cause::Step>(Cause::Step{link, reader, nullptr, false}));

    // Counts this turn too: a reader found twice in the earlier steps is on its third. An invalid
    // reader stays at 1 and is bounded by maxLinks alone.
    int turns = 1;

    if (reader.isValid())
        for (const auto* step = base.step.get(); step != nullptr; step = step->previous.get())
            if (step->reader == reader)
                ++turns;

    return Cause(
        std::make_shared<const Cause::Step>(Cause::Step{link, reader, base.step, turns <= maxTurns}));
}

// Remembers the running cause for the destructor to put back, so links must end in reverse order
// of their start.
ChangeChain::Link::Link(Cause linkToRun) noexcept : link(std::move(linkToRun)), outer(runningLink)
{
    runningLink = link;
}

ChangeChain::Link::~Link()
{
    runningLink = std::move(outer);
}

ChangeChain::Reaction::Reaction(const Cause& cause, const juce::ValueTree& reader)
    : Link(linkAfter(cause, reader))
{
}

//======================================================================================================
ChangeChain::Watch::~Watch()
{
    tree.removeListener(this);
}

void ChangeChain::Watch::watch(CanvasGUIState& state, const juce::String& path)
{
    // Done first, so a path that leads nowhere leaves nothing watched and no old cause behind.
    stop();

    const auto segments = CanvasGUIState::splitPropertyPath(path);

    if (segments.isEmpty())
        return;

    auto node = state.getPropertyRoot();

    // Walks existing nodes only and creates none; the last segment names the property, so a single
    // segment means one on the root itself.
    for (int i = 0; i < segments.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithName(segments[i]);

    if (!node.isValid())
        return;

    tree = node;
    property = juce::Identifier(segments[segments.size() - 1]);
    // Registered on the member, because JUCE keeps listeners with the ValueTree object and the
    // local one is about to go.
    tree.addListener(this);
}

void ChangeChain::Watch::stop()
{
    tree.removeListener(this);
    tree = juce::ValueTree();
    property = {};
    cause = {};
}

void ChangeChain::Watch::noteChange() noexcept
{
    cause = Cause::later(cause, runningLink);
}

ChangeChain::Cause ChangeChain::Watch::takeCause() noexcept
{
    // Emptied as it is taken, so one change is not passed on twice.
    return std::exchange(cause, {});
}

void ChangeChain::Watch::valueTreePropertyChanged(juce::ValueTree& changedTree,
                                                  const juce::Identifier& changedProperty)
{
    // The node's listeners hear of its descendants' properties too.
    if (changedProperty == property && changedTree == tree)
        noteChange();
}

} // namespace fenwood

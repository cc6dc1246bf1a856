#include "guikit/ChangeChain.h"

#include "guikit/CanvasGUIState.h"

#include <utility>

namespace fenwood
{

namespace
{
ChangeChain::Cause runningLink;
} // namespace

ChangeChain::Cause::Cause(int linkInChain, std::shared_ptr<int> chainReactions) noexcept
    : link(linkInChain), reactions(std::move(chainReactions))
{
}

const ChangeChain::Cause& ChangeChain::current() noexcept
{
    return runningLink;
}

ChangeChain::Cause ChangeChain::linkAfter(const Cause& cause)
{
    const auto& base = Cause::later(cause, runningLink);

    if (base.isOutside())
        return Cause(0, std::make_shared<int>(0));

    return Cause(base.link + 1, base.reactions);
}

ChangeChain::Link::Link(Cause linkToRun) noexcept : link(std::move(linkToRun)), outer(runningLink)
{
    runningLink = link;
}

ChangeChain::Link::~Link()
{
    runningLink = std::move(outer);
}

ChangeChain::Reaction::Reaction(const Cause& cause)
    : Link(linkAfter(cause)),
      admitted(get().link <= maxLinks && (get().link == 0 || ++*get().reactions <= maxReactions))
{
}

//======================================================================================================
ChangeChain::Watch::~Watch()
{
    tree.removeListener(this);
}

void ChangeChain::Watch::watch(CanvasGUIState& state, const juce::String& path)
{
    stop();

    const auto segments = CanvasGUIState::splitPropertyPath(path);

    if (segments.isEmpty())
        return;

    auto node = state.getPropertyRoot();

    for (int i = 0; i < segments.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithName(segments[i]);

    if (!node.isValid())
        return;

    tree = node;
    property = juce::Identifier(segments[segments.size() - 1]);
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

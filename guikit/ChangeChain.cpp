#include "guikit/ChangeChain.h"

#include "guikit/CanvasGUIState.h"

#include <utility>

namespace fenwood
{

namespace
{
int runningLink = -1;
int reactionsInChain = 0; // since the last reaction to a change from outside

bool admitReaction(int link) noexcept
{
    if (link == 0)
        reactionsInChain = 0;
    else
        ++reactionsInChain;

    return link <= ChangeChain::maxLinks && reactionsInChain <= ChangeChain::maxReactions;
}
} // namespace

int ChangeChain::current() noexcept
{
    return runningLink;
}

int ChangeChain::linkAfter(int cause) noexcept
{
    return juce::jmax(cause, runningLink) + 1;
}

ChangeChain::Link::Link(int linkToRun) noexcept : link(linkToRun), outer(runningLink)
{
    runningLink = link;
}

ChangeChain::Link::~Link()
{
    runningLink = outer;
}

ChangeChain::Reaction::Reaction(int cause) noexcept : Link(linkAfter(cause)), admitted(admitReaction(get()))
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
    cause = -1;
}

void ChangeChain::Watch::noteChange() noexcept
{
    cause = juce::jmax(cause, runningLink);
}

int ChangeChain::Watch::takeCause() noexcept
{
    return std::exchange(cause, -1);
}

void ChangeChain::Watch::valueTreePropertyChanged(juce::ValueTree& changedTree,
                                                  const juce::Identifier& changedProperty)
{
    // The node's listeners hear of its descendants' properties too.
    if (changedProperty == property && changedTree == tree)
        noteChange();
}

} // namespace fenwood

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace fenwood
{

/** Keeps the components that an item holds from hiding what lies beneath the item while it is drawn below
    full alpha.

    JUCE leaves out of a component's painting whatever an opaque component inside one of its children
    covers, whatever alpha that child is drawn with; JUCE's own components set themselves opaque (a list box
    and its viewport, a keyboard from its colours, a web view when made). Drawn half-transparent, the item
    would show over nothing there. While the item is see-through, every component it holds that claims
    opacity is told it is not, and is told so again whenever it may claim it anew: when it or a component
    around it is placed anew, or components are added inside it (both followed as a component listener),
    whenever the item decides again (after it has read its node or its colours, or its look-and-feel
    changed), and whenever anything inside the item repaints. The last catches the claims that tell the item
    nothing: a look-and-feel change sent to the whole window reaches the components inside after the item,
    and a colour set on a component reaches that component alone. A shown component that changes its
    opaque flag repaints, and every repaint inside the item passes through the item's image cache, so a
    stand-in for one (which paints the item as JUCE does without a cache) hears it before anything is
    painted. An item that already has an image cache of its own is left without it. Whole again, each
    component told so is opaque again and reads its colours again, as a look-and-feel change makes it do,
    so that one that decides by its colours decides once more.

    The item holds its children that are no items and everything inside them that is no item: an item
    inside decides for itself. At full alpha nothing is touched or followed. Message thread only. */
class HeldComponentOpacity : private juce::ComponentListener
{
public:
    explicit HeldComponentOpacity(juce::Component& item);
    ~HeldComponentOpacity() override;

    /** See-through while the item is drawn below full alpha; then looks through the held components again
        at every call. */
    void decide(bool seeThrough);

private:
    using Pointer = juce::Component::SafePointer<juce::Component>;

    class RepaintWatch;

    void lookThrough();
    void restore();
    void stopFollowing();

    /** Tells the followed components that claim opacity again that they are not. */
    void clearClaims();

    void startWatchingRepaints();
    void stopWatchingRepaints();

    void componentParentHierarchyChanged(juce::Component&) override;
    void componentChildrenChanged(juce::Component&) override;
    void componentBeingDeleted(juce::Component& component) override;

    juce::Component& item;
    bool seeThrough = false;
    std::vector<Pointer> followed; // the item and the held components, while see-through
    std::vector<Pointer> toldNotOpaque;
    RepaintWatch* watch = nullptr; // owned by the item while installed
    bool lookingThrough = false;

    JUCE_DECLARE_NON_COPYABLE(HeldComponentOpacity)
};

} // namespace fenwood

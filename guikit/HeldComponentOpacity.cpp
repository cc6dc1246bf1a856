#include "guikit/HeldComponentOpacity.h"

#include "guikit/GuiItem.h"

#include <algorithm>

namespace fenwood
{

namespace
{
/** The components inside the component that are no items, nor inside one, parents before children. */
void collectHeld(juce::Component& component, std::vector<juce::Component*>& held)
{
    for (auto* child : component.getChildren())
    {
        if (dynamic_cast<GuiItem*>(child) != nullptr)
            continue;

        held.push_back(child);
        collectHeld(*child, held);
    }
}

template <typename List>
bool contains(const List& list, juce::Component* component)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& entry) { return static_cast<juce::Component*>(entry) == component; });
}
} // namespace

/** Stands in for the item's image cache while the item is see-through: it hears every repaint inside the
    item and paints the item as JUCE does without a cache. */
class HeldComponentOpacity::RepaintWatch : public juce::CachedComponentImage
{
public:
    explicit RepaintWatch(HeldComponentOpacity& heldBy) : owner(heldBy) {}
    ~RepaintWatch() override { owner.watch = nullptr; }

    void paint(juce::Graphics& g) override { owner.item.paintEntireComponent(g, false); }

    bool invalidateAll() override
    {
        owner.clearClaims();
        return true; // the repaint goes on up
    }

    bool invalidate(const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

private:
    HeldComponentOpacity& owner;

    JUCE_DECLARE_NON_COPYABLE(RepaintWatch)
};

HeldComponentOpacity::HeldComponentOpacity(juce::Component& owner) : item(owner) {}

HeldComponentOpacity::~HeldComponentOpacity()
{
    stopWatchingRepaints();
    stopFollowing();
}

void HeldComponentOpacity::decide(bool drawnSeeThrough)
{
    if (drawnSeeThrough)
    {
        seeThrough = true;
        lookThrough();
        startWatchingRepaints();
    }
    else if (seeThrough)
    {
        seeThrough = false;
        stopWatchingRepaints();
        stopFollowing();
        restore();
    }
}

void HeldComponentOpacity::lookThrough()
{
    // Telling a component repaints it: the watch has nothing to add meanwhile.
    const juce::ScopedValueSetter<bool> busy(lookingThrough, true);

    // The item itself is followed for the components added to it.
    std::vector<juce::Component*> held{&item};
    collectHeld(item, held);

    // A component that has left the item is no longer this item's to decide; one told it is not opaque
    // stays so, which costs painting beneath it at most.
    const auto gone = [&](const Pointer& entry) { return entry == nullptr || !contains(held, entry); };

    for (auto& entry : followed)
        if (entry != nullptr && gone(entry))
            entry->removeComponentListener(this);

    followed.erase(std::remove_if(followed.begin(), followed.end(), gone), followed.end());
    toldNotOpaque.erase(std::remove_if(toldNotOpaque.begin(), toldNotOpaque.end(), gone),
                        toldNotOpaque.end());

    for (auto* component : held)
    {
        if (!contains(followed, component))
        {
            component->addComponentListener(this);
            followed.emplace_back(component);
        }

        if (component != &item && component->isOpaque())
        {
            component->setOpaque(false);

            if (!contains(toldNotOpaque, component))
                toldNotOpaque.emplace_back(component);
        }
    }
}

void HeldComponentOpacity::clearClaims()
{
    if (!seeThrough || lookingThrough)
        return;

    const juce::ScopedValueSetter<bool> busy(lookingThrough, true);

    // Only the components followed: one not yet followed has just been added, and the notice of that
    // follows at once; one being deleted has already left the list, and must not be pointed at again.
    for (size_t i = 0; i < followed.size(); ++i)
    {
        auto* component = followed[i].getComponent();

        if (component == nullptr || component == &item || !component->isOpaque() ||
            !item.isParentOf(component))
            continue;

        component->setOpaque(false);

        if (!contains(toldNotOpaque, component))
            toldNotOpaque.emplace_back(component);
    }
}

void HeldComponentOpacity::startWatchingRepaints()
{
    if (watch != nullptr || item.getCachedComponentImage() != nullptr)
        return;

    watch = new RepaintWatch(*this);
    item.setCachedComponentImage(watch); // the item owns it
}

void HeldComponentOpacity::stopWatchingRepaints()
{
    // Deleting the watch clears the pointer.
    if (watch != nullptr)
        item.setCachedComponentImage(nullptr);
}

void HeldComponentOpacity::restore()
{
    // Inner components first: one that decides for the components inside it (a list box decides for its
    // viewport) then decides last.
    for (auto entry = toldNotOpaque.rbegin(); entry != toldNotOpaque.rend(); ++entry)
    {
        if (auto* component = entry->getComponent(); component != nullptr && item.isParentOf(component))
        {
            component->setOpaque(true);
            component->colourChanged();
        }
    }

    toldNotOpaque.clear();
}

void HeldComponentOpacity::stopFollowing()
{
    for (auto& entry : followed)
        if (entry != nullptr)
            entry->removeComponentListener(this);

    followed.clear();
}

void HeldComponentOpacity::componentParentHierarchyChanged(juce::Component&)
{
    // JUCE tells a component's listeners after the component itself, which may have claimed opacity again.
    if (seeThrough)
        lookThrough();
}

void HeldComponentOpacity::componentChildrenChanged(juce::Component&)
{
    if (seeThrough)
        lookThrough();
}

void HeldComponentOpacity::componentBeingDeleted(juce::Component& component)
{
    // It still tells its listeners when it lets its children go.
    component.removeComponentListener(this);
    followed.erase(std::remove_if(followed.begin(), followed.end(),
                                  [&](const Pointer& entry) { return entry == &component; }),
                   followed.end());
}

} // namespace fenwood

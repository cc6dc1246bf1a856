#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <utility>

namespace fenwood
{

class CanvasGUIState;

/** A layout can feed itself: an item reacts to a change by writing what it reads itself, or what another
    item reads that writes back; a named trigger, an edit of a layout node or of a style class, or a class
    switched on and off, can close such a loop too. Each turn of it waits for the message loop, so a loop
    that never settles keeps the message thread busy for ever.

    A change made from outside (the user, the host, a timer, an animation step) starts a chain; a reaction
    to it is its link 0, and a reaction to a change that a link made is the next link. A restyle or a
    rebuild that a change from outside asks for starts a chain of its own too, as its link 0. The running
    link is carried across everything a reaction sets off: the calls inside it (an item's update after an
    edit of its node, a named trigger, a restyle), the edits of a node that an item follows after the one it
    is following, the asynchronous notices of the state properties it writes (each reader keeps a Watch),
    the writes that a stock item makes when its value follows one (a slider's position), and the restyles
    and rebuilds that wait for the message loop. A write that an item makes when it reads its node again is
    that item's reaction to whatever made it read.

    Each link knows who ran it (the layout node of the item that reacted, the style class that was switched,
    the layout that was rebuilt) and the link it followed, so the road that led to it. A loop is a reader
    that comes back on its own road: past maxTurns times, or past maxLinks in a row whatever the road, the
    link and everything after it do nothing and write nothing, and the layout settles. A cascade or a
    fan-out in which no reader comes back is followed whole, however many reactions it sets off, up to
    maxLinks in a row. Nothing is counted across chains: a loop in one editor leaves the reactions of
    another editor, and of other changes in its own, alone. Message thread only. */
class ChangeChain
{
public:
    /** How many links one change may set off in a row. */
    static constexpr int maxLinks = 64;

    /** How often one reader may run on the road to a link, itself included: a loop turns that often. */
    static constexpr int maxTurns = 8;

    /** Where a change came from: a link of one chain, or outside any chain. */
    class Cause
    {
    public:
        /** From outside any chain. */
        Cause() = default;

        /** The link in its chain; -1 from outside. */
        int getLink() const noexcept { return step != nullptr ? step->link : -1; }

        bool isOutside() const noexcept { return step == nullptr; }

        /** Whether the chain is still within its bound here; always from outside. */
        bool isWithinBound() const noexcept { return step == nullptr || step->withinBound; }

        /** The one further along its chain; the first of two at the same link. */
        static const Cause& later(const Cause& a, const Cause& b) noexcept
        {
            return b.getLink() > a.getLink() ? b : a;
        }

    private:
        friend class ChangeChain;

        struct Step
        {
            int link;
            juce::ValueTree reader;               // none for a link that no one in particular runs
            std::shared_ptr<const Step> previous; // none at link 0, and past the bound
            bool withinBound;
        };

        explicit Cause(std::shared_ptr<const Step> linkStep) noexcept : step(std::move(linkStep)) {}

        std::shared_ptr<const Step> step;
    };

    /** The link of the chain that the code running now belongs to; outside any chain when none runs. */
    static const Cause& current() noexcept;

    /** The link that the reader (a layout node; none for no one in particular) runs after a change that the
        given cause made: the next link of its chain, or of the running one when that is further along; the
        link 0 of a new chain when both are outside. */
    static Cause linkAfter(const Cause& cause, const juce::ValueTree& reader);

    /** While it lives, the code running belongs to the given link (or, given an outside cause, to no
        chain). */
    class Link
    {
    public:
        explicit Link(Cause link) noexcept;
        ~Link();

        const Cause& get() const noexcept { return link; }

    private:
        const Cause link;
        Cause outer;

        JUCE_DECLARE_NON_COPYABLE(Link)
    };

    /** A reaction of an item (its layout node) to a change: runs as the link after the change's, and may
        run while its chain is within the bound there. */
    class Reaction : public Link
    {
    public:
        Reaction(const Cause& cause, const juce::ValueTree& reader);

        bool mayRun() const noexcept { return get().isWithinBound(); }
    };

    /** Follows the writes of one state property for a reader that hears of them later, from its value's
        asynchronous notice: it keeps the latest link that changed the property since the reader last took
        it, so that the reaction to the notice runs as the next link. */
    class Watch : private juce::ValueTree::Listener
    {
    public:
        Watch() = default;
        ~Watch() override;

        /** Follows the property that the state path names (created already, as binding a value does), or
            nothing for a path that names none. Forgets what it kept. */
        void watch(CanvasGUIState& state, const juce::String& path);

        /** Follows nothing and forgets what it kept. */
        void stop();

        /** Records a change that the reader will hear of although it reaches no state property (a value of
            the reader's own that a parameter sets). */
        void noteChange() noexcept;

        /** The latest link that changed the property since the last call; outside when only changes from
            outside (or none) did. */
        Cause takeCause() noexcept;

    private:
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

        juce::ValueTree tree;
        juce::Identifier property;
        Cause cause;

        JUCE_DECLARE_NON_COPYABLE(Watch)
    };
};

} // namespace fenwood

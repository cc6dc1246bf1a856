#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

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
    edit of its node, a named trigger, a restyle), the asynchronous notices of the state properties it
    writes (each reader keeps a Watch), the writes that a stock item makes when its value follows one
    (a slider's position), and the restyles and rebuilds that wait for the message loop. Past maxLinks in
    a row, or past maxReactions in all within one chain, the reactions do nothing and write nothing, and
    the layout settles. Each chain keeps its own count: a loop in one editor leaves the reactions of
    another editor, and of other changes in its own, alone. Message thread only. */
class ChangeChain
{
public:
    /** How many links one change may set off in a row. */
    static constexpr int maxLinks = 64;

    /** How many reactions one change may set off in all: where one reaction is followed by several (an
        item that feeds itself and another item), the chains branch. */
    static constexpr int maxReactions = 4 * maxLinks;

    /** Where a change came from: a link of one chain, or outside any chain. */
    class Cause
    {
    public:
        /** From outside any chain. */
        Cause() = default;

        /** The link in its chain; -1 from outside. */
        int getLink() const noexcept { return link; }

        bool isOutside() const noexcept { return link < 0; }

        /** The one further along its chain; the first of two at the same link. */
        static const Cause& later(const Cause& a, const Cause& b) noexcept { return b.link > a.link ? b : a; }

    private:
        friend class ChangeChain;

        Cause(int linkInChain, std::shared_ptr<int> chainReactions) noexcept;

        int link = -1;
        std::shared_ptr<int> reactions; // of the chain, after its link 0
    };

    /** The link of the chain that the code running now belongs to; outside any chain when none runs. */
    static const Cause& current() noexcept;

    /** Whether the code running now may still write: outside a chain, or within its bound. */
    static bool allowsWrites() noexcept { return current().getLink() <= maxLinks; }

    /** The link of a reaction to a change that the given cause made: the next link of its chain, or of the
        running one when that is further along; the link 0 of a new chain when both are outside. */
    static Cause linkAfter(const Cause& cause);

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

    /** A reaction of an item to a change: runs as the link after the change's, and may run while its chain
        is within both bounds. */
    class Reaction : public Link
    {
    public:
        explicit Reaction(const Cause& cause);

        bool mayRun() const noexcept { return admitted; }

    private:
        const bool admitted;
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

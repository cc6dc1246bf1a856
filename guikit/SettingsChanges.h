#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace fenwood
{

/** The settings that one process changed since it last read or wrote the shared settings file, and how
    they are laid over what another process stored there meanwhile.

    A setting is one of:
    - a property of a node, the node named by the types on its way down from the root;
    - a node that is the only one of its type under its parent (made or removed as a whole);
    - the whole list of children of a parent that holds several of one type (such as the MIDI-learn
      mappings): lists are taken whole, since their entries have no names.

    Until the tree has held what the file holds (the file was named but not read yet: another process held
    its lock), a change joins what the file holds instead of replacing it, as the tree never held the file's
    nodes and lists: a property is set or removed as above, but a node made empty (getOrCreateChildWithName)
    only has to exist, a node added with settings in it is an entry added to its parent's list (a MIDI-learn
    mapping), and a node removed takes away one entry equal to it, no other.
    Message thread only, like the settings tree. */
class SettingsChanges
{
public:
    /** Record the tree listener's reports; root is the settings tree. */
    void propertyChanged(const juce::ValueTree& root, const juce::ValueTree& node,
                         const juce::Identifier& property);
    void childAdded(const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child);
    void childRemoved(const juce::ValueTree& root, const juce::ValueTree& parent,
                      const juce::ValueTree& child);

    /** From now on until stopJoining, the changes recorded join what the file holds (the tree has not held
        it yet). */
    void startJoining() noexcept { joining = true; }
    /** The tree (root) is about to hold what the file holds (read, or written): later changes are recorded
        as settings. The entries added meanwhile are kept as they are now, before the tree takes the file
        (which may hand an entry's node another entry's settings), those no longer in the tree dropped; what
        else was recorded stays as it was. */
    void stopJoining(const juce::ValueTree& root);

    bool isEmpty() const noexcept { return changes.empty(); }
    void clear() noexcept { changes.clear(); }

    /** A copy of the file's tree in which every recorded setting is as ours has it. */
    juce::ValueTree applyTo(const juce::ValueTree& fileTree, const juce::ValueTree& ours) const;

    /** Makes target equal to source with as few changes as possible, so that nodes which stay keep their
        identity (and whoever holds them keeps a live node). Returns whether anything changed. */
    static bool syncTree(juce::ValueTree& target, const juce::ValueTree& source);

private:
    struct Step
    {
        juce::Identifier type;
        int occurrence = 0; // among the parent's children of that type
    };
    using Path = std::vector<Step>;

    enum class Kind
    {
        property,
        node,
        children,
        // Recorded while joining:
        exists,      // the node at path exists
        entryAdded,  // entry is appended to the node at path: while joining the node itself, as it is when
                     // laid over, then a copy of it as it was when joining stopped
        entryRemoved // one child of the node at path equal to entry (a copy) goes
    };

    struct Change
    {
        Kind kind;
        Path path;
        juce::Identifier property;
        juce::ValueTree entry;
    };

    /** The node's path from the root, cut at the first node that has siblings of its own type: then the
        change is one of that list, and listMember is set. False when the node is not below the root. */
    static bool pathOf(const juce::ValueTree& root, const juce::ValueTree& node, Path& path,
                       bool& listMember);
    static juce::ValueTree find(const juce::ValueTree& tree, const Path& path);
    static juce::ValueTree findOrCreate(juce::ValueTree& tree, const Path& path);
    static bool startsWith(const Path& path, const Path& prefix);
    static bool samePath(const Path& a, const Path& b);

    /** A child of the type was added (countWhenAlone 1) or removed (0). */
    void childrenChanged(const juce::ValueTree& root, const juce::ValueTree& parent,
                         const juce::Identifier& childType, int countWhenAlone);
    void add(Kind kind, Path path, const juce::Identifier& property = {});
    /** Whether the node is an entry added while joining, or lies within one: the entry is laid over whole. */
    bool isWithinAddedEntry(const juce::ValueTree& node) const;
    /** Records a child added or removed while joining. */
    void joinChildChange(const juce::ValueTree& root, const juce::ValueTree& parent,
                         const juce::ValueTree& child, bool added);
    bool isCovered(const Change& change) const;
    void apply(const Change& change, juce::ValueTree& result, const juce::ValueTree& ours) const;

    std::vector<Change> changes;
    bool joining = false;
};

} // namespace fenwood

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace fenwood
{

/** The settings that one process changed since it last wrote the shared settings file, and how they join
    what another process stored there meanwhile.

    Every change joins what the file holds, before and after the tree first held the file: it never replaces
    a node or a list of the file's with the tree's, which may never have held it, or held an older one.
    - A property set or removed here is set or removed in the file's node of the same path (nodes named by
      the types on their way down from the root), made where the file has none.
    - A node made empty here (getOrCreateChildWithName), the only one of its type, only has to exist: the
      file's node of that type stays, with what another process stored in it.
    - A node added here with settings in it is an entry of its parent's list (a MIDI-learn mapping): it is
      appended to the file's list, as it is when the file is next written. An entry is added whole: made with
      its settings, then appended. Not when the file's list was reset after the entry was made (its
      settings_keys::madeAtKey is older than the list's resetAtKey: a reset picked later in another process
      that wrote first), nor when the list holds it already (the same entry, stamp and all).
    - A node removed here takes away one child equal to it from the file's node, no other: what another
      process added, or changed in its own copy, stays.
    - allRemoved, asked for by name with the time it was picked, takes away every child of a type made
      before then from the file's node, also those another process stored (a reset), and none made after it,
      wherever it was made and whenever it was written; the list keeps the later of its reset's time and
      the file's. Stamps order the learns and resets of different processes as they were made, whatever
      order their writes land in: an entry and a reset met in either order give the same list.
    - A property changed inside an entry of a list the tree held (a node with siblings of its type) takes that
      list whole, as the tree has it: an entry's settings have no name to join by. Nothing stored changes
      entries in place.
    They are laid over the file in the order they were made. The changes of a process that quit while
    another held the file are kept in a tree of their own (toPendingTree), for the next process that takes the
    file to lay over it. Message thread only, like the settings tree. */
class SettingsChanges
{
public:
    /** Record the tree listener's reports; root is the settings tree. */
    void propertyChanged(const juce::ValueTree& root, const juce::ValueTree& node,
                         const juce::Identifier& property);
    void childAdded(const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child);
    void childRemoved(const juce::ValueTree& root, const juce::ValueTree& parent,
                      const juce::ValueTree& child);

    /** Records that every child of the type made before the stamp goes from the node, in the file too; call
        before removing them from the tree. */
    void allRemoved(const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& type,
                    juce::int64 stamp);

    /** The tree (root) is about to take what the file holds, which may hand an entry's node another entry's
        settings: the entries added keep what they hold now, and those no longer in the tree are dropped. */
    void keepEntriesAsTheyAre(const juce::ValueTree& root);

    bool isEmpty() const noexcept { return changes.empty(); }
    void clear() noexcept { changes.clear(); }

    /** A copy of the file's tree with every recorded change laid over it, as ours has it. */
    juce::ValueTree applyTo(const juce::ValueTree& fileTree, const juce::ValueTree& ours) const;

    /** The changes with what ours holds of them, in a tree that another process can lay over the file later
        with fromPendingTree; call keepEntriesAsTheyAre first. */
    juce::ValueTree toPendingTree(const juce::ValueTree& ours) const;
    /** The changes and the tree they were made in, from a tree of toPendingTree; false when it is none. */
    static bool fromPendingTree(const juce::ValueTree& pending, SettingsChanges& changes,
                                juce::ValueTree& ours);

    /** The stamp a node holds under the key: 0 when it holds none. */
    static juce::int64 stampOf(const juce::ValueTree& node, const juce::Identifier& key);
    /** The latest stamp anywhere in the tree. */
    static juce::int64 latestStampIn(const juce::ValueTree& tree);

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
        property,     // the property of the node at path
        exists,       // the node at path exists
        list,         // the children of the node at path, taken whole
        entryAdded,   // entry is appended to the node at path
        entryRemoved, // one child of the node at path equal to entry goes
        allRemoved    // every child of the type (property) of the node at path goes
    };

    struct Change
    {
        Kind kind;
        Path path;
        juce::Identifier property;
        juce::ValueTree entry;
        bool live = false;     // entry is the tree's own node, laid over as it is then
        juce::int64 stamp = 0; // allRemoved: when it was picked
    };

    /** The node's path from the root, cut at the first node that has siblings of its own type: then the
        change is one of that list, and listMember is set. False when the node is not below the root. */
    static bool pathOf(const juce::ValueTree& root, const juce::ValueTree& node, Path& path,
                       bool& listMember);
    static juce::ValueTree find(const juce::ValueTree& tree, const Path& path);
    static juce::ValueTree findOrCreate(juce::ValueTree& tree, const Path& path);
    static bool startsWith(const Path& path, const Path& prefix);
    static bool samePath(const Path& a, const Path& b);

    void add(Kind kind, Path path, const juce::Identifier& property = {});
    /** Whether the node is an entry added here, still the tree's own, or lies within one: the entry is laid
        over whole. */
    bool isWithinAddedEntry(const juce::ValueTree& node) const;
    void childChanged(const juce::ValueTree& root, const juce::ValueTree& parent,
                      const juce::ValueTree& child, bool added);
    bool isCovered(const Change& change) const;
    static void apply(const Change& change, juce::ValueTree& result, const juce::ValueTree& ours);

    std::vector<Change> changes;
};

} // namespace fenwood

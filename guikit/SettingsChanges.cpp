/*
 * Records which parts of a settings tree were changed and lays just those over another tree, so
 * that what else the file holds survives. The recording calls turn a node into a path of types
 * below the root, and applyTo replays the changes in their order on a copy of the file's tree.
 * Properties and lists are recorded without values, which are read from our tree at replay. Added
 * entries refer to the live nodes until keepEntriesAsTheyAre replaces them with copies. Changes
 * can also be turned into a pending tree and back, and syncTree brings an existing tree to the
 * state of another in place.
 */
#include "guikit/SettingsChanges.h"

#include "guikit/SettingsKeys.h"

#include <algorithm>

namespace fenwood
{

namespace
{
// Tells a lone node, which its type is enough to name, from a member of a list.
int countOfType(const juce::ValueTree& parent, const juce::Identifier& type)
{
    int count = 0;

    for (const auto& child : parent)
        if (child.hasType(type))
            ++count;

    return count;
}

juce::ValueTree nthOfType(const juce::ValueTree& parent, const juce::Identifier& type, int occurrence)
{
    // The count goes down only at children of the type: among a, b, a, occurrence 1 of a passes
    // the first a, skips b and returns the last.
    for (const auto& child : parent)
        if (child.hasType(type) && occurrence-- == 0)
            return child;

    return {};
}
} // namespace

//==============================================================================================================
// Recording

bool SettingsChanges::pathOf(const juce::ValueTree& root, const juce::ValueTree& node, Path& path,
                             bool& listMember)
{
    // Collects the nodes from the given one up to the root, then reads them from the top down. The
    // root itself gives an empty path.
    std::vector<juce::ValueTree> chain;

    for (auto walk = node; walk != root; walk = walk.getParent())
    {
        // The walk ran past the top without meeting the root: the node is not in this tree, and
        // there is nothing to record.
        if (!walk.isValid())
            return false;

        chain.push_back(walk);
    }

    path.clear();
    listMember = false;

    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const auto parent = it->getParent();
        const auto type = it->getType();

        // A type that occurs more than once cannot name its node, so the path ends at the parent
        // that holds the list. With three "preset" nodes in "presets", a node inside one of them
        // gives the path "presets" and listMember set.
        if (countOfType(parent, type) > 1)
        {
            listMember = true;
            return true;
        }

        path.push_back({type, 0});
    }

    return true;
}

void SettingsChanges::propertyChanged(const juce::ValueTree& root, const juce::ValueTree& node,
                                      const juce::Identifier& property)
{
    // An added entry is still the live node and is copied when the changes are applied, so the new
    // value comes along with it.
    if (isWithinAddedEntry(node))
        return;

    Path path;
    bool listMember = false;

    if (!pathOf(root, node, path, listMember))
        return;

    // A change within a list member has no path of its own, so the whole list is recorded instead.
    if (listMember)
        add(Kind::list, std::move(path));
    else
        add(Kind::property, std::move(path), property);
}

void SettingsChanges::childAdded(const juce::ValueTree& root, const juce::ValueTree& parent,
                                 const juce::ValueTree& child)
{
    childChanged(root, parent, child, true);
}

void SettingsChanges::childRemoved(const juce::ValueTree& root, const juce::ValueTree& parent,
                                   const juce::ValueTree& child)
{
    childChanged(root, parent, child, false);
}

// Records the removal of the children of one type with the time it was made, so that replaying it
// can spare entries made later. The type travels in the change's property field.
void SettingsChanges::allRemoved(const juce::ValueTree& root, const juce::ValueTree& node,
                                 const juce::Identifier& type, juce::int64 stamp)
{
    Path path;
    bool listMember = false;

    if (!pathOf(root, node, path, listMember))
        return;

    if (listMember)
        add(Kind::list, std::move(path));
    else
        changes.push_back({Kind::allRemoved, std::move(path), type, {}, false, stamp});
}

// Ends the link between the recorded entries and the tree: edits made after this call do not reach
// them and are recorded as changes of their own. Entries that left the tree must be dropped first,
// because a copy has no parent and the root test would fail for each one.
void SettingsChanges::keepEntriesAsTheyAre(const juce::ValueTree& root)
{
    // An entry that left the tree with a node above it never reaches the file.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&](const Change& change) {
                                     return change.live && change.kind == Kind::entryAdded &&
                                            change.entry.getRoot() != root;
                                 }),
                  changes.end());

    for (auto& change : changes)
    {
        if (!change.live)
            continue;

        change.live = false;
        // The other kinds get along with their path; a node recorded as made was held only to
        // recognise its removal.
        change.entry = change.kind == Kind::entryAdded ? change.entry.createCopy() : juce::ValueTree();
    }
}

bool SettingsChanges::isWithinAddedEntry(const juce::ValueTree& node) const
{
    // Trees compare equal here when they are the same node, not when their contents match, so a
    // twin of an added entry is not mistaken for it.
    for (auto walk = node; walk.isValid(); walk = walk.getParent())
        for (const auto& change : changes)
            if (change.live && change.kind == Kind::entryAdded && change.entry == walk)
                return true;

    return false;
}

void SettingsChanges::childChanged(const juce::ValueTree& root, const juce::ValueTree& parent,
                                   const juce::ValueTree& child, bool added)
{
    // Inside an entry added here, the entry is laid over whole, as it is then.
    if (isWithinAddedEntry(parent))
        return;

    Path path;
    bool listMember = false;

    if (!pathOf(root, parent, path, listMember))
        return;

    // Inside an entry of a list the tree held: that list is taken whole.
    if (listMember)
    {
        add(Kind::list, std::move(path));
        return;
    }

    if (added)
    {
        // A node made empty, the only one of its type, is found by its type where the file has one; one
        // added with settings in it is an entry of a list.
        if (child.getNumProperties() == 0 && child.getNumChildren() == 0 &&
            countOfType(parent, child.getType()) == 1)
        {
            // This path names the child itself, whereas an added entry's path names its parent.
            path.push_back({child.getType(), 0});
            changes.push_back({Kind::exists, std::move(path), {}, child, true});
        }
        else
        {
            changes.push_back({Kind::entryAdded, std::move(path), {}, child, true});
        }
        return;
    }

    // A node made or added here and removed again before it was written never reaches the file.
    for (auto it = changes.begin(); it != changes.end(); ++it)
    {
        // Only live changes still refer to nodes of the tree. Finding the node here cancels its
        // addition, and no removal is recorded.
        if (it->live && it->entry == child)
        {
            changes.erase(it);
            return;
        }
    }

    // The file's entry is found by its contents later, so they are copied now, before a holder of
    // the removed node can alter it.
    changes.push_back({Kind::entryRemoved, std::move(path), {}, child.createCopy()});
}

void SettingsChanges::add(Kind kind, Path path, const juce::Identifier& property)
{
    // Values are not stored, so changing one property ten times needs one record.
    for (const auto& known : changes)
        if (known.kind == kind && known.property == property && samePath(known.path, path))
            return;

    changes.push_back({kind, std::move(path), property, {}});
}

//==============================================================================================================
// Merging

bool SettingsChanges::startsWith(const Path& path, const Path& prefix)
{
    if (prefix.size() > path.size())
        return false;

    for (size_t i = 0; i < prefix.size(); ++i)
        if (path[i].type != prefix[i].type || path[i].occurrence != prefix[i].occurrence)
            return false;

    return true;
}

// Equal length and a common start make the paths the same.
bool SettingsChanges::samePath(const Path& a, const Path& b)
{
    return a.size() == b.size() && startsWith(a, b);
}

bool SettingsChanges::isCovered(const Change& change) const
{
    // An entry lies one step below the node its path names.
    const bool isEntry = change.kind == Kind::entryAdded || change.kind == Kind::entryRemoved ||
                         change.kind == Kind::allRemoved;
    // With a list recorded at "presets", a property of "presets" has depth 1 and is still applied,
    // while an entry added to it has depth 2 and comes with the list.
    const auto depth = change.path.size() + (isEntry ? 1 : 0);

    // A list taken whole brings everything below its parent, but not the parent's own properties.
    for (const auto& other : changes)
        if (&other != &change && other.kind == Kind::list && startsWith(change.path, other.path) &&
            depth > other.path.size())
            return true;

    return false;
}

juce::ValueTree SettingsChanges::find(const juce::ValueTree& tree, const Path& path)
{
    // An empty path gives the tree itself; a missing step gives an invalid tree.
    auto node = tree;

    for (const auto& step : path)
    {
        node = nthOfType(node, step.type, step.occurrence);

        if (!node.isValid())
            return {};
    }

    return node;
}

juce::ValueTree SettingsChanges::findOrCreate(juce::ValueTree& tree, const Path& path)
{
    auto node = tree;

    for (const auto& step : path)
    {
        // Makes as many nodes as the occurrence needs: for occurrence 2 with one node present, two
        // are appended.
        while (countOfType(node, step.type) <= step.occurrence)
            node.appendChild(juce::ValueTree(step.type), nullptr);

        node = nthOfType(node, step.type, step.occurrence);
    }

    return node;
}

void SettingsChanges::apply(const Change& change, juce::ValueTree& result, const juce::ValueTree& ours)
{
    switch (change.kind)
    {
    case Kind::property:
    {
        // The value is read from our tree as it is now, not as it was when the change was
        // recorded.
        const auto own = find(ours, change.path);

        if (!own.isValid())
            return; // gone with its node

        auto target = findOrCreate(result, change.path);

        // A property missing from our tree was removed, so it goes from the result as well.
        if (own.hasProperty(change.property))
            target.setProperty(change.property, own[change.property], nullptr);
        else
            target.removeProperty(change.property, nullptr);
        return;
    }

    case Kind::exists:
    {
        // A node removed since, perhaps with its parent, is not made in the result.
        if (find(ours, change.path).isValid())
            findOrCreate(result, change.path);
        return;
    }

    case Kind::list:
    {
        const auto own = find(ours, change.path);

        if (!own.isValid())
            return;

        auto target = findOrCreate(result, change.path);
        // Children of every type are replaced, while the parent's properties stay. The new ones
        // are copies because a node can have only one parent.
        target.removeAllChildren(nullptr);

        for (const auto& child : own)
            target.appendChild(child.createCopy(), nullptr);
        return;
    }

    case Kind::entryAdded:
    {
        // Still the tree's own node: gone when it left the tree with a node above it.
        if (change.live && change.entry.getRoot() != ours)
            return;

        auto parent = findOrCreate(result, change.path);

        // With a reset at 80 in the file, an entry made at 50 is left out and one made at 90 is
        // added. An entry without a stamp skips both tests and is appended.
        if (const auto made = stampOf(change.entry, settings_keys::madeAtKey); made != 0)
        {
            // A reset picked after the entry was made, in another process that wrote first, went over it.
            if (made < stampOf(parent, settings_keys::resetAtKey))
                return;

            // The same entry, stamp and all, is there already: pending changes joined once more.
            for (const auto& child : parent)
                if (child.isEquivalentTo(change.entry))
                    return;
        }

        parent.appendChild(change.entry.createCopy(), nullptr);
        return;
    }

    case Kind::entryRemoved:
    {
        // Looked up without creating: a missing parent has no children, so the loop does nothing.
        auto parent = find(result, change.path);

        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            // Matched by contents, so an entry that differs in the file stays. Only the first
            // match goes, which leaves any duplicates in place.
            if (parent.getChild(i).isEquivalentTo(change.entry))
            {
                parent.removeChild(i, nullptr);
                return;
            }
        }
        return;
    }

    case Kind::allRemoved:
    {
        // Only the children made before the reset: one made after it, in any process, stays. The list keeps
        // the time, made where the file has none, so that an entry made before it and written after it is
        // not added.
        auto parent = findOrCreate(result, change.path);

        // Runs backwards because removing a child shifts the ones after it.
        for (int i = parent.getNumChildren(); --i >= 0;)
        {
            const auto child = parent.getChild(i);

            // For a reset at 80, a child made at 50 or without a stamp goes, and one made at 80 or
            // 90 stays.
            if (child.hasType(change.property) && stampOf(child, settings_keys::madeAtKey) < change.stamp)
                parent.removeChild(i, nullptr);
        }

        // The stored time only moves forward, so an older reset applied late cannot readmit
        // entries that a newer one ruled out.
        if (change.stamp > stampOf(parent, settings_keys::resetAtKey))
            parent.setProperty(settings_keys::resetAtKey, change.stamp, nullptr);
        return;
    }
    }
}

juce::ValueTree SettingsChanges::applyTo(const juce::ValueTree& fileTree, const juce::ValueTree& ours) const
{
    // Works on a copy, so the caller's file tree is left as it was.
    auto result = fileTree.createCopy();

    for (const auto& change : changes)
        if (!isCovered(change))
            apply(change, result, ours);

    return result;
}

juce::int64 SettingsChanges::stampOf(const juce::ValueTree& node, const juce::Identifier& key)
{
    // A node without the stamp counts as older than any stamped one.
    return node.hasProperty(key) ? (juce::int64)node[key] : 0;
}

// Takes the latest creation or reset time of the node and everything below it; 0 when there is
// none.
juce::int64 SettingsChanges::latestStampIn(const juce::ValueTree& tree)
{
    auto latest = std::max(stampOf(tree, settings_keys::madeAtKey), stampOf(tree, settings_keys::resetAtKey));

    for (const auto& child : tree)
        latest = std::max(latest, latestStampIn(child));

    return latest;
}

//==============================================================================================================
// Pending changes: kept in a file of their own by a process that quit while another held the settings file

namespace
{
// The node types and property names of a pending tree. Writing and reading share them, so a
// renamed one makes pending trees written earlier unreadable.
const juce::Identifier pendingType{"pending-changes"};
const juce::Identifier changesType{"changes"};
const juce::Identifier treeType{"tree"};
const juce::Identifier changeType{"change"};
const juce::Identifier pathType{"path"};
const juce::Identifier stepType{"step"};
const juce::Identifier entryType{"entry"};
const juce::Identifier kindKey{"kind"};
const juce::Identifier propertyKey{"property"};
const juce::Identifier stampKey{"stamp"};
const juce::Identifier typeKey{"type"};
const juce::Identifier occurrenceKey{"occurrence"};

// In the order of SettingsChanges::Kind.
const char* const kindNames[] = {"property", "exists", "list", "entry-added", "entry-removed", "all-removed"};

// The largest occurrence a path of a pending file may name: findOrCreate makes the nodes up to it.
constexpr int maxOccurrence = 1024;
} // namespace

// Writes two parts: the list of changes, each with its path and, for entries, a copy of the entry,
// and then our whole tree, from which properties and lists take their values when the changes are
// applied.
juce::ValueTree SettingsChanges::toPendingTree(const juce::ValueTree& ours) const
{
    juce::ValueTree list(changesType);

    for (const auto& change : changes)
    {
        // Skipped for the same reason as in apply: the entry left the tree with a node above it.
        if (change.live && change.kind == Kind::entryAdded && change.entry.getRoot() != ours)
            continue;

        juce::ValueTree node(changeType);
        node.setProperty(kindKey, kindNames[(int)change.kind], nullptr);

        if (change.property.isValid())
            node.setProperty(propertyKey, change.property.toString(), nullptr);

        if (change.stamp != 0)
            node.setProperty(stampKey, change.stamp, nullptr);

        juce::ValueTree path(pathType);

        for (const auto& step : change.path)
            path.appendChild(juce::ValueTree(stepType, {{typeKey, step.type.toString()},
                                                        {occurrenceKey, step.occurrence}}),
                             nullptr);

        node.appendChild(path, nullptr);

        if (change.kind == Kind::entryAdded || change.kind == Kind::entryRemoved)
        {
            juce::ValueTree entry(entryType);
            entry.appendChild(change.entry.createCopy(), nullptr);
            node.appendChild(entry, nullptr);
        }

        list.appendChild(node, nullptr);
    }

    juce::ValueTree tree(treeType);
    tree.appendChild(ours.createCopy(), nullptr);

    juce::ValueTree pending(pendingType);
    pending.appendChild(list, nullptr);
    pending.appendChild(tree, nullptr);
    return pending;
}

bool SettingsChanges::fromPendingTree(const juce::ValueTree& pending, SettingsChanges& changes,
                                      juce::ValueTree& ours)
{
    const auto list = pending.getChildWithName(changesType);
    const auto tree = pending.getChildWithName(treeType);

    // A missing tree part has no children and fails here as well.
    if (!pending.hasType(pendingType) || !list.isValid() || tree.getNumChildren() != 1)
        return false;

    // Read into a list of its own, so that a false return leaves the caller's changes and tree
    // untouched.
    std::vector<Change> read;

    for (const auto& node : list)
    {
        const auto kindName = node[kindKey].toString();
        const auto kind = std::find_if(std::begin(kindNames), std::end(kindNames),
                                       [&](const char* name) { return kindName == name; });

        if (!node.hasType(changeType) || kind == std::end(kindNames))
            return false;

        // The position of the name among kindNames is the value of the kind, so a new kind needs
        // its name at the same place.
        Change change{(Kind)(kind - std::begin(kindNames)), {}};
        const auto propertyName = node[propertyKey].toString();

        if (propertyName.isNotEmpty())
            change.property = propertyName;

        change.stamp = stampOf(node, stampKey);

        for (const auto& step : node.getChildWithName(pathType))
        {
            const auto type = step[typeKey].toString();
            const int occurrence = step[occurrenceKey];

            // A step without a type is refused; one without an occurrence reads as 0, the first of
            // its type.
            if (type.isEmpty() || occurrence < 0 || occurrence > maxOccurrence)
                return false;

            change.path.push_back({type, occurrence});
        }

        const bool isEntry = change.kind == Kind::entryAdded || change.kind == Kind::entryRemoved;
        // For kinds stored without an entry this gives an invalid tree, which only the two entry
        // kinds refuse below.
        change.entry = node.getChildWithName(entryType).getChild(0).createCopy();

        if ((isEntry && !change.entry.isValid()) ||
            ((change.kind == Kind::property || change.kind == Kind::allRemoved) &&
             !change.property.isValid()))
            return false;

        read.push_back(std::move(change));
    }

    // Reached only when each change was read whole.
    changes.changes = std::move(read);
    ours = tree.getChild(0).createCopy();
    return true;
}

// Makes the target equal to the source by touching only what differs, level by level, and returns
// whether anything was changed. Nodes that can stay are kept, so references to them remain good.
bool SettingsChanges::syncTree(juce::ValueTree& target, const juce::ValueTree& source)
{
    bool changed = false;

    for (int i = target.getNumProperties(); --i >= 0;)
    {
        const auto name = target.getPropertyName(i);

        if (!source.hasProperty(name))
        {
            target.removeProperty(name, nullptr);
            changed = true;
        }
    }

    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName(i);

        // A missing property reads as a void value, so its presence is tested apart from its
        // value.
        if (!target.hasProperty(name) || !(target[name] == source[name]))
        {
            target.setProperty(name, source[name], nullptr);
            changed = true;
        }
    }

    // After each round the children up to i have the source's types in the source's order. For
    // target a, b and source b, the b moves to the front and a is left over for the last loop.
    for (int i = 0; i < source.getNumChildren(); ++i)
    {
        const auto wanted = source.getChild(i);

        // A node of that type further down is moved up rather than made anew: whoever holds it keeps it.
        if (!target.getChild(i).hasType(wanted.getType()))
        {
            // The places before i are already settled, so the search starts behind it.
            int found = i + 1;
            while (found < target.getNumChildren() && !target.getChild(found).hasType(wanted.getType()))
                ++found;

            if (found < target.getNumChildren())
                target.moveChild(found, i, nullptr);
            else
                target.addChild(wanted.createCopy(), i, nullptr);
            changed = true;
        }

        auto child = target.getChild(i);
        // The call comes first so that the child is brought up to date even when something has
        // changed already.
        changed = syncTree(child, wanted) || changed;
    }

    // The places the source has are filled by now, so what lies behind them is surplus.
    while (target.getNumChildren() > source.getNumChildren())
    {
        target.removeChild(target.getNumChildren() - 1, nullptr);
        changed = true;
    }

    return changed;
}

} // namespace fenwood

#include "guikit/SettingsChanges.h"

#include <algorithm>

namespace fenwood
{

namespace
{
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
    std::vector<juce::ValueTree> chain;

    for (auto walk = node; walk != root; walk = walk.getParent())
    {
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
    if (joining && isWithinAddedEntry(node))
        return;

    Path path;
    bool listMember = false;

    if (!pathOf(root, node, path, listMember))
        return;

    if (listMember)
        add(Kind::children, std::move(path));
    else
        add(Kind::property, std::move(path), property);
}

void SettingsChanges::childAdded(const juce::ValueTree& root, const juce::ValueTree& parent,
                                 const juce::ValueTree& child)
{
    if (joining)
        joinChildChange(root, parent, child, true);
    else
        childrenChanged(root, parent, child.getType(), 1);
}

void SettingsChanges::childRemoved(const juce::ValueTree& root, const juce::ValueTree& parent,
                                   const juce::ValueTree& child)
{
    if (joining)
        joinChildChange(root, parent, child, false);
    else
        childrenChanged(root, parent, child.getType(), 0);
}

void SettingsChanges::stopJoining(const juce::ValueTree& root)
{
    if (!joining)
        return;

    joining = false;

    // An entry that left the tree with a node above it never reaches the file.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&](const Change& change) {
                                     return change.kind == Kind::entryAdded && change.entry.getRoot() != root;
                                 }),
                  changes.end());

    for (auto& change : changes)
        if (change.kind == Kind::entryAdded)
            change.entry = change.entry.createCopy();
}

bool SettingsChanges::isWithinAddedEntry(const juce::ValueTree& node) const
{
    for (auto walk = node; walk.isValid(); walk = walk.getParent())
        for (const auto& change : changes)
            if (change.kind == Kind::entryAdded && change.entry == walk)
                return true;

    return false;
}

void SettingsChanges::joinChildChange(const juce::ValueTree& root, const juce::ValueTree& parent,
                                      const juce::ValueTree& child, bool added)
{
    // Inside an entry added here, the entry is laid over whole, as it is then.
    if (isWithinAddedEntry(parent))
        return;

    Path path;
    bool listMember = false;

    if (!pathOf(root, parent, path, listMember))
        return;

    // Inside an entry of a list the tree held before: that list is taken whole, as at any other time.
    if (listMember)
    {
        add(Kind::children, std::move(path));
        return;
    }

    if (added)
    {
        // A node made empty, the only one of its type, is found by its type where the file has one; one
        // added with settings in it is an entry of a list.
        if (child.getNumProperties() == 0 && child.getNumChildren() == 0 &&
            countOfType(parent, child.getType()) == 1)
        {
            path.push_back({child.getType(), 0});
            changes.push_back({Kind::exists, std::move(path), {}, child});
        }
        else
        {
            changes.push_back({Kind::entryAdded, std::move(path), {}, child});
        }
        return;
    }

    // A node made or added here and removed again never reaches the file.
    for (auto it = changes.begin(); it != changes.end(); ++it)
    {
        if ((it->kind == Kind::entryAdded || it->kind == Kind::exists) && it->entry == child)
        {
            changes.erase(it);
            return;
        }
    }

    changes.push_back({Kind::entryRemoved, std::move(path), {}, child.createCopy()});
}

void SettingsChanges::childrenChanged(const juce::ValueTree& root, const juce::ValueTree& parent,
                                      const juce::Identifier& childType, int countWhenAlone)
{
    Path path;
    bool listMember = false;

    if (!pathOf(root, parent, path, listMember))
        return;

    // A child that is (or was) the only one of its type is a setting of its own; otherwise the list is.
    if (listMember || countOfType(parent, childType) != countWhenAlone)
    {
        add(Kind::children, std::move(path));
        return;
    }

    path.push_back({childType, 0});
    add(Kind::node, std::move(path));
}

void SettingsChanges::add(Kind kind, Path path, const juce::Identifier& property)
{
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

bool SettingsChanges::samePath(const Path& a, const Path& b)
{
    return a.size() == b.size() && startsWith(a, b);
}

bool SettingsChanges::isCovered(const Change& change) const
{
    // An entry added or removed lies one step below the node its path names.
    const bool isEntry = change.kind == Kind::entryAdded || change.kind == Kind::entryRemoved;
    const auto depth = change.path.size() + (isEntry ? 1 : 0);

    for (const auto& other : changes)
    {
        if (&other == &change)
            continue;

        // A node taken whole brings its properties and everything below it; a list taken whole brings
        // everything below its parent, but not the parent's own properties.
        if (other.kind == Kind::node && startsWith(change.path, other.path) &&
            (change.kind != Kind::node || depth > other.path.size()))
            return true;

        if (other.kind == Kind::children && startsWith(change.path, other.path) && depth > other.path.size())
            return true;
    }

    return false;
}

juce::ValueTree SettingsChanges::find(const juce::ValueTree& tree, const Path& path)
{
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
        while (countOfType(node, step.type) <= step.occurrence)
            node.appendChild(juce::ValueTree(step.type), nullptr);

        node = nthOfType(node, step.type, step.occurrence);
    }

    return node;
}

void SettingsChanges::apply(const Change& change, juce::ValueTree& result, const juce::ValueTree& ours) const
{
    const auto own = find(ours, change.path);

    switch (change.kind)
    {
    case Kind::property:
    {
        if (!own.isValid())
            return; // gone with a node whose removal is recorded above it

        auto target = findOrCreate(result, change.path);

        if (own.hasProperty(change.property))
            target.setProperty(change.property, own[change.property], nullptr);
        else
            target.removeProperty(change.property, nullptr);
        return;
    }

    case Kind::node:
    {
        if (!own.isValid())
        {
            auto stored = find(result, change.path);

            if (stored.isValid())
                stored.getParent().removeChild(stored, nullptr);
            return;
        }

        const Path parentPath(change.path.begin(), change.path.end() - 1);
        auto parent = findOrCreate(result, parentPath);
        const auto stored = find(result, change.path);

        if (stored.isValid())
        {
            const auto index = parent.indexOf(stored);
            parent.removeChild(index, nullptr);
            parent.addChild(own.createCopy(), index, nullptr);
        }
        else
        {
            parent.appendChild(own.createCopy(), nullptr);
        }
        return;
    }

    case Kind::children:
    {
        if (!own.isValid())
            return;

        auto target = findOrCreate(result, change.path);
        target.removeAllChildren(nullptr);

        for (const auto& child : own)
            target.appendChild(child.createCopy(), nullptr);
        return;
    }

    case Kind::exists:
    {
        if (own.isValid())
            findOrCreate(result, change.path);
        return;
    }

    case Kind::entryAdded:
    {
        // While joining, the entry is the node itself, gone when it left the tree with a node above it.
        if (joining && change.entry.getRoot() != ours)
            return;

        findOrCreate(result, change.path).appendChild(change.entry.createCopy(), nullptr);
        return;
    }

    case Kind::entryRemoved:
    {
        auto parent = find(result, change.path);

        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            if (parent.getChild(i).isEquivalentTo(change.entry))
            {
                parent.removeChild(i, nullptr);
                return;
            }
        }
        return;
    }
    }
}

juce::ValueTree SettingsChanges::applyTo(const juce::ValueTree& fileTree, const juce::ValueTree& ours) const
{
    auto result = fileTree.createCopy();

    for (const auto& change : changes)
        if (!isCovered(change))
            apply(change, result, ours);

    return result;
}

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

        if (!target.hasProperty(name) || !(target[name] == source[name]))
        {
            target.setProperty(name, source[name], nullptr);
            changed = true;
        }
    }

    const int common = juce::jmin(target.getNumChildren(), source.getNumChildren());

    for (int i = 0; i < common; ++i)
    {
        auto child = target.getChild(i);
        const auto wanted = source.getChild(i);

        if (child.hasType(wanted.getType()))
        {
            changed = syncTree(child, wanted) || changed;
        }
        else
        {
            target.removeChild(i, nullptr);
            target.addChild(wanted.createCopy(), i, nullptr);
            changed = true;
        }
    }

    while (target.getNumChildren() > source.getNumChildren())
    {
        target.removeChild(target.getNumChildren() - 1, nullptr);
        changed = true;
    }

    for (int i = target.getNumChildren(); i < source.getNumChildren(); ++i)
    {
        target.appendChild(source.getChild(i).createCopy(), nullptr);
        changed = true;
    }

    return changed;
}

} // namespace fenwood

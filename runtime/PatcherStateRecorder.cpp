/*
 * Records what a patcher writes into arrays that are not grown here, and builds a real
 * PatcherState from them later. record() resets the counters and hands out the root node; puts and
 * child lookups on the nodes then append entries, texts and numbers through the owner. Entries,
 * nodes and texts refer to each other by position, and each node chains its entries in the order
 * they were made. When an array is full the item is dropped, complete turns false and child
 * lookups answer with sink. makeState replays the chains into a new state and is the step that
 * allocates.
 */
#include "runtime/PatcherStateRecorder.h"

#include <cstring>
#include <type_traits>

namespace ORVA
{

PatcherStateRecorder::PatcherStateRecorder()
{
    for (auto& node : nodes)
        node.owner = this;
}

// Old contents are not cleared, only overwritten as the counters rise again, so nodes and texts
// from the previous recording must no longer be used. The root is node 0, where makeState starts.
PatcherStateInterface& PatcherStateRecorder::record()
{
    usedEntries = 0;
    usedNodes = 0;
    usedText = 0;
    usedNumbers = 0;
    complete = true;
    return nodes[(std::size_t)addNode()];
}

std::int32_t PatcherStateRecorder::addNode()
{
    if (usedNodes >= nodes.size())
    {
        complete = false;
        return none;
    }
    Node& node = nodes[usedNodes];
    // A reused node still has the chain of an earlier recording, so it is emptied here.
    node.first = none;
    node.last = none;
    return (std::int32_t)usedNodes++;
}

// Stores the characters with their terminator and answers the offset of the first: with 10 bytes
// used, "gain" takes 5, gets offset 10 and leaves 15 used. A text that does not fit is dropped
// whole.
std::int64_t PatcherStateRecorder::addText(const char* characters)
{
    const std::size_t size = std::strlen(characters) + 1;
    // Compares with the room left, which cannot wrap around because usedText never exceeds the
    // size of the array.
    if (size > text.size() - usedText)
    {
        complete = false;
        return none;
    }
    std::memcpy(text.data() + usedText, characters, size);
    const std::size_t offset = usedText;
    usedText += size;
    return (std::int64_t)offset;
}

// Adds the entry at the end of the node's chain, or answers null when the entry or its key does
// not fit. It does not look for duplicates, so callers search the node first.
PatcherStateRecorder::Entry* PatcherStateRecorder::append(Node& node, const char* key, Index index, Value value)
{
    if (usedEntries >= entries.size())
    {
        complete = false;
        return nullptr;
    }
    // Items of a child list have no key; they keep offset 0 and are found by index instead.
    std::int64_t keyOffset = 0;
    if (key != nullptr && (keyOffset = addText(key)) == none)
        return nullptr;

    const auto position = (std::int32_t)usedEntries++;
    Entry& entry = entries[(std::size_t)position];
    entry.key = (std::uint32_t)keyOffset;
    entry.next = none;
    entry.index = index;
    entry.value = value;
    // Nodes share one entry array, so a chain may skip positions: if a node owns entries 0 and 3,
    // entry 0 has next 3 and last is 3.
    if (node.last == none)
        node.first = position;
    else
        entries[(std::size_t)node.last].next = position;
    node.last = position;
    return &entry;
}

// Walks the chain and compares texts, so the cost grows with the number of entries in the node.
const PatcherStateRecorder::Entry* PatcherStateRecorder::find(const Node& node, const char* key) const
{
    for (std::int32_t at = node.first; at != none; at = entries[(std::size_t)at].next)
        if (std::strcmp(text.data() + entries[(std::size_t)at].key, key) == 0)
            return &entries[(std::size_t)at];
    return nullptr;
}

PatcherStateRecorder::Entry* PatcherStateRecorder::find(const Node& node, const char* key)
{
    // The entry belongs to this recorder, which is not const here, so the const added for the
    // shared search may be dropped.
    return const_cast<Entry*>(static_cast<const PatcherStateRecorder*>(this)->find(node, key));
}

const PatcherStateRecorder::Entry* PatcherStateRecorder::findChild(const Node& list, Index index) const
{
    for (std::int32_t at = list.first; at != none; at = entries[(std::size_t)at].next)
        if (entries[(std::size_t)at].index == index)
            return &entries[(std::size_t)at];
    return nullptr;
}

PatcherStateRecorder::Entry* PatcherStateRecorder::findChild(const Node& list, Index index)
{
    return const_cast<Entry*>(static_cast<const PatcherStateRecorder*>(this)->findChild(list, index));
}

// Returns the child already under the key, or makes one. If the node is made but its entry does
// not fit, the node stays used and unlinked until the next record(), and replay does not reach it.
PatcherStateInterface& PatcherStateRecorder::childNode(Node& node, const char* key)
{
    Entry* entry = find(node, key);
    if (entry != nullptr)
        if (const auto* child = std::get_if<Child>(&entry->value))
            return nodes[(std::size_t)child->node];

    const std::int32_t made = addNode();
    if (made == none)
        return sink;
    if (entry != nullptr)
        entry->value = Child{made}; // an entry of another kind gives way to the child
    else if (append(node, key, 0, Child{made}) == nullptr)
        return sink;
    return nodes[(std::size_t)made];
}

// A list is a node of its own whose entries are the items. The first item under a new key
// therefore takes two nodes and two entries: one pair for the list, one for the item.
PatcherStateInterface& PatcherStateRecorder::childInListNode(Node& node, const char* key, Index index)
{
    Entry* entry = find(node, key);
    if (entry == nullptr || !std::holds_alternative<Children>(entry->value))
    {
        const std::int32_t made = addNode();
        if (made == none)
            return sink;
        if (entry != nullptr)
            entry->value = Children{made};
        else if ((entry = append(node, key, 0, Children{made})) == nullptr)
            return sink;
    }

    Node& children = nodes[(std::size_t)std::get<Children>(entry->value).node];
    // Entries are added to list nodes only below, as Child, so std::get cannot meet another kind
    // here.
    if (const Entry* existing = findChild(children, index))
        return nodes[(std::size_t)std::get<Child>(existing->value).node];

    const std::int32_t made = addNode();
    if (made == none || append(children, nullptr, index, Child{made}) == nullptr)
        return sink;
    return nodes[(std::size_t)made];
}

// ---------------------------------------------------------------------------
// The patcher's side

PatcherStateInterface& PatcherStateRecorder::Node::child(const char* key)
{
    return owner->childNode(*this, key);
}

// Only looks: a missing child or an entry of another kind answers sink, and nothing is recorded.
const PatcherStateInterface& PatcherStateRecorder::Node::child(const char* key) const
{
    const Entry* entry = owner->find(*this, key);
    const auto* child = entry != nullptr ? std::get_if<Child>(&entry->value) : nullptr;
    return child != nullptr ? static_cast<const PatcherStateInterface&>(owner->nodes[(std::size_t)child->node])
                            : owner->sink;
}

PatcherStateInterface& PatcherStateRecorder::Node::childInList(const char* key, Index index)
{
    return owner->childInListNode(*this, key, index);
}

const PatcherStateInterface& PatcherStateRecorder::Node::childInList(const char* key, Index index) const
{
    const Entry* entry = owner->find(*this, key);
    const auto* children = entry != nullptr ? std::get_if<Children>(&entry->value) : nullptr;
    const Entry* item = children != nullptr ? owner->findChild(owner->nodes[(std::size_t)children->node], index)
                                            : nullptr;
    return item != nullptr
               ? static_cast<const PatcherStateInterface&>(owner->nodes[(std::size_t)std::get<Child>(item->value).node])
               : owner->sink;
}

void PatcherStateRecorder::Node::put(const char* key, const char* characters)
{
    // The first value under a key stays, as in PatcherState. Checking before the characters are
    // stored keeps an ignored put from using up text space.
    if (owner->find(*this, key) != nullptr)
        return;
    // A null text is recorded as an empty one, since addText measures its argument with strlen.
    const std::int64_t offset = owner->addText(characters != nullptr ? characters : "");
    if (offset != none)
        owner->append(*this, key, 0, Text{(std::uint32_t)offset});
}

void PatcherStateRecorder::Node::put(const char* key, const list& value)
{
    if (owner->find(*this, key) != nullptr)
        return;
    const auto count = (std::size_t)value.size();
    // A list that does not fit is left out entirely, never cut short.
    if (count > owner->numbers.size() - owner->usedNumbers)
    {
        owner->complete = false;
        return;
    }
    const std::size_t first = owner->usedNumbers;
    for (std::size_t i = 0; i < count; ++i)
        owner->numbers[first + i] = value[(Index)i];
    owner->usedNumbers += count;
    // The entry keeps just the range: 3 numbers recorded after 10 others give first 10 and count
    // 3.
    owner->append(*this, key, 0, Numbers{(std::uint32_t)first, (std::uint32_t)count});
}

// The pointer leads into the recorder's text array, which the next record() starts to overwrite.
const char* PatcherStateRecorder::Node::readText(const char* key)
{
    const Entry* entry = owner->find(*this, key);
    const auto* stored = entry != nullptr ? std::get_if<Text>(&entry->value) : nullptr;
    return stored != nullptr ? owner->text.data() + stored->offset : "";
}

double PatcherStateRecorder::Node::readNumber(const char* key) const
{
    const Entry* entry = owner->find(*this, key);
    return entry != nullptr ? numberIn(entry->value) : 0.0;
}

// ---------------------------------------------------------------------------
// The state made from the recording

std::shared_ptr<PatcherState> PatcherStateRecorder::makeState() const
{
    // The recording is only read, so further calls build further states with the same recorded
    // values. With no node in use the state stays empty.
    auto state = std::make_shared<PatcherState>();
    if (usedNodes > 0)
        replay(nodes[0], *state);
    return state;
}

// Copies one node's chain in recording order and calls itself for children, so the recursion is as
// deep as the recorded tree.
void PatcherStateRecorder::replay(const Node& node, PatcherStateInterface& into) const
{
    for (std::int32_t at = node.first; at != none; at = entries[(std::size_t)at].next)
    {
        const Entry& entry = entries[(std::size_t)at];
        const char* key = text.data() + entry.key;
        std::visit(
            [&](const auto& value)
            {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, Child>)
                {
                    // The child is created before its node is replayed, so a child without entries
                    // still appears in the state.
                    replay(nodes[(std::size_t)value.node], into.child(key));
                }
                else if constexpr (std::is_same_v<V, Children>)
                {
                    const Node& children = nodes[(std::size_t)value.node];
                    // Each item goes back under its recorded index, so gaps between indexes
                    // survive. A list without items leaves no entry, because childInList is then
                    // not called.
                    for (std::int32_t c = children.first; c != none; c = entries[(std::size_t)c].next)
                        replay(nodes[(std::size_t)std::get<Child>(entries[(std::size_t)c].value).node],
                               into.childInList(key, entries[(std::size_t)c].index));
                }
                else if constexpr (std::is_same_v<V, Numbers>)
                {
                    list copy;
                    for (std::uint32_t i = 0; i < value.count; ++i)
                        copy.push(numbers[value.first + i]);
                    into.put(key, copy);
                }
                else if constexpr (std::is_same_v<V, Text>)
                {
                    into.put(key, text.data() + value.offset);
                }
                else
                {
                    // The recorded type selects the put overload, so a float comes back as a float
                    // with the same type tag as if it had been put directly.
                    into.put(key, value);
                }
            },
            entry.value);
    }
}

} // namespace ORVA

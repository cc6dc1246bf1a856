/*
 * Keeps named values in a hash map whose entries may themselves be further states, so that a state
 * forms a tree. Writes go through insertIfAbsent, where the first value under a key wins; typed
 * reads go through findOrInsertEmpty and then ask the variant for one exact type. The creating
 * forms of child and childInList turn whatever an entry holds into a child or a list, while their
 * const forms throw for an absent key. Look with hasEntry, findEntry or typeTagOf when a key may
 * be absent, because a typed read adds an empty entry there and then throws.
 */
#include "runtime/PatcherState.h"

#include <stdexcept>

namespace ORVA
{

PatcherState::PatcherState() = default;
PatcherState::~PatcherState() = default;

void PatcherState::insertIfAbsent(const char* key, StateValue&& value)
{
    // The new entry is built first; under a key already present it is
    // destroyed with its value and the old entry stays.
    ValueHolder holder{std::move(value)};
    // The lookup goes by a borrowed key; the String that the map keeps is built once the key is
    // known to be new.
    if (entries.find(String::borrow(key)) != entries.end())
        return;
    entries.emplace(String(key), std::move(holder));
}

// An absent key first gets an empty holder, type tag 0, and that entry stays: hasEntry is true
// from then on, and a later put under the key is ignored because insertIfAbsent finds it present.
// The reference survives later insertions, since an unordered_map does not move its elements.
ValueHolder& PatcherState::findOrInsertEmpty(const char* key)
{
    auto it = entries.find(String::borrow(key));
    if (it == entries.end())
        it = entries.emplace(String(key), ValueHolder{}).first;
    return it->second;
}

void PatcherState::put(const char* key, const char* text)
{
    // Naming the alternative fixes the stored type; left to conversion, a char pointer could end
    // up as a bool.
    insertIfAbsent(key, StateValue(std::in_place_type<String>, text));
}
void PatcherState::put(const char* key, StateWordC value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<StateWordC>, value));
}
void PatcherState::put(const char* key, MultiDataRef&& value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<MultiDataRef>, std::move(value)));
}
void PatcherState::put(const char* key, DataRef&& value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<DataRef>, std::move(value)));
}
void PatcherState::put(const char* key, const list& value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<list>, value));
}
void PatcherState::put(const char* key, StateWordB value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<StateWordB>, value));
}
// The pointer moves into the new value before the key is looked up, so the caller gives up the
// object in either case. If the key is taken, the object is destroyed here.
void PatcherState::put(const char* key, OwnedProcessObject&& value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<OwnedProcessObject>, std::move(value)));
}
void PatcherState::put(const char* key, bool value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<bool>, value));
}
void PatcherState::put(const char* key, StateWordD value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<StateWordD>, value));
}
void PatcherState::put(const char* key, std::int32_t value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<std::int32_t>, value));
}
void PatcherState::put(const char* key, StateWordA value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<StateWordA>, value));
}
void PatcherState::put(const char* key, double value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<double>, value));
}
void PatcherState::put(const char* key, float value)
{
    insertIfAbsent(key, StateValue(std::in_place_type<float>, value));
}

// The type must match exactly: an entry put as double or int32 is not converted, and std::get
// throws std::bad_variant_access for it. The other typed reads follow the same rule.
float PatcherState::readFloat(const char* key)
{
    return std::get<float>(findOrInsertEmpty(key).value);
}
double PatcherState::readDouble(const char* key)
{
    return std::get<double>(findOrInsertEmpty(key).value);
}
StateWordA PatcherState::readWordA(const char* key)
{
    return std::get<StateWordA>(findOrInsertEmpty(key).value);
}
std::int32_t PatcherState::readInteger32(const char* key)
{
    return std::get<std::int32_t>(findOrInsertEmpty(key).value);
}
StateWordD PatcherState::readWordD(const char* key)
{
    return std::get<StateWordD>(findOrInsertEmpty(key).value);
}
bool PatcherState::readBool(const char* key)
{
    return std::get<bool>(findOrInsertEmpty(key).value);
}
// Moves the pointer out but leaves the entry in place, still tagged 6 and now holding null. A
// second take under the same key therefore returns null rather than throwing.
OwnedProcessObject PatcherState::takeOwnedObject(const char* key)
{
    return std::move(std::get<OwnedProcessObject>(findOrInsertEmpty(key).value));
}
StateWordB PatcherState::readWordB(const char* key)
{
    return std::get<StateWordB>(findOrInsertEmpty(key).value);
}
list PatcherState::readList(const char* key)
{
    return std::get<list>(findOrInsertEmpty(key).value);
}
// Refers to the stored value itself, so changes made through it stay in the state. It dangles once
// the entry changes kind, as child does to it, or the state is destroyed.
DataRef& PatcherState::readDataRef(const char* key)
{
    return std::get<DataRef>(findOrInsertEmpty(key).value);
}
MultiDataRef& PatcherState::readMultiDataRef(const char* key)
{
    return std::get<MultiDataRef>(findOrInsertEmpty(key).value);
}
StateWordC PatcherState::readWordC(const char* key)
{
    return std::get<StateWordC>(findOrInsertEmpty(key).value);
}
// The characters belong to the stored String; copy them if they must outlast the entry.
const char* PatcherState::readText(const char* key)
{
    return std::get<String>(findOrInsertEmpty(key).value).c_str();
}

const ValueHolder* PatcherState::findEntry(const char* key) const noexcept
{
    const auto it = entries.find(String::borrow(key));
    return it != entries.end() ? &it->second : nullptr;
}

bool PatcherState::hasEntry(const char* key) const
{
    return entries.find(String::borrow(key)) != entries.end();
}

// Tells an absent key, -1, from an entry that is present but empty, 0.
std::int32_t PatcherState::typeTagOf(const char* key) const
{
    auto it = entries.find(String::borrow(key));
    return it == entries.end() ? -1 : it->second.typeTag();
}

bool PatcherState::isEmpty() const
{
    return entries.empty();
}

// Creates nothing: an absent key throws std::out_of_range, and an entry of another kind throws
// std::bad_variant_access.
const PatcherStateInterface& PatcherState::child(const char* key) const
{
    auto it = entries.find(String::borrow(key));
    if (it == entries.end())
        throw std::out_of_range("PatcherState: no entry under this key");
    return *std::get<std::shared_ptr<PatcherState>>(it->second.value);
}

namespace
{
// Makes the holder a child whatever it held before: an existing child is returned with its
// contents, while a value of another kind is lost to a new, empty state.
PatcherState& childOf(ValueHolder& holder)
{
    if (auto* existing = std::get_if<std::shared_ptr<PatcherState>>(&holder.value))
        return **existing;
    holder.value = StateValue(); // the old value is destroyed first
    holder.value = std::make_shared<PatcherState>();
    return *std::get<std::shared_ptr<PatcherState>>(holder.value);
}

PatcherState& childInListOf(ChildList& children, Index index)
{
    // The index operator adds a null slot for a new index, which is then given an empty holder for
    // childOf to fill.
    auto& slot = children[index];
    if (slot == nullptr)
        slot = std::make_shared<ValueHolder>();
    return childOf(*slot);
}
} // namespace

PatcherStateInterface& PatcherState::child(const char* key)
{
    return childOf(findOrInsertEmpty(key));
}

const PatcherStateInterface& PatcherState::childInList(const char* key, Index index) const
{
    auto it = entries.find(String::borrow(key));
    if (it == entries.end())
        throw std::out_of_range("PatcherState: no entry under this key");
    auto& children = *std::get<std::shared_ptr<ChildList>>(it->second.value);
    auto slot = children.find(index);
    if (slot == children.end())
        throw std::out_of_range("PatcherState: no child at this index");
    // A missing or non-child holder becomes an empty child, as in the
    // creating form; the list itself is shared, so this is no change of the
    // state's own entries.
    return childInListOf(children, index);
}

// For an absent key and index 2, the entry goes from empty (tag 0) to a child list (tag 9), slot 2
// gets a holder, and that holder becomes a child (tag 7). Indexes may have gaps, since the list is
// a map.
PatcherStateInterface& PatcherState::childInList(const char* key, Index index)
{
    ValueHolder& holder = findOrInsertEmpty(key);
    if (!std::holds_alternative<std::shared_ptr<ChildList>>(holder.value))
    {
        holder.value = StateValue();
        holder.value = std::make_shared<ChildList>();
    }
    return childInListOf(*std::get<std::shared_ptr<ChildList>>(holder.value), index);
}

} // namespace ORVA

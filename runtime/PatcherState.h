/*
 * Declares a tree of named, typed values behind one abstract interface, with one implementation
 * that keeps the values and one that drops them. Code that saves or restores walks down with child
 * and childInList, writes with the put overload that fits the value and reads back with the
 * matching typed read, without knowing which implementation it has. In PatcherState each entry is
 * a ValueHolder around a variant, and the position of the held alternative doubles as the type
 * tag. A value has to be read as the type it was put as, because the variant does not convert.
 */
#pragma once

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/PatcherInterface.h"
#include "runtime/RuntimeString.h"
#include "runtime/Types.h"

#include <memory>
#include <unordered_map>
#include <variant>

namespace ORVA
{

// The four 64-bit integer kinds of a state entry are distinct built-in types
// so that the put overloads differ on every platform.
using StateWordA = long long;
using StateWordB = unsigned long long;
using StateWordC = long;
using StateWordD = unsigned long;

using OwnedProcessObject = std::unique_ptr<ProcessInterface>;

/** A tree of named, typed values: patch presets and the state carried across
    a patcher change. */
class PatcherStateInterface
{
public:
    virtual ~PatcherStateInterface() = default;

    // The const forms are for looking only. For an absent key PatcherState throws, while the dummy
    // returns itself.
    virtual const PatcherStateInterface& child(const char* key) const = 0;
    // The creating form: PatcherState adds a child under an absent key and replaces a value of
    // another kind, so calling it merely to look changes the state.
    virtual PatcherStateInterface& child(const char* key) = 0;
    virtual const PatcherStateInterface& childInList(const char* key, Index index) const = 0;
    virtual PatcherStateInterface& childInList(const char* key, Index index) = 0;
    virtual bool isEmpty() const = 0;

    // The static type of the argument selects the overload and with it the type that must later be
    // read. Cast where the two could differ: a literal 1 is stored as int32, 1.0 as double and
    // 1.0f as float.
    virtual void put(const char* key, const char* text) = 0;
    virtual void put(const char* key, StateWordC value) = 0;
    virtual void put(const char* key, MultiDataRef&& value) = 0;
    virtual void put(const char* key, DataRef&& value) = 0;
    virtual void put(const char* key, const list& value) = 0;
    virtual void put(const char* key, StateWordB value) = 0;
    virtual void put(const char* key, OwnedProcessObject&& value) = 0;
    virtual void put(const char* key, bool value) = 0;
    virtual void put(const char* key, StateWordD value) = 0;
    virtual void put(const char* key, std::int32_t value) = 0;
    virtual void put(const char* key, StateWordA value) = 0;
    virtual void put(const char* key, double value) = 0;
    virtual void put(const char* key, float value) = 0;

    // The reads are not const because PatcherState may add an empty entry while looking up the
    // key. What a missing value gives depends on the implementation: PatcherState throws, the
    // dummy returns zero.
    virtual float readFloat(const char* key) = 0;
    virtual double readDouble(const char* key) = 0;
    virtual StateWordA readWordA(const char* key) = 0;
    virtual std::int32_t readInteger32(const char* key) = 0;
    virtual StateWordD readWordD(const char* key) = 0;
    virtual bool readBool(const char* key) = 0;
    // Hands ownership to the caller, so the object can be taken once; PatcherState returns null on
    // a second take.
    virtual OwnedProcessObject takeOwnedObject(const char* key) = 0;
    virtual StateWordB readWordB(const char* key) = 0;
    virtual list readList(const char* key) = 0;
    virtual DataRef& readDataRef(const char* key) = 0;
    virtual MultiDataRef& readMultiDataRef(const char* key) = 0;
    virtual StateWordC readWordC(const char* key) = 0;
    // The text stays owned by the state; the caller must not free it.
    virtual const char* readText(const char* key) = 0;
    // PatcherState also answers true for an empty entry, such as one left by a read of an absent
    // key.
    virtual bool hasEntry(const char* key) const = 0;
};

// Both types are needed by name before they are complete: a value can hold a child state or a list
// of holders, and a holder contains a value. The shared_ptr in between breaks the circle, since it
// can point to an incomplete type.
class PatcherState;
struct ValueHolder;

/** A list of children: index -> holder. */
using ChildList = std::unordered_map<Index, std::shared_ptr<ValueHolder>>;

/** One value of a state. The alternative's index is the entry's typeTag:
    0 empty, 1 float, 2 double, 3 word A, 4 int32, 5 bool, 6 owned object,
    7 child, 8 word B, 9 child list, 10 number list, 11 data ref,
    12 multi data ref, 13 word C, 14 text, 15 word D. */
using StateValue =
    std::variant<std::monostate, float, double, StateWordA, std::int32_t, bool, OwnedProcessObject,
                 std::shared_ptr<PatcherState>, StateWordB, std::shared_ptr<ChildList>, list, DataRef,
                 MultiDataRef, StateWordC, String, StateWordD>;

// Gives the variant a named type, which ChildList can refer to before StateValue is defined.
struct ValueHolder
{
    StateValue value;

    // Follows from the order of alternatives in StateValue: 2.5f gives 1 and 2.5 gives 2.
    // Inserting or reordering alternatives shifts the tags for every caller that compares them.
    std::int32_t typeTag() const { return static_cast<std::int32_t>(value.index()); }
};

// The storing implementation. Nothing in it locks, and even a typed read may insert into the map,
// so threads that share a state need their own synchronization.
class PatcherState : public PatcherStateInterface
{
public:
    PatcherState();
    ~PatcherState() override;

    // An entry may hold a unique_ptr, which cannot be copied, and child states sit behind
    // shared_ptr, so a member by member copy would share them rather than duplicate the tree.
    PatcherState(const PatcherState&) = delete;
    PatcherState& operator=(const PatcherState&) = delete;

    const PatcherStateInterface& child(const char* key) const override;
    PatcherStateInterface& child(const char* key) override;
    const PatcherStateInterface& childInList(const char* key, Index index) const override;
    PatcherStateInterface& childInList(const char* key, Index index) override;
    bool isEmpty() const override;

    void put(const char* key, const char* text) override;
    void put(const char* key, StateWordC value) override;
    void put(const char* key, MultiDataRef&& value) override;
    void put(const char* key, DataRef&& value) override;
    void put(const char* key, const list& value) override;
    void put(const char* key, StateWordB value) override;
    void put(const char* key, OwnedProcessObject&& value) override;
    void put(const char* key, bool value) override;
    void put(const char* key, StateWordD value) override;
    void put(const char* key, std::int32_t value) override;
    void put(const char* key, StateWordA value) override;
    void put(const char* key, double value) override;
    void put(const char* key, float value) override;

    float readFloat(const char* key) override;
    double readDouble(const char* key) override;
    StateWordA readWordA(const char* key) override;
    std::int32_t readInteger32(const char* key) override;
    StateWordD readWordD(const char* key) override;
    bool readBool(const char* key) override;
    OwnedProcessObject takeOwnedObject(const char* key) override;
    StateWordB readWordB(const char* key) override;
    list readList(const char* key) override;
    DataRef& readDataRef(const char* key) override;
    MultiDataRef& readMultiDataRef(const char* key) override;
    StateWordC readWordC(const char* key) override;
    const char* readText(const char* key) override;
    bool hasEntry(const char* key) const override;

    /** The entry under key, or null; looks up without allocating or throwing. */
    const ValueHolder* findEntry(const char* key) const noexcept;
    /** The typeTag of the entry under key, or -1 when the key is absent. */
    std::int32_t typeTagOf(const char* key) const;
    // Counts the entries of this level alone, including empty ones; a child with ten entries of
    // its own counts as one.
    Index numEntries() const { return entries.size(); }

private:
    // Backs every put overload: the first value under a key stays and later ones are dropped.
    void insertIfAbsent(const char* key, StateValue&& value);
    ValueHolder& findOrInsertEmpty(const char* key);

    // The keys are Strings of the map's own, so the caller's key need not outlive a put. No order
    // is kept among the entries.
    std::unordered_map<String, ValueHolder, StringHash> entries;
};

/** Stands for the absence of a state: stores nothing, reads zero. */
class PatcherStateDummy : public PatcherStateInterface
{
public:
    PatcherStateDummy() = default;
    ~PatcherStateDummy() override = default;

    // Returning itself lets a caller walk a path of any depth without allocation or a null check;
    // every step lands on the same object.
    const PatcherStateInterface& child(const char*) const override { return *this; }
    PatcherStateInterface& child(const char*) override { return *this; }
    const PatcherStateInterface& childInList(const char*, Index) const override { return *this; }
    PatcherStateInterface& childInList(const char*, Index) override { return *this; }
    bool isEmpty() const override { return true; }

    // The empty bodies do not move from their arguments, so after an ignored put of a data ref or
    // an owned object the caller still holds it.
    void put(const char*, const char*) override {}
    void put(const char*, StateWordC) override {}
    void put(const char*, MultiDataRef&&) override {}
    void put(const char*, DataRef&&) override {}
    void put(const char*, const list&) override {}
    void put(const char*, StateWordB) override {}
    void put(const char*, OwnedProcessObject&&) override {}
    void put(const char*, bool) override {}
    void put(const char*, StateWordD) override {}
    void put(const char*, std::int32_t) override {}
    void put(const char*, StateWordA) override {}
    void put(const char*, double) override {}
    void put(const char*, float) override {}

    // Zero, false, null or empty stands in for each value, so unlike PatcherState these reads do
    // not throw for a missing key.
    float readFloat(const char*) override { return 0; }
    double readDouble(const char*) override { return 0; }
    StateWordA readWordA(const char*) override { return 0; }
    std::int32_t readInteger32(const char*) override { return 0; }
    StateWordD readWordD(const char*) override { return 0; }
    bool readBool(const char*) override { return false; }
    OwnedProcessObject takeOwnedObject(const char*) override { return nullptr; }
    StateWordB readWordB(const char*) override { return 0; }
    list readList(const char*) override { return emptyList; }
    // Every key shares this one member, so whatever a caller changes through the reference shows
    // up in later reads under other keys too.
    DataRef& readDataRef(const char*) override { return emptyDataRef; }
    MultiDataRef& readMultiDataRef(const char*) override { return emptyMultiDataRef; }
    StateWordC readWordC(const char*) override { return 0; }
    const char* readText(const char*) override { return ""; }
    bool hasEntry(const char*) const override { return false; }

private:
    // These exist so that the reads have something to copy from or refer to.
    list emptyList;
    DataRef emptyDataRef;
    MultiDataRef emptyMultiDataRef;
};

} // namespace ORVA

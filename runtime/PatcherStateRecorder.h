#pragma once

#include "runtime/NumberReadingState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

namespace ORVA
{

/** Lets a patcher write a preset on the audio thread: what it writes is kept in
    room made in advance, without allocating, freeing or throwing, and made into
    a PatcherState afterwards on another thread (makeState).

    Writes follow the state's rules: a put under a key already present changes
    nothing; child and childInList answer the child already there and replace an
    entry of another kind. Reads answer what was written: a number of any kind
    as the kind asked for, 0 for a missing value or one that is no number, the
    text, a list as empty; nothing is inserted and nothing throws. Owned
    objects, data refs and multi data refs are not taken: they stay with the
    caller. Once the room is spent, further writes are lost and the recording
    is marked incomplete. */
class PatcherStateRecorder
{
public:
    static constexpr std::size_t maxEntries = 512;
    static constexpr std::size_t maxNodes = 256; // children and lists of children
    static constexpr std::size_t textRoom = 8192;
    static constexpr std::size_t numberRoom = 512;

    PatcherStateRecorder();
    PatcherStateRecorder(const PatcherStateRecorder&) = delete;
    PatcherStateRecorder& operator=(const PatcherStateRecorder&) = delete;

    /** Starts a new, empty recording and answers its root; the last one is gone. */
    PatcherStateInterface& record();
    /** Whether everything written to the recording was kept. */
    bool isComplete() const { return complete; }
    /** A new state holding what the recording holds. Allocates: never on the audio thread. */
    std::shared_ptr<PatcherState> makeState() const;

private:
    static constexpr std::int32_t none = -1;

    struct Child // a child state, or one child of a list
    {
        std::int32_t node;
    };
    struct Children // a list of children: a node whose entries are the children, by index
    {
        std::int32_t node;
    };
    struct Numbers
    {
        std::uint32_t first;
        std::uint32_t count;
    };
    struct Text
    {
        std::uint32_t offset;
    };
    using Value = std::variant<float, double, StateWordA, std::int32_t, bool, StateWordB, StateWordC, StateWordD,
                               Child, Children, Numbers, Text>;

    struct Entry
    {
        std::uint32_t key = 0; // offset of the key in text; unused for the children of a list
        std::int32_t next = none;
        Index index = 0; // the children of a list: the child's index
        Value value;
    };

    class Node : public NumberReadingState
    {
    public:
        const PatcherStateInterface& child(const char* key) const override;
        PatcherStateInterface& child(const char* key) override;
        const PatcherStateInterface& childInList(const char* key, Index index) const override;
        PatcherStateInterface& childInList(const char* key, Index index) override;
        bool isEmpty() const override { return first == none; }
        void put(const char* key, const char* text) override;
        void put(const char* key, StateWordC value) override { putValue(key, value); }
        void put(const char*, MultiDataRef&&) override {}
        void put(const char*, DataRef&&) override {}
        void put(const char* key, const list& value) override;
        void put(const char* key, StateWordB value) override { putValue(key, value); }
        void put(const char*, OwnedProcessObject&&) override {}
        void put(const char* key, bool value) override { putValue(key, value); }
        void put(const char* key, StateWordD value) override { putValue(key, value); }
        void put(const char* key, std::int32_t value) override { putValue(key, value); }
        void put(const char* key, StateWordA value) override { putValue(key, value); }
        void put(const char* key, double value) override { putValue(key, value); }
        void put(const char* key, float value) override { putValue(key, value); }
        DataRef& readDataRef(const char*) override { return owner->sink.readDataRef(""); }
        MultiDataRef& readMultiDataRef(const char*) override { return owner->sink.readMultiDataRef(""); }
        const char* readText(const char* key) override;
        bool hasEntry(const char* key) const override { return owner->find(*this, key) != nullptr; }

        PatcherStateRecorder* owner = nullptr;
        std::int32_t first = none;
        std::int32_t last = none;

    private:
        template <typename T>
        void putValue(const char* key, T value)
        {
            if (owner->find(*this, key) == nullptr)
                owner->append(*this, key, 0, Value(value));
        }
        double readNumber(const char* key) const override;
    };

    Entry* find(const Node& node, const char* key);
    const Entry* find(const Node& node, const char* key) const;
    Entry* findChild(const Node& list, Index index);
    const Entry* findChild(const Node& list, Index index) const;
    /** A new entry at the end of the node's entries (key null: a child of a list); null when there is no room. */
    Entry* append(Node& node, const char* key, Index index, Value value);
    /** A new, empty node, or none when there is no room. */
    std::int32_t addNode();
    /** The text copied into the room (with its zero), or none when it does not fit. */
    std::int64_t addText(const char* text);
    PatcherStateInterface& childNode(Node& node, const char* key);
    PatcherStateInterface& childInListNode(Node& node, const char* key, Index index);
    void replay(const Node& node, PatcherStateInterface& into) const;

    std::array<Entry, maxEntries> entries;
    std::array<Node, maxNodes> nodes;
    std::array<char, textRoom> text{};
    std::array<double, numberRoom> numbers{};
    std::size_t usedEntries = 0;
    std::size_t usedNodes = 0;
    std::size_t usedText = 0;
    std::size_t usedNumbers = 0;
    bool complete = true;
    PatcherStateDummy sink; // where writes past the room go
};

} // namespace ORVA

#pragma once

#include "runtime/NumberReadingState.h"

#include <array>

namespace ORVA
{

/** Lets a patcher read a preset state on the audio thread. Lookups neither
    allocate nor throw: a missing entry reads as an empty state, a missing or
    mistyped value as zero, a list as empty; writes are ignored and the state is
    never changed. Each child looked up takes one view from a fixed pool that
    read() renews; once the pool is spent, further children read as empty. */
class PatcherStateReader
{
public:
    static constexpr std::size_t maxViews = 256;

    PatcherStateReader();

    /** The root view of a state (null reads as empty); the views of an
        earlier read are taken back. */
    PatcherStateInterface& read(const PatcherState* state);

private:
    class View : public NumberReadingState
    {
    public:
        const PatcherStateInterface& child(const char* key) const override;
        PatcherStateInterface& child(const char* key) override;
        const PatcherStateInterface& childInList(const char* key, Index index) const override;
        PatcherStateInterface& childInList(const char* key, Index index) override;
        bool isEmpty() const override { return state == nullptr || state->isEmpty(); }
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
        DataRef& readDataRef(const char*) override { return owner->noDataRef; }
        MultiDataRef& readMultiDataRef(const char*) override { return owner->noMultiDataRef; }
        const char* readText(const char* key) override;
        bool hasEntry(const char* key) const override;

        PatcherStateReader* owner = nullptr;
        const PatcherState* state = nullptr;

    private:
        double readNumber(const char* key) const override;
    };

    View& nextView(const PatcherState* state);

    std::array<View, maxViews> views;
    std::size_t used = 0;
    View empty;
    DataRef noDataRef;
    MultiDataRef noMultiDataRef;
};

} // namespace ORVA

/*
 * Shows a stored state to a patcher through lightweight views instead of the state's own methods,
 * which may insert or throw. Each lookup goes through findEntry and a checked variant access, and
 * a child that is found is wrapped in the next view of the pool. A missing child, a value of
 * another kind or a spent pool leads to the shared empty view, whose lookups lead back to itself.
 * A new read takes the views back, so references from an earlier one must no longer be used.
 */
#include "runtime/PatcherStateReader.h"

namespace ORVA
{

namespace
{
// Null stands for both a missing entry and one of another kind, which nextView turns into the
// empty view.
const PatcherState* childState(const ValueHolder* holder)
{
    if (holder == nullptr)
        return nullptr;
    const auto* child = std::get_if<std::shared_ptr<PatcherState>>(&holder->value);
    return child != nullptr ? child->get() : nullptr;
}

const PatcherState* childInListState(const ValueHolder* holder, Index index)
{
    if (holder == nullptr)
        return nullptr;
    const auto* children = std::get_if<std::shared_ptr<ChildList>>(&holder->value);
    if (children == nullptr || *children == nullptr)
        return nullptr;
    // Uses find because the index operator would insert a slot, which allocates and changes the
    // list.
    const auto slot = (*children)->find(index);
    return slot != (*children)->end() && slot->second != nullptr ? childState(slot->second.get()) : nullptr;
}

} // namespace

PatcherStateReader::PatcherStateReader()
{
    for (auto& view : views)
        view.owner = this;
    // The empty view keeps a null state for good and takes no place in the pool.
    empty.owner = this;
}

PatcherStateInterface& PatcherStateReader::read(const PatcherState* state)
{
    used = 0;
    return nextView(state);
}

// With 256 views the root takes the first and 255 remain for children. Looking up the same child
// twice takes two views, so a patcher should keep the reference it got; a missing child costs
// none.
PatcherStateReader::View& PatcherStateReader::nextView(const PatcherState* state)
{
    if (state == nullptr || used >= views.size())
        return empty;
    View& view = views[used++];
    view.state = state;
    return view;
}

const PatcherStateInterface& PatcherStateReader::View::child(const char* key) const
{
    return owner->nextView(state != nullptr ? childState(state->findEntry(key)) : nullptr);
}

PatcherStateInterface& PatcherStateReader::View::child(const char* key)
{
    return owner->nextView(state != nullptr ? childState(state->findEntry(key)) : nullptr);
}

const PatcherStateInterface& PatcherStateReader::View::childInList(const char* key, Index index) const
{
    return owner->nextView(state != nullptr ? childInListState(state->findEntry(key), index) : nullptr);
}

PatcherStateInterface& PatcherStateReader::View::childInList(const char* key, Index index)
{
    return owner->nextView(state != nullptr ? childInListState(state->findEntry(key), index) : nullptr);
}

// The pointer leads into the stored String, so it is good only while the state keeps that entry.
const char* PatcherStateReader::View::readText(const char* key)
{
    const ValueHolder* holder = state != nullptr ? state->findEntry(key) : nullptr;
    const auto* text = holder != nullptr ? std::get_if<String>(&holder->value) : nullptr;
    return text != nullptr ? text->c_str() : "";
}

bool PatcherStateReader::View::hasEntry(const char* key) const
{
    return state != nullptr && state->findEntry(key) != nullptr;
}

double PatcherStateReader::View::readNumber(const char* key) const
{
    const ValueHolder* holder = state != nullptr ? state->findEntry(key) : nullptr;
    return holder != nullptr ? numberIn(holder->value) : 0.0;
}

} // namespace ORVA

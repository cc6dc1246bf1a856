#pragma once

#include "runtime/PlatformInterface.h"
#include "runtime/Types.h"

#include <utility>

namespace ORVA
{

/** The runtime's growable list of plain values (doubles for the patch and
    its messages). Storage comes from the platform services and grows to the
    next multiple of 8 above the count. Reading past the end yields 0 and
    reports "list index out of range" once per process. */
template <typename T>
class listbase
{
public:
    listbase() = default;

    listbase(const listbase& other) { copyFrom(other); }

    listbase(listbase&& other) noexcept : count(other.count), items(other.items), allocated(other.allocated)
    {
        other.count = 0;
        other.items = nullptr;
        other.allocated = 0;
    }

    ~listbase()
    {
        if (items != nullptr)
            platformInterface->free(items);
    }

    listbase& operator=(const listbase& other)
    {
        if (this == &other)
            return *this;
        if (allocated < other.count)
        {
            const Index newCapacity = roundedCapacity(other.count);
            T* fresh = static_cast<T*>(platformInterface->malloc(newCapacity * sizeof(T)));
            if (fresh == nullptr)
                return *this;
            if (items != nullptr)
                platformInterface->free(items);
            items = fresh;
            allocated = newCapacity;
        }
        count = other.count;
        if (count > 0)
            platformInterface->memcpy(items, other.items, count * sizeof(T));
        return *this;
    }

    listbase& operator=(listbase&& other) noexcept
    {
        if (this != &other)
        {
            if (items != nullptr)
                platformInterface->free(items);
            count = other.count;
            items = other.items;
            allocated = other.allocated;
            other.count = 0;
            other.items = nullptr;
            other.allocated = 0;
        }
        return *this;
    }

    /** Element access; an index at or past the count reaches the out-of-range
        cell, which reads 0. */
    T& operator[](Index i)
    {
        if (i >= count)
            return outOfRange();
        return items[i];
    }

    T operator[](Index i) const
    {
        if (i >= count)
            return const_cast<listbase*>(this)->outOfRange();
        return items[i];
    }

    /** Appends one element; answers false when the storage could not grow. */
    bool push(T value)
    {
        const Index needed = count + 1;
        if (allocated < needed)
        {
            const Index newCapacity = roundedCapacity(needed);
            T* fresh = static_cast<T*>(platformInterface->malloc(newCapacity * sizeof(T)));
            if (fresh == nullptr)
                return false;
            if (items != nullptr)
            {
                if (count > 0)
                    platformInterface->memcpy(fresh, items, count * sizeof(T));
                platformInterface->free(items);
            }
            items = fresh;
            allocated = newCapacity;
        }
        items[count++] = value;
        return true;
    }

    /** Count 0; the storage is kept. */
    void clear() { count = 0; }

    Index size() const { return count; }
    Index capacity() const { return allocated; }
    bool empty() const { return count == 0; }
    const T* data() const { return items; }
    T* data() { return items; }

    /** The next multiple of 8 above n (n with its three low bits cleared, plus 8). */
    static Index roundedCapacity(Index n) { return (n & ~Index(7)) + 8; }

private:
    void copyFrom(const listbase& other)
    {
        if (other.count == 0)
            return;
        const Index newCapacity = roundedCapacity(other.count);
        items = static_cast<T*>(platformInterface->malloc(newCapacity * sizeof(T)));
        if (items == nullptr)
            return;
        allocated = newCapacity;
        count = other.count;
        platformInterface->memcpy(items, other.items, count * sizeof(T));
    }

    T& outOfRange()
    {
        reportListIndexOutOfRange();
        outOfRangeCell = T(0);
        return outOfRangeCell;
    }

    Index count = 0;
    T* items = nullptr;
    Index allocated = 0;
    T outOfRangeCell = T(0);
};

/** The list of doubles that messages, patcher states and the patch use. */
using list = listbase<double>;

} // namespace ORVA

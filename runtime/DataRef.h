#pragma once

#include "runtime/Types.h"

namespace ORVA
{

/** The type of a data ref's memory. */
struct DataType
{
    enum Kind : std::int32_t
    {
        Untyped = 0,
        Float32Audio = 1, // interleaved 32-bit floats
        Float64Audio = 2  // interleaved 64-bit floats
    };

    Kind kind = Untyped;
    Index channels = 0;
    double sampleRate = 0.0;
};

/** One buffer of a patch: its memory, size and type with its identity. Memory
    either belongs to the ref (owned, allocated through the platform services)
    or is attached from outside, which the ref never frees. */
class DataRef
{
public:
    /** An empty ref: no name, file, tag or memory, index -1, untyped. */
    DataRef() = default;
    DataRef(const char* name, bool internal, const char* file = nullptr, const char* tag = "buffer~");
    DataRef(DataRef&& other) noexcept;
    DataRef& operator=(DataRef&& other) noexcept;
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;
    ~DataRef();

    const char* getName() const { return name; }
    const char* getFile() const { return file; }
    const char* getTag() const { return tag; }

    /** The allocation step of every sizing request: when requestedByteSize is
        above byteSize, or the memory is not owned, takes fresh zeroed memory
        (copying owned contents); then byteSize := requestedByteSize. A failed
        allocation leaves the ref as it was. */
    void allocateIfNeeded();

    /** Frees owned memory and drops attached memory (without freeing it). */
    void releaseMemory();

    char* name = nullptr;
    char* file = nullptr;
    char* tag = nullptr;
    Index byteSize = 0;
    Index requestedByteSize = 0;
    char* data = nullptr;
    bool touched = false;
    bool owned = false;
    bool fillPending = false;
    bool internal = false;
    SignedIndex index = -1;
    DataType type;

private:
    void freeAll();
    void takeFrom(DataRef& other) noexcept;
};

/** A ref that stands for a list of refs (the patch's multi-buffers): count,
    current index, a block of ref pointers from the platform services and the
    data-ref index. */
class MultiDataRef
{
public:
    MultiDataRef() = default;
    explicit MultiDataRef(Index count);
    MultiDataRef(MultiDataRef&& other) noexcept;
    MultiDataRef& operator=(MultiDataRef&& other) noexcept;
    MultiDataRef(const MultiDataRef&) = delete;
    MultiDataRef& operator=(const MultiDataRef&) = delete;
    ~MultiDataRef();

    DataRef* getCurrent() const;
    DataRef* get(Index i) const { return i < count && refs != nullptr ? refs[i] : nullptr; }
    void set(Index i, DataRef* ref)
    {
        if (i < count && refs != nullptr)
            refs[i] = ref;
    }

    Index count = 0;
    Index current = 0;
    DataRef** refs = nullptr;
    SignedIndex index = -1;
};

} // namespace ORVA

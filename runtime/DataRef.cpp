/*
 * Keeps the texts and memory behind a patch's buffers and hands them over on moves. A DataRef
 * copies its name, file and tag; its memory is either its own, freed through the platform
 * services, or attached, which it only forgets. Sizing takes two steps: a caller writes
 * requestedByteSize, then allocateIfNeeded brings byteSize to it. MultiDataRef owns just its block
 * of pointers, not the refs they point to.
 */
#include "runtime/DataRef.h"

#include "runtime/PlatformInterface.h"

#include <utility>

namespace ORVA
{

namespace
{
// Null stays null, so optional texts need no check by the caller; a failed allocation gives null
// too.
char* copyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    auto* copy = static_cast<char*>(platformInterface->malloc(platformInterface->strlen(text) + 1));
    if (copy != nullptr)
        platformInterface->strcpy(copy, text);
    return copy;
}
} // namespace

DataRef::DataRef(const char* refName, bool isInternal, const char* fileName, const char* tagText)
    : name(copyText(refName)), file(copyText(fileName)), tag(copyText(tagText)), internal(isInternal)
{
}

DataRef::DataRef(DataRef&& other) noexcept
{
    takeFrom(other);
}

DataRef& DataRef::operator=(DataRef&& other) noexcept
{
    if (this != &other)
    {
        // Own texts and memory go first, since takeFrom overwrites the pointers without freeing
        // them.
        freeAll();
        takeFrom(other);
    }
    return *this;
}

DataRef::~DataRef()
{
    freeAll();
}

// Leaves other as an empty ref, so its destructor frees nothing that now belongs here.
void DataRef::takeFrom(DataRef& other) noexcept
{
    name = std::exchange(other.name, nullptr);
    file = std::exchange(other.file, nullptr);
    tag = std::exchange(other.tag, nullptr);
    byteSize = std::exchange(other.byteSize, 0);
    requestedByteSize = std::exchange(other.requestedByteSize, 0);
    data = std::exchange(other.data, nullptr);
    touched = std::exchange(other.touched, false);
    owned = std::exchange(other.owned, false);
    fillPending = std::exchange(other.fillPending, false);
    internal = std::exchange(other.internal, false);
    index = std::exchange(other.index, -1);
    type = std::exchange(other.type, DataType{});
}

void DataRef::freeAll()
{
    releaseMemory();
    platformInterface->free(name);
    platformInterface->free(file);
    platformInterface->free(tag);
    name = file = tag = nullptr;
}

// requestedByteSize survives, so a later allocateIfNeeded can bring back the same size as zeroed
// memory.
void DataRef::releaseMemory()
{
    if (owned && data != nullptr)
        platformInterface->free(data);
    data = nullptr;
    owned = false;
    byteSize = 0;
}

void DataRef::allocateIfNeeded()
{
    if (requestedByteSize == 0)
        return;

    // Owned memory that is large enough stays: with 4000 bytes held and 1600 requested, only
    // byteSize drops. Requesting 4000 again takes fresh memory, copies 1600 bytes and leaves the
    // rest zero. Attached memory is replaced even when it is big enough.
    if (requestedByteSize > byteSize || !owned)
    {
        auto* fresh = static_cast<char*>(platformInterface->calloc(requestedByteSize, 1));
        if (fresh == nullptr)
            return; // keep what the ref holds; it never claims memory it lacks
        if (owned && data != nullptr)
        {
            platformInterface->memcpy(fresh, data,
                                      byteSize < requestedByteSize ? byteSize : requestedByteSize);
            platformInterface->free(data);
            fillPending = false;
        }
        else
        {
            // Marks memory that starts as zeros; copied contents clear the mark.
            fillPending = true;
        }
        data = fresh;
        owned = true;
    }
    byteSize = requestedByteSize;
}

// ---------------------------------------------------------------------------

MultiDataRef::MultiDataRef(Index n) : count(n)
{
    if (n > 0)
    {
        refs = static_cast<DataRef**>(platformInterface->calloc(n, sizeof(DataRef*)));
        if (refs == nullptr)
            count = 0;
    }
}

MultiDataRef::MultiDataRef(MultiDataRef&& other) noexcept
    : count(std::exchange(other.count, 0)), current(std::exchange(other.current, 0)),
      refs(std::exchange(other.refs, nullptr)), index(std::exchange(other.index, -1))
{
}

MultiDataRef& MultiDataRef::operator=(MultiDataRef&& other) noexcept
{
    if (this != &other)
    {
        platformInterface->free(refs);
        count = std::exchange(other.count, 0);
        current = std::exchange(other.current, 0);
        refs = std::exchange(other.refs, nullptr);
        index = std::exchange(other.index, -1);
    }
    return *this;
}

MultiDataRef::~MultiDataRef()
{
    platformInterface->free(refs);
}

DataRef* MultiDataRef::getCurrent() const
{
    return get(current);
}

} // namespace ORVA

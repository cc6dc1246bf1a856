/*
 * Tracks the memory behind one data ref and returns displaced memory through the stored callback.
 * Attach and release settle the old memory with the old callback before storing the new one.
 * lastData keeps the pointer across a change of patcher, so that relink can tell whether the new
 * ref holds the same memory.
 */
#include "runtime/ExternalDataRef.h"

#include "runtime/PlatformInterface.h"

namespace ORVA
{

// ref is read in the initializers, so it must not be null; a null file or tag becomes an empty
// string.
ExternalDataRef::ExternalDataRef(Index refIndex, DataRef* ref)
    : index(refIndex), dataRef(ref), name(ref->getName()),
      file(ref->getFile() != nullptr ? ref->getFile() : ""),
      tag(ref->getTag() != nullptr ? ref->getTag() : ""), lastData(ref->data)
{
}

void ExternalDataRef::updateData(void* data, Index byteSize, const DataType& type)
{
    platformInterface->assertTrue(dataRef != nullptr, "_dataRef must be non null");
    if (releaseCallback && dataRef->data != nullptr && static_cast<void*>(dataRef->data) != data)
        releaseCallback(getName(), dataRef->data);
    if (dataRef->owned && dataRef->data != nullptr)
        platformInterface->free(dataRef->data);
    dataRef->data = static_cast<char*>(data);
    dataRef->byteSize = byteSize;
    // The new memory belongs to the caller, so a later update or release must not free it.
    dataRef->owned = false;
    dataRef->type = type;
    lastData = data;
}

void ExternalDataRef::attach(void* data, Index byteSize, const DataType& type, ReleaseCallback callback)
{
    // Must run before the assignment below, or the old memory would go to the new callback.
    updateData(data, byteSize, type);
    releaseCallback = std::move(callback);
}

void ExternalDataRef::releaseData(ReleaseCallback callback)
{
    platformInterface->assertTrue(dataRef != nullptr, "_dataRef must be non null");
    if (releaseCallback && dataRef->data != nullptr)
        releaseCallback(getName(), dataRef->data);
    if (dataRef->owned && dataRef->data != nullptr)
        platformInterface->free(dataRef->data);
    dataRef->data = nullptr;
    dataRef->byteSize = 0;
    dataRef->owned = false;
    lastData = nullptr;
    releaseCallback = std::move(callback);
}

void ExternalDataRef::relink(Index refIndex, DataRef* ref)
{
    platformInterface->assertTrue(ref != nullptr, "ref must be non null");
    // Compares lastData instead of reading the old dataRef, so that record may already be gone.
    if (releaseCallback && lastData != nullptr && lastData != static_cast<void*>(ref->data))
    {
        releaseCallback(getName(), lastData);
        // Handed back once: the record no longer holds that memory.
        lastData = ref->data;
    }
    index = refIndex;
    dataRef = ref;
    file = String(ref->getFile() != nullptr ? ref->getFile() : "");
    tag = String(ref->getTag() != nullptr ? ref->getTag() : "");
}

} // namespace ORVA

/*
 * Looks up and records the slots that describe one processor's buffers, and serves the
 * process-wide mirrors of those tables. A slot counts as used when its id is not empty. The
 * instance's own tables are read and written without a lock, while the mirrors are touched only
 * under the loader's directory lock.
 */
#include "plugin/ProcessorSharedState.h"

#include "runtime/ExternalDataRefLoader.h"

#include <mutex>

namespace
{
template <typename Slot, size_t size>
const Slot* findUsed(const std::array<Slot, size>& table, const juce::String& id) noexcept
{
    // An empty id finds nothing, although unused slots hold an empty id too. With duplicate ids
    // the lowest slot wins.
    for (auto& slot : table)
        if (slot.id.isNotEmpty() && slot.id == id)
            return &slot;

    return nullptr;
}

template <typename Table>
juce::StringArray usedIds(const Table& table)
{
    juce::StringArray ids;

    for (auto& slot : table)
        if (slot.id.isNotEmpty())
            ids.add(slot.id);

    return ids;
}

bool isSlot(int index) noexcept
{
    return index >= 0 && index < ProcessorSharedState::maxBuffers;
}
} // namespace

const DataRefInfo* ProcessorSharedState::findDataRef(const juce::String& id) const noexcept
{
    return findUsed(dataRefs, id);
}

const EnvelopeBufferInfo* ProcessorSharedState::findEnvelopeBuffer(const juce::String& id) const noexcept
{
    return findUsed(envelopeBuffers, id);
}

void ProcessorSharedState::takeDataRefs(const std::array<DataRefInfo, maxBuffers>& loaded)
{
    dataRefs = loaded;
}

bool ProcessorSharedState::recordEnvelopeBuffer(int index, const EnvelopeBufferInfo& info)
{
    if (!isSlot(index))
        return false;

    envelopeBuffers[(size_t)index] = info;
    // The lock covers only the mirror; the slot written above belongs to this instance alone.
    const std::lock_guard<std::mutex> directoryLock(ExternalDataRefLoader::bufferDirectoryLock());
    BufferDirectory::envelopeBuffers()[(size_t)index] = info;
    return true;
}

namespace BufferDirectory
{
std::array<DataRefInfo, ProcessorSharedState::maxBuffers>& dataRefs()
{
    // Slot k must mean the same buffer in both tables, so their sizes have to agree.
    static_assert(ExternalDataRefLoader::maxDataRefs == ProcessorSharedState::maxBuffers);
    return ExternalDataRefLoader::bufferDirectory();
}

std::array<EnvelopeBufferInfo, ProcessorSharedState::maxBuffers>& envelopeBuffers()
{
    static std::array<EnvelopeBufferInfo, ProcessorSharedState::maxBuffers> table;
    return table;
}

juce::StringArray getDataRefIds()
{
    const std::lock_guard<std::mutex> directoryLock(ExternalDataRefLoader::bufferDirectoryLock());
    return usedIds(dataRefs());
}

juce::StringArray getEnvelopeBufferIds()
{
    const std::lock_guard<std::mutex> directoryLock(ExternalDataRefLoader::bufferDirectoryLock());
    return usedIds(envelopeBuffers());
}

void forgetMemoryOf(const ProcessorSharedState& state)
{
    // Ownership goes by the start address of a patch buffer. Slots that a later instance has
    // overwritten hold other addresses and keep their pointers.
    auto isOwnedBy = [&state](const float* data)
    {
        if (data == nullptr)
            return false;

        for (auto& slot : state.dataRefs)
            if (slot.data == data)
                return true;

        return false;
    };

    const std::lock_guard<std::mutex> directoryLock(ExternalDataRefLoader::bufferDirectoryLock());

    for (auto& slot : dataRefs())
        if (isOwnedBy(slot.data))
            slot.data = nullptr;

    for (auto& slot : envelopeBuffers())
        if (isOwnedBy(slot.data))
            slot.data = nullptr;
}
} // namespace BufferDirectory

#pragma once

#include "runtime/BinaryDataImpl.h"
#include "runtime/CoreObject.h"
#include "runtime/DataRefInfo.h"
#include "runtime/ReaderWriterQueue.h"
#include "runtime/SharedBufferCache.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** Reads the patch's external buffers from the embedded patch description and
    WAV data and hands them to the runtime. It holds the processor's members
    that this needs (audio-format manager, loaded buffers, data-ref mutex,
    release queue, data-ref listener and the table of DataRefInfo slots); the
    processor takes them over. Every array it loads stays here until it is
    destroyed; the runtime only borrows them.

    Buffers that the share rule names are nobody's to write: they come from the
    process-wide SharedBufferCache, read-only, and every loader in the process
    hands the same memory to its patch. The others are decoded into arrays of
    this loader's own. */
class ExternalDataRefLoader
{
public:
    static constexpr int maxDataRefs = 100;
    using DataRefTable = std::array<DataRefInfo, maxDataRefs>;

    explicit ExternalDataRefLoader(ORVA::CoreObject& core);
    /** Frees every loaded array and lets go of the shared buffers. Destroy
        before the runtime facade. */
    ~ExternalDataRefLoader();

    /** Answers, for a ref's id, whether nothing ever writes that buffer, so
        that the loaders of the process may share it. */
    using ShareRule = std::function<bool(const juce::String& id)>;

    /** Without a rule (the default) every buffer is the loader's own. Set it
        before loading. */
    void setShareRule(ShareRule rule) { shareRule = std::move(rule); }

    /** Reads the embedded "description_json" and WAV table. */
    void loadExternalDataRefs();

    /** The same from a given description text and file table. A missing or
        unparsable description is logged and loads nothing. */
    void loadExternalDataRefs(const char* descriptionText, const ORVA::BinaryData& files);

    /** Decodes one file into an interleaved float array, hands it to the
        runtime as the ref with that id and records it in slot index. */
    void loadDataRef(const juce::String& id, const juce::String& file,
                     std::unique_ptr<juce::AudioFormatReader> reader, int index);

    /** Hands the shared, read-only buffer of the embedded bytes to the runtime
        as the ref with that id and records it in slot index; the reader is
        used when no loader holds that buffer yet. */
    void loadSharedDataRef(const juce::String& id, const juce::String& file, const EmbeddedFileEntry& entry,
                           std::unique_ptr<juce::AudioFormatReader> reader, int index);

    const DataRefTable& getDataRefs() const { return dataRefs; }
    /** Every array handed to the runtime, the shared ones included. */
    const std::vector<float*>& getLoadedBuffers() const { return loadedBuffers; }
    /** The shared buffers this loader holds. */
    const std::vector<std::shared_ptr<const SharedBufferCache::Buffer>>& getSharedBuffers() const
    {
        return sharedBuffers;
    }
    /** Pointers the runtime handed back; nothing takes them out. */
    moodycamel::ReaderWriterQueue<float*>& getReleaseQueue() { return releaseQueue; }
    void setDataRefListener(juce::MessageListener* listener) { dataRefListener = listener; }

    /** The process-wide directory of loaded buffers, mirroring every loader's
        slots (the GUI's buffer choice lists read it). Loaders write it on
        the threads that make their instances, while the message thread may
        read it: every access holds bufferDirectoryLock(). */
    static DataRefTable& bufferDirectory();
    static std::mutex& bufferDirectoryLock();

    juce::AudioFormatManager formatManager;

private:
    /** Hands an array to the runtime and records it in slot index, whether
        or not the runtime has such a ref and queues it. */
    void handOver(const juce::String& id, const juce::String& file, float* data, int channels,
                  std::int64_t frames, double sampleRate, int index);

    ORVA::CoreObject& core;
    ShareRule shareRule;
    std::vector<float*> loadedBuffers;
    std::vector<std::unique_ptr<float[]>> ownArrays;
    std::vector<std::shared_ptr<const SharedBufferCache::Buffer>> sharedBuffers;
    std::mutex dataRefMutex;
    moodycamel::ReaderWriterQueue<float*> releaseQueue;
    juce::MessageListener* dataRefListener = nullptr;
    DataRefTable dataRefs;
};

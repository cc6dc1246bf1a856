#pragma once

#include "runtime/BinaryDataImpl.h"
#include "runtime/CoreObject.h"
#include "runtime/DataRefInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

/** Reads the patch's external buffers from the embedded patch description and
    WAV data and hands them to the runtime. It holds the processor's members
    that this needs (audio-format manager, loaded buffers, data-ref mutex,
    release queue, data-ref listener and the table of DataRefInfo slots); the
    processor takes them over. Every array it loads stays here until it is
    destroyed; the runtime only borrows them. */
class ExternalDataRefLoader
{
public:
    static constexpr int maxDataRefs = 100;
    using DataRefTable = std::array<DataRefInfo, maxDataRefs>;

    explicit ExternalDataRefLoader(ORVA::CoreObject& core);
    /** Frees every loaded array. Destroy before the runtime facade. */
    ~ExternalDataRefLoader();

    /** Reads the embedded "description_json" and WAV table. */
    void loadExternalDataRefs();

    /** The same from a given description text and file table. A missing or
        unparsable description is logged and loads nothing. */
    void loadExternalDataRefs(const char* descriptionText, const ORVA::BinaryData& files);

    /** Decodes one file into an interleaved float array, hands it to the
        runtime as the ref with that id and records it in slot index. */
    void loadDataRef(const juce::String& id, const juce::String& file,
                     std::unique_ptr<juce::AudioFormatReader> reader, int index);

    const DataRefTable& getDataRefs() const { return dataRefs; }
    const std::vector<float*>& getLoadedBuffers() const { return loadedBuffers; }
    /** Pointers the runtime handed back; nothing takes them out. */
    moodycamel::ReaderWriterQueue<float*>& getReleaseQueue() { return releaseQueue; }
    void setDataRefListener(juce::MessageListener* listener) { dataRefListener = listener; }

    /** The process-wide directory of loaded buffers, mirroring every loader's
        slots (the GUI's buffer choice lists read it). */
    static DataRefTable& bufferDirectory();

    juce::AudioFormatManager formatManager;

private:
    ORVA::CoreObject& core;
    std::vector<float*> loadedBuffers;
    std::mutex dataRefMutex;
    moodycamel::ReaderWriterQueue<float*> releaseQueue;
    juce::MessageListener* dataRefListener = nullptr;
    DataRefTable dataRefs;
};

#include "runtime/ExternalDataRefLoader.h"

#include "runtime/DataRefUpdatedMessage.h"

#include "resources/BinaryData.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <iostream>
#include <limits>
#include <new>

namespace
{
void logLoadError(const char* what)
{
    std::cerr << "exception reading/loading externalDataRefs" << what << std::endl;
}
} // namespace

ExternalDataRefLoader::ExternalDataRefLoader(ORVA::CoreObject& coreObject) : core(coreObject) {}

ExternalDataRefLoader::~ExternalDataRefLoader() = default;

ExternalDataRefLoader::DataRefTable& ExternalDataRefLoader::bufferDirectory()
{
    static DataRefTable directory;
    return directory;
}

std::mutex& ExternalDataRefLoader::bufferDirectoryLock()
{
    static std::mutex lock;
    return lock;
}

void ExternalDataRefLoader::loadExternalDataRefs()
{
    const ORVA::BinaryDataImpl files(dataRefFileMap);
    int size = 0; // the text is read up to its zero byte
    loadExternalDataRefs(BinaryData::getNamedResource("description_json", size), files);
}

void ExternalDataRefLoader::loadExternalDataRefs(const char* descriptionText, const ORVA::BinaryData& files)
{
    if (formatManager.getNumKnownFormats() == 0)
        formatManager.registerBasicFormats();

    // A description that is missing or does not parse loads nothing; the
    // processor is built all the same.
    if (descriptionText == nullptr)
    {
        logLoadError(": no patch description");
        return;
    }
    nlohmann::json description;
    try
    {
        description = nlohmann::json::parse(descriptionText);
    }
    catch (const std::exception& e)
    {
        logLoadError(e.what());
        return;
    }

    try
    {
        if (!description.is_object() || !description.contains("externalDataRefs"))
            return;
        const auto& refs = description["externalDataRefs"];
        if (!refs.is_array())
            return;

        int n = 0;
        for (const auto& element : refs)
        {
            if (!element.is_object() || !element.contains("file") || !element.contains("id"))
                continue;
            const std::string file = element["file"].get<std::string>();
            const std::string id = element["id"].get<std::string>();

            EmbeddedFileEntry entry{};
            if (!files.lookup(file, entry) || entry.size == 0)
                continue;

            auto stream = std::make_unique<juce::MemoryInputStream>(entry.data, entry.size, false);
            std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(std::move(stream)));
            if (reader == nullptr)
                continue;

            const auto refId = juce::String::fromUTF8(id.c_str());
            const auto fileName = juce::String::fromUTF8(file.c_str());

            if (shareRule != nullptr && shareRule(refId))
                loadSharedDataRef(refId, fileName, entry, std::move(reader), n);
            else
                loadDataRef(refId, fileName, std::move(reader), n);
            ++n;
        }
    }
    catch (const std::exception& e)
    {
        logLoadError(e.what());
    }
}

namespace
{
/** Refuses (as an allocation failure) a file whose sample count the DataRefInfo could not hold as a 32-bit
    byte count; false for a reader that has nothing to read. */
bool fitsASlot(const juce::AudioFormatReader& reader)
{
    const auto channels = static_cast<std::int64_t>(reader.numChannels);
    const auto frames = static_cast<std::int64_t>(reader.lengthInSamples);
    if (channels <= 0 || frames < 0 || frames > std::numeric_limits<int>::max())
        return false;

    if (channels * frames * 4 > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();

    return true;
}
} // namespace

void ExternalDataRefLoader::loadDataRef(const juce::String& id, const juce::String& file,
                                        std::unique_ptr<juce::AudioFormatReader> reader, int index)
{
    if (reader == nullptr || !fitsASlot(*reader))
        return;

    const auto channels = static_cast<int>(reader->numChannels);
    const auto frames = static_cast<std::int64_t>(reader->lengthInSamples);
    const std::int64_t samples = channels * frames;

    juce::AudioBuffer<float> decoded(channels, static_cast<int>(frames));
    if (!reader->read(&decoded, 0, static_cast<int>(frames), 0, true, true))
        return;

    std::unique_ptr<float[]> interleaved(new float[static_cast<std::size_t>(samples > 0 ? samples : 1)]());
    for (int c = 0; c < decoded.getNumChannels(); ++c)
    {
        const float* source = decoded.getReadPointer(c);
        if (source == nullptr)
            continue;
        for (std::int64_t i = 0; i < frames; ++i)
            interleaved[i * channels + c] = source[i];
    }

    // Kept before it is handed over, and until this loader goes, whether the runtime takes it or not.
    ownArrays.push_back(std::move(interleaved));
    handOver(id, file, ownArrays.back().get(), channels, frames, reader->sampleRate, index);
}

void ExternalDataRefLoader::loadSharedDataRef(const juce::String& id, const juce::String& file,
                                              const EmbeddedFileEntry& entry,
                                              std::unique_ptr<juce::AudioFormatReader> reader, int index)
{
    if (reader == nullptr || !fitsASlot(*reader))
        return;

    auto buffer = SharedBufferCache::acquire(entry.data, entry.size, std::move(reader));
    if (buffer == nullptr)
        return;

    // The runtime takes any buffer as writable memory; neither it nor the patch writes this one, and the
    // memory would not let them.
    sharedBuffers.push_back(buffer);
    handOver(id, file, const_cast<float*>(buffer->data), buffer->channels, buffer->frames, buffer->sampleRate,
             index);
}

void ExternalDataRefLoader::handOver(const juce::String& id, const juce::String& file, float* data,
                                     int channels, std::int64_t frames, double sampleRate, int index)
{
    const std::int64_t samples = channels * frames;

    std::lock_guard<std::mutex> lock(dataRefMutex);

    loadedBuffers.push_back(data);

    // The runtime queues the memory only for a ref of that id and kind; a buffer it refuses is recorded all
    // the same, so that the slots stay as the description lists them, and lives as long as the others.
    const ORVA::DataType type{ORVA::DataType::Float32Audio, static_cast<ORVA::Index>(channels), sampleRate};
    core.setExternalData(id.toRawUTF8(), data, static_cast<ORVA::Index>(samples * 4), type,
                         [this](const char*, void* released)
                         { releaseQueue.enqueue(static_cast<float*>(released)); });

    if (index < 0 || index >= maxDataRefs)
        return; // handed over and kept, but there is no slot for it

    DataRefInfo info;
    info.fileName = file;
    info.id = id;
    info.data = data;
    info.byteCount = static_cast<std::int32_t>(samples * 4);
    info.sampleCount = static_cast<std::int32_t>(samples);
    info.unipolar = id.contains("unipolar") || id.contains("env");

    dataRefs[static_cast<std::size_t>(index)] = info;
    {
        const std::lock_guard<std::mutex> directoryLock(bufferDirectoryLock());
        bufferDirectory()[static_cast<std::size_t>(index)] = info;
    }

    if (dataRefListener != nullptr)
        dataRefListener->postMessage(new ORVA::DataRefUpdatedMessage(id, file));
}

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

ExternalDataRefLoader::~ExternalDataRefLoader()
{
    for (float* buffer : loadedBuffers)
        delete[] buffer;
    loadedBuffers.clear();
}

ExternalDataRefLoader::DataRefTable& ExternalDataRefLoader::bufferDirectory()
{
    static DataRefTable directory;
    return directory;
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

            loadDataRef(juce::String::fromUTF8(id.c_str()), juce::String::fromUTF8(file.c_str()),
                        std::move(reader), n);
            ++n;
        }
    }
    catch (const std::exception& e)
    {
        logLoadError(e.what());
    }
}

void ExternalDataRefLoader::loadDataRef(const juce::String& id, const juce::String& file,
                                        std::unique_ptr<juce::AudioFormatReader> reader, int index)
{
    if (reader == nullptr)
        return;

    const auto channels = static_cast<std::int64_t>(reader->numChannels);
    const auto frames = static_cast<std::int64_t>(reader->lengthInSamples);
    if (channels <= 0 || frames < 0 || frames > std::numeric_limits<int>::max())
        return;

    // Counts the DataRefInfo keeps as 32-bit integers: refuse what does not fit.
    const std::int64_t samples = channels * frames;
    if (samples * 4 > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();

    juce::AudioBuffer<float> decoded(static_cast<int>(channels), static_cast<int>(frames));
    if (!reader->read(&decoded, 0, static_cast<int>(frames), 0, true, true))
        return;

    auto* interleaved = new float[static_cast<std::size_t>(samples > 0 ? samples : 1)]();
    loadedBuffers.push_back(interleaved);
    for (int c = 0; c < decoded.getNumChannels(); ++c)
    {
        const float* source = decoded.getReadPointer(c);
        if (source == nullptr)
            continue;
        for (std::int64_t i = 0; i < frames; ++i)
            interleaved[i * channels + c] = source[i];
    }

    std::lock_guard<std::mutex> lock(dataRefMutex);

    const ORVA::DataType type{ORVA::DataType::Float32Audio, static_cast<ORVA::Index>(channels),
                              reader->sampleRate};
    const bool attached = core.setExternalData(
        id.toRawUTF8(), interleaved, static_cast<ORVA::Index>(samples * 4), type,
        [this](const char*, void* data) { releaseQueue.enqueue(static_cast<float*>(data)); });

    if (!attached)
    {
        // The runtime has no such ref (or another type): nothing holds the
        // array, so it is not recorded and goes at once.
        loadedBuffers.pop_back();
        delete[] interleaved;
        return;
    }

    if (index < 0 || index >= maxDataRefs)
        return; // handed over and kept, but there is no slot for it

    DataRefInfo info;
    info.fileName = file;
    info.id = id;
    info.data = interleaved;
    info.byteCount = static_cast<std::int32_t>(samples * 4);
    info.sampleCount = static_cast<std::int32_t>(samples);
    info.unipolar = id.contains("unipolar") || id.contains("env");

    dataRefs[static_cast<std::size_t>(index)] = info;
    bufferDirectory()[static_cast<std::size_t>(index)] = info;

    if (dataRefListener != nullptr)
        dataRefListener->postMessage(new ORVA::DataRefUpdatedMessage(id, file));
}

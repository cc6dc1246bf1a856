/*
 * Owns the pointer array and the channel arrays of one sample and frees both in the destructor,
 * whether allocate made them or adopt took them over.
 */
#include "samples/SampleData.h"

#include <new>

namespace Harnwick
{
SampleData::SampleData(float** arrays, int channelCount, int sampleCount) noexcept
    : channels(arrays), numChannels(arrays != nullptr ? channelCount : 0),
      numSamples(arrays != nullptr ? sampleCount : 0)
{
}

SampleData::~SampleData()
{
    if (channels == nullptr)
        return;

    for (int c = 0; c < numChannels; ++c)
        delete[] channels[c];

    delete[] channels;
}

std::unique_ptr<SampleData> SampleData::allocate(int channelCount, int sampleCount)
{
    // Bad counts give an empty object; null means that the channel memory ran out.
    if (channelCount <= 0 || sampleCount < 0)
        return std::unique_ptr<SampleData>(new SampleData(nullptr, 0, 0));

    // The trailing () nulls the pointers, so after a failure at channel 1 of 2 the destructor
    // deletes channel 0 and a null, which does nothing.
    auto* arrays = new (std::nothrow) float*[(size_t)channelCount]();

    if (arrays == nullptr)
        return nullptr;

    std::unique_ptr<SampleData> data(new SampleData(arrays, channelCount, sampleCount));

    for (int c = 0; c < channelCount; ++c)
        if ((arrays[c] = new (std::nothrow) float[(size_t)sampleCount]) == nullptr)
            return nullptr; // the destructor frees the channels made so far

    return data;
}

std::unique_ptr<SampleData> SampleData::adopt(float** arrays, int channelCount, int sampleCount)
{
    return std::unique_ptr<SampleData>(new SampleData(arrays, channelCount, sampleCount));
}
} // namespace Harnwick

#include "plugin/BufferNames.h"

#include "plugin/ProcessorSharedState.h"

namespace velkor
{

namespace
{
/** Natural order: runs of digits by their value, letters without regard to case ("envBuffer2" before
    "envBuffer10"). */
juce::StringArray sortedNaturally(juce::StringArray names)
{
    names.sortNatural();
    return names;
}
} // namespace

juce::StringArray getPatchBufferNames()
{
    return sortedNaturally(BufferDirectory::getDataRefIds());
}

juce::StringArray getEnvelopeBufferNames()
{
    return sortedNaturally(BufferDirectory::getEnvelopeBufferIds());
}

} // namespace velkor

/*
 * Supplies the buffer-name lists for patches and envelopes by forwarding to the BufferDirectory id
 * lists.
 */
#include "gui/items/BufferNames.h"

#include "plugin/ProcessorSharedState.h"

namespace velkor
{

juce::StringArray getPatchBufferNames()
{
    return BufferDirectory::getDataRefIds();
}

juce::StringArray getEnvelopeBufferNames()
{
    return BufferDirectory::getEnvelopeBufferIds();
}

} // namespace velkor

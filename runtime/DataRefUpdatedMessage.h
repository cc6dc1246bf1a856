#pragma once

#include <juce_events/juce_events.h>

namespace ORVA
{

/** Posted to the processor's data-ref listener for every buffer it records. */
class DataRefUpdatedMessage : public juce::Message
{
public:
    DataRefUpdatedMessage(const juce::String& refId, const juce::String& file) : id(refId), fileName(file) {}

    juce::String id;
    juce::String fileName;
};

} // namespace ORVA

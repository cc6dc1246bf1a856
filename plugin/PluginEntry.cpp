/*
 * Answers JUCE's request for a plugin instance with a new processor, given two function addresses.
 */
#include "gui/items/GuiItemRegistration.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "samples/SampleReaderFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkorPluginAudioProcessor(&velkor::setUpBuilder, &Harnwick::makeSampleReader);
}

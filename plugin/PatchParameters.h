#pragma once

#include "runtime/PatcherInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The bridge between the patch's parameter descriptions and the host's parameters. */
namespace PatchParameters
{

/** The host parameter of one patch parameter: a float parameter that never holds a value that is not a
    number. The host, a restore or any other caller that sets it to NaN gets its default instead (values
    beyond 0..1 are limited by the library already), so listeners, the patch and the next save see only
    finite values within the range. */
class HostParameter : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

protected:
    void valueChanged(float newValue) override;
};

/** A description record as the processor fills it before each query: everything cleared, so that a field
    the patch leaves alone reads as unset. */
ORVA::ParameterInfo makeClearedInfo();

/** The description of one parameter of the patch. */
ORVA::ParameterInfo describe(const ORVA::ParameterInterface& patch, ORVA::ParameterIndex index);

/** The host range of a description: interval from the step count, skew from the exponent. */
juce::NormalisableRange<float> makeRange(const ORVA::ParameterInfo& info);

/** Whether the patch wants changes of this parameter forwarded to it. */
bool isForwarded(const ORVA::ParameterInfo& info);

/** One host parameter per patch parameter that has choice texts or a display name, in patch index order,
    with the patch's id (version hint 1), name, range, default and text conversion. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout(const ORVA::ParameterInterface& patch);

} // namespace PatchParameters

#pragma once

#include "runtime/PatcherInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>

/** The bridge between the patch's parameter descriptions and the host's parameters. */
namespace PatchParameters
{

/** The host parameter of one patch parameter: a float parameter that never holds a value that is not a
    number. The host, a restore or any other caller that sets it to NaN gets its default instead (values
    beyond 0..1 are limited by the library already), so listeners, the patch and the next save see only
    finite values within the range.

    Nor does it take back from the host a value that a replacement of the whole state (a restore or a preset
    load) has displaced. JUCE's VST 3 wrapper reports every value the plug-in sets on its message thread to
    the host as an edit, and the host hands edits back to the plug-in later: with a later process call, and
    (JUCE's own hosting) through the edit controller on a timer of its message thread. An edit reported just
    before a replacement would come back after it and undo it in part. So for a while after a replacement,
    a value set from a thread other than the message thread that equals one the replacement displaced is
    taken back at once; any other value set meanwhile ends that while. */
class HostParameter : public juce::AudioParameterFloat
{
public:
    template <typename... Arguments>
    explicit HostParameter(Arguments&&... arguments)
        : juce::AudioParameterFloat(std::forward<Arguments>(arguments)...), held(get())
    {
        forgetDisplaced();
    }

    /** While one exists on a thread, the values set there on host parameters replace the whole state. */
    class Replacement
    {
    public:
        Replacement();
        ~Replacement();

    private:
        const bool outer;
        JUCE_DECLARE_NON_COPYABLE(Replacement)
    };

    /** How long after a replacement the host may still hand back a value it displaced. */
    static constexpr juce::uint32 passedBackMs = 2000;

protected:
    void valueChanged(float newValue) override;

private:
    void keepDisplaced(float value) noexcept;
    bool isPassedBack(float value) const noexcept;
    void forgetDisplaced() noexcept;

    std::atomic<float> held;                     // the value last taken
    std::array<std::atomic<float>, 8> displaced; // the values replacements displaced lately; NaN when none
    std::atomic<unsigned int> nextDisplaced{0};
    std::atomic<juce::uint32> displacedAtMs{0};
};

/** Whether a way there and back through the host (plain to normalised, as a double and back) may have turned
    the other value into this one. */
bool isWithinRounding(float value, float other) noexcept;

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

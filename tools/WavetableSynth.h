#pragma once

#include <string>
#include <vector>

namespace velkor
{

/** Makes the patch's buffer contents: the 27 wavetables and the initial envelope curves.

    A wavetable is a run of single-cycle frames of frameSize samples. Each frame is
    drawn from a shape function of the phase and of the frame's position in the table
    (so neighbouring frames morph into each other), evaluated on an oversampled grid,
    band-limited through an FFT (which also removes DC and makes the cycle exactly
    periodic), optionally filtered per harmonic, and normalised to a peak of 1. */
class WavetableSynth
{
public:
    static constexpr int frameSize = 2048;

    /** The file names (without extension) of every wavetable this class can make. */
    static std::vector<std::string> getTableNames();

    /** Renders the wavetable of that file name with the given total number of samples
        (a multiple of frameSize). Returns false for an unknown name or a bad length. */
    static bool renderTable(const std::string& name, int numSamples, std::vector<float>& samples);

    /** The initial value (0..1) at normalised time x of envelope table 1..8; 0 for any
        other number. */
    static double getInitialEnvelopeValue(int envelopeNumber, double x);

    /** Renders envelope table 1..8 as numSamples values, sample i at time i / (numSamples - 1). */
    static std::vector<float> renderEnvelope(int envelopeNumber, int numSamples);
};

} // namespace velkor

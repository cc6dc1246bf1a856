#pragma once

// One wavetable oscillator of the kick: pulse phase with an anti-aliased
// triangle that triggers a short buzz pulse once per cycle, the pulse delayed
// and fed through a resonant saturating low-pass, phase modulation by a sine
// at three times the frequency, and the interpolated two-frame table read.

#include "patch/BufferViews.h"
#include "patch/DspCommon.h"

namespace ORVA
{

// What every oscillator of one sample shares.
struct KickSampleContext
{
    double invSr = 0.0;
    double nyquist = 0.0;
    double pulseRate = 0.0;
    double fmIndex = 0.0;
    double buzzGain = 0.0; // 40 * buzz^4
    const LadderCoefficients* buzzFilter = nullptr;
    // Wavetable geometry of the call.
    const FloatTableView* table = nullptr;
    double framesize = 0.0;
    double lastSample = 0.0;
    double lowerFrame = 0.0; // j
    double frameWeight = 0.0;
};

// Resolves the frame pair of a table position (0..1 times lastFrame).
inline void kickFramePosition(double z, double& j, double& weight)
{
    j = dsp::roundHalfAway(z - 0.49999);
    weight = std::fabs(z - j);
}

// Frame count of a table cut into frames of framesize samples (4..8192).
inline double kickFrameCount(double tableLength, double framesize)
{
    double fc = framesize == 0.0 ? 0.0 : dsp::roundHalfAway(tableLength / framesize);
    return dsp::clampd(fc, 4.0, 8192.0);
}

class KickOscillator
{
public:
    // Returns the table value plus 8 times the buzz filter output.
    double process(double f, bool restartPulse, bool restartFm, bool restartTable,
                   const KickSampleContext& c);

    // process() in two halves around the buzz filter's solve, so that the
    // voice can solve both oscillators' filters together. begin() gives the
    // filter input and the stage-state sum S.
    double begin(double f, bool restartPulse, const KickSampleContext& c, double& S);
    double finish(double f, double x, double y, bool restartFm, bool restartTable,
                  const KickSampleContext& c);
    static constexpr double buzzFeedback = 0.20000000298023224;
    static constexpr double buzzInverseFeedback = 4.999999925494195;

    DelayLineView delay;

private:
    double readTable(double pos, const KickSampleContext& c) const;

    // Pulse phase and triangle.
    double U = 0.0, kPrev = 0.0, RPrev = 0.0, APrev = 0.0;
    double qPrev = 0.0, ramp = 0.0, pendingPulse = 0.0;
    // FM phase.
    double Q = 0.0, QroundPrev = 0.0, aPrev = 0.0, CPrev = 0.0;
    // Table phase.
    double P = 0.0;
    // Buzz filter.
    SaturatingLadder ladder;
    NormalisedDcClip conditioner;

public:
    void clearFilterHistory()
    {
        conditioner.previousInput = 0.0;
        conditioner.previousOutput = 0.0;
    }
};

// Buzz filter coefficients for a buzz amount and tone.
void kickBuzzCoefficients(double buzz, double tone, double sampleRate, LadderCoefficients& out,
                          double& cacheKey);

} // namespace ORVA

/*
 * Renders the oscilloscope's layer voice one sample at a time, adding nothing to smooth its
 * controls. Each call first caches the block's settings, then every sample builds an oscillator,
 * sine or noise source, solves the saturating ladder filter for it and scales the result into the
 * scope buffer. Phases, noise, feedback and filter state carry over between calls, so blocks must
 * be rendered in order.
 */
#include "patch/ScopeVoices.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

void ScopeLayerVoice::beginCall(const VoiceParameters& p, double sampleRate)
{
    params = &p;
    sr = sampleRate;
    invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    nyquist = sr * 0.5;
    third = sr / 3.0;
    phaseScale = 2147483647.0 * invSr;
    for (double& r : route)
        r = 0.0;
    // A destination outside 0 to 9 leaves every route at zero, so velocity then modulates nothing.
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;
    mode = &layerModeFor(p.layerMode);
    modeIndex = static_cast<int>(p.layerMode);
    filterKey = -1.0;
}

void ScopeLayerVoice::beginSample(const double* pitch, const double* gate, const double* link,
                                  const double* e6, const double* e7, const double* e8, int i, double* x,
                                  double* S, const LadderCoefficients** c)
{
    const VoiceParameters& p = *params;
    const double vel = latch.process(gate[i]);
    // Velocity follows an inverted square: 0.5 gives cv = 1 - 0.25 = 0.75.
    const double one = 1.0 - clampd(vel, 0.0, 1.0);
    const double cv = 1.0 - one * one;
    const double vf = 1.0 - one * one * p.velocityVol;

    const double filterAmount = p.l2Filter + e7[i] + cv * route[9];
    const double K = p.l1Detune + e6[i] + cv * route[8];
    const double velPitch = 48.0 * cv * route[1];
    const double lg = 3.0 * p.layerLevel * e8[i];
    pendingScale = 32768.0 * vf * (lg * lg);

    const double sum = pitch[i] + velPitch + mode->linkDepth * clampd(link[i], -2.0, 2.0) + 12.0;
    const double basePitch = clampd(sum, 19.5, 120.0);
    // The interval is added before clamping, so a sum of 10 with an interval of 12 gives 19.5 and
    // 22.
    const double intervalPitch = clampd(sum + mode->interval, 19.5, 120.0);
    const double fBase = clampd(noteToHz(basePitch), 0.0, third);
    const double fInterval = clampd(noteToHz(intervalPitch), 0.0, third);
    const double sBase = baseStack.process(fBase, K, phaseScale, nyquist, sr);
    const double sInterval = intervalStack.process(fInterval, K, phaseScale, nyquist, sr);

    // Both generators advance in every mode, not just in mode 10, which uses them.
    const double nz = noise.next(false, 0.0);
    const double st = stat.next(false, 0.0);

    fmPhase += fBase * invSr;
    // Taking off a whole number of cycles keeps the phase small without moving the sine.
    if (fmPhase > 10000.0)
        fmPhase -= 10000.0;
    const double u = fmPhase + 15.0 * link[i] + feedback;
    const double sine = std::sin(twoPi * (u - roundHalfUp(u)) + pi);
    // Used by the next sample, in cycles: K = 0.5 shifts the phase by up to half a cycle.
    feedback = 2.0 * K * K * sine;

    if (modeIndex == 11)
        pendingSource = sine;
    else if (modeIndex == 10)
        pendingSource = gatedNoise(nz, st, K);
    else
        pendingSource = sInterval + sBase;

    layerFilterCoefficients(filterAmount, sr, filterCoeff, filterKey);
    x[0] = pendingSource;
    S[0] = chain.stateSum(filterCoeff);
    // Points into this voice, so solve before the next beginSample changes the coefficients.
    c[0] = &filterCoeff;
}

// Needs the source and scale that beginSample left for the same sample.
void ScopeLayerVoice::finishSample(const double* y, double* scopeLayer, int i)
{
    chain.update(pendingSource, mode->feedback, y[0], filterCoeff);
    scopeLayer[i] = chain.saturate(pendingScale, y[0]);
}

void ScopeLayerVoice::process(const double* pitch, const double* gate, const double* link, const double* e6,
                              const double* e7, const double* e8, const VoiceParameters& p, double sampleRate,
                              double* scopeLayer, int n)
{
    beginCall(p, sampleRate);
    const double k = mode->feedback;
    const double invK = k == 0.0 ? 0.0 : 1.0 / k;
    for (int i = 0; i < n; ++i)
    {
        double x, S;
        const LadderCoefficients* c;
        beginSample(pitch, gate, link, e6, e7, e8, i, &x, &S, &c);
        const double y = SaturatingLadder::solve(x, S, k, invK, *c);
        finishSample(&y, scopeLayer, i);
    }
}

} // namespace ORVA

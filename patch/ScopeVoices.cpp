#include "patch/ScopeVoices.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

void ScopeKickVoice::beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate)
{
    params = &p;
    sr = sampleRate;
    invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    nyquist = sr * 0.5;
    for (double& r : route)
        r = 0.0;
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;

    buzzKey = -1.0;
    context = KickSampleContext();
    context.invSr = invSr;
    context.nyquist = nyquist;
    context.pulseRate = sr == 0.0 ? 0.0 : 9999.99985098839 / sr;
    context.table = &table;
    context.framesize = p.framesize;
    context.lastSample = p.framesize - 1.0;
    context.buzzFilter = &buzzFilter;
    lastFrame = kickFrameCount(static_cast<double>(table.frames), p.framesize) - 1.0;
}

void ScopeKickVoice::beginSample(const double* pitch, const double* gate, const double* e2, const double* e4,
                                 double* sync, int i, double* x, double* S, const LadderCoefficients** c)
{
    const VoiceParameters& p = *params;
    const double vel = latch.process(gate[i]);
    const double velPitch = 48.0 * vel * route[1];
    const double tablePos = p.p2WtPos + vel * route[2];
    const double buzz = p.p4Buzz + vel * route[5] + e4[i];
    const double tone = p.t4BuzzFilter + vel * route[6];
    const double fmAmount = p.t5FmDepth + vel * route[7];
    velGain = 1.0 + (vel - 1.0) * p.velocityVol;

    const double kp = clampd(pitch[i] + p.t1Pitch + velPitch, 19.5, 120.0);
    f = clampd(hz(kp), 0.0, nyquist);

    syncPhase += f * invSr;
    if (syncPhase > 10000.0)
        syncPhase -= 10000.0;
    sync[i] = std::sin(twoPi * (syncPhase - roundHalfUp(syncPhase)) + pi);

    const double buzz2 = buzz * buzz;
    context.buzzGain = 40.0 * buzz2 * buzz2;
    context.fmIndex = fmAmount * fmAmount;
    kickBuzzCoefficients(buzz, tone, sr, buzzFilter, buzzKey);
    const double z = clampd(tablePos + (1.0 - tablePos) * e2[i], 0.0, 1.0) * lastFrame;
    kickFramePosition(z, context.lowerFrame, context.frameWeight);

    pendingX = osc.begin(f, false, context, S[0]);
    x[0] = pendingX;
    c[0] = &buzzFilter;
}

void ScopeKickVoice::finishSample(const double* y, const double* e5, double* scopeKick, double* scopeKickLink,
                                  int i)
{
    const double o = osc.finish(f, pendingX, y[0], false, false, context);
    const double v = velGain * params->p5Level * e5[i] * o;
    scopeKick[i] = v;
    scopeKickLink[i] = v;
}

void ScopeKickVoice::process(const double* pitch, const double* gate, const double* e2, const double* e4,
                             const double* e5, const VoiceParameters& p, const FloatTableView& table,
                             double sampleRate, double* scopeKick, double* sync, double* scopeKickLink, int n)
{
    beginCall(p, table, sampleRate);
    for (int i = 0; i < n; ++i)
    {
        double x, S;
        const LadderCoefficients* c;
        beginSample(pitch, gate, e2, e4, sync, i, &x, &S, &c);
        const double y = SaturatingLadder::solve(x, S, KickOscillator::buzzFeedback,
                                                 KickOscillator::buzzInverseFeedback, *c);
        finishSample(&y, e5, scopeKick, scopeKickLink, i);
    }
}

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
    const double intervalPitch = clampd(sum + mode->interval, 19.5, 120.0);
    const double fBase = clampd(noteToHz(basePitch), 0.0, third);
    const double fInterval = clampd(noteToHz(intervalPitch), 0.0, third);
    const double sBase = baseStack.process(fBase, K, phaseScale, nyquist, sr);
    const double sInterval = intervalStack.process(fInterval, K, phaseScale, nyquist, sr);

    const double nz = noise.next(false, 0.0);
    const double st = stat.next(false, 0.0);

    fmPhase += fBase * invSr;
    if (fmPhase > 10000.0)
        fmPhase -= 10000.0;
    const double u = fmPhase + 15.0 * link[i] + feedback;
    const double sine = std::sin(twoPi * (u - roundHalfUp(u)) + pi);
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
    c[0] = &filterCoeff;
}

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

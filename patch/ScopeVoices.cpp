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

} // namespace ORVA

#include "patch/ScopeVoices.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

void ScopeKickVoice::process(const double* pitch, const double* gate, const double* e2, const double* e4,
                             const double* e5, const VoiceParameters& p, const FloatTableView& table,
                             double sampleRate, double* scopeKick, double* sync, double* scopeKickLink, int n)
{
    const double sr = sampleRate;
    const double invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    const double nyquist = sr * 0.5;
    double route[10] = {};
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;

    buzzKey = -1.0;
    KickSampleContext c;
    c.invSr = invSr;
    c.nyquist = nyquist;
    c.pulseRate = sr == 0.0 ? 0.0 : 9999.99985098839 / sr;
    c.table = &table;
    c.framesize = p.framesize;
    c.lastSample = p.framesize - 1.0;
    c.buzzFilter = &buzzFilter;
    const double lastFrame = kickFrameCount(static_cast<double>(table.frames), p.framesize) - 1.0;

    for (int i = 0; i < n; ++i)
    {
        const double vel = latch.process(gate[i]);
        const double velPitch = 48.0 * vel * route[1];
        const double tablePos = p.p2WtPos + vel * route[2];
        const double buzz = p.p4Buzz + vel * route[5] + e4[i];
        const double tone = p.t4BuzzFilter + vel * route[6];
        const double fmAmount = p.t5FmDepth + vel * route[7];
        const double velGain = 1.0 + (vel - 1.0) * p.velocityVol;

        const double kp = clampd(pitch[i] + p.t1Pitch + velPitch, 19.5, 120.0);
        const double f = clampd(noteToHz(kp), 0.0, nyquist);

        syncPhase += f * invSr;
        if (syncPhase > 10000.0)
            syncPhase -= 10000.0;
        sync[i] = std::sin(twoPi * (syncPhase - roundHalfUp(syncPhase)) + pi);

        const double buzz2 = buzz * buzz;
        c.buzzGain = 40.0 * buzz2 * buzz2;
        c.fmIndex = fmAmount * fmAmount;
        kickBuzzCoefficients(buzz, tone, sr, buzzFilter, buzzKey);
        const double z = clampd(tablePos + (1.0 - tablePos) * e2[i], 0.0, 1.0) * lastFrame;
        kickFramePosition(z, c.lowerFrame, c.frameWeight);

        const double o = osc.process(f, false, false, false, c);
        const double v = velGain * p.p5Level * e5[i] * o;
        scopeKick[i] = v;
        scopeKickLink[i] = v;
    }
}

void ScopeLayerVoice::process(const double* pitch, const double* gate, const double* link, const double* e6,
                              const double* e7, const double* e8, const VoiceParameters& p, double sampleRate,
                              double* scopeLayer, int n)
{
    const double sr = sampleRate;
    const double invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    const double nyquist = sr * 0.5;
    const double third = sr / 3.0;
    const double phaseScale = 2147483647.0 * invSr;
    double route[10] = {};
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;
    const LayerMode& mode = layerModeFor(p.layerMode);
    const int modeIndex = static_cast<int>(p.layerMode);
    filterKey = -1.0;

    for (int i = 0; i < n; ++i)
    {
        const double vel = latch.process(gate[i]);
        const double one = 1.0 - clampd(vel, 0.0, 1.0);
        const double cv = 1.0 - one * one;
        const double vf = 1.0 - one * one * p.velocityVol;

        const double filterAmount = p.l2Filter + e7[i] + cv * route[9];
        const double K = p.l1Detune + e6[i] + cv * route[8];
        const double velPitch = 48.0 * cv * route[1];
        const double lg = 3.0 * p.layerLevel * e8[i];
        const double scale = 32768.0 * vf * (lg * lg);

        const double sum = pitch[i] + velPitch + mode.linkDepth * clampd(link[i], -2.0, 2.0) + 12.0;
        const double basePitch = clampd(sum, 19.5, 120.0);
        const double intervalPitch = clampd(sum + mode.interval, 19.5, 120.0);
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

        double src;
        if (modeIndex == 11)
            src = sine;
        else if (modeIndex == 10)
            src = gatedNoise(nz, st, K);
        else
            src = sInterval + sBase;

        layerFilterCoefficients(filterAmount, sr, filterCoeff, filterKey);
        const double y = chain.filter(src, mode.feedback, filterCoeff);
        scopeLayer[i] = chain.saturate(scale, y);
    }
}

} // namespace ORVA

#pragma once

// The scope voices: a mono, free-running, unsmoothed copy of kick and layer
// for the oscilloscope, and the sync sine at the kick's fundamental.

#include "patch/LayerVoice.h"

namespace ORVA
{

class ScopeKickVoice
{
public:
    void process(const double* pitch, const double* gate, const double* e2, const double* e4,
                 const double* e5, const VoiceParameters& p, const FloatTableView& table, double sampleRate,
                 double* scopeKick, double* sync, double* scopeKickLink, int n);

    // process() in pieces, so that its buzz filter is solved together with
    // the kick's (see KickVoice).
    void beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate);
    void beginSample(const double* pitch, const double* gate, const double* e2, const double* e4,
                     double* sync, int i, double* x, double* S, const LadderCoefficients** c);
    void finishSample(const double* y, const double* e5, double* scopeKick, double* scopeKickLink, int i);

    KickOscillator osc; // delay line "gen_09_delay_37_bufferobj"

private:
    VelocityLatch latch;
    double syncPhase = 0.0;
    double buzzKey = -1.0;
    LadderCoefficients buzzFilter;
    dsp::CachedNoteToHz hz;

    const VoiceParameters* params = nullptr;
    double sr = 0.0, invSr = 0.0, nyquist = 0.0, lastFrame = 0.0;
    double route[10] = {};
    KickSampleContext context;
    double velGain = 0.0, f = 0.0, pendingX = 0.0;
};

class ScopeLayerVoice
{
public:
    void process(const double* pitch, const double* gate, const double* scopeKickLink, const double* e6,
                 const double* e7, const double* e8, const VoiceParameters& p, double sampleRate,
                 double* scopeLayer, int n);

    void clearFilterHistory() { chain.clearDcBlocker(); }

    // process() in pieces (see LayerVoice).
    void beginCall(const VoiceParameters& p, double sampleRate);
    void beginSample(const double* pitch, const double* gate, const double* scopeKickLink, const double* e6,
                     const double* e7, const double* e8, int i, double* x, double* S,
                     const LadderCoefficients** c);
    void finishSample(const double* y, double* scopeLayer, int i);

private:
    const VoiceParameters* params = nullptr;
    const LayerMode* mode = nullptr;
    int modeIndex = 0;
    double sr = 0.0, invSr = 0.0, nyquist = 0.0, third = 0.0, phaseScale = 0.0;
    double route[10] = {};
    double pendingScale = 0.0, pendingSource = 0.0;

    VelocityLatch latch;
    SawStack baseStack, intervalStack;
    NoiseGenerator noise, stat;
    double fmPhase = 0.0, feedback = 0.0;
    LayerChain chain;
    double filterKey = -1.0;
    LadderCoefficients filterCoeff;
};

} // namespace ORVA

#pragma once

// The scope voices: a mono, free-running, unsmoothed copy of kick and layer
// for the oscilloscope, and the sync sine at the kick's fundamental.

#include "patch/LayerVoice.h"

namespace ORVA
{

class ScopeKickVoice
{
public:
    void process(const double* pitch, const double* gate, const double* e2, const double* e4, const double* e5,
                 const VoiceParameters& p, const FloatTableView& table, double sampleRate, double* scopeKick,
                 double* sync, double* scopeKickLink, int n);

    KickOscillator osc; // delay line "gen_09_delay_37_bufferobj"

private:
    VelocityLatch latch;
    double syncPhase = 0.0;
    double buzzKey = -1.0;
    LadderCoefficients buzzFilter;
};

class ScopeLayerVoice
{
public:
    void process(const double* pitch, const double* gate, const double* scopeKickLink, const double* e6,
                 const double* e7, const double* e8, const VoiceParameters& p, double sampleRate, double* scopeLayer,
                 int n);

    void clearFilterHistory() { chain.clearDcBlocker(); }

private:
    VelocityLatch latch;
    SawStack baseStack, intervalStack;
    NoiseGenerator noise, stat;
    double fmPhase = 0.0, feedback = 0.0;
    LayerChain chain;
    double filterKey = -1.0;
    LadderCoefficients filterCoeff;
};

} // namespace ORVA

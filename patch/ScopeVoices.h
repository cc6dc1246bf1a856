#pragma once

// The scope layer voice: a mono, free-running, unsmoothed copy of the layer
// for the oscilloscope (the scope kick runs with the kick, see KickTrio).

#include "patch/LayerVoice.h"

namespace ORVA
{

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

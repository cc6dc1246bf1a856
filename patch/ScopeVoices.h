#pragma once

// The scope kick: a mono, free-running, unsmoothed copy of the kick for the
// oscilloscope, and the sync sine at the kick's fundamental. (The scope
// layer runs in a lane of the LayerTrio.)

#include "patch/KickVoice.h"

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

} // namespace ORVA

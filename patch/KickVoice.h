#pragma once

// The kick voice: a main and an alternate wavetable oscillator with punch
// pitch sweep, FM and buzz, stereo detune, velocity routing and smoothing.

#include "patch/KickOscillator.h"

namespace ORVA
{

// Plain parameter values the voices read (one copy shared by all stages).
struct VoiceParameters
{
    double t1Pitch = 0.0;
    double velocityDest = 0.0;
    double t5FmDepth = 0.0;
    double stereoWidth = 0.0;
    double framesize = 2048.0;
    double smooth = 0.0;
    double p5Level = 1.0;
    double p1Punch = 0.59;
    double p4Buzz = 0.0;
    double velocityDepth = 0.0;
    double velocityVol = 0.0;
    double stereoMode = 1.0;
    double t4BuzzFilter = 1.0;
    double layerMode = 0.0;
    double resetOscillators = 1.0;
    double p2WtPos = 0.0;
    double l2Filter = 0.333;
    double l1Detune = 0.34;
    double staticSeed = 1.0;
    double noiseSeed = 0.0;
    double layerLevel = 0.333;
};

struct KickInputs
{
    const double* pitch;
    const double* gate;
    const double* e1;
    const double* e2;
    const double* e4;
    const double* e5;
};

struct KickOutputs
{
    double* main;
    double* mainLink;
    double* alt;
    double* altLink;
};

// Stereo detunes in semitones from the width parameter.
void stereoDetunes(double width, double& detuneAlt, double& detuneMainKickAndLayer);

class KickVoice
{
public:
    void process(const KickInputs& in, const VoiceParameters& p, const FloatTableView& table,
                 double sampleRate, const KickOutputs& out, int n);

    // process() in pieces, so that block processing can solve the buzz
    // filters of this voice and of the scope kick together: beginCall once,
    // then per sample beginSample (gives two filter inputs, sums and
    // coefficients), the solve, and finishSample.
    void beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate);
    void beginSample(const KickInputs& in, int i, double* x, double* S, const LadderCoefficients** c);
    void finishSample(const double* y, const KickOutputs& out, int i);

    KickOscillator mainOsc; // delay line "gen_02_delay_87_bufferobj"
    KickOscillator altOsc;  // delay line "gen_02_delay_72_bufferobj"

private:
    StepSmoother pitchSmoother, fmSmoother, levelSmoother, envSmoother;
    VelocityLatch latch;
    ResetEdge resetEdges[6];
    double buzzKey = -1.0;
    LadderCoefficients buzzFilter;
    dsp::CachedNoteToHz mainHz, altHz;

    // Constants of the current call.
    const VoiceParameters* params = nullptr;
    double sr = 0.0, nyquist = 0.0, wFast = 0.0, wEnv = 0.0;
    double route[10] = {};
    double detuneAlt = 0.0, detuneMain = 0.0, lastFrame = 0.0;
    bool fmVoice = false, layerOnly = false;
    KickSampleContext context;
    // Carried from beginSample to finishSample.
    double amp = 0.0, ampLink = 0.0, velGain = 0.0, fMain = 0.0, fAlt = 0.0;
    bool restart[6] = {};
    double xs[2] = {};
};

} // namespace ORVA

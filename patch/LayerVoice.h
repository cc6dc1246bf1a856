#pragma once

// The layer voice: twelve modes of detuned 8-bit saw stacks, gated noise or
// an FM sine, through a resonant saturating low-pass, quantised to 16 bits
// and softly saturated.

#include "patch/DspCommon.h"
#include "patch/KickVoice.h"

namespace ORVA
{

struct LayerMode
{
    double interval;
    double envelopeDepth;
    double linkDepth;
    double feedback;
};

const LayerMode& layerModeFor(double layerMode);

// Seven detuned 8-bit saw accumulators followed by two high-passes.
class SawStack
{
public:
    // Frequency f in Hz; phaseScale = 2147483647 / sr; K the detune amount.
    double process(double f, double K, double phaseScale, double nyquist, double sampleRate);

private:
    struct HighPass
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process(double x, double a, double c, double s)
        {
            const double y = a * ((1.0 + c) * (0.5 * (x + x2) - x1) + 2.0 * c * y1 - (1.0 - s) * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    double acc[7] = {};
    HighPass hp1, hp2;
    // Cached per-frequency work.
    double cachedF = -1.0, cachedK = 0.0, cachedScale = 0.0;
    double increments[7] = {};
    double cachedHpF = -1.0, cachedHpSr = 0.0, hpA = 0.0, hpC = 0.0, hpS = 0.0;
};

struct NoiseGenerator
{
    double value = 0.0;

    double next(bool restart, double seed)
    {
        value = dsp::wrap01(restart ? seed : 5138.7394413915 * value + 5138.796928352999);
        return value;
    }
};

// Gated noise from a noise and a static generator.
double gatedNoise(double noise, double stat, double K);

// Layer filter and output saturator of one output chain.
class LayerChain
{
public:
    double filter(double x, double k, const LadderCoefficients& c);
    double saturate(double scale, double y);
    void clearDcBlocker()
    {
        conditioner.previousInput = 0.0;
        conditioner.previousOutput = 0.0;
    }

private:
    SaturatingLadder ladder;
    NormalisedDcClip conditioner;
    AtanSaturator output;
};

void layerFilterCoefficients(double filterAmount, double sampleRate, LadderCoefficients& c, double& key);

struct LayerInputs
{
    const double* pitch;
    const double* gate;
    const double* e1;
    const double* kickMainLink;
    const double* kickAltLink;
    const double* e6;
    const double* e7;
    const double* e8;
};

class LayerVoice
{
public:
    void process(const LayerInputs& in, const VoiceParameters& p, double sampleRate, double* layerMain,
                 double* layerAlt, int n);

    void clearFilterHistory()
    {
        chainAlt.clearDcBlocker();
        chainMain.clearDcBlocker();
    }

private:
    VelocityLatch latch;
    StepSmoother envSmoother;
    SawStack stackA, stackB, stackC, stackD;
    NoiseGenerator noiseA, staticA, noiseB, staticB;
    ResetEdge noiseEdges[4];
    ResetEdge fmEdges[2];
    double fmAlt = 0.0, fmMain = 0.0;
    double feedbackAlt = 0.0, feedbackMain = 0.0;
    LayerChain chainAlt, chainMain;
    double filterKey = -1.0;
    LadderCoefficients filterCoeff;
};

} // namespace ORVA

#pragma once

// The layer voice: twelve modes of detuned 8-bit saw stacks, gated noise or
// an FM sine, through a resonant saturating low-pass, quantised to 16 bits
// and softly saturated.

#include "patch/DspCommon.h"
#include "patch/KickVoice.h"

#include <cmath>
#include <cstdint>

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

    void setIncrements(double f, double K, double phaseScale);
    void widen();

    // The accumulators hold integers; integer arithmetic gives the same
    // values as the double arithmetic they stand for. While every step lies
    // in 0 .. 2^31 - 1 the phases stay in that range too and run as eight
    // 32-bit lanes (the eighth unused); any other step moves them to 64 bits.
    bool wide = false;
    alignas(16) std::uint32_t acc32[8] = {};
    alignas(16) std::uint32_t increments32[8] = {};
    std::int64_t acc[7] = {};
    std::int64_t increments[7] = {};
    HighPass hp1, hp2;
    // Cached per-frequency work.
    double cachedF = -1.0, cachedK = 0.0, cachedScale = 0.0;
    // 1 + factor * K of each accumulator for the K they were made for.
    double ratioK = std::nan("");
    alignas(16) double ratios[8] = {};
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
    // The filter in two halves around its solve (SaturatingLadder::solve).
    double stateSum(const LadderCoefficients& c) const { return ladder.stateSum(c); }
    void update(double x, double k, double y, const LadderCoefficients& c)
    {
        ladder.advance(conditioner.process(x - k * y), c);
    }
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

    // process() in pieces, so that block processing can solve this voice's
    // two filters together with the scope layer's: beginCall once, then per
    // sample beginSample (gives the two filter inputs, sums and feedback),
    // the solve, and finishSample.
    void beginCall(const VoiceParameters& p, double sampleRate);
    void beginSample(const LayerInputs& in, int i, double* x, double* S, const LadderCoefficients** c);
    void finishSample(const double* y, double* layerMain, double* layerAlt, int i);
    double feedback() const { return mode->feedback; }

private:
    // Constants of the current call.
    const VoiceParameters* params = nullptr;
    const LayerMode* mode = nullptr;
    int modeIndex = 0;
    double sr = 0.0, invSr = 0.0, nyquist = 0.0, phaseScale = 0.0, wEnv = 0.0;
    double detuneAlt = 0.0, detuneMain = 0.0, levelGain = 0.0, velVol = 0.0;
    double route[10] = {};
    // Carried from beginSample to finishSample.
    double pendingScale = 0.0, pendingAlt = 0.0, pendingMain = 0.0;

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

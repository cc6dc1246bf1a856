/*
 * Renders the main and alternate kick oscillators in scalar code, both driven by one set of
 * smoothers, one velocity latch and one set of buzz coefficients. beginCall fixes the values for a
 * block; then for each sample beginSample gives the two filter inputs and states, a ladder solver
 * turns them into outputs, and finishSample makes the four output signals. process runs this order
 * over a block.
 */
#include "patch/KickVoice.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

void stereoDetunes(double width, double& detuneAlt, double& detuneMain)
{
    const double b = clampd(2.0 * width - 1.0, 0.0, 1.0);
    const double c = -0.05000000074505806 * clampd(2.0 * width, 0.0, 1.0);
    detuneAlt = (c + 0.10000000149011612) + b * (0.14999999850988388 - c);
    detuneMain = -0.02500000037252903 - 0.22499999962747097 * b;
}

// Keeps the addresses of p and table, so both must outlive the block.
void KickVoice::beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate)
{
    params = &p;
    sr = sampleRate;
    const double invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    nyquist = sr * 0.5;
    wFast = 1.0 / std::fmax(sr * 0.01, 1.0);
    const double envProduct = p.smooth * 0.001 * sr;
    wEnv = 1.0 / std::fmax(std::fabs(envProduct < 0.0 ? 0.0 : envProduct), 1.0);

    for (double& r : route)
        r = 0.0;
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;

    stereoDetunes(p.stereoWidth, detuneAlt, detuneMain);
    // The main oscillator also feeds the alternate outputs in this mode, so it runs without
    // detune.
    if (p.stereoMode == 0.0)
        detuneMain = 0.0;

    buzzKey = -1.0; // the coefficients depend on the rate as well
    context = KickSampleContext();
    context.invSr = invSr;
    context.nyquist = nyquist;
    context.pulseRate = sr == 0.0 ? 0.0 : 9999.99985098839 / sr;
    context.table = &table;
    context.framesize = p.framesize;
    context.lastSample = p.framesize - 1.0;
    context.buzzFilter = &buzzFilter;
    lastFrame = kickFrameCount(static_cast<double>(table.frames), p.framesize) - 1.0;
    fmVoice = p.layerMode == 11.0;
    layerOnly = p.stereoMode == 0.0;
}

void KickVoice::beginSample(const KickInputs& in, int i, double* x, double* S, const LadderCoefficients** c)
{
    const VoiceParameters& p = *params;
    const double pitchOffset = pitchSmoother.process(p.t1Pitch, wFast);
    const double fmDepth = fmSmoother.process(p.t5FmDepth, wFast);
    const double level = levelSmoother.process(p.p5Level, wFast);
    const double env = envSmoother.process(in.e5[i], wEnv);
    amp = env * level;
    ampLink = fmVoice ? amp * amp : amp;

    const double gate = in.gate[i];
    const double vel = latch.process(gate);
    const double punch = p.p1Punch + vel * route[0];
    const double velPitch = 48.0 * vel * route[1];
    const double tablePos = p.p2WtPos + vel * route[2];
    const double buzz = p.p4Buzz + vel * route[5] + in.e4[i];
    const double tone = p.t4BuzzFilter + vel * route[6];
    const double fmAmount = fmDepth + vel * route[7];
    // velocityVol sets how far velocity scales the level: velocity 0.5 gives 1 at 0, 0.75 at 0.5
    // and 0.5 at 1.
    velGain = 1.0 + (vel - 1.0) * p.velocityVol;

    // All six detectors see the same value on every sample; beginSample uses edges 0 and 3,
    // finishSample the other four.
    const double reset = (p.resetOscillators != 0.0 && gate != 0.0) ? 1.0 : 0.0;
    for (int r = 0; r < 6; ++r)
        restart[r] = resetEdges[r].process(reset);

    const double kp = in.pitch[i] + pitchOffset + velPitch + fminNum(punch * punch, 2.0) * 108.0 * in.e1[i];

    // With the fourth power, buzz 0.5 gives a gain of 2.5 and 1 gives 40; a negative sum gives the
    // same gain as its positive.
    const double buzz2 = buzz * buzz;
    context.buzzGain = 40.0 * buzz2 * buzz2;
    context.fmIndex = fmAmount * fmAmount;
    kickBuzzCoefficients(buzz, tone, sr, buzzFilter, buzzKey);
    // e2 moves the position from tablePos toward the last frame: 0.25 with e2 at 0.5 gives 0.625,
    // or 4.375 when lastFrame is 7.
    const double z = clampd(tablePos + (1.0 - tablePos) * in.e2[i], 0.0, 1.0) * lastFrame;
    kickFramePosition(z, context.lowerFrame, context.frameWeight);

    fMain = clampd(mainHz(kp + detuneMain), 0.0, nyquist);
    fAlt = clampd(altHz(kp + detuneAlt), 0.0, nyquist);
    xs[0] = mainOsc.begin(fMain, restart[0], context, S[0]);
    xs[1] = altOsc.begin(fAlt, restart[3], context, S[1]);
    x[0] = xs[0];
    x[1] = xs[1];
    c[0] = &buzzFilter;
    c[1] = &buzzFilter;
}

// Call once after beginSample for the same i, since it uses the frequencies, filter inputs,
// restart edges and gains left there.
void KickVoice::finishSample(const double* y, const KickOutputs& out, int i)
{
    const double oMain = mainOsc.finish(fMain, xs[0], y[0], restart[1], restart[2], context);
    const double oAlt = altOsc.finish(fAlt, xs[1], y[1], restart[4], restart[5], context);
    const double oA = layerOnly ? oMain : oAlt;
    out.main[i] = velGain * amp * oMain;
    out.mainLink[i] = velGain * ampLink * oMain;
    out.alt[i] = velGain * amp * oA;
    out.altLink[i] = velGain * ampLink * oA;
}

void KickVoice::process(const KickInputs& in, const VoiceParameters& p, const FloatTableView& table,
                        double sampleRate, const KickOutputs& out, int n)
{
    beginCall(p, table, sampleRate);
    const double ks[2] = {KickOscillator::buzzFeedback, KickOscillator::buzzFeedback};
    const double invKs[2] = {KickOscillator::buzzInverseFeedback, KickOscillator::buzzInverseFeedback};
    for (int i = 0; i < n; ++i)
    {
        double x[2], S[2], y[2];
        const LadderCoefficients* c[2];
        beginSample(in, i, x, S, c);
        const LadderCoefficients* const cs[2] = {c[0], c[1]};
        SaturatingLadder::solveTogether(x, S, ks, invKs, cs, y);
        finishSample(y, out, i);
    }
}

} // namespace ORVA

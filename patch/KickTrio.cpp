/*
 * Prepares and drives three kick oscillators that share vector lanes, and rests their state or
 * moves it on when nothing is rendered. beginCall turns parameters, table and delay lines into
 * constants for the call, joinBank then gives the running oscillators' buzz filters lanes in a
 * bank, and each sample passes through beginSample, the bank's step and finishSample. process runs
 * that whole order with a local bank. Phases, smoothers and filter states carry over between
 * calls.
 */
#include "patch/KickTrio.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace ORVA
{

using namespace dsp;

namespace
{
// What an absent or empty wavetable reads as.
const float silentSample = 0.0f;
} // namespace

namespace detail
{
void kickSlowStepSines(const double* angles, double* sines)
{
    simd::store4(sines, simd::sinv(simd::load4(angles)));
}
} // namespace detail

void KickTrio::beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate,
                         const KickInputs& inputs, const KickOutputs& outputs, bool scope)
{
    in = inputs;
    out = outputs;
    scopeOn = scope;
    bank = nullptr;
    running = scope ? oscillators : scopeLane;
    t1Pitch = p.t1Pitch;
    t5FmDepth = p.t5FmDepth;
    p5Level = p.p5Level;
    p1Punch = p.p1Punch;
    p2WtPos = p.p2WtPos;
    p4Buzz = p.p4Buzz;
    t4BuzzFilter = p.t4BuzzFilter;
    velocityVol = p.velocityVol;
    resetOscillators = p.resetOscillators != 0.0;
    fmVoice = p.layerMode == 11.0;
    layerOnly = p.stereoMode == 0.0;

    sr = sampleRate;
    invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    const double nyquist = sr * 0.5;
    nyquist4 = simd::Vec4{nyquist, nyquist, nyquist, 0.0};
    setSmoothing(p, sr);
    // Rendering moves the smoothers, so a settled state found by followAtRest no longer holds.
    smoothersSettled = false;
    // Step of the pulse ramp: at 48000 Hz about 0.208, so the ramp passes 1 on its fifth sample
    // and the pulse lasts four.
    const double pulseRate = sr == 0.0 ? 0.0 : 9999.99985098839 / sr;
    invSr4 = simd::splat(invSr);
    pulseRate4 = simd::splat(pulseRate);

    for (double& r : route)
        r = 0.0;
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;

    double detuneAlt = 0.0, detuneMain = 0.0;
    stereoDetunes(p.stereoWidth, detuneAlt, detuneMain);
    if (layerOnly)
        detuneMain = 0.0;
    detune = simd::Vec4{detuneMain, detuneAlt, 0.0, 0.0};

    buzzKey = -1.0; // the coefficients depend on the rate as well

    framesize = p.framesize;
    const double lastSample = p.framesize - 1.0;
    framesize4 = simd::splat(framesize);
    lastSample4 = simd::splat(lastSample);
    lastFrame = kickFrameCount(static_cast<double>(table.frames), p.framesize) - 1.0;
    // An unreadable table still needs one valid element, because beginSample loads index 0 for
    // lanes outside the table. Length 0 puts every position outside.
    const bool readable = table.data != nullptr && table.channels > 0 && table.frames > 0;
    tableData = readable ? table.data : &silentSample;
    tableStride = readable ? table.channels : 0;
    const double tableLength = readable ? static_cast<double>(table.frames) : 0.0;
    tableLength4 = simd::splat(tableLength);
    smallTable = tableLength * static_cast<double>(tableStride) < 2147483647.0;

    for (int j = 0; j < oscillators; ++j)
    {
        const DelayLineView& line = delay[j];
        delayActive[j] = line.data != nullptr && line.length > 0;
        const std::size_t D = line.nominal < 100 ? line.nominal : 100;
        // Added to the write index and masked, this reads D samples back: with length 128 and D
        // 100 it is 28, so write index 10 reads 38, which is 10 - 100 wrapped by 128.
        delayBack[j] = line.length - D;
    }
    delaysInStep = true;
    for (int j = 0; j < running; ++j)
        delaysInStep = delaysInStep && delayActive[j] && delay[j].mask == delay[0].mask &&
                       delay[j].writeIndex == delay[0].writeIndex && delayBack[j] == delayBack[0];
}

void KickTrio::setSmoothing(const VoiceParameters& p, double sampleRate)
{
    // One over 10 ms in samples, 1/480 at 48000 Hz. The floor of 1 keeps the weight at or below 1;
    // an envelope smoothing time of 0 thus follows its target in one step.
    const double wFast = 1.0 / std::fmax(sampleRate * 0.01, 1.0);
    const double envProduct = p.smooth * 0.001 * sampleRate;
    const double wEnv = 1.0 / std::fmax(std::fabs(envProduct < 0.0 ? 0.0 : envProduct), 1.0);
    smoothTargets = simd::Vec4{p.t1Pitch, p.t5FmDepth, p.p5Level, 0.0};
    smoothWeights = simd::Vec4{wFast, wFast, wFast, wEnv};
}

void KickTrio::followAtRest(const VoiceParameters& p, double sampleRate, double e5, int n)
{
    setSmoothing(p, sampleRate);
    Vec4 targets = smoothTargets;
    targets[3] = e5;
    const auto same = [](Vec4 a, Vec4 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // The step of beginSample, with the held targets.
    const auto step = [&]
    {
        const Vec4 sum = targets + smoothHeld;
        smoothed = smoothed + smoothWeights * (sum - smoothed);
        smoothHeld = smoothed - sum;
    };
    // An even n ends where it began and an odd n equals one step, so 512 samples cost nothing and
    // 513 cost one. Targets and weights must match bit for bit.
    if (smoothersSettled && same(targets, settledTargets) && same(smoothWeights, settledWeights))
    {
        // Settled, they alternate between two states (or keep one).
        if (n % 2 != 0)
            step();
        return;
    }
    for (int i = 0; i < n; ++i)
        step();
    // Two more steps that come back to where they began: from here on they
    // alternate between two states.
    const Vec4 before = smoothed, heldBefore = smoothHeld;
    step();
    step();
    smoothersSettled = same(before, smoothed) && same(heldBefore, smoothHeld);
    // The two trial steps are not among the n samples, so they are undone whether or not the state
    // settled.
    smoothed = before;
    smoothHeld = heldBefore;
    settledTargets = targets;
    settledWeights = smoothWeights;
}

namespace
{
// What of a line is read before it is written again: the samples up to the
// delay behind its write position.
void clearBehind(DelayLineView& line)
{
    const std::size_t D = line.nominal < 100 ? line.nominal : 100;
    for (std::size_t back = 1; back <= D; ++back)
        line.data[(line.writeIndex + line.length - back) & line.mask] = 0.0;
}
} // namespace

void KickTrio::restGenerators()
{
    for (Vec4* v : {&U, &kPrev, &RPrev, &APrev, &qPrev, &ramp, &Q, &QroundPrev, &aPrev, &CPrev, &P,
                    &ladder.s1, &ladder.s2, &ladder.s3, &ladder.s4, &conditioner.previousInput,
                    &conditioner.previousOutput, &conditioner.nb})
        *v = simd::splat(0.0);
    syncPhase = 0.0;
    for (DelayLineView& line : delay)
        if (line.data != nullptr && line.length > 0)
            clearBehind(line);
}

void KickTrio::restScope()
{
    const int j = scopeLane;
    for (Vec4* v : {&U, &kPrev, &RPrev, &APrev, &qPrev, &ramp, &Q, &QroundPrev, &aPrev, &CPrev, &P,
                    &ladder.s1, &ladder.s2, &ladder.s3, &ladder.s4, &conditioner.previousInput,
                    &conditioner.previousOutput, &conditioner.nb})
        (*v)[j] = 0.0;
    syncPhase = 0.0;
    DelayLineView& line = delay[j];
    const DelayLineView& main = delay[mainLane];
    if (line.data != nullptr && line.length > 0)
    {
        if (main.data != nullptr && main.length == line.length)
        {
            // A skipped scope line stands still while the main line advances. Taking over its
            // position lets beginCall find the lines in step again; clearing comes after, since it
            // works back from the new write index.
            line.writeIndex = main.writeIndex;
            line.lastWrite = main.lastWrite;
        }
        clearBehind(line);
    }
}

// Call after beginCall, which sets the running count and drops the previous bank. The coefficients
// handed over may be old, but buzzKey is then -1, outside the key range 20 to 132, so the first
// beginSample replaces them.
void KickTrio::joinBank(FilterBank& filters, int base)
{
    bank = &filters;
    bankBase = base;
    for (int j = 0; j < running; ++j)
        bankLane[j] = filters.add(FilterBank::Home{&ladder, &conditioner.previousInput,
                                                   &conditioner.previousOutput, &conditioner.nb, j},
                                  buzzFeedback, buzzInverseFeedback, FilterBank::Conditioning::normalised,
                                  buzzScalar, base < 0 ? -1 : base + j);
}

// beginSample calls this when the key changes, with the bank already joined. The running lanes
// share one set of coefficients, computed once and copied to each.
void KickTrio::updateBuzzFilter(double key)
{
    buzzKey = key;
    const double fc = noteToHz(key);
    buzzScalar.setNormalisedCutoff(sr == 0.0 ? 0.0 : fc * pi / sr);
    for (int j = 0; j < running; ++j)
        bank->setCoefficients(bankLane[j], buzzScalar);
}

void KickTrio::process(const VoiceParameters& p, const FloatTableView& table, double sampleRate,
                       const KickInputs& inputs, const KickOutputs& outputs, int n)
{
    beginCall(p, table, sampleRate, inputs, outputs);
    FilterBank filters;
    filters.clear(true);
    joinBank(filters, 0);
    for (int i = 0; i < n; ++i)
    {
        beginSample<renders::all>(i);
        filters.step();
        finishSample<renders::all>(i);
    }
    // The bank is local, so the filter states must return to the members before it ends, or the
    // next call would start from old ones.
    filters.takeHome();
}

} // namespace ORVA

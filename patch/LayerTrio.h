#pragma once

// The layer group: the layer voice's alternate and main chains and the scope
// layer, run side by side in the lanes of four-lane vectors (lane 0 the
// alternate chain, lane 1 the main chain, lane 2 the scope layer; lane 3 is
// unused, its filter input held at zero). Each chain plays twelve modes of
// detuned 8-bit saw stacks, gated noise or an FM sine through a resonant
// saturating low-pass, quantised to 16 bits and softly saturated.
//
// Every lane performs exactly the operations of one chain in their order, so
// the three chains give the same bits as three separate scalar voices would.
// The per-sample functions are inline: they are compiled into the block
// routine (and its AVX2 clone).

#include "patch/DspCommon.h"
#include "patch/FilterBank.h"
#include "patch/LadderQuad.h"
#include "patch/Renders.h"
#include "patch/Simd.h"
#include "patch/VectorMath.h"
#include "patch/VoiceParameters.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace ORVA
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

struct LayerMode
{
    double interval;
    double envelopeDepth;
    double linkDepth;
    double feedback;
};

const LayerMode& layerModeFor(double layerMode);

// Gated noise of each lane from its noise and static generators: sparse
// clicks for a large K, nearly plain noise for K = 0.
GORVANTH_SIMD_INLINE simd::Vec4 gatedNoise(simd::Vec4 noise, simd::Vec4 stat, double K)
{
    using namespace simd;
    const double Kc = dsp::clampd(K, 0.0, 1.0);
    double o = 1.0 - Kc;
    o *= o; // ^2
    o *= o; // ^4
    o *= o; // ^8
    const double threshold = 0.9969999999999999 - 1.9969999999999999 * o;
    const double gain = 1.0 + 19.0 * Kc;
    return splat(gain) * select(greaterThan(splat(2.0) * stat - splat(1.0), splat(threshold)),
                                splat(2.0) * noise - splat(1.0), splat(0.0));
}

// The six saw stacks of the group, seven detuned 8-bit saw accumulators
// each, followed by two high-passes per stack. The base stacks of the three
// chains sit in lanes 0-2 of the P vectors, their interval stacks in lanes
// 0-2 of the R vectors; lane 3 of both must be given frequency 0.
class SawStackBank
{
public:
    typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
    typedef std::int32_t I32x8 __attribute__((vector_size(32)));
    typedef std::int32_t I32x4 __attribute__((vector_size(16)));

    static constexpr int accumulators = 7;
    static constexpr int stacks = 6;
    static const double factors[accumulators];

    // One sample of every stack: frequencies in Hz, K the detune amount,
    // phaseScale = 2147483647 / sampleRate. Gives the high-passed stacks.
    GORVANTH_SIMD_INLINE void process(simd::Vec4 fP, simd::Vec4 fR, double K, double phaseScale,
                                      double sampleRate, double nyquist, simd::Vec4& outP, simd::Vec4& outR)
    {
        using namespace simd;
        Vec4 sumP, sumR;
        sawSums(fP, fR, K, phaseScale, sumP, sumR);
        if (highPassesMoved(fP, fR, sampleRate))
        {
            setHighPass(fP, sampleRate, nyquist, hpP);
            setHighPass(fR, sampleRate, nyquist, hpR);
        }
        outP = clampv(hp2P.process(clampv(hp1P.process(sumP, hpP), -1.0, 1.0), hpP), -1.0, 1.0);
        outR = clampv(hp2R.process(clampv(hp1R.process(sumR, hpR), -1.0, 1.0), hpR), -1.0, 1.0);
    }

    // process() for the base and interval stacks of lanes 0 and 1 alone
    // (lanes 2 and 3 of fP and fR at 0): gives them high-passed in one
    // vector, {base 0, base 1, interval 0, interval 1}. Between
    // beginTwoLanes and endTwoLanes the high-passes keep their states in
    // that order (the states of lane 2 stand still).
    GORVANTH_SIMD_INLINE simd::Vec4 processTwoLanes(simd::Vec4 fP, simd::Vec4 fR, double K, double phaseScale,
                                                    double sampleRate, double nyquist)
    {
        using namespace simd;
        Vec4 sumP, sumR;
        sawSums(fP, fR, K, phaseScale, sumP, sumR);
        if (highPassesMoved(fP, fR, sampleRate))
            setHighPass(__builtin_shufflevector(fP, fR, 0, 1, 4, 5), sampleRate, nyquist, hpTwoLanes);
        const Vec4 sum = __builtin_shufflevector(sumP, sumR, 0, 1, 4, 5);
        return clampv(
            hp2TwoLanes.process(clampv(hp1TwoLanes.process(sum, hpTwoLanes), -1.0, 1.0), hpTwoLanes), -1.0,
            1.0);
    }

    void beginTwoLanes();
    void endTwoLanes();

    // The accumulators alone: advances them by one sample and gives each
    // stack's saw sum before the high-passes.
    GORVANTH_SIMD_INLINE void sawSums(simd::Vec4 fP, simd::Vec4 fR, double K, double phaseScale,
                                      simd::Vec4& sumP, simd::Vec4& sumR)
    {
        using namespace simd;
        if (simd::anyLane(notEqual(fP, cachedP) | notEqual(fR, cachedR)) || K != cachedK ||
            phaseScale != cachedScale)
        {
            cachedP = fP;
            cachedR = fR;
            cachedK = K;
            cachedScale = phaseScale;
            setIncrements(fP, fR, K, phaseScale);
        }
        // Both operands below 2^31: the sum fits, and one subtraction brings
        // it back below 2^31 (a sum above 2^31 - 1 has its top bit set).
        // saw = trunc(a * 2^-23) = a >> 23; every saw is below 2^8, so the
        // sums cannot overflow.
        const U32x8 limit = {2147483647u, 2147483647u, 2147483647u, 2147483647u,
                             2147483647u, 2147483647u, 2147483647u, 2147483647u};
        U32x8 centre = {}, others = {};
        for (int j = 0; j < accumulators; ++j)
        {
            U32x8 a = acc[j] + increments[j];
            // The sign shifted through: all ones where the top bit is set.
            a -= reinterpret_cast<U32x8>(reinterpret_cast<I32x8>(a) >> 31) & limit;
            acc[j] = a;
            if (j == 0)
                centre = a >> 23;
            else
                others += a >> 23;
        }
        const I32x8 c = reinterpret_cast<I32x8>(centre);
        const I32x8 o = reinterpret_cast<I32x8>(others);
        Vec4 centreP = __builtin_convertvector(__builtin_shufflevector(c, c, 0, 1, 2, 3), Vec4);
        Vec4 centreR = __builtin_convertvector(__builtin_shufflevector(c, c, 4, 5, 6, 7), Vec4);
        Vec4 othersP = __builtin_convertvector(__builtin_shufflevector(o, o, 0, 1, 2, 3), Vec4);
        Vec4 othersR = __builtin_convertvector(__builtin_shufflevector(o, o, 4, 5, 6, 7), Vec4);
        if (wideCount != 0)
        {
            alignas(32) double cs[8], os[8];
            store4(cs, centreP);
            store4(cs + 4, centreR);
            store4(os, othersP);
            store4(os + 4, othersR);
            advanceWide(cs, os);
            centreP = load4(cs);
            centreR = load4(cs + 4);
            othersP = load4(os);
            othersR = load4(os + 4);
        }
        sumP = splat(0.0017382812500000002) * centreP + splat(0.0023178125) * othersP - splat(2.00258);
        sumR = splat(0.0017382812500000002) * centreR + splat(0.0023178125) * othersR - splat(2.00258);
    }

private:
    struct Coefficients
    {
        simd::Vec4 a = simd::splat(0.0), onePlusC = simd::splat(1.0), twoC = simd::splat(0.0),
                   oneMinusS = simd::splat(1.0);
    };

    struct HighPass
    {
        simd::Vec4 x1 = simd::splat(0.0), x2 = simd::splat(0.0), y1 = simd::splat(0.0), y2 = simd::splat(0.0);

        GORVANTH_SIMD_INLINE simd::Vec4 process(simd::Vec4 x, const Coefficients& k)
        {
            using simd::splat;
            const simd::Vec4 y =
                k.a * (k.onePlusC * (splat(0.5) * (x + x2) - x1) + k.twoC * y1 - k.oneMinusS * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // Whether the high-passes' frequencies or rate moved since their
    // coefficients were made; records the new ones.
    GORVANTH_SIMD_INLINE bool highPassesMoved(simd::Vec4 fP, simd::Vec4 fR, double sampleRate)
    {
        if (!simd::anyLane(simd::notEqual(fP, hpFreqP) | simd::notEqual(fR, hpFreqR)) && sampleRate == hpRate)
            return false;
        hpFreqP = fP;
        hpFreqR = fR;
        hpRate = sampleRate;
        return true;
    }

    static GORVANTH_SIMD_INLINE void setHighPass(simd::Vec4 f, double sampleRate, double nyquist,
                                                 Coefficients& k)
    {
        using namespace simd;
        const Vec4 w = sampleRate == 0.0
                           ? splat(0.0)
                           : splat(dsp::twoPi) * absv(clampv(f, -nyquist, nyquist)) / splat(sampleRate);
        // The angles lie in 0..pi: the short-range form serves, and the block
        // routine's AVX-512 copy runs markedly faster with it than with the
        // general sincosv.
        Vec4 s, c;
        sinCosUpToPiv(w, s, c);
        k.a = safeDivv(splat(1.0), splat(1.0) + s);
        k.onePlusC = splat(1.0) + c;
        k.twoC = splat(2.0) * c;
        k.oneMinusS = splat(1.0) - s;
    }

    GORVANTH_SIMD_INLINE void setIncrements(simd::Vec4 fP, simd::Vec4 fR, double K, double phaseScale)
    {
        using namespace simd;
        if (!(K == ratioK))
            setRatios(K);
        // A step that truncates into 0 .. 2^31 - 1 (NaN fails both tests)
        // runs in the 32-bit lanes; a stack with any other step moves to
        // 64-bit accumulators. Rounded products are monotonic in each
        // factor, so the steps of a stack lie between those of its smallest
        // and largest ratio: testing these two tests all seven.
        const Vec4 baseP = fP * splat(phaseScale);
        const Vec4 baseR = fR * splat(phaseScale);
        const Vec4 loP = baseP * splat(ratios[lowest]), hiP = baseP * splat(ratios[highest]);
        const Vec4 loR = baseR * splat(ratios[lowest]), hiR = baseR * splat(ratios[highest]);
        const Mask4 fitP = greaterThan(loP, splat(-1.0)) & lessThan(loP, splat(2147483648.0)) &
                           greaterThan(hiP, splat(-1.0)) & lessThan(hiP, splat(2147483648.0));
        const Mask4 fitR = greaterThan(loR, splat(-1.0)) & lessThan(loR, splat(2147483648.0)) &
                           greaterThan(hiR, splat(-1.0)) & lessThan(hiR, splat(2147483648.0));
        // Stacks that do not fit step by 0 here (and keep their own 64-bit
        // steps), so every conversion below is in range.
        const Vec4 fitBaseP = select(fitP, baseP, splat(0.0));
        const Vec4 fitBaseR = select(fitR, baseR, splat(0.0));
        typedef double Vec8 __attribute__((vector_size(64)));
        const Vec8 fitBase = __builtin_shufflevector(fitBaseP, fitBaseR, 0, 1, 2, 3, 4, 5, 6, 7);
        for (int j = 0; j < accumulators; ++j)
        {
            const double r = stepRatios[j];
            increments[j] = reinterpret_cast<U32x8>(
                __builtin_convertvector(fitBase * Vec8{r, r, r, r, r, r, r, r}, I32x8));
        }
        if (wideCount != 0 || !simd::allLanes(fitP & fitR))
        {
            alignas(32) double bases[8];
            std::int64_t fits[8];
            store4(bases, baseP);
            store4(bases + 4, baseR);
            std::memcpy(fits, &fitP, sizeof(fitP));
            std::memcpy(fits + 4, &fitR, sizeof(fitR));
            updateWide(bases, fits);
        }
    }

public:
    // The stacks of one chain (lane 0-2) as after a reset: phases at 0,
    // high-passes at rest.
    void restChain(int lane);

private:
    void setRatios(double K);
    // The stacks outside the 32-bit lanes (out of line: rare).
    void updateWide(const double* bases, const std::int64_t* fits);
    void advanceWide(double* centres, double* others);

    // Accumulator j of every stack: lanes 0-2 the base stacks, 4-6 the
    // interval stacks (3 and 7 unused, at 0).
    U32x8 acc[accumulators] = {};
    U32x8 increments[accumulators] = {};
    simd::Vec4 cachedP = simd::splat(-1.0), cachedR = simd::splat(-1.0);
    double cachedK = 0.0, cachedScale = 0.0;
    // 1 + factor * K of each accumulator for the K they were made for.
    double ratioK = std::nan("");
    double ratios[accumulators] = {};
    // The smallest and the largest ratio (a ratio that is not a number in
    // both, so that every step fails the range test as it would).
    int lowest = 0, highest = 0;
    // The ratios for the 32-bit steps: the ratios where all are finite;
    // otherwise no stack fits and zeros keep the conversions in range.
    double stepRatios[accumulators] = {};

    // The accumulators hold integers; integer arithmetic gives the same
    // values as the double arithmetic they stand for. A stack whose step
    // leaves 0 .. 2^31 - 1 runs on 64 bits until its steps and phases are
    // back in that range. Stack s is lane s (0-2) or s + 1 (3-5).
    int wideCount = 0;
    bool wide[stacks] = {};
    std::int64_t acc64[stacks][accumulators] = {};
    std::int64_t increments64[stacks][accumulators] = {};

    simd::Vec4 hpFreqP = simd::splat(-1.0), hpFreqR = simd::splat(-1.0);
    double hpRate = 0.0;
    Coefficients hpP, hpR;
    HighPass hp1P, hp2P, hp1R, hp2R;
    // The high-passes of lanes 0 and 1 between beginTwoLanes and endTwoLanes.
    Coefficients hpTwoLanes;
    HighPass hp1TwoLanes, hp2TwoLanes;
};

// First-order anti-aliased arctangent of the three outputs: the difference
// quotient of the antiderivative, the average of the arctangents where the
// input barely moved, and the last value again for the same input.
struct LayerSaturator
{
    simd::Vec4 previous = simd::splat(0.0), previousA = simd::splat(0.0), previousAtan = simd::splat(0.0);

    GORVANTH_SIMD_INLINE simd::Vec4 process(simd::Vec4 q)
    {
        using namespace simd;
        // The same input again (same bits): the same arctangent and
        // antiderivative as last time; no library call when every lane
        // repeats.
        const Mask4 same = bitsEqual(bitsOf(q), bitsOf(previous));
        const Vec4 repeat = (previousAtan + previousAtan) * splat(0.5);
        if (simd::allLanes(same))
            return repeat;
        const Vec4 at = atanv(q);
        const Vec4 A = q * at - splat(0.5) * logv(fmaxNumv(splat(1.0) + q * q, splat(1e-10)));
        const Vec4 d = q - previous;
        const Vec4 moved =
            select(greaterThan(absv(d), splat(1e-06)), (A - previousA) / d, (at + previousAtan) * splat(0.5));
        previous = q;
        previousA = select(same, previousA, A);
        previousAtan = select(same, previousAtan, at);
        return select(same, repeat, moved);
    }
};

struct LayerInputs
{
    const double* pitch;
    const double* gate;
    const double* e1;
    const double* kickMainLink;
    const double* kickAltLink;
    const double* scopeKickLink;
    const double* e6;
    const double* e7;
    const double* e8;
};

struct LayerOutputs
{
    double* main;
    double* alt;
    double* scope;
};

class LayerTrio
{
public:
    // Lanes of the renders.
    static constexpr int altLane = 0;
    static constexpr int mainLane = 1;
    static constexpr int scopeLane = 2;

    // Once per block, before the samples: parameters, rate, the block's
    // input and output signals. A chain that is not wanted (the alternate
    // one without alt, the scope layer without scope) is skipped: its output
    // is not written and its lane is left as it stands (restChain puts it
    // at rest; the alternate chain goes on from where it stood).
    // n: the number of samples the block will render.
    void beginCall(const VoiceParameters& p, double sampleRate, const LayerInputs& in,
                   const LayerOutputs& out, int n, bool scope = true, bool alt = true);

    // After the block's samples.
    void endCall();

    // A chain as after a reset.
    void restChain(int lane);
    // Every chain as after a reset; the smoother and the velocity latch
    // stay as they are.
    void restGenerators()
    {
        for (int lane : {altLane, mainLane, scopeLane})
            restChain(lane);
    }
    // While the layer rests (its gate closed, its envelope held on e8): the
    // amplitude's smoother moves through n samples as it would while
    // rendering.
    void followAtRest(const VoiceParameters& p, double sampleRate, double e8, int n);

    // The running chains' filters into the bank for this block (after
    // beginCall); the bank takes them home after the block.
    // base: the first of the four lanes that the chains take in an aligned
    // bank, or -1 to take the next lanes of a packed one.
    void joinBank(FilterBank& bank, int base = -1);

    void clearFilterHistory()
    {
        conditioner.previousInput = simd::splat(0.0);
        conditioner.previousOutput = simd::splat(0.0);
    }

    // Sample i in two halves around the bank's step: beginSample writes the
    // running chains' filter inputs into the bank, finishSample takes their
    // solved values and writes the outputs.
    // Run: the renders that run (as given to beginCall).
    template <int Run>
    GORVANTH_SIMD_INLINE void beginSample(int i)
    {
        beginSampleWithSine<Run>(simd::sinv(fmAngles<Run>(i)));
    }

    // beginSample in two parts, so that the FM sines can come from a vector
    // shared with another stage: fmAngles does all but the FM sine and
    // gives the angles of the sines (by lane), beginSampleWithSine takes
    // their sines and finishes the sample.
    template <int Run>
    GORVANTH_SIMD_INLINE simd::Vec4 fmAngles(int i)
    {
        constexpr bool scopeRuns = (Run & renders::scope) != 0;
        using namespace simd;
        using dsp::clampd;
        const VoiceParameters& p = *params;
        if (i >= keysEnd)
            prepareFilterKeys(i);
        const double gate = in.gate[i];
        const double vel = latch.process(gate);
        const double one = 1.0 - clampd(vel, 0.0, 1.0);
        const double oo = one * one;
        const double cv = 1.0 - oo;

        const double K = p.l1Detune + in.e6[i] + cv * route[8];
        const double punch = p.p1Punch + cv * route[0];
        const double velPitch = 48.0 * cv * route[1];

        // Only the layer's own chains restart on the gate.
        const bool reset = resetEnabled && gate != 0.0;
        const bool restart = reset && !resetBefore; // rising edge
        resetBefore = reset;
        const Mask4 restartLanes = restart ? Mask4{-1, -1, 0, 0} : Mask4{};

        // Quantiser scale: the layer's amplitude is smoothed, the scope
        // layer's is not.
        const double amp = envSmoother.process(in.e8[i], wEnv);
        const Vec4 level = Vec4{amp, amp, in.e8[i], 0.0} * splat(levelGain);
        pendingScale = (velocityTop - splat(oo) * velocityCoeff) * velocityScale * (level * level);

        if (!(keys[i - keysBegin] == filterKey))
            takeFilterKey(i - keysBegin);

        const double ld = mode->linkDepth;
        const double mainLink = in.kickMainLink[i];
        const double altLink = in.kickAltLink[i];
        const double scopeLink = scopeRuns ? in.scopeKickLink[i] : 0.0;
        const double base = in.pitch[i] + 12.0 + velPitch + punch * punch * mode->envelopeDepth * in.e1[i];
        const double basePitch = clampd(base + ld * clampd(mainLink, -2.0, 2.0), -30.0, 125.0);
        const double intervalPitch =
            clampd(base + mode->interval + ld * clampd(altLink, -2.0, 2.0), -30.0, 125.0);
        const double sum = in.pitch[i] + velPitch + ld * clampd(scopeLink, -2.0, 2.0) + 12.0;
        const double scopeBase = clampd(sum, 19.5, 120.0);
        const double scopeInterval = clampd(sum + mode->interval, 19.5, 120.0);
        Vec4 fP, fR;
        if (scopeRuns)
        {
            fP = clampv(noteToHzv(Vec4{basePitch + detuneAlt, basePitch + detuneMain, scopeBase, 0.0}),
                        splat(0.0), frequencyLimit);
            fR = clampv(
                noteToHzv(Vec4{intervalPitch + detuneAlt, intervalPitch + detuneMain, scopeInterval, 0.0}),
                splat(0.0), frequencyLimit);
        }
        else
        {
            // Without the scope its lanes are free (the scope layer starts
            // from rest when it runs again): the base and interval
            // frequencies of the two chains come from one conversion, and
            // the scope lanes stand at frequency 0.
            const Vec4 hz = clampv(noteToHzv(Vec4{basePitch + detuneAlt, basePitch + detuneMain,
                                                  intervalPitch + detuneAlt, intervalPitch + detuneMain}),
                                   splat(0.0), splat(nyquist));
            fP = __builtin_shufflevector(hz, splat(0.0), 0, 1, 4, 4);
            fR = __builtin_shufflevector(hz, splat(0.0), 2, 3, 4, 4);
        }

        // The FM sine at each chain's base frequency, fed back into its phase.
        fmPhase = select(restartLanes, splat(0.0), fmPhase) + fP * splat(invSr);
        fmPhase = select(greaterThan(fmPhase, splat(10000.0)), fmPhase - splat(10000.0), fmPhase);
        const Vec4 u = fmPhase + splat(15.0) * Vec4{altLink, mainLink, scopeLink, 0.0} + fmFeedback;

        // Noise and static generators (for the gated noise).
        noise = wrap01v(
            select(restartLanes, noiseSeeds, splat(5138.7394413915) * noise + splat(5138.796928352999)));
        stat = wrap01v(
            select(restartLanes, staticSeeds, splat(5138.7394413915) * stat + splat(5138.796928352999)));

        if (scopeRuns)
        {
            Vec4 sawP, sawR;
            stacks.process(fP, fR, K, phaseScale, sr, nyquist, sawP, sawR);
            pendingSaws = sawR + sawP;
        }
        else
        {
            // Lanes 0 and 1 the sums (each interval stack added to its base stack).
            const Vec4 saws = stacks.processTwoLanes(fP, fR, K, phaseScale, sr, nyquist);
            pendingSaws = __builtin_shufflevector(saws, saws, 2, 3, 2, 3) + saws;
        }
        pendingK = K;
        return splat(dsp::twoPi) * (u - roundHalfUpv(u)) + splat(dsp::pi);
    }

    template <int Run>
    GORVANTH_SIMD_INLINE void beginSampleWithSine(simd::Vec4 sine)
    {
        constexpr bool scopeRuns = (Run & renders::scope) != 0, altRuns = (Run & renders::alt) != 0;
        using namespace simd;
        const double K = pendingK;
        fmFeedback = splat(2.0 * K * K) * sine;
        Vec4 source;
        if (modeIndex == 11)
            source = sine;
        else if (modeIndex == 10)
            source = gatedNoise(noise, stat, K);
        else
            source = pendingSaws;
        // The unused lane stays at rest (zero in, zero out).
        pendingSource = select(Mask4{-1, -1, -1, 0}, source, splat(0.0));

        if (Run == renders::all)
            store4(bank->x + bankBase, pendingSource);
        else
        {
            if (altRuns)
                bank->x[bankLane[altLane]] = pendingSource[altLane];
            bank->x[bankLane[mainLane]] = pendingSource[mainLane];
            if (scopeRuns)
                bank->x[bankLane[scopeLane]] = pendingSource[scopeLane];
        }
    }

    template <int Run>
    GORVANTH_SIMD_INLINE void finishSample(int i)
    {
        constexpr bool scopeRuns = (Run & renders::scope) != 0, altRuns = (Run & renders::alt) != 0;
        using namespace simd;
        // A chain that does not run reads as silence.
        const Vec4 yv = Run == renders::all
                            ? load4(bank->y + bankBase)
                            : Vec4{altRuns ? bank->y[bankLane[altLane]] : 0.0, bank->y[bankLane[mainLane]],
                                   scopeRuns ? bank->y[bankLane[scopeLane]] : 0.0, 0.0};
        const Vec4 q = truncv(pendingScale * yv) * splat(1.52587890625e-05);
        const Vec4 v = splat(2.0) * saturator.process(q);
        if (altRuns)
            out.alt[i] = v[0];
        out.main[i] = v[1];
        if (scopeRuns)
            out.scope[i] = v[2];
    }

private:
    // The filter keys of the samples from `from` on (as many as a chunk
    // holds), and the filter's coefficients for each, made four at a time.
    // The velocity latch is followed on a copy: fmAngles steps the real one.
    void prepareFilterKeys(int from);
    // The coefficients of key k of the chunk into the filter and the bank.
    void takeFilterKey(int k)
    {
        filterKey = keys[k];
        filter.g = keyG[k];
        filter.J = keyJ[k];
        filter.G = keyBigG[k];
        filter.G4 = keyG4[k];
        for (int j : {altLane, mainLane, scopeLane})
            if ((j != altLane || altOn) && (j != scopeLane || scopeOn))
                bank->setCoefficients(bankLane[j], filter);
    }

    // Constants of the current call.
    const VoiceParameters* params = nullptr;
    const LayerMode* mode = &layerModeFor(0.0);
    LayerInputs in{};
    LayerOutputs out{};
    int modeIndex = 0;
    bool resetEnabled = false, scopeOn = true, altOn = true;
    double sr = 0.0, invSr = 0.0, nyquist = 0.0, phaseScale = 0.0, wEnv = 0.0;
    double detuneAlt = 0.0, detuneMain = 0.0, levelGain = 0.0;
    double route[10] = {};
    simd::Vec4 frequencyLimit = simd::splat(0.0);
    simd::Vec4 velocityTop = simd::splat(0.0), velocityCoeff = simd::splat(0.0),
               velocityScale = simd::splat(0.0);
    simd::Vec4 noiseSeeds = simd::splat(0.0), staticSeeds = simd::splat(0.0);
    // Carried from fmAngles to beginSampleWithSine, and from there to
    // finishSample.
    double pendingK = 0.0;
    simd::Vec4 pendingSaws = simd::splat(0.0);
    simd::Vec4 pendingScale = simd::splat(0.0), pendingSource = simd::splat(0.0);

    // One latch and one reset edge serve every lane: they see the same gate.
    VelocityLatch latch;
    StepSmoother envSmoother;
    // At rest: the smoother has come to alternate between two states (or to
    // keep one) for this target and weight.
    bool smootherSettled = false;
    double settledTarget = 0.0, settledWeight = 0.0;
    bool resetBefore = false;
    SawStackBank stacks;
    simd::Vec4 noise = simd::splat(0.0), stat = simd::splat(0.0);
    simd::Vec4 fmPhase = simd::splat(0.0), fmFeedback = simd::splat(0.0);
    // The filters' states between blocks (the bank holds them during one);
    // the lanes of the bank they have in this block.
    simd::LadderQuad ladder;
    simd::NormalisedDcClip4 conditioner;
    FilterBank* bank = nullptr;
    int bankLane[3] = {};
    int bankBase = -1;
    LayerSaturator saturator;
    double filterKey = -1.0, keyRate = 0.0;
    LadderCoefficients filter;
    static constexpr int keyChunk = 64;
    int blockLength = 0, keysBegin = 0, keysEnd = 0;
    alignas(32) double keys[keyChunk] = {}, keyG[keyChunk] = {}, keyJ[keyChunk] = {}, keyBigG[keyChunk] = {},
                       keyG4[keyChunk] = {};
};

#pragma GCC diagnostic pop

} // namespace ORVA

#pragma once

// The kick's three wavetable oscillators side by side in the lanes of one
// vector: lane 0 the main oscillator, lane 1 the alternate (both of the kick
// voice, with punch pitch sweep, stereo detune, velocity routing and
// smoothing), lane 2 the scope kick (a free-running, unsmoothed copy for the
// oscilloscope, which also drives the scope sync sine). Lane 3 is unused.
//
// Each oscillator: pulse phase with an anti-aliased triangle that triggers a
// short buzz pulse once per cycle, the pulse delayed and fed through a
// resonant saturating low-pass, phase modulation by a sine at three times
// the frequency, and the interpolated two-frame table read.
//
// The per-sample work is inline so that it compiles into the block routine
// with the vector code of the processor it runs on. Lane by lane every
// operation is that of the one-oscillator form, in the same order.

#include "patch/BufferViews.h"
#include "patch/DspCommon.h"
#include "patch/FilterBank.h"
#include "patch/LadderQuad.h"
#include "patch/Renders.h"
#include "patch/Simd.h"
#include "patch/VectorMath.h"
#include "patch/VoiceParameters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ORVA
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Frame count of a table cut into frames of framesize samples (4..8192).
inline double kickFrameCount(double tableLength, double framesize)
{
    double fc = framesize == 0.0 ? 0.0 : dsp::roundHalfAway(tableLength / framesize);
    return dsp::clampd(fc, 4.0, 8192.0);
}

namespace detail
{
// The sines of four angles, kept out of line so that the compiler does not
// fuse them with the cosines of the same angles into sincos calls, which
// cost twice a cosine on every sample while the sines are wanted only on
// the rare slow steps.
[[gnu::noinline]] void kickSlowStepSines(const double* angles, double* sines);
} // namespace detail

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
    double* scope;
    double* scopeLink;
    double* sync;
};

class KickTrio
{
public:
    // Lanes of the renders.
    static constexpr int mainLane = 0;
    static constexpr int altLane = 1;
    static constexpr int scopeLane = 2;
    static constexpr int oscillators = 3;
    static constexpr double buzzFeedback = 0.20000000298023224;
    static constexpr double buzzInverseFeedback = 4.999999925494195;

    // The whole block at once, the buzz filters in a bank of their own.
    void process(const VoiceParameters& p, const FloatTableView& table, double sampleRate,
                 const KickInputs& in, const KickOutputs& out, int n);

    // process() in pieces, so that block processing can solve the buzz
    // filters together with the other stages' filters: beginCall once, then
    // joinBank (the running oscillators' buzz filters into the bank), then
    // per sample beginSample (the filter inputs into the bank), the bank's
    // step, and finishSample (from the bank's solved values); the bank
    // takes the filters home after the block. The parameters, table and
    // buffers must outlive the call. Without the scope the scope kick is
    // skipped: its outputs are not written and its lane is left as it
    // stands (restScope puts it at rest).
    void beginCall(const VoiceParameters& p, const FloatTableView& table, double sampleRate,
                   const KickInputs& in, const KickOutputs& out, bool scope = true);
    // base: the first of the four lanes that the kick's lanes take in an
    // aligned bank, or -1 to take the next lanes of a packed one.
    void joinBank(FilterBank& bank, int base = -1);
    // Run: the renders that run (renders::scope as given to beginCall).
    template <int Run>
    GORVANTH_SIMD_INLINE void beginSample(int i)
    {
        beginSample<Run, false>(i, simd::splat(0.0), nullptr);
    }
    // Without the scope, its lane and the sync lane of the kick's FM sine
    // are free: beginSample takes two more angles there (lanes 0 and 1 of
    // companionAngles) and gives their sines (lanes 0 and 1 of
    // companionSines; lanes 2 and 3 repeat them).
    template <int Run, bool Companion>
    GORVANTH_SIMD_INLINE void beginSample(int i, simd::Vec4 companionAngles, simd::Vec4* companionSines);
    template <int Run>
    GORVANTH_SIMD_INLINE void finishSample(int i);

    void clearFilterHistory()
    {
        conditioner.previousInput = simd::splat(0.0);
        conditioner.previousOutput = simd::splat(0.0);
    }

    // The scope kick as after a reset: phases, memories, filter and its
    // delay line (what of it is read before it is written again) at rest,
    // the line at the main line's position.
    void restScope();
    // Every oscillator's generators as after a reset: phases, memories,
    // buzz filters and what of the delay lines is read before it is written
    // again (the lines keep their positions). The smoothers and the velocity
    // latch stay as they are.
    void restGenerators();
    // While the voice rests (its gate closed, its envelope held on e5): the
    // smoothers move through n samples as they would while rendering.
    void followAtRest(const VoiceParameters& p, double sampleRate, double e5, int n);

    // Delay lines of the buzz pulses, by lane: "gen_02_delay_87_bufferobj",
    // "gen_02_delay_72_bufferobj", "gen_09_delay_37_bufferobj".
    DelayLineView delay[oscillators];

private:
    using Vec4 = simd::Vec4;
    using Mask4 = simd::Mask4;
    typedef std::int32_t Int4 __attribute__((vector_size(16)));
    typedef std::uint32_t UInt4 __attribute__((vector_size(16)));

    void updateBuzzFilter(double key);
    void setSmoothing(const VoiceParameters& p, double sampleRate);

    // Per voice (scalar): velocity, reset edge, scope sync. The four
    // smoothers (pitch offset, FM depth, level, envelope) run as the lanes
    // of one vector, each as a StepSmoother.
    Vec4 smoothHeld = simd::splat(0.0), smoothed = simd::splat(0.0);
    // At rest: the smoothers have come to alternate between two states (or
    // to keep one) for these targets and weights.
    bool smoothersSettled = false;
    Vec4 settledTargets = simd::splat(0.0), settledWeights = simd::splat(0.0);
    VelocityLatch latch;
    bool resetPrevious = false;
    double syncPhase = 0.0;
    double buzzKey = -1.0;
    LadderCoefficients buzzScalar;

    // Per oscillator (lanes).
    Vec4 hzInput = simd::splat(std::nan("")), hzOutput = simd::splat(0.0);
    Vec4 U = simd::splat(0.0), kPrev = simd::splat(0.0), RPrev = simd::splat(0.0), APrev = simd::splat(0.0);
    Vec4 qPrev = simd::splat(0.0), ramp = simd::splat(0.0);
    Vec4 Q = simd::splat(0.0), QroundPrev = simd::splat(0.0), aPrev = simd::splat(0.0),
         CPrev = simd::splat(0.0);
    Vec4 P = simd::splat(0.0);
    // The buzz filters' states between blocks (the bank holds them during
    // one); the lanes of the bank they have in this block.
    simd::LadderQuad ladder;
    simd::NormalisedDcClip4 conditioner;
    FilterBank* bank = nullptr;
    int bankLane[oscillators] = {};
    int bankBase = -1;

    // Constants of the current call.
    KickInputs in{};
    KickOutputs out{};
    double t1Pitch = 0.0, t5FmDepth = 0.0, p5Level = 0.0, p1Punch = 0.0, p2WtPos = 0.0, p4Buzz = 0.0;
    double t4BuzzFilter = 0.0, velocityVol = 0.0;
    bool resetOscillators = false, fmVoice = false, layerOnly = false, scopeOn = true;
    double sr = 0.0, invSr = 0.0;
    double route[10] = {};
    double lastFrame = 0.0, framesize = 0.0;
    Vec4 detune = simd::splat(0.0);   // semitones by lane
    Vec4 nyquist4 = simd::splat(0.0); // frequency limit by lane, 0 in lane 3
    Vec4 smoothTargets = simd::splat(0.0), smoothWeights = simd::splat(0.0);
    Vec4 invSr4 = simd::splat(0.0), pulseRate4 = simd::splat(0.0), lastSample4 = simd::splat(0.0);
    Vec4 framesize4 = simd::splat(0.0), tableLength4 = simd::splat(0.0);
    const float* tableData = nullptr;
    std::size_t tableStride = 0;
    bool smallTable = true; // every element index fits 32 bits
    bool delayActive[oscillators] = {};
    std::size_t delayBack[oscillators] = {};
    // The lines of the oscillators that run present, of one length and at
    // one write position: they step together (as the patch sets them up).
    bool delaysInStep = false;
    int running = oscillators; // 2 without the scope

    // Carried from beginSample to finishSample: the filter input, the table
    // value and the output gains.
    Vec4 x = simd::splat(0.0), tableValue = simd::splat(0.0);
    Vec4 gain = simd::splat(0.0), linkGain = simd::splat(0.0);
};

template <int Run, bool Companion>
GORVANTH_SIMD_INLINE void KickTrio::beginSample(int i, simd::Vec4 companionAngles, simd::Vec4* companionSines)
{
    using namespace simd;
    constexpr bool scopeRuns = (Run & renders::scope) != 0;
    static_assert(!(Companion && scopeRuns), "the companion angles take the scope's lanes");
    constexpr int runningLanes = scopeRuns ? oscillators : scopeLane;
    const Mask4 used = Mask4{-1, -1, -1, 0};

    // Per voice: smoothed parameters, velocity routes, pitch sums.
    Vec4 targets = smoothTargets;
    targets[3] = in.e5[i];
    const Vec4 sum = targets + smoothHeld;
    smoothed = smoothed + smoothWeights * (sum - smoothed);
    smoothHeld = smoothed - sum;
    const double pitchOffset = smoothed[0];
    const double fmDepth = smoothed[1];
    const double level = smoothed[2];
    const double env = smoothed[3];
    const double amp = env * level;
    const double ampLink = fmVoice ? amp * amp : amp;

    const double gate = in.gate[i];
    const double vel = latch.process(gate);
    const double punch = p1Punch + vel * route[0];
    const double velPitch = 48.0 * vel * route[1];
    const double tablePos = p2WtPos + vel * route[2];
    const double buzz = p4Buzz + vel * route[5] + in.e4[i];
    const double tone = t4BuzzFilter + vel * route[6];
    const double fmAmount = fmDepth + vel * route[7];
    const double scopeFmAmount = t5FmDepth + vel * route[7];
    const double velGain = 1.0 + (vel - 1.0) * velocityVol;

    // The main and alternate oscillators restart together; the scope never.
    const bool reset = resetOscillators && gate != 0.0;
    const bool restarting = reset && !resetPrevious;
    resetPrevious = reset;
    const Mask4 restart = restarting ? Mask4{-1, -1, 0, 0} : Mask4{0, 0, 0, 0};

    const double pitch = in.pitch[i];
    const double kp = pitch + pitchOffset + velPitch + dsp::fminNum(punch * punch, 2.0) * 108.0 * in.e1[i];
    const double scopeKp = dsp::clampd(pitch + t1Pitch + velPitch, 19.5, 120.0);

    // Buzz amount, tone and table position are the same for all three.
    const double buzz2 = buzz * buzz;
    const double buzzGain = 40.0 * buzz2 * buzz2;
    const double key = dsp::clampd(30.0 * (tone * tone + buzz) + 50.0, 20.0, 132.0);
    if (!(key == buzzKey))
        updateBuzzFilter(key);
    const double z = dsp::clampd(tablePos + (1.0 - tablePos) * in.e2[i], 0.0, 1.0) * lastFrame;
    const double lowerFrame = dsp::roundHalfAway(z - 0.49999);
    const double frameWeight = std::fabs(z - lowerFrame);

    const Vec4 fmIndex = Vec4{fmAmount * fmAmount, fmAmount * fmAmount, scopeFmAmount * scopeFmAmount, 0.0};
    const double scopeGain = velGain * p5Level * in.e5[i];
    gain = Vec4{velGain * amp, velGain * amp, scopeGain, 0.0};
    linkGain = Vec4{velGain * ampLink, velGain * ampLink, scopeGain, 0.0};

    // Frequencies; a held pitch keeps its conversion.
    const Vec4 semitones = Vec4{kp, kp, scopeKp, 0.0} + detune;
    const Mask4 changed = notEqual(semitones, hzInput);
    if (anyLane(changed))
    {
        hzOutput = select(changed, noteToHzv(semitones), hzOutput);
        hzInput = semitones;
    }
    const Vec4 f = clampv(hzOutput, splat(0.0), nyquist4);

    // Pulse phase and the anti-aliased triangle.
    U = select(restart, splat(0.0), U) + f * invSr4;
    U = select(greaterThan(U, splat(10000.0)), U - splat(10000.0), U);
    const Vec4 k = roundHalfUpNonNegativev(U);
    const Vec4 d = U - k;
    const Vec4 R = d + splat(0.5);
    const Vec4 tri =
        select(lessOrEqual(splat(2.0) * R, splat(1.0)), splat(2.0) * R, splat(2.0) - splat(2.0) * R);
    const Vec4 A = select(lessOrEqual(R, splat(0.5)), R * R, d + splat(0.25) - d * d);
    const Mask4 up = greaterThan(k, kPrev);
    const Mask4 down = lessThan(k, kPrev);
    const Vec4 dA0 = A - APrev;
    const Vec4 dR0 = R - RPrev;
    const Vec4 dA = select(up, dA0 + splat(0.5), select(down, dA0 - splat(0.5), dA0));
    const Vec4 dR = select(up, dR0 + splat(1.0), select(down, dR0 - splat(1.0), dR0));
    const Vec4 T = select(greaterThan(absv(R - RPrev), splat(9.999999747378752e-06)), safeDivv(dA, dR), tri);
    kPrev = k;
    RPrev = R;
    APrev = A;

    // Phase modulation at three times the frequency: its cosine, and in the
    // unused lane the scope sync sine, come from one sine-and-cosine.
    Q = select(restart, splat(0.0), Q) + clampv(splat(3.0) * f, splat(0.0), nyquist4) * invSr4;
    Q = select(greaterThan(Q, splat(10000.0)), Q - splat(10000.0), Q);
    const Vec4 Qr = roundHalfUpNonNegativev(Q);
    const Vec4 a = splat(dsp::twoPi) * (Q - Qr) + splat(dsp::pi);
    double syncAngle = 0.0;
    if (scopeRuns)
    {
        syncPhase += f[scopeLane] * invSr;
        if (syncPhase > 10000.0)
            syncPhase -= 10000.0;
        syncAngle = dsp::twoPi * (syncPhase - dsp::roundHalfUp(syncPhase)) + dsp::pi;
    }
    Vec4 fmSine, fmCosine;
    if (Companion)
    {
        sincosv(__builtin_shufflevector(a, companionAngles, 0, 1, 4, 5), fmSine, fmCosine);
        *companionSines = __builtin_shufflevector(fmSine, fmSine, 2, 3, 2, 3);
    }
    else
        sincosv(select(used, a, splat(syncAngle)), fmSine, fmCosine);
    if (scopeRuns)
        out.sync[i] = fmSine[3];

    // One pulse per cycle, 0.1 ms long; its sine only while a ramp runs.
    const Vec4 q = select(greaterThan(splat(2.0) * T - splat(1.0), splat(0.0)), splat(1.0), splat(0.0));
    const Mask4 trigger = greaterThan(q - qPrev, splat(0.0));
    qPrev = q;
    ramp = select(trigger, splat(0.0), ramp) + pulseRate4;
    const Vec4 cr = splat(1.0) - clampv(ramp, 0.0, 1.0);
    const Mask4 pulsing = notEqual(cr, splat(0.0)) & used;
    Vec4 pulse = splat(0.0);
    if (anyLane(pulsing))
    {
        const Vec4 v = sinv(select(used, cr, splat(0.0))) + cr;
        const Vec4 m = fminNumv(absv(v), splat(1.0));
        const Vec4 m2 = m * m;
        const Vec4 m4 = m2 * m2;
        pulse = select(pulsing, select(lessThan(v, splat(0.0)), -m4, m4), splat(0.0));
    }

    // The pulse written 100 samples earlier drives the buzz filter.
    Vec4 delayed = splat(0.0);
    if (delaysInStep)
    {
        const std::size_t at = (delay[0].writeIndex + delayBack[0]) & delay[0].mask;
        delayed = Vec4{delay[0].data[at], delay[1].data[at], scopeRuns ? delay[2].data[at] : 0.0, 0.0};
    }
    else
        for (int j = 0; j < runningLanes; ++j)
            if (delayActive[j])
            {
                const DelayLineView& line = delay[j];
                delayed[j] = line.data[(line.writeIndex + delayBack[j]) & line.mask];
            }
    x = select(used, splat(buzzGain) * delayed, splat(0.0));
    if (Run == renders::all)
        store4(bank->x + bankBase, x);
    else
    {
        bank->x[bankLane[mainLane]] = x[mainLane];
        bank->x[bankLane[altLane]] = x[altLane];
        if (scopeRuns)
            bank->x[bankLane[scopeLane]] = x[scopeLane];
    }

    // Sample-averaged phase modulation sine (the unused lane as the cosine
    // of 0 would give).
    const Vec4 C = select(used, splat(1.0) - fmCosine, splat(0.0));
    const Vec4 da0 = a - aPrev;
    const Mask4 moving = greaterThan(absv(da0), splat(9.999999747378752e-06));
    const Vec4 da = select(greaterThan(Qr, QroundPrev), da0 + splat(6.2831853071796),
                           select(lessThan(Qr, QroundPrev), da0 - splat(6.2831853071796), da0));
    Vec4 mod = safeDivv(C - CPrev, da);
    // Steps too small to divide by take the sine itself (rare).
    if (anyLane(~moving & used))
    {
        alignas(32) double angles[4], sines[4];
        store4(angles, a);
        detail::kickSlowStepSines(angles, sines);
        mod = select(moving, mod, load4(sines));
    }
    QroundPrev = Qr;
    aPrev = a;
    CPrev = C;

    // Table phase and the two-frame read.
    P = wrap01NonNegativev(select(restart, splat(0.0), P) + f * invSr4);
    const Vec4 pos = wrap01v(P + mod * fmIndex) * lastSample4;
    const Vec4 i0 = roundHalfAwayv(pos - splat(0.5));
    const Vec4 i1a = i0 + splat(1.0);
    const Vec4 i1 = select(greaterThan(i1a, lastSample4), i1a - framesize4, i1a);
    const double base0 = lowerFrame * framesize;
    const double base1 = (lowerFrame + 1.0) * framesize;
    // Out-of-table positions read as silence; their loads go to index 0.
    // The first `lanes` lanes are read.
    auto sample = [&](Vec4 at, auto lanes) -> Vec4
    {
        constexpr int count = decltype(lanes)::value;
        const Mask4 inside = greaterOrEqual(at, splat(0.0)) & lessThan(at, tableLength4);
        const Vec4 index = select(inside, at, splat(0.0));
        Vec4 r = splat(0.0);
        if (smallTable)
        {
            const UInt4 k = reinterpret_cast<UInt4>(__builtin_convertvector(index, Int4)) *
                            static_cast<std::uint32_t>(tableStride);
            r = Vec4{tableData[k[0]], tableData[k[1]], count > 2 ? tableData[k[2]] : 0.0f,
                     count > 3 ? tableData[k[3]] : 0.0f};
        }
        else
            for (int j = 0; j < count; ++j)
                r[j] = static_cast<double>(tableData[static_cast<std::size_t>(index[j]) * tableStride]);
        return select(inside, r, splat(0.0));
    };
    Vec4 l0, l1, u0, u1;
    if (scopeRuns)
    {
        const std::integral_constant<int, runningLanes> lanes;
        l0 = sample(i0 + splat(base0), lanes);
        l1 = sample(i1 + splat(base0), lanes);
        u0 = sample(i0 + splat(base1), lanes);
        u1 = sample(i1 + splat(base1), lanes);
    }
    else
    {
        // The two running lanes' neighbours side by side: one read of four
        // lanes for each frame.
        const std::integral_constant<int, 4> lanes;
        const Vec4 both = __builtin_shufflevector(i0, i1, 0, 1, 4, 5);
        l0 = sample(both + splat(base0), lanes);
        u0 = sample(both + splat(base1), lanes);
        l1 = __builtin_shufflevector(l0, l0, 2, 3, 2, 3);
        u1 = __builtin_shufflevector(u0, u0, 2, 3, 2, 3);
    }
    const Vec4 frac = pos - i0;
    const Vec4 lower = l0 + frac * (l1 - l0);
    const Vec4 upper = u0 + frac * (u1 - u0);
    tableValue = lower + splat(frameWeight) * (upper - lower);

    if (delaysInStep)
    {
        const std::size_t at = delay[0].writeIndex;
        const std::size_t next = (at + 1) & delay[0].mask;
        for (int j = 0; j < runningLanes; ++j)
        {
            DelayLineView& line = delay[j];
            line.data[at] = pulse[j];
            line.lastWrite = at;
            line.writeIndex = next;
        }
    }
    else
        for (int j = 0; j < runningLanes; ++j)
            if (delayActive[j])
            {
                DelayLineView& line = delay[j];
                line.data[line.writeIndex] = pulse[j];
                line.lastWrite = line.writeIndex;
                line.writeIndex = (line.writeIndex + 1) & line.mask;
            }
}

template <int Run>
GORVANTH_SIMD_INLINE void KickTrio::finishSample(int i)
{
    using namespace simd;
    constexpr bool scopeRuns = (Run & renders::scope) != 0;
    const Vec4 y = Run == renders::all ? load4(bank->y + bankBase)
                                       : Vec4{bank->y[bankLane[mainLane]], bank->y[bankLane[altLane]],
                                              scopeRuns ? bank->y[bankLane[scopeLane]] : 0.0, 0.0};
    Vec4 o = tableValue + splat(8.0) * y;
    // Layer only: the alternate outputs carry the main oscillator.
    if (layerOnly)
        o[altLane] = o[mainLane];
    const Vec4 plain = gain * o;
    const Vec4 link = linkGain * o;
    out.main[i] = plain[mainLane];
    out.alt[i] = plain[altLane];
    out.mainLink[i] = link[mainLane];
    out.altLink[i] = link[altLane];
    if (scopeRuns)
    {
        out.scope[i] = plain[scopeLane];
        out.scopeLink[i] = plain[scopeLane];
    }
}

#pragma GCC diagnostic pop

} // namespace ORVA

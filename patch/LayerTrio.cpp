/*
 * Prepares and closes each block of the layer group and handles its rare cases, while the header's
 * inline functions render the samples in between. beginCall sets the block's constants, joinBank
 * then uses the mode and chain flags it set, the sample functions call prepareFilterKeys when they
 * run past the keys made so far, and endCall undoes the two-chain packing. Saw phases live in
 * 32-bit lanes or, for stacks whose steps leave that range, in 64-bit accumulators, with
 * updateWide moving them across. Between blocks, restChain zeroes one chain and followAtRest keeps
 * the amplitude smoother moving.
 */
#include "patch/LayerTrio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace ORVA
{

using namespace dsp;

namespace
{
// 0.2 rounded to single precision and widened again; a plain 0.2 would change the low bits of the
// pitches made from it.
constexpr double singleFifth = 0.20000000298023224;

// The order is part of the contract: the parameter's whole part is the row, and
// beginSampleWithSine tests for rows 10 and 11 by number to choose noise or the FM sine instead of
// the saws. The interval is in semitones and moves only the interval stack.
const LayerMode modes[12] = {
    {19, 3.6, singleFifth, 0.5}, // Fifth
    {16, 3.6, singleFifth, 0.5}, // Third
    {15, 3.6, singleFifth, 0.5}, // Minor
    {12, 3.6, singleFifth, 0.5}, // Octave
    {singleFifth, 18, 1, 0.5},   // Unison
    {-12, 18, 1, 0.5},           // Sub
    {singleFifth, 108, 1, 0.5},  // Bendy
    {12, 108, 4, 3},             // Squelch
    {0, 18, 100, 0.5},           // Dirt
    {12, 18, 6, 0.5},            // Fat
    {0, 0, 0, 0.5},              // Noise
    {0, 0, 0, 0.5},              // FM
};
} // namespace

// The fraction is cut off before the clamp, so 10.9 gives row 10, -3 gives row 0 and 40 gives row
// 11.
const LayerMode& layerModeFor(double layerMode)
{
    int m = static_cast<int>(layerMode);
    if (m < 0)
        m = 0;
    if (m > 11)
        m = 11;
    return modes[m];
}

// The leading 0 keeps accumulator 0 at the undetuned frequency for every finite K; sawSums weights
// that one apart from the other six.
const double SawStackBank::factors[SawStackBank::accumulators] = {0.0,
                                                                  -0.11002299934625626,
                                                                  -0.06288400292396545,
                                                                  -0.019524000585079193,
                                                                  0.019912000745534897,
                                                                  0.062164999544620514,
                                                                  0.10745199769735336};

namespace
{
// Skips the unused lane 3: stacks 0-2 map to lanes 0-2 and stacks 3-5 to lanes 4-6.
int laneOfStack(int s)
{
    return s < 3 ? s : s + 1;
}
} // namespace

// With K = 1 the ratios run from 0.889977 (index 1) to 1.107452 (index 6); a negative K swaps the
// two ends, and K = 0 leaves both at index 0. The ends must be right, because setIncrements tests
// only them to decide for all seven steps.
void SawStackBank::setRatios(double K)
{
    ratioK = K;
    lowest = highest = 0;
    for (int j = 0; j < accumulators; ++j)
    {
        ratios[j] = 1.0 + factors[j] * K;
        if (ratios[j] < ratios[lowest])
            lowest = j;
        if (ratios[j] > ratios[highest])
            highest = j;
    }
    bool finite = true;
    for (int j = 0; j < accumulators; ++j)
    {
        finite = finite && std::isfinite(ratios[j]);
        if (std::isnan(ratios[j]))
            lowest = highest = j;
    }
    for (int j = 0; j < accumulators; ++j)
        stepRatios[j] = finite ? ratios[j] : 0.0;
}

// Called by setIncrements after the 32-bit steps are made, with the eight lanes' unscaled steps
// and a nonzero fits entry where a stack's steps are in range. Phases and steps are copied to
// plain arrays so that single lanes can be read and written; only the phases go back.
void SawStackBank::updateWide(const double* bases, const std::int64_t* fits)
{
    std::uint32_t phases[accumulators][8];
    std::uint32_t steps[accumulators][8];
    std::memcpy(phases, acc, sizeof(phases));
    std::memcpy(steps, increments, sizeof(steps));
    for (int s = 0; s < stacks; ++s)
    {
        const int lane = laneOfStack(s);
        if (fits[lane] != 0)
        {
            if (wide[s])
            {
                // Back to the 32-bit lanes once every phase is in their range.
                bool back = true;
                // A stack that fits again first goes on in 64 bits with the 32-bit steps, since a
                // phase may still be negative or above 2^31 - 1. All seven must be in range before
                // it moves, and this is checked only when steps are remade.
                for (int j = 0; j < accumulators; ++j)
                {
                    back = back && acc64[s][j] >= 0 && acc64[s][j] <= 2147483647;
                    increments64[s][j] = steps[j][lane];
                }
                if (back)
                {
                    for (int j = 0; j < accumulators; ++j)
                        phases[j][lane] = static_cast<std::uint32_t>(acc64[s][j]);
                    wide[s] = false;
                    --wideCount;
                }
            }
            continue;
        }
        for (int j = 0; j < accumulators; ++j)
        {
            // Truncates towards zero like the 32-bit conversion, but uses the true ratios, not
            // stepRatios, which may have been zeroed.
            const double step = truncd(bases[lane] * ratios[j]);
            // Steps beyond any reachable phase (or not a number) stand still.
            increments64[s][j] = std::fabs(step) < 4.0e18 ? static_cast<std::int64_t>(step) : 0;
        }
        if (!wide[s])
        {
            // The phases carry over, so the saws go on without a jump; the 32-bit lane then steps
            // by 0 and its sum is replaced by advanceWide.
            for (int j = 0; j < accumulators; ++j)
                acc64[s][j] = phases[j][lane];
            wide[s] = true;
            ++wideCount;
        }
    }
    std::memcpy(acc, phases, sizeof(phases));
}

// Overwrites only the lanes of wide stacks in the sums that sawSums has just made; the other lanes
// keep their 32-bit results.
void SawStackBank::advanceWide(double* centres, double* others)
{
    for (int s = 0; s < stacks; ++s)
    {
        if (!wide[s])
            continue;
        std::int64_t centre = 0, rest = 0;
        for (int j = 0; j < accumulators; ++j)
        {
            // Two's complement wrap-around for the (unreachable in practice)
            // overflow instead of undefined behaviour.
            std::int64_t a = static_cast<std::int64_t>(static_cast<std::uint64_t>(acc64[s][j]) +
                                                       static_cast<std::uint64_t>(increments64[s][j]));
            // One subtraction per sample, as in the 32-bit lanes, so a step above the limit lets
            // the phase climb. A step of 3000000000 from 0 gives 852516353 (saw 101), then
            // 1705032706 (saw 203), then 2557549059 (saw 304).
            if (a > 2147483647)
                a -= 2147483647;
            acc64[s][j] = a;
            // trunc(a * 2^-23)
            const std::int64_t saw =
                a >= 0 ? (a >> 23)
                       : -static_cast<std::int64_t>((std::uint64_t{0} - static_cast<std::uint64_t>(a)) >> 23);
            if (j == 0)
                centre = saw;
            else
                rest += saw;
        }
        const int lane = laneOfStack(s);
        centres[lane] = static_cast<double>(centre);
        others[lane] = static_cast<double>(rest);
    }
}

void SawStackBank::restChain(int lane)
{
    // A chain owns a base and an interval stack: lane 1 means stacks 1 and 4, held in vector lanes
    // 1 and 5.
    for (int s : {lane, lane + 3})
    {
        const int l = laneOfStack(s);
        for (int j = 0; j < accumulators; ++j)
        {
            acc[j][l] = 0;
            acc64[s][j] = 0;
        }
        // wideCount must fall with the flag, as sawSums and setIncrements enter the 64-bit paths
        // by the count.
        if (wide[s])
        {
            wide[s] = false;
            --wideCount;
        }
    }
    // Only the three-lane states are cleared. Between beginTwoLanes and endTwoLanes the states of
    // lanes 0 and 1 live in the packed copies, which would overwrite these zeros, so the reset
    // belongs outside that span.
    for (HighPass* hp : {&hp1P, &hp2P, &hp1R, &hp2R})
        for (simd::Vec4* v : {&hp->x1, &hp->x2, &hp->y1, &hp->y2})
            (*v)[lane] = 0.0;
    cachedScale = -1.0; // the steps of the chain's lanes are made afresh
}

void SawStackBank::beginTwoLanes()
{
    for (auto [from, to] : {std::pair{&hp1P, &hp1TwoLanes}, std::pair{&hp2P, &hp2TwoLanes}})
    {
        HighPass& r = from == &hp1P ? hp1R : hp2R;
        // Indices 0-3 pick from the first vector and 4-7 from the second, giving {base 0, base 1,
        // interval 0, interval 1}.
        to->x1 = __builtin_shufflevector(from->x1, r.x1, 0, 1, 4, 5);
        to->x2 = __builtin_shufflevector(from->x2, r.x2, 0, 1, 4, 5);
        to->y1 = __builtin_shufflevector(from->y1, r.y1, 0, 1, 4, 5);
        to->y2 = __builtin_shufflevector(from->y2, r.y2, 0, 1, 4, 5);
    }
    hpRate = std::nan(""); // the coefficients are made afresh in their order
}

void SawStackBank::endTwoLanes()
{
    for (auto [to, from] : {std::pair{&hp1P, &hp1TwoLanes}, std::pair{&hp2P, &hp2TwoLanes}})
    {
        HighPass& r = to == &hp1P ? hp1R : hp2R;
        // Indices 6 and 7 are the target's own lanes 2 and 3, so the scope layer's states survive
        // the packing.
        to->x1 = __builtin_shufflevector(from->x1, to->x1, 0, 1, 6, 7);
        to->x2 = __builtin_shufflevector(from->x2, to->x2, 0, 1, 6, 7);
        to->y1 = __builtin_shufflevector(from->y1, to->y1, 0, 1, 6, 7);
        to->y2 = __builtin_shufflevector(from->y2, to->y2, 0, 1, 6, 7);
        r.x1 = __builtin_shufflevector(from->x1, r.x1, 2, 3, 6, 7);
        r.x2 = __builtin_shufflevector(from->x2, r.x2, 2, 3, 6, 7);
        r.y1 = __builtin_shufflevector(from->y1, r.y1, 2, 3, 6, 7);
        r.y2 = __builtin_shufflevector(from->y2, r.y2, 2, 3, 6, 7);
    }
    // NaN equals no rate, so the next highPassesMoved reports a change and the three-lane
    // coefficients are remade even at unchanged frequencies.
    hpRate = std::nan("");
}

void LayerTrio::endCall()
{
    if (!scopeOn)
        stacks.endTwoLanes();
}

void LayerTrio::restChain(int lane)
{
    const int j = lane;
    stacks.restChain(j);
    // Zeros are a consistent saturator state, since the arctangent and its antiderivative are both
    // 0 at input 0. The filter states cleared here are the ones at home, so this must run while
    // the bank does not hold them.
    for (simd::Vec4* v :
         {&noise, &stat, &fmPhase, &fmFeedback, &ladder.s1, &ladder.s2, &ladder.s3, &ladder.s4,
          &conditioner.previousInput, &conditioner.previousOutput, &conditioner.nb, &saturator.previous,
          &saturator.previousA, &saturator.previousAtan})
        (*v)[j] = 0.0;
}

namespace
{
// Reads smooth as milliseconds: 10 at 48000 Hz is 480 samples, a weight of 1/480. Zero, negative
// or NaN products end at a weight of 1.
double envelopeWeight(const VoiceParameters& p, double sampleRate)
{
    const double envProduct = p.smooth * 0.001 * sampleRate;
    return 1.0 / std::fmax(std::fabs(envProduct < 0.0 ? 0.0 : envProduct), 1.0);
}

// Compares representations, so 0.0 and -0.0 differ while a NaN matches its own copy.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

void LayerTrio::followAtRest(const VoiceParameters& p, double sampleRate, double e8, int n)
{
    const double w = envelopeWeight(p, sampleRate);
    // With a period of two, an even n ends where it began and an odd one is a single step: 65
    // samples cost one call. A new target or weight falls through to full stepping.
    if (smootherSettled && sameBits(e8, settledTarget) && sameBits(w, settledWeight))
    {
        // Settled, it alternates between two states (or keeps one).
        if (n % 2 != 0)
            envSmoother.process(e8, w);
        return;
    }
    for (int i = 0; i < n; ++i)
        envSmoother.process(e8, w);
    // The probe runs on a copy, so the real smoother has moved exactly n samples.
    StepSmoother twoOn = envSmoother;
    twoOn.process(e8, w);
    twoOn.process(e8, w);
    smootherSettled = sameBits(twoOn.y, envSmoother.y) && sameBits(twoOn.h, envSmoother.h);
    settledTarget = e8;
    settledWeight = w;
}

void LayerTrio::beginCall(const VoiceParameters& p, double sampleRate, const LayerInputs& inputs,
                          const LayerOutputs& outputs, int n, bool scope, bool alt)
{
    blockLength = n;
    // An empty key range makes fmAngles call prepareFilterKeys at sample 0.
    keysBegin = keysEnd = 0;
    // Only the address is kept, and fmAngles and prepareFilterKeys read through it, so p must
    // outlive the block.
    params = &p;
    scopeOn = scope;
    altOn = alt;
    bank = nullptr;
    in = inputs;
    out = outputs;
    sr = sampleRate;
    invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    nyquist = sr * 0.5;
    const double third = sr / 3.0;
    phaseScale = 2147483647.0 * invSr;
    wEnv = envelopeWeight(p, sr);
    // Rendering moves the smoother, so an earlier settled state no longer holds.
    smootherSettled = false;
    stereoDetunes(p.stereoWidth, detuneAlt, detuneMain);
    for (double& r : route)
        r = 0.0;
    const int dest = static_cast<int>(p.velocityDest);
    // At most one route is nonzero: 0 feeds punch, 1 pitch, 8 detune and 9 the filter. Any other
    // index in range has no effect here, and one outside 0-9 routes nothing.
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;
    levelGain = 3.0 * p.layerLevel;
    // Layer: 32768 - one^2 * (32768 * vol); scope layer: 32768 * (1 - one^2 * vol).
    const double velVol = 32768.0 * p.velocityVol;
    // Both forms give the same curve but round differently. With velocityVol 0.5, full velocity
    // scales by 32768 and zero velocity by 16384 in either.
    velocityTop = simd::Vec4{32768.0, 32768.0, 1.0, 0.0};
    velocityCoeff = simd::Vec4{velVol, velVol, p.velocityVol, 0.0};
    velocityScale = simd::Vec4{1.0, 1.0, 32768.0, 0.0};
    mode = &layerModeFor(p.layerMode);
    modeIndex = static_cast<int>(p.layerMode);

    resetEnabled = p.resetOscillators != 0.0;
    // The half offset gives the alternate chain a different noise sequence from the main one after
    // a restart.
    noiseSeeds = simd::Vec4{p.noiseSeed + 0.5, p.noiseSeed, 0.0, 0.0};
    staticSeeds = simd::Vec4{p.staticSeed + 0.5, p.staticSeed, 0.0, 0.0};
    frequencyLimit = simd::Vec4{nyquist, nyquist, third, 0.0};
    if (!(sr == keyRate))
    {
        keyRate = sr;
        // Keys are clamped to 60..132, so -1 matches none and the next key is taken afresh.
        filterKey = -1.0; // the coefficients depend on the rate as well
    }
    if (!scopeOn)
        stacks.beginTwoLanes();
}

void LayerTrio::joinBank(FilterBank& filters, int base)
{
    bank = &filters;
    bankBase = base;
    const double k = mode->feedback;
    const double invK = k == 0.0 ? 0.0 : 1.0 / k;
    // In a packed bank the lanes are handed out in this order; in an aligned one chain j must sit
    // at base + j, because the all-renders path stores and loads the four lanes as one vector.
    for (int j : {altLane, mainLane, scopeLane})
        if ((j != altLane || altOn) && (j != scopeLane || scopeOn))
            bankLane[j] =
                filters.add(FilterBank::Home{&ladder, &conditioner.previousInput, &conditioner.previousOutput,
                                             &conditioner.nb, j},
                            k, invK, FilterBank::Conditioning::normalised, filter, base < 0 ? -1 : base + j);
}

GORVANTH_SIMD_CLONES void LayerTrio::prepareFilterKeys(int from)
{
    using namespace simd;
    // A block of 100 samples is served as 64 keys and then 36.
    const int count = std::min(keyChunk, blockLength - from);
    // The latch's velocity of each sample, then the keys four at a time.
    alignas(32) double velocities[keyChunk + 4];
    // fmAngles calls this before it steps the real latch for sample from, so the copy starts in
    // the right state and sees the same gates.
    VelocityLatch ahead = latch;
    for (int k = 0; k < count; ++k)
        velocities[k] = ahead.process(in.gate[from + k]);
    std::fill(velocities + count, velocities + count + 4, 0.0);
    const double* const e7 = in.e7 + from;
    const Vec4 present = splat(filterKey);
    Mask4 moved = {0, 0, 0, 0};
    for (int k = 0; k < count; k += 4)
    {
        // The last group may be partial; copying it avoids reading past the end of e7.
        alignas(32) double tail[4] = {0.0, 0.0, 0.0, 0.0};
        const bool whole = k + 4 <= count;
        if (!whole)
            std::copy(e7 + k, e7 + count, tail);
        const Vec4 e = whole ? load4(e7 + k) : load4(tail);
        const Vec4 one = splat(1.0) - clampv(load4(velocities + k), 0.0, 1.0);
        const Vec4 cv = splat(1.0) - one * one;
        const Vec4 filterAmount = splat(params->l2Filter) + e + cv * splat(route[9]);
        // An amount of 0 gives key 60, 0.333 gives 83.976, and 1 or more gives 132.
        const Vec4 key = clampv(splat(72.0) * filterAmount + splat(60.0), 60.0, 132.0);
        store4(keys + k, key);
        // Masks off the padding: with 34 keys the group at 32 has two live lanes, so padded values
        // cannot force a recalculation.
        const Mask4 live = lessThan(Vec4{0.0, 1.0, 2.0, 3.0}, splat(static_cast<double>(count - k)));
        moved |= live & notEqual(key, present);
    }
    keysBegin = from;
    keysEnd = from + count;
    // A steady key (a held note) keeps the coefficients it has.
    if (!anyLane(moved))
        return;
    // Once one key moved, all are converted, since a later sample may return to the present key
    // and take its coefficients from these arrays.
    for (int k = 0; k < count; k += 4)
    {
        const Vec4 fc = clampv(noteToHzv(load4(keys + k)), 0.0, sr * 0.5);
        // The cutoff is at most half the rate, so w stays within pi/2. The polynomial below
        // follows the series of tan(w) but stays finite there, about 4.14, where the tangent
        // itself has a pole.
        const Vec4 w = sr == 0.0 ? splat(0.0) : fc * splat(pi) / splat(sr);
        // LadderCoefficients::setNormalisedCutoff on four keys.
        const Vec4 g = w + w * w * w * (splat(0.333333) + splat(0.133333) * w * w);
        const Vec4 J = safeDivv(splat(1.0), splat(1.0) + g);
        const Vec4 G = g * J;
        const Vec4 g2 = G * G;
        store4(keyG + k, g);
        store4(keyJ + k, J);
        store4(keyBigG + k, G);
        store4(keyG4 + k, g2 * g2);
    }
}

} // namespace ORVA

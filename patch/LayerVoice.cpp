/*
 * Renders two output channels sample by sample. Each sample turns gate, envelopes, kick links and
 * parameters into pitches, a filter cutoff and an output scale, then makes a source signal per
 * channel, solves both ladder filters together, and quantises and saturates the result. beginCall
 * must run first, because it fills the per-call constants; after that beginSample, the solve and
 * finishSample alternate strictly, since the pending values hold just one sample. Oscillator
 * phases, noise values, feedback and filter state live in the voice and carry over between calls.
 */
#include "patch/LayerVoice.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ORVA
{

using namespace dsp;

namespace
{
// 0.2 rounded to single precision, then widened to double.
constexpr double singleFifth = 0.20000000298023224;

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

// The first factor is zero, so lane 0 keeps ratio 1 at any detune; process() relies on this when
// it weights that lane as the centre. At K = 1 the second lane runs at about 0.88998 of the centre
// frequency.
constexpr double stackFactors[7] = {0.0,
                                    -0.11002299934625626,
                                    -0.06288400292396545,
                                    -0.019524000585079193,
                                    0.019912000745534897,
                                    0.062164999544620514,
                                    0.10745199769735336};
} // namespace

const LayerMode& layerModeFor(double layerMode)
{
    // The cast drops the fraction, so 11.9 selects row 11, and the clamps below keep the table
    // read in bounds.
    int m = static_cast<int>(layerMode);
    if (m < 0)
        m = 0;
    if (m > 11)
        m = 11;
    return modes[m];
}

namespace
{
typedef std::uint32_t Lanes4 __attribute__((vector_size(16)));

} // namespace

void SawStack::setIncrements(double f, double K, double phaseScale)
{
    // Written as a negated equality so that the initial NaN in ratioK forces the first build.
    if (!(K == ratioK))
    {
        ratioK = K;
        for (int i = 0; i < 7; ++i)
            ratios[i] = 1.0 + stackFactors[i] * K;
        ratios[7] = 0.0; // the unused eighth lane
    }
    // Phase units to advance per sample: with f at a quarter of the sample rate this is a quarter
    // of 2147483647.
    const double base = f * phaseScale;
    // Each step truncates to 0 .. 2^31 - 1 (NaN fails both tests): then the
    // 32-bit lanes serve.
    double steps[8];
#if defined(__SSE2__)
    const __m128d basePair = _mm_set1_pd(base);
    const __m128d low = _mm_set1_pd(-1.0), high = _mm_set1_pd(2147483648.0);
    __m128d pairs[4];
    __m128d inRange = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int j = 0; j < 4; ++j)
    {
        pairs[j] = _mm_mul_pd(basePair, _mm_load_pd(ratios + 2 * j));
        _mm_storeu_pd(steps + 2 * j, pairs[j]);
        // Values between -1 and 0 are accepted because they truncate to 0. The mask starts as all
        // ones and keeps its bits only if every pair passes.
        inRange = _mm_and_pd(inRange, _mm_and_pd(_mm_cmpgt_pd(pairs[j], low), _mm_cmplt_pd(pairs[j], high)));
    }
    const bool compact = _mm_movemask_pd(inRange) == 3;
    if (compact)
    {
        // Each conversion leaves two 32-bit integers in the low half of its register, so unpacking
        // the low halves joins four steps in lane order.
        const __m128i a = _mm_unpacklo_epi64(_mm_cvttpd_epi32(pairs[0]), _mm_cvttpd_epi32(pairs[1]));
        const __m128i b = _mm_unpacklo_epi64(_mm_cvttpd_epi32(pairs[2]), _mm_cvttpd_epi32(pairs[3]));
        _mm_store_si128(reinterpret_cast<__m128i*>(increments32), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(increments32 + 4), b);
    }
#else
    bool compact = true;
    for (int i = 0; i < 8; ++i)
    {
        steps[i] = base * ratios[i];
        compact = compact && steps[i] > -1.0 && steps[i] < 2147483648.0;
    }
    if (compact)
        for (int i = 0; i < 8; ++i)
            increments32[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(steps[i]));
#endif
    if (compact)
    {
        if (wide)
        {
            // Back to 32-bit lanes once every phase is in their range.
            bool fits = true;
            // A 64-bit phase can still be negative or above the limit here. Narrowing it would
            // change its value, so the stack then stays wide and the return is tried again when
            // setIncrements next runs.
            for (int i = 0; i < 7; ++i)
                fits = fits && acc[i] >= 0 && acc[i] <= 2147483647;
            // The 64-bit path reads this array, so it needs the new steps even when the phases do
            // not fit yet.
            for (int i = 0; i < 7; ++i)
                increments[i] = increments32[i];
            if (fits)
            {
                for (int i = 0; i < 7; ++i)
                    acc32[i] = static_cast<std::uint32_t>(acc[i]);
                acc32[7] = 0;
                wide = false;
            }
        }
        return;
    }
    for (int i = 0; i < 7; ++i)
    {
        const double inc = truncd(steps[i]);
        // Steps beyond any reachable phase (or not a number) stand still.
        increments[i] = std::fabs(inc) < 4.0e18 ? static_cast<std::int64_t>(inc) : 0;
    }
    widen();
}

void SawStack::widen()
{
    // Once wide, acc32 is stale; copying it again would overwrite the live phases.
    if (wide)
        return;
    for (int i = 0; i < 7; ++i)
        acc[i] = acc32[i];
    wide = true;
}

double SawStack::process(double f, double K, double phaseScale, double nyquist, double sampleRate)
{
    // Recomputing the steps is skipped while the inputs hold still. It has to come before the
    // phase update, as it may switch between the two representations.
    if (f != cachedF || K != cachedK || phaseScale != cachedScale)
    {
        cachedF = f;
        cachedK = K;
        cachedScale = phaseScale;
        setIncrements(f, K, phaseScale);
    }
    std::int64_t others = 0;
    std::int64_t centre = 0;
    if (!wide)
    {
        // Both operands below 2^31: the sum fits, and one subtraction brings
        // it back below 2^31. saw = trunc(a * 2^-23) = a >> 23.
        const Lanes4 limit = {2147483647u, 2147483647u, 2147483647u, 2147483647u};
        Lanes4 a, b, ia, ib;
        __builtin_memcpy(&a, acc32, sizeof(a));
        __builtin_memcpy(&b, acc32 + 4, sizeof(b));
        __builtin_memcpy(&ia, increments32, sizeof(ia));
        __builtin_memcpy(&ib, increments32 + 4, sizeof(ib));
        a += ia;
        b += ib;
        // The comparison gives all ones or zero per lane, so the limit is subtracted only where it
        // was passed. Phase 2147483000 plus step 1000 gives 2147484000, which wraps to 353.
        a -= (a > limit) & limit;
        b -= (b > limit) & limit;
        __builtin_memcpy(acc32, &a, sizeof(a));
        __builtin_memcpy(acc32 + 4, &b, sizeof(b));
        const Lanes4 sa = a >> 23;
        const Lanes4 sb = b >> 23;
        centre = sa[0];
        // Every saw is below 2^8: the lane sums cannot overflow. The eighth
        // lane never moves from 0.
#if defined(__SSE2__)
        const __m128i pairs =
            _mm_add_epi32(reinterpret_cast<const __m128i&>(sa), reinterpret_cast<const __m128i&>(sb));
        // Adding the swapped halves, then the swapped neighbours, leaves the sum of all lanes in
        // lane 0; the centre is taken off afterwards.
        const __m128i halves = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i total = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        others = static_cast<std::int64_t>(_mm_cvtsi128_si32(total)) - centre;
#else
        others = static_cast<std::int64_t>(sa[1] + sa[2] + sa[3] + sb[0] + sb[1] + sb[2] + sb[3]);
#endif
    }
    else
    {
        for (int i = 0; i < 7; ++i)
        {
            std::int64_t a = acc[i] + increments[i];
            // Only one limit is subtracted per sample, so a larger step can leave the phase above
            // the range.
            if (a > 2147483647)
                a -= 2147483647;
            acc[i] = a;
            // trunc(a * 2^-23)
            const std::int64_t saw = a >= 0 ? (a >> 23) : -((-a) >> 23);
            if (i == 0)
                centre = saw;
            else
                others += saw;
        }
    }
    // With 32-bit phases each saw is 0 to 255, so the mix runs from -2.00258 to about 1.987, and
    // the constant roughly centres it.
    const double sum = 0.0017382812500000002 * static_cast<double>(centre) +
                       0.0023178125 * static_cast<double>(others) - 2.00258;

    // The high-pass corner follows the oscillator frequency. Clamping f to nyquist keeps w within
    // 0 to pi; a quarter of the sample rate gives sine 1, cosine 0 and hpA 0.5.
    if (f != cachedHpF || sampleRate != cachedHpSr)
    {
        cachedHpF = f;
        cachedHpSr = sampleRate;
        const double w =
            sampleRate == 0.0 ? 0.0 : twoPi * std::fabs(clampd(f, -nyquist, nyquist)) / sampleRate;
        sinCosUpToPi(w, hpS, hpC);
        hpA = safeDiv(1.0, 1.0 + hpS);
    }
    // The clamp limits what the second stage receives, while hp1 keeps its unclamped output as
    // history.
    const double h1 = clampd(hp1.process(sum, hpA, hpC, hpS), -1.0, 1.0);
    return clampd(hp2.process(h1, hpA, hpC, hpS), -1.0, 1.0);
}

// Raising K makes the noise sparser but louder. At K = 0 the threshold is about -1 and the gain 1,
// so nearly everything passes; at K = 1 stat must exceed about 0.9985 and the gain is 20.
double gatedNoise(double noise, double stat, double K)
{
    const double Kc = clampd(K, 0.0, 1.0);
    double o = 1.0 - Kc;
    o *= o; // ^2
    o *= o; // ^4
    o *= o; // ^8
    const double threshold = 0.9969999999999999 - 1.9969999999999999 * o;
    const double gain = 1.0 + 19.0 * Kc;
    return gain * (2.0 * stat - 1.0 > threshold ? 2.0 * noise - 1.0 : 0.0);
}

void layerFilterCoefficients(double filterAmount, double sampleRate, LadderCoefficients& c, double& key)
{
    // Amounts 0 to 1 map to notes 60 to 132. The coefficients are rebuilt only when the clamped
    // note differs from key.
    const double m = clampd(72.0 * filterAmount + 60.0, 60.0, 132.0);
    if (m == key)
        return;
    key = m;
    const double fc = clampd(noteToHz(m), 0.0, sampleRate * 0.5);
    c.setNormalisedCutoff(sampleRate == 0.0 ? 0.0 : fc * pi / sampleRate);
}

double LayerChain::saturate(double scale, double y)
{
    // Truncation to a whole number makes the quantisation steps, and the factor is 1/65536. Scale
    // 32768 with y = 1 gives q = 0.5, while a product below 1 in size becomes 0.
    const double q = truncd(scale * y) * 1.52587890625e-05;
    return 2.0 * output.process(q);
}

void LayerVoice::beginCall(const VoiceParameters& p, double sampleRate)
{
    // Only the address is kept, so p must stay alive until the last beginSample of this call.
    params = &p;
    sr = sampleRate;
    invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
    nyquist = sr * 0.5;
    phaseScale = 2147483647.0 * invSr;
    const double envProduct = p.smooth * 0.001 * sr;
    // Smoothing weight per sample, from a time in milliseconds: 10 at 48000 Hz is 480 samples, so
    // 1/480. The floor of one sample limits the weight to 1.
    wEnv = 1.0 / std::fmax(std::fabs(envProduct < 0.0 ? 0.0 : envProduct), 1.0);
    stereoDetunes(p.stereoWidth, detuneAlt, detuneMain);
    // Clearing first leaves at most one destination active. beginSample reads entries 0 (punch), 1
    // (pitch), 8 (detune) and 9 (filter).
    for (double& r : route)
        r = 0.0;
    const int dest = static_cast<int>(p.velocityDest);
    if (dest >= 0 && dest < 10)
        route[dest] = p.velocityDepth;
    levelGain = 3.0 * p.layerLevel;
    velVol = 32768.0 * p.velocityVol;
    mode = &layerModeFor(p.layerMode);
    modeIndex = static_cast<int>(p.layerMode);
    // Lies outside the 60 to 132 range of valid keys, so the first sample rebuilds the
    // coefficients for the current sample rate.
    filterKey = -1.0;
}

void LayerVoice::beginSample(const LayerInputs& in, int i, double* x, double* S, const LadderCoefficients** c)
{
    const VoiceParameters& p = *params;
    const double gate = in.gate[i];
    const double vel = latch.process(gate);
    const double one = 1.0 - clampd(vel, 0.0, 1.0);
    // Curve that rises fast at low velocity: 0.5 gives 0.75.
    const double cv = 1.0 - one * one;

    const double filterAmount = p.l2Filter + in.e7[i] + cv * route[9];
    const double K = p.l1Detune + in.e6[i] + cv * route[8];
    const double punch = p.p1Punch + cv * route[0];
    const double velPitch = 48.0 * cv * route[1];

    const double reset = (p.resetOscillators != 0.0 && gate != 0.0) ? 1.0 : 0.0;

    const double amp = envSmoother.process(in.e8[i], wEnv);
    const double ag = amp * levelGain;
    // With velocityVol at 1, velocity 0.5 leaves 24576 of 32768 and velocity 0 silences the voice.
    // Envelope and level act squared.
    pendingScale = (32768.0 - one * one * velVol) * (ag * ag);

    layerFilterCoefficients(filterAmount, sr, filterCoeff, filterKey);

    // Punch is squared, so its sign has no effect. In mode 6, punch 0.5 with e1 at 1 adds 27
    // semitones.
    const double base = in.pitch[i] + 12.0 + velPitch + punch * punch * mode->envelopeDepth * in.e1[i];
    const double basePitch =
        clampd(base + mode->linkDepth * clampd(in.kickMainLink[i], -2.0, 2.0), -30.0, 125.0);
    const double intervalPitch =
        clampd(base + mode->interval + mode->linkDepth * clampd(in.kickAltLink[i], -2.0, 2.0), -30.0, 125.0);

    const double fA = clampd(noteToHz(basePitch + detuneAlt), 0.0, nyquist);
    const double fB = clampd(noteToHz(basePitch + detuneMain), 0.0, nyquist);
    const double fC = clampd(noteToHz(intervalPitch + detuneAlt), 0.0, nyquist);
    const double fD = clampd(noteToHz(intervalPitch + detuneMain), 0.0, nyquist);
    // Stacks, noise and sines advance in every mode, so their state keeps moving while another
    // source is heard.
    const double sA = stackA.process(fA, K, phaseScale, nyquist, sr);
    const double sB = stackB.process(fB, K, phaseScale, nyquist, sr);
    const double sC = stackC.process(fC, K, phaseScale, nyquist, sr);
    const double sD = stackD.process(fD, K, phaseScale, nyquist, sr);

    const double nA = noiseA.next(noiseEdges[0].process(reset), p.noiseSeed + 0.5);
    // The half offset in the seeds makes the two channels restart from different values.
    const double stA = staticA.next(noiseEdges[1].process(reset), p.staticSeed + 0.5);
    const double nB = noiseB.next(noiseEdges[2].process(reset), p.noiseSeed);
    const double stB = staticB.next(noiseEdges[3].process(reset), p.staticSeed);

    fmAlt = (fmEdges[0].process(reset) ? 0.0 : fmAlt) + fA * invSr;
    // Phase counts cycles, so removing a whole number of them leaves the sine in place and stops
    // the value growing.
    if (fmAlt > 10000.0)
        fmAlt -= 10000.0;
    fmMain = (fmEdges[1].process(reset) ? 0.0 : fmMain) + fB * invSr;
    if (fmMain > 10000.0)
        fmMain -= 10000.0;

    const double uA = fmAlt + 15.0 * in.kickAltLink[i] + feedbackAlt;
    const double uB = fmMain + 15.0 * in.kickMainLink[i] + feedbackMain;
    const double sineAlt = std::sin(twoPi * (uA - roundHalfUp(uA)) + pi);
    const double sineMain = std::sin(twoPi * (uB - roundHalfUp(uB)) + pi);
    // Used by the next sample as a phase offset in cycles; K = 0.5 gives a peak of half a cycle.
    feedbackAlt = 2.0 * K * K * sineAlt;
    feedbackMain = 2.0 * K * K * sineMain;

    if (modeIndex == 11)
    {
        pendingAlt = sineAlt;
        pendingMain = sineMain;
    }
    else if (modeIndex == 10)
    {
        pendingAlt = gatedNoise(nA, stA, K);
        pendingMain = gatedNoise(nB, stB, K);
    }
    else
    {
        pendingAlt = sC + sA;
        pendingMain = sD + sB;
    }
    x[0] = pendingAlt;
    x[1] = pendingMain;
    // Has to follow the coefficient update above and precede finishSample, which advances the
    // ladder state.
    S[0] = chainAlt.stateSum(filterCoeff);
    S[1] = chainMain.stateSum(filterCoeff);
    c[0] = &filterCoeff;
    c[1] = &filterCoeff;
}

void LayerVoice::finishSample(const double* y, double* layerMain, double* layerAlt, int i)
{
    const double k = mode->feedback;
    // Index 0 is the alt channel and 1 the main one, matching x and S in beginSample. The solved y
    // closes the feedback loop as x - k * y before the ladder advances.
    chainAlt.update(pendingAlt, k, y[0], filterCoeff);
    chainMain.update(pendingMain, k, y[1], filterCoeff);
    layerAlt[i] = chainAlt.saturate(pendingScale, y[0]);
    layerMain[i] = chainMain.saturate(pendingScale, y[1]);
}

void LayerVoice::process(const LayerInputs& in, const VoiceParameters& p, double sampleRate,
                         double* layerMain, double* layerAlt, int n)
{
    beginCall(p, sampleRate);
    const double k = mode->feedback;
    // The reciprocal is taken once per call, as feedback depends only on the mode; zero is kept
    // out of the division.
    const double invK = k == 0.0 ? 0.0 : 1.0 / k;
    const double ks[2] = {k, k};
    const double invKs[2] = {invK, invK};
    for (int i = 0; i < n; ++i)
    {
        double x[2], S[2], y[2];
        const LadderCoefficients* c[2];
        beginSample(in, i, x, S, c);
        const LadderCoefficients* const cs[2] = {c[0], c[1]};
        SaturatingLadder::solveTogether(x, S, ks, invKs, cs, y);
        finishSample(y, layerMain, layerAlt, i);
    }
}

} // namespace ORVA

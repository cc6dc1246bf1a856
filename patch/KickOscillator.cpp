/*
 * Computes one sample of a kick oscillator in two halves around the buzz filter's solve. The first
 * half advances the pulse phase, shapes the pulse and hands out the filter input and state sum;
 * the second takes the solved output, advances the filter, and reads the wavetable at a phase bent
 * by a sine. They must alternate with the same context, because the second half stores the pulse
 * the first left pending and moves the delay line on. Both the triangle and the sine are averaged
 * over each sample step by differencing their integrals.
 */
#include "patch/KickOscillator.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

namespace
{
// Kept out of line so that the compiler does not fuse it with the cosine of
// the same angle into a sincos, which costs twice a cosine on every sample
// while the sine is wanted only on the rare slow steps.
[[gnu::noinline]] double slowStepSine(double a)
{
    return std::sin(a);
}
} // namespace

void kickBuzzCoefficients(double buzz, double tone, double sampleRate, LadderCoefficients& out,
                          double& cacheKey)
{
    const double m = clampd(30.0 * (tone * tone + buzz) + 50.0, 20.0, 132.0);
    // The key holds only the note, so a caller that changes sampleRate must also reset cacheKey to
    // get new coefficients.
    if (m == cacheKey)
        return;
    cacheKey = m;
    const double fc = noteToHz(m);
    out.setNormalisedCutoff(sampleRate == 0.0 ? 0.0 : fc * pi / sampleRate);
}

double KickOscillator::readTable(double pos, const KickSampleContext& c) const
{
    const FloatTableView& t = *c.table;
    const double fs = c.framesize;
    // Position 3.7 gives i0 = 3, i1 = 4 and a weight of 0.7 for i1.
    const double i0 = roundHalfAway(pos - 0.5);
    double i1 = i0 + 1.0;
    // The right neighbour wraps to the start of the cycle: with 2048 samples per frame and
    // lastSample 2047, 2048 becomes 0.
    if (i1 > c.lastSample)
        i1 -= fs;
    // An absent or empty table reads as silence.
    const double length = (t.data == nullptr || t.channels == 0) ? 0.0 : static_cast<double>(t.frames);
    const float* const data = t.data;
    const std::size_t stride = t.channels;
    auto sample = [&](double i, double frame) -> double
    {
        const double at = i + frame * fs;
        // Written as a negation so that NaN also reads as silence; the index cast below needs a
        // value in range.
        if (!(at >= 0.0 && at < length))
            return 0.0;
        // Stepping by the channel count reads the first channel of interleaved frames.
        return static_cast<double>(data[static_cast<std::size_t>(at) * stride]);
    };
    const double j = c.lowerFrame;
    const double l0 = sample(i0, j);
    const double l1 = sample(i1, j);
    const double lower = l0 + (pos - i0) * (l1 - l0);
    const double u0 = sample(i0, j + 1.0);
    const double u1 = sample(i1, j + 1.0);
    const double upper = u0 + (pos - i0) * (u1 - u0);
    return lower + c.frameWeight * (upper - lower);
}

double KickOscillator::begin(double f, bool restartPulse, const KickSampleContext& c, double& S)
{
    // Pulse phase and the anti-aliased triangle.
    U = (restartPulse ? 0.0 : U) + f * c.invSr;
    // Taking off whole cycles keeps the fraction, and the phase never grows until small steps are
    // lost.
    if (U > 10000.0)
        U -= 10000.0;
    const double k = roundHalfUp(U);
    const double d = U - k;
    const double R = d + 0.5;
    const double tri = 2.0 * R <= 1.0 ? 2.0 * R : 2.0 - 2.0 * R;
    // A is the triangle's integral from the start of the cycle. At U = 2.3, R is 0.8, the triangle
    // 0.4 and A 0.46.
    const double A = R <= 0.5 ? R * R : d + 0.25 - d * d;
    double dA = A - APrev;
    double dR = R - RPrev;
    if (k > kPrev)
    {
        // A new cycle drops A by 0.5 and R by 1; adding them back gives the true step. From R =
        // 0.9 to 0.1, dA is 0.02 and dR 0.2, a mean of 0.1.
        dA += 0.5;
        dR += 1.0;
    }
    else if (k < kPrev)
    {
        dA -= 0.5;
        dR -= 1.0;
    }
    double T = dR == 0.0 ? 0.0 : dA / dR;
    // For a tiny step the quotient would be mostly rounding error, so the triangle's present value
    // serves instead.
    if (!(std::fabs(R - RPrev) > 9.999999747378752e-06))
        T = tri;
    kPrev = k;
    RPrev = R;
    APrev = A;

    // One pulse per cycle, 0.1 ms long.
    const double q = 2.0 * T - 1.0 > 0.0 ? 1.0 : 0.0;
    const bool trigger = q - qPrev > 0.0;
    qPrev = q;
    ramp = (trigger ? 0.0 : ramp) + c.pulseRate;
    const double cr = 1.0 - clampd(ramp, 0.0, 1.0);
    double pulse = 0.0;
    if (cr != 0.0)
    {
        const double v = std::sin(cr) + cr;
        // Clipping holds the pulse at 1 through its first part, then it falls steeply: cr = 0.6
        // gives 1, cr = 0.25 about 0.061.
        const double m = fminNum(std::fabs(v), 1.0);
        const double m2 = m * m;
        pulse = v < 0.0 ? -(m2 * m2) : m2 * m2;
    }
    pendingPulse = pulse;

    // The pulse written 100 samples earlier drives the buzz filter.
    double delayed = 0.0;
    if (delay.data != nullptr && delay.length > 0)
    {
        const std::size_t D = delay.nominal < 100 ? delay.nominal : 100;
        // Adding length keeps the unsigned index from going below 0; the mask wraps it only if
        // length is a power of two and mask is length - 1.
        delayed = delay.data[(delay.writeIndex + delay.length - D) & delay.mask];
    }
    // Taken before finish advances the ladder, since the solve needs the state from the previous
    // sample.
    S = ladder.stateSum(*c.buzzFilter);
    return c.buzzGain * delayed;
}

double KickOscillator::finish(double f, double x, double y, bool restartFm, bool restartTable,
                              const KickSampleContext& c)
{
    ladder.advance(conditioner.process(x - buzzFeedback * y), *c.buzzFilter);

    // Sample-averaged phase modulation sine at three times the frequency.
    Q = (restartFm ? 0.0 : Q) + clampd(3.0 * f, 0.0, c.nyquist) * c.invSr;
    if (Q > 10000.0)
        Q -= 10000.0;
    const double Qr = roundHalfUp(Q);
    const double a = twoPi * (Q - Qr) + pi;
    // The integral of the sine, so its difference over da is the sine's mean. The cosine repeats
    // every cycle, so only da needs a correction at the wrap.
    const double C = 1.0 - std::cos(a);
    double mod;
    if (std::fabs(a - aPrev) > 9.999999747378752e-06)
    {
        double da = a - aPrev;
        if (Qr > QroundPrev)
            da += 6.2831853071796;
        else if (Qr < QroundPrev)
            da -= 6.2831853071796;
        mod = da == 0.0 ? 0.0 : (C - CPrev) / da;
    }
    else
        mod = slowStepSine(a);
    QroundPrev = Qr;
    aPrev = a;
    CPrev = C;

    // Table phase and the two-frame read.
    P = wrap01((restartTable ? 0.0 : P) + f * c.invSr);
    const double pos = wrap01(P + mod * c.fmIndex) * c.lastSample;
    const double tableValue = readTable(pos, c);

    // Written only now, after begin has read its delayed pulse, and the index moves once per
    // sample.
    if (delay.data != nullptr && delay.length > 0)
    {
        delay.data[delay.writeIndex] = pendingPulse;
        delay.lastWrite = delay.writeIndex;
        delay.writeIndex = (delay.writeIndex + 1) & delay.mask;
    }
    return tableValue + 8.0 * y;
}

double KickOscillator::process(double f, bool restartPulse, bool restartFm, bool restartTable,
                               const KickSampleContext& c)
{
    double S;
    const double x = begin(f, restartPulse, c, S);
    const double y = SaturatingLadder::solve(x, S, buzzFeedback, buzzInverseFeedback, *c.buzzFilter);
    return finish(f, x, y, restartFm, restartTable, c);
}

} // namespace ORVA

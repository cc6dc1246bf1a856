/*
 * Takes a signal through velocity-dependent gain, the shapers and the low-pass, one sample at a
 * time. begin() shapes the input and sums the filter's stored state, the solver finds y from that
 * pair, and finish() uses y to advance the state. The two halves must therefore alternate, and
 * beginCall() comes before a call's first sample.
 */
#include "patch/DriveStage.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

double DriveStage::saturate(double u, double norm)
{
    const double at = std::atan(u);
    const double A = u * at - 0.5 * std::log(fmaxNum(1.0 + u * u, 1e-10));
    // Below 1e-6 the quotient would lose precision or divide by zero, so the two endpoint values
    // are averaged instead.
    const double a = std::fabs(u - uPrev) > 1e-6 ? (A - aPrev) / (u - uPrev) : (at + atanPrev) / 2.0;

    const double c = clampd(u, -1.0, 1.0);
    const double twoU = 2.0 * u;
    // Antiderivative of the hard clip with respect to 2u: as u goes from 0 to 2, B rises by 3 over
    // a step of 4, so b = 0.75.
    const double B = c * (twoU - c);
    const double b =
        std::fabs(twoU - twoUPrev) > 1e-6 ? (B - bPrev) / (twoU - twoUPrev) : (c + clipPrev) / 2.0;

    uPrev = u;
    twoUPrev = twoU;
    atanPrev = at;
    clipPrev = c;
    aPrev = A;
    bPrev = B;
    return norm == 0.0 ? 0.0 : (a + b) / norm;
}

DriveStage::Setup DriveStage::setup(const DriveParameters& p, double sampleRate)
{
    Setup s;
    s.p = p;
    s.velDrive = p.velocityDest == 3.0 ? p.velocityDepth : 0.0;
    s.velFilter = p.velocityDest == 4.0 ? p.velocityDepth : 0.0;
    s.wScale = sampleRate == 0.0 ? 0.0 : pi / sampleRate;
    return s;
}

DriveStage::Pending DriveStage::begin(double x, double e3, double gate, const Setup& s)
{
    const double vel = latch.process(gate);
    const double one = 1.0 - clampd(vel, 0.0, 1.0);
    // Steepest at low velocities: 0.5 already gives 0.75.
    const double curve = 1.0 - one * one;

    const double dv = s.p.drive + s.velDrive * curve;
    const double D = dv * dv + e3;
    const double Dc = clampd(D, 0.0, 1.0);
    const double fv = s.p.filter + s.velFilter * curve;
    const double cutoff = 2000.0 + 16000.0 * fminNum(fv * fv, 1.0);

    const double u = x * (1.0 + 49.5 * Dc * Dc);
    const double sat = saturate(u, 1.0 + 2.0 * D);

    // The cutoff only moves with the latched velocity: cache its coefficients.
    if (cutoff != cachedCutoff)
    {
        cachedCutoff = cutoff;
        coeff.setNormalisedCutoff(cutoff * s.wScale);
    }
    return {sat, ladder.stateSum(coeff)};
}

double DriveStage::finish(const Pending& pending, double y)
{
    const double err = pending.sat - y;
    double x1;
    if (kind == Kind::scope)
        x1 = conditioner.process(err);
    else
        x1 = 0.9999998088378906 * clampd(tanhP7(1.000000191162146 * err), -1.0, 1.0);
    ladder.advance(x1, coeff);

    double o = kind == Kind::scope ? y : 2.0 * y;
    // Must precede the clamp, since clampd lets a NaN through.
    if (!std::isfinite(o) || std::fabs(o) >= 8.98846567431158e307)
        o = 0.0;
    return clampd(o, -20.0, 20.0);
}

double DriveStage::tick(double x, double e3, double gate, const Setup& s)
{
    const Pending p = begin(x, e3, gate, s);
    return finish(p, SaturatingLadder::solve(p.sat, p.S, 1.0, 1.0, coeff));
}

void DriveStage::process(const double* x, const double* e3, const double* gate, const DriveParameters& p,
                         double sampleRate, double* out, int n)
{
    // The cutoff is at least 2000, so beginCall()'s -1 forces new coefficients, which a changed
    // sample rate needs even at an equal cutoff.
    const Setup s = setup(p, sampleRate);
    beginCall();
    for (int i = 0; i < n; ++i)
        out[i] = tick(x[i], e3[i], gate[i], s);
}

} // namespace ORVA

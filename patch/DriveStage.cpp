#include "patch/DriveStage.h"

#include <cmath>

namespace ORVA
{

using namespace dsp;

double DriveStage::saturate(double u, double norm)
{
    const double at = std::atan(u);
    const double A = u * at - 0.5 * std::log(std::fmax(1.0 + u * u, 1e-10));
    const double a = std::fabs(u - uPrev) > 1e-6 ? (A - aPrev) / (u - uPrev) : (at + atanPrev) / 2.0;

    const double c = clampd(u, -1.0, 1.0);
    const double twoU = 2.0 * u;
    const double B = c * (twoU - c);
    const double b = std::fabs(twoU - twoUPrev) > 1e-6 ? (B - bPrev) / (twoU - twoUPrev) : (c + clipPrev) / 2.0;

    uPrev = u;
    twoUPrev = twoU;
    atanPrev = at;
    clipPrev = c;
    aPrev = A;
    bPrev = B;
    return norm == 0.0 ? 0.0 : (a + b) / norm;
}

void DriveStage::process(const double* x, const double* e3, const double* gate, const DriveParameters& p,
                         double sampleRate, double* out, int n)
{
    const double velDrive = p.velocityDest == 3.0 ? p.velocityDepth : 0.0;
    const double velFilter = p.velocityDest == 4.0 ? p.velocityDepth : 0.0;
    const double wScale = sampleRate == 0.0 ? 0.0 : pi / sampleRate;

    // The cutoff only moves with the latched velocity: cache its coefficients.
    double cachedCutoff = -1.0;
    LadderCoefficients coeff;

    for (int i = 0; i < n; ++i)
    {
        const double vel = latch.process(gate[i]);
        const double one = 1.0 - clampd(vel, 0.0, 1.0);
        const double curve = 1.0 - one * one;

        const double dv = p.drive + velDrive * curve;
        const double D = dv * dv + e3[i];
        const double Dc = clampd(D, 0.0, 1.0);
        const double fv = p.filter + velFilter * curve;
        const double cutoff = 2000.0 + 16000.0 * std::fmin(fv * fv, 1.0);

        const double u = x[i] * (1.0 + 49.5 * Dc * Dc);
        const double sat = saturate(u, 1.0 + 2.0 * D);

        if (cutoff != cachedCutoff)
        {
            cachedCutoff = cutoff;
            coeff.setNormalisedCutoff(cutoff * wScale);
        }

        const double S = ladder.stateSum(coeff);
        const double y = SaturatingLadder::solve(sat, S, 1.0, 1.0, coeff);
        const double err = sat - y;

        double x1;
        if (kind == Kind::scope)
            x1 = conditioner.process(err);
        else
            x1 = 0.9999998088378906 * clampd(tanhP7(1.000000191162146 * err), -1.0, 1.0);
        ladder.advance(x1, coeff);

        double o = kind == Kind::scope ? y : 2.0 * y;
        if (!std::isfinite(o) || std::fabs(o) >= 8.98846567431158e307)
            o = 0.0;
        out[i] = clampd(o, -20.0, 20.0);
    }
}

} // namespace ORVA

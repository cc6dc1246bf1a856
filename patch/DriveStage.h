#pragma once

// The drive and filter stage before the outputs: velocity-sensitive
// pre-gain, two anti-aliased shapers, and a four-pole low-pass with
// saturating unity feedback solved per sample.

#include "patch/DspCommon.h"

namespace ORVA
{

struct DriveParameters
{
    double drive = 0.0;         // p3_drive
    double filter = 1.0;        // t3_filter
    double velocityDest = 0.0;  // velocity_dest
    double velocityDepth = 0.0; // velocity_depth
};

class DriveStage
{
public:
    enum class Kind
    {
        scope, // DC-blocked, normalised stage input; output y
        main   // constant-scaled stage input; output 2y
    };

    explicit DriveStage(Kind k = Kind::main) : kind(k) {}

    void reset() { *this = DriveStage(kind); }

    // Clears what the DSP set-up of a preparation clears.
    void prepare()
    {
        conditioner.previousInput = 0.0;
        conditioner.previousOutput = 0.0;
    }

    void process(const double* x, const double* e3, const double* gate, const DriveParameters& p,
                 double sampleRate, double* out, int n);

    // What one call derives from its parameters.
    struct Setup
    {
        DriveParameters p;
        double velDrive = 0.0;
        double velFilter = 0.0;
        double wScale = 0.0;
    };
    static Setup setup(const DriveParameters& p, double sampleRate);
    void beginCall() { cachedCutoff = -1.0; }
    // One sample; the three instances of the patch run interleaved.
    double tick(double x, double e3, double gate, const Setup& s);

    // The same sample in two halves around the filter solve, so that the
    // caller can solve several instances together.
    struct Pending
    {
        double sat;
        double S;
    };
    Pending begin(double x, double e3, double gate, const Setup& s);
    double finish(const Pending& pending, double y);
    const LadderCoefficients& coefficients() const { return coeff; }

    // One sample of the two shapers (exposed for their exact values).
    double saturate(double u, double norm);

private:
    Kind kind;
    VelocityLatch latch;
    double uPrev = 0.0, twoUPrev = 0.0, atanPrev = 0.0, clipPrev = 0.0, aPrev = 0.0, bPrev = 0.0;
    SaturatingLadder ladder;
    NormalisedDcClip conditioner;
    double cachedCutoff = -1.0;
    LadderCoefficients coeff;
};

} // namespace ORVA

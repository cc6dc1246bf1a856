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

    void process(const double* x, const double* e3, const double* gate, const DriveParameters& p, double sampleRate,
                 double* out, int n);

    // One sample of the two shapers (exposed for their exact values).
    double saturate(double u, double norm);

private:
    Kind kind;
    VelocityLatch latch;
    double uPrev = 0.0, twoUPrev = 0.0, atanPrev = 0.0, clipPrev = 0.0, aPrev = 0.0, bPrev = 0.0;
    SaturatingLadder ladder;
    NormalisedDcClip conditioner;
};

} // namespace ORVA

#pragma once

// What the voices read of the parameters, and the stereo detunes that the
// kick and the layer share.

#include "patch/BufferViews.h"
#include "patch/DspCommon.h"

namespace ORVA
{

// Plain parameter values the voices read (one copy shared by all stages).
struct VoiceParameters
{
    double t1Pitch = 0.0;
    double velocityDest = 0.0;
    double t5FmDepth = 0.0;
    double stereoWidth = 0.0;
    double framesize = 2048.0;
    double smooth = 0.0;
    double p5Level = 1.0;
    double p1Punch = 0.59;
    double p4Buzz = 0.0;
    double velocityDepth = 0.0;
    double velocityVol = 0.0;
    double stereoMode = 1.0;
    double t4BuzzFilter = 1.0;
    double layerMode = 0.0;
    double resetOscillators = 1.0;
    double p2WtPos = 0.0;
    double l2Filter = 0.333;
    double l1Detune = 0.34;
    double staticSeed = 1.0;
    double noiseSeed = 0.0;
    double layerLevel = 0.333;
};

// Stereo detunes in semitones from the width parameter.
void stereoDetunes(double width, double& detuneAlt, double& detuneMainKickAndLayer);

} // namespace ORVA

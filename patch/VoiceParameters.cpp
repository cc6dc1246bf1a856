/*
 * Derives the two stereo detunes from one width by two clamped ramps.
 */
#include "patch/VoiceParameters.h"

namespace ORVA
{

using namespace dsp;

void stereoDetunes(double width, double& detuneAlt, double& detuneMain)
{
    const double b = clampd(2.0 * width - 1.0, 0.0, 1.0);
    const double c = -0.05000000074505806 * clampd(2.0 * width, 0.0, 1.0);
    // Widths 0, 0.5 and 1 give about 0.1, 0.05 and 0.25.
    detuneAlt = (c + 0.10000000149011612) + b * (0.14999999850988388 - c);
    detuneMain = -0.02500000037252903 - 0.22499999962747097 * b;
}

} // namespace ORVA

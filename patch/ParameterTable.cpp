/*
 * Holds the patch's fixed parameter list and the arithmetic on it: limiting values, converting
 * between real values and the 0 to 1 scale, and working out the order in which parameters are
 * first applied. A row's position is the parameter's index, so rows and the index constants must
 * stay in step. The conversions look at a row's step count first and use a formula chosen by index
 * for rows without steps. toNormalized and fromNormalized undo each other, so a change in one
 * needs its match in the other. Nothing here changes at run time.
 */
#include "patch/ParameterTable.h"

#include "patch/DspCommon.h"

#include <cmath>

namespace ORVA
{
namespace
{

// A label's position is the parameter's value, so each list needs as many entries as its row has
// steps: three here, for the values 0 to 2.
const char* const legatoLabels[] = {"Off", "On", "Slide"};
const char* const stereoModeLabels[] = {"Layer_Only", "Kick_&_Layer"};
const char* const velocityDestLabels[] = {
    "Velocity_To_Punch",  "Velocity_To_Pitch",       "Velocity_To_Table_Position", "Velocity_To_Drive",
    "Velocity_To_Filter", "Velocity_To_Buzz",        "Velocity_To_Buzz_Tone",      "Velocity_To_FM",
    "Velocity_To_Detune", "Velocity_To_Layer_Filter"};
const char* const bendRangeLabels[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const char* const layerModeLabels[] = {"Fifth", "Third",   "Minor", "Octave", "Unison", "Sub",
                                       "Bendy", "Squelch", "Dirt",  "Fat",    "Noise",  "FM"};
// Same order as the first 27 data refs in Orvamatic.cpp. The spelling differs in places, so
// position is what links them: value 10 shows "Boom_1" and selects ref 10, whose file is "Boom_1".
const char* const wavetableLabels[] = {"808_Tape1",
                                       "808_1",
                                       "808_2",
                                       "808_4",
                                       "808_5",
                                       "808_Warm_1",
                                       "808_Warm_3",
                                       "808_Warm_4",
                                       "808_Warm_6",
                                       "808_Warm_7",
                                       "Boom_1",
                                       "Boom_2",
                                       "Boom_3",
                                       "808_MPC60_Dist",
                                       "808_Prommer",
                                       "Beefy_FM",
                                       "FM_Chill",
                                       "FM_Donk",
                                       "FM_Double_Sines",
                                       "FM_Mess",
                                       "Square_To_Sine_1",
                                       "Square_To_Sine_2",
                                       "Square_To_Sine_3",
                                       "Square_To_Triangle_1",
                                       "Square_To_Triangle_2",
                                       "TB-303",
                                       "PD_Res"};
const char* const stealModeLabels[] = {"highest", "lowest", "first", "last", "off"};
const char* const offOnLabels[] = {"Off", "On"};
const char* const portamentoModeLabels[] = {"Linear", "Constant"};

// clang-format off
const PatchParameterSpec table[PatchParams::numParameters] = {
    {"attack_time", "attack_time", "Attack", "ms", 20, 10000, 1000, 2, 0, nullptr, 5},
    {"decay_time", "decay_time", "Decay", "ms", 20, 10000, 1000, 2, 0, nullptr, 5},
    {"decay_crosspoint", "decay_crosspoint", "Cross-Point", "%", 0, 1, 0.2, 1, 0, nullptr, 5},
    {"framesize", "framesize", "Framesize", "", 0, 8192, 2048, 1, 0, nullptr, 0},
    {"legato", "legato", "Legato", "", 0, 2, 1, 1, 3, legatoLabels, 5},
    {"smooth", "smooth", "Smooth", "ms", 0, 20, 0, 2, 0, nullptr, 5},
    {"reset_oscillators", "reset_oscillators", "Reset Oscillators", "", 0, 1, 1, 1, 1, nullptr, 5},
    {"velocity_depth", "velocity_depth", "Velocity Depth", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"p1_punch", "p1_punch", "Punch", "", 0, 1, 0.59, 1, 0, nullptr, 5},
    {"t1_pitch", "t1_pitch", "Kick Pitch", "", -48, 48, 0, 1, 0, nullptr, 5},
    {"stereo_mode", "stereo_mode", "Stereo Mode", "", 0, 1, 1, 1, 2, stereoModeLabels, 5},
    {"stereo_width", "stereo_width", "Width", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"master_pitch", "master_pitch", "Master Pitch", "", -48, 48, 0, 1, 0, nullptr, 5},
    {"kick_bypass", "kick_bypass", "Kick Bypass", "", 0, 1, 1, 1, 1, nullptr, 5},
    {"master_volume", "master_volume", "Master Volume", "", 0, 1, 0.5, 2, 0, nullptr, 5},
    {"layer_bypass", "layer_bypass", "Layer Bypass", "", 0, 1, 1, 1, 1, nullptr, 5},
    {"p2_wt_pos", "p2_wt_pos", "Wavetable Position", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"glide", "glide", "Glide", "", 0, 1, 0.15, 1, 0, nullptr, 5},
    {"p3_drive", "p3_drive", "Drive", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"velocity_dest", "velocity_dest", "Velocity Destination", "", 0, 9, 0, 1, 10, velocityDestLabels, 5},
    {"t3_filter", "t3_filter", "Drive Filter", "", 0, 1, 1, 1, 0, nullptr, 5},
    {"t4_buzz_filter", "t4_buzz_filter", "Buzz Filter", "", 0, 1, 1, 1, 0, nullptr, 5},
    {"static_seed", "static_seed", "Static Seed Value", "", 0, 1, 1, 1, 0, nullptr, 5},
    {"noise_seed", "noise_seed", "Noise Seed Value", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"p4_buzz", "p4_buzz", "Buzz", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"p5_level", "p5_level", "Kick Level", "", 0, 1, 1, 1, 0, nullptr, 5},
    {"pitchbend_range", "pitchbend_range", "Pitchbend Range", "", 0, 12, 7, 1, 13, bendRangeLabels, 5},
    {"layer_mode", "layer_mode", "Layer Mode", "", 0, 11, 0, 1, 12, layerModeLabels, 5},
    {"l2_filter", "l2_filter", "Layer Filter", "", 0, 1, 0.333, 1, 0, nullptr, 5},
    {"layer_level", "layer_level", "Layer Level", "", 0, 1, 0.333, 1, 0, nullptr, 5},
    {"t5_fm_depth", "t5_fm_depth", "FM Depth", "", 0, 1, 0, 1, 0, nullptr, 5},
    {"t2_select_buffer", "t2_select_buffer", "Select Wavetable", "", 0, 26, 10, 1, 27, wavetableLabels, 5},
    {"velocity_vol", "velocity_vol", "Velocity To Volume", "", 0, 1, 0, 1, 0, nullptr, 0},
    {"randomize_all", "randomize_all", "Randomize All", "", 0, 1, 0, 1, 2, nullptr, 0},
    {"randomize", "randomize", "Randomize", "", 0, 1, 0, 1, 2, nullptr, 0},
    {"udp_port", "udp_port", "UDP Port", "", 0, 9999, 0, 1, 10000, nullptr, 0},
    {"l1_detune", "l1_detune", "Layer Detune", "", 0, 1, 0.34, 1, 0, nullptr, 0},
    {"mono_note/stealmode", "stealmode", "MIDI Steal Mode", "", 0, 4, 3, 1, 5, stealModeLabels, 0},
    {"mono_note/voice/glidecurve", "glidecurve", "Portamento Curve", "", -0.99, 0.99, 0, 1, 0, nullptr, 0},
    {"mono_note/voice/portamento_glissando", "portamento_glissando", "Glissando Enable", "", 0, 1, 0, 1, 2, offOnLabels, 0},
    {"mono_note/voice/portamento_mode", "portamento_mode", "Portamento Mode", "", 0, 1, 0, 1, 2, portamentoModeLabels, 0},
};
// clang-format on

using dsp::clampd;
using dsp::roundHalfUp;

// sqrt and square as the exponent-2 conversions compute them.
double expRoot(double u)
{
    // Zero is answered directly, because the floor of 1e-10 that keeps the logarithm finite would
    // turn it into 0.00001. Example: 0.25 gives 0.5. Callers limit the input to 0 to 1 first.
    return u == 0.0 ? 0.0 : std::exp(0.5 * std::log(std::fmax(u, 1e-10)));
}

double expSquare(double n)
{
    // The reverse of expRoot, with the same floor and the same exact zero: 0.5 gives 0.25.
    return n == 0.0 ? 0.0 : std::exp(2.0 * std::log(std::fmax(n, 1e-10)));
}

} // namespace

namespace PatchParams
{

const PatchParameterSpec* spec(std::size_t index)
{
    // Null tells the callers that the index is out of range. Otherwise the pointer leads into the
    // constant table and stays valid.
    return index < numParameters ? &table[index] : nullptr;
}

const char* idOf(std::size_t index)
{
    return index < numParameters ? table[index].id : "bogus";
}

const char* nameOf(std::size_t index)
{
    return index < numParameters ? table[index].name : "bogus";
}

double constrain(std::size_t index, double value)
{
    const PatchParameterSpec* p = spec(index);
    if (p == nullptr)
        return value;
    // Limiting comes before rounding, which is harmless because stepped rows have whole-number
    // limits. For t2_select_buffer 30.2 becomes 26 and 10.7 becomes 11. An unknown index gives the
    // value back unchanged.
    const double v = clampd(value, p->minimum, p->maximum);
    return p->steps >= 1 ? roundHalfUp(v) : v;
}

double toNormalized(std::size_t index, double value)
{
    // Not a number stays one (the rows below would turn it into an end of
    // the range), so that the setters can refuse it.
    if (std::isnan(value))
        return value;
    const PatchParameterSpec* p = spec(index);
    if (p == nullptr)
        return value;
    // One step means a switch: whatever lies above 0 counts as on, so 0.3 gives 1.
    if (p->steps == 1)
        return clampd(value, 0.0, 1.0) > 0.0 ? 1.0 : 0.0;
    if (p->steps >= 2)
    {
        // M is the highest step. The formula relies on stepped rows starting at 0 and ending at
        // steps - 1, as they do in the table. Wavetable 10 of 27 gives 10/26, about 0.385.
        const double M = p->steps - 1;
        const double r = roundHalfUp(clampd(value, 0.0, M));
        return M == 1.0 ? r : r * (1.0 / M);
    }
    // These rows have no steps. The limits are written out again as numbers, so a new range in the
    // table must also be entered here and in fromNormalized. The default suits the remaining rows
    // because their range is 0 to 1.
    switch (index)
    {
    case framesize:
        return value < 0.0 ? 0.0 : std::fmin(value, 8192.0) / 8192.0;
    case t1_pitch:
    // The range of 96 is shifted to start at 0: a pitch of 12 gives 60/96 = 0.625.
    case master_pitch:
        return value < -48.0 ? 0.0 : (std::fmin(value, 48.0) + 48.0) / 96.0;
    case glidecurve:
        // The factor is 1/1.98, the inverse of the range's width, so 0 lands on 0.5 and 0.99 on 1.
        return value < -0.99 ? 0.0 : 0.5050505050505051 * std::fmin(value, 0.99) + 0.5;
    case attack_time:
    case decay_time:
        // The root gives short times more of the scale: 1000 ms is 980/9980, about 0.098 of the
        // range, but lands near 0.313.
        return expRoot(value < 20.0 ? 0.0 : (std::fmin(value, 10000.0) - 20.0) / 9980.0);
    case smooth:
        return expRoot(value < 0.0 ? 0.0 : std::fmin(value, 20.0) * 0.05);
    case master_volume:
        return expRoot(clampd(value, 0.0, 1.0));
    default:
        return clampd(value, 0.0, 1.0);
    }
}

double fromNormalized(std::size_t index, double normalized)
{
    if (std::isnan(normalized))
        return normalized;
    // Limited before the row is looked up, so even an unknown index returns something between 0
    // and 1.
    const double n = clampd(normalized, 0.0, 1.0);
    const PatchParameterSpec* p = spec(index);
    if (p == nullptr)
        return n;
    if (p->steps == 1)
        return n > 0.0 ? 1.0 : 0.0;
    // Rounding takes up the small error left by the division in toNormalized, so a step survives
    // the trip there and back. Example with 27 steps: 0.4 gives 10.4 and so wavetable 10.
    if (p->steps >= 2)
        return roundHalfUp(n * (p->steps - 1));
    switch (index)
    {
    case framesize:
        return 8192.0 * n;
    case t1_pitch:
    case master_pitch:
        return 96.0 * n - 48.0;
    case glidecurve:
        return 1.98 * n - 0.99;
    case attack_time:
    case decay_time:
        // Squaring undoes the root: 0.5 gives 20 + 9980 * 0.25 = 2515 ms.
        return 20.0 + 9980.0 * expSquare(n);
    case smooth:
        return 20.0 * expSquare(n);
    case master_volume:
        return expSquare(n);
    default:
        return n;
    }
}

void initialApplyOrder(std::size_t (&out)[numParameters])
{
    // Appended as the subpatchers and the top patch announce themselves:
    // voice first, then mono_note, then the top patch.
    std::size_t index[numParameters];
    // Runs parallel to index: order[k] belongs to the parameter index[k], so the two must be
    // swapped together.
    std::size_t order[numParameters];
    std::size_t count = 0;
    auto append = [&](std::size_t i)
    {
        index[count] = i;
        order[count] = static_cast<std::size_t>(table[i].order);
        ++count;
    };
    // With the present table the starting sequence is 38, 39, 40, 37, then 0 to 36. It affects the
    // result, because rows with equal order end up where the swaps leave them.
    for (std::size_t i = voiceOffset; i < numParameters; ++i)
        append(i);
    append(monoNoteOffset);
    for (std::size_t i = 0; i < numTopParameters; ++i)
        append(i);

    // The sort is not stable; the sequence it gives is the one hosts see.
    auto swapBoth = [&](long a, long b)
    {
        std::size_t t = index[a];
        index[a] = index[b];
        index[b] = t;
        t = order[a];
        order[a] = order[b];
        order[b] = t;
    };
    // Takes the last element as pivot, gathers those not above it on the left and returns the
    // pivot's final place. In the first pass the pivot is l1_detune with order 0; nine others
    // share that order, so it lands at position 9.
    auto partition = [&](long lo, long hi)
    {
        const std::size_t pivot = order[hi];
        long s = lo;
        for (long i = lo; i < hi; ++i)
            if (order[i] <= pivot)
                swapBoth(s++, i);
        swapBoth(s, hi);
        return s;
    };
    struct Range
    {
        long lo, hi;
    };
    // Each partition settles one pivot and pushes one range, so there can be no more than 41
    // pushes and the 82 places suffice.
    Range stack[2 * numParameters];
    int top = 0;
    stack[top++] = {0, static_cast<long>(count) - 1};
    while (top > 0)
    {
        Range r = stack[--top];
        // sort(lo, hi): recurse on the left part, loop on the right part.
        // The explicit stack visits the parts in the same order.
        while (r.lo < r.hi)
        {
            const long p = partition(r.lo, r.hi);
            // May push an empty range when the pivot stays at the end, as happens with equal
            // orders; the loop condition skips it when it is popped.
            stack[top++] = {p + 1, r.hi};
            r.hi = p - 1;
        }
    }
    // Gives parameter indexes in order of application: 38, 39, 40, 37, 3, 32 to 36, then 6 to 31,
    // and last 1, 2, 0, 4, 5. A stable sort would put 0, 1, 2, 4, 5 before 6, so replacing the
    // algorithm changes the sequence.
    for (std::size_t i = 0; i < numParameters; ++i)
        out[i] = index[i];
}

} // namespace PatchParams
} // namespace ORVA

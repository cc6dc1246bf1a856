#pragma once

// The one table of the sound patch's 41 parameters and the conversions that
// every part of the patch and the plug-in derive from it.

#include <cstddef>
#include <cstdint>

namespace ORVA
{

struct PatchParameterSpec
{
    const char* id;          // "mono_note/voice/glidecurve"
    const char* name;        // last part of the id
    const char* displayName; // "Portamento Curve"
    const char* unit;        // "" when none
    double minimum;
    double maximum;
    double initialValue;
    double exponent;
    int steps;                 // 0 continuous, 1 two-state, n >= 2 discrete
    const char* const* labels; // steps entries, or null
    int order;                 // order of the initial re-apply
};

namespace PatchParams
{
enum Id : int
{
    attack_time = 0,
    decay_time,
    decay_crosspoint,
    framesize,
    legato,
    smooth,
    reset_oscillators,
    velocity_depth,
    p1_punch,
    t1_pitch,
    stereo_mode,
    stereo_width,
    master_pitch,
    kick_bypass,
    master_volume,
    layer_bypass,
    p2_wt_pos,
    glide,
    p3_drive,
    velocity_dest,
    t3_filter,
    t4_buzz_filter,
    static_seed,
    noise_seed,
    p4_buzz,
    p5_level,
    pitchbend_range,
    layer_mode,
    l2_filter,
    layer_level,
    t5_fm_depth,
    t2_select_buffer,
    velocity_vol,
    randomize_all,
    randomize,
    udp_port,
    l1_detune,
    stealmode,
    glidecurve,
    portamento_glissando,
    portamento_mode
};

constexpr std::size_t numParameters = 41;
constexpr std::size_t numTopParameters = 37;
constexpr std::size_t monoNoteOffset = 37;
constexpr std::size_t voiceOffset = 38;
constexpr std::size_t noteOnsOffset = 41;

// Row of the table, or null when the index is out of range.
const PatchParameterSpec* spec(std::size_t index);

// The value that setting would store: clamped and, when stepped, rounded.
double constrain(std::size_t index, double value);
// A NaN stays NaN through both conversions.
double toNormalized(std::size_t index, double value);
double fromNormalized(std::size_t index, double normalized);

// "bogus" for an index out of range.
const char* idOf(std::size_t index);
const char* nameOf(std::size_t index);

// Indexes in the order in which the initial values are re-applied at the
// first block (sorted by order value with the patch's quicksort).
void initialApplyOrder(std::size_t (&out)[numParameters]);
} // namespace PatchParams

} // namespace ORVA

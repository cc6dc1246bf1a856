/*
 * Turns a recipe into a preset tree in two stages. makeVoice first seeds a Variation from the file
 * name, fills a Voice with shared values and lets the function for the category add its own values
 * and envelope shapes. design then checks those values against the patch's parameters and samples
 * each shape into line segments through addEnvelope. Shapes are functions of seconds, while knots
 * sit on a logarithmic 0..1 axis; positionAtTime and timeAtPosition convert between the two. The
 * same name, recipe and patch give the same draws as long as the order of random calls stays
 * unchanged.
 */
#include "tools/presets/PresetDesigner.h"

#include "tools/presets/PresetLevels.h"

#include "GorvanthVersion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace velkor
{
namespace
{
constexpr double twoPi = 6.283185307179586;

/** A small deterministic generator (splitmix64), seeded from a preset's file name. */
class Variation
{
public:
    // Folds the bytes in one at a time by xor and multiply, so both the characters and their order
    // affect the seed. The cast to unsigned char keeps bytes above 127 from being sign-extended on
    // platforms where char is signed, which would change the seed there.
    explicit Variation(const std::string& text)
    {
        state = 1469598103934665603ull;
        for (const auto c : text)
            state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }

    // Advances the state by a fixed step and scrambles a copy of it. The top 53 bits fill a
    // double's precision exactly, and scaling by 2^-53 gives a result from 0 up to, but not
    // including, 1.
    double next()
    {
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }

    // Each call uses up one draw. In the conditional chains below only the chosen branch draws, so
    // adding, removing or reordering a call changes every later random value of that preset.
    double range(double low, double high) { return low + (high - low) * next(); }

private:
    std::uint64_t state;
};

/** One drawn envelope: its shape over time and where it needs knots beyond the standard set. */
struct Envelope
{
    // Silent by default: an envelope that no voicing function touches is written as a flat line at
    // 0.
    PresetDesigner::Shape shape = [](double) { return 0.0; };
    int uniformKnots = 0;           ///< extra knots spread evenly in time (for periodic shapes)
    std::vector<double> extraTimes; ///< extra knots at these times (corners)
};

/** The sound of one preset before it becomes a tree. */
struct Voice
{
    // Keyed by parameter id. design fills an id missing here from the patch's initial value and
    // rejects an id the patch does not have.
    std::map<std::string, double> values;
    // By index: 0 pitch punch, 1 table position, 2 drive, 3 buzz, 4 body amplitude, 5 layer
    // detune, 6 layer filter, 7 layer amplitude.
    std::array<Envelope, 8> envelopes; // envBuffer1 .. envBuffer8
    // These define the time axis on which addEnvelope places knots, so they must agree with the
    // attack_time, decay_time and decay_crosspoint values that go into the preset.
    double attackMs = 500.0, decayMs = 500.0, crossPoint = 0.25;
};

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

/** 1 over most of the note, falling smoothly to exactly 0 at its end. */
double taper(double t, double total, double power = 8.0)
{
    // With power 8 the factor is still 0.996 at half the length and about 0.57 at nine tenths. A
    // lower power starts the fade sooner.
    return 1.0 - std::pow(clamp01(t / total), power);
}

/** Full level for hold seconds, then a fall to 0 at total with the given steepness. */
double holdThenFall(double t, double hold, double total, double steepness)
{
    if (t <= hold)
        return 1.0;
    // The floor of 1e-6 avoids a division by zero when hold reaches total. With hold 0.5, total 1
    // and steepness 2, t = 0.75 gives u = 0.5 and a level of 0.25.
    const auto u = clamp01((t - hold) / std::max(total - hold, 1e-6));
    return std::pow(1.0 - u, steepness);
}

double rampIn(double t, double seconds)
{
    // A ramp of zero length counts as finished, which also avoids dividing by zero.
    return seconds <= 0.0 ? 1.0 : clamp01(t / seconds);
}

/** 0..1 swinging with the given rate, starting at 0. */
double swing(double t, double rate)
{
    // The cosine is flipped and halved so that a cycle starts at its low point: at rate 2 the
    // value is 0 at t = 0, 1 at 0.25 s and 0 again at 0.5 s.
    return 0.5 - 0.5 * std::cos(twoPi * rate * t);
}

/** Hits that come faster and softer, like a dropped ball; start times go to times. */
PresetDesigner::Shape bouncing(double total, double firstGap, double decay, std::vector<double>& times)
{
    std::vector<double> starts;
    double start = 0.0, gap = firstGap;
    // With total 1 and firstGap 0.3 the hits fall at 0, 0.3, 0.516, 0.672, 0.783, 0.864 and 0.922.
    // The gaps shrink so fast that the starts converge on firstGap / 0.28, so for a small first
    // gap only the limit of 12 ends the loop.
    while (start < total * 0.95 && starts.size() < 12)
    {
        starts.push_back(start);
        start += gap;
        gap *= 0.72;
    }
    for (const auto s : starts)
    {
        // A knot half a millisecond before the hit pins the low end of the previous tail. Without
        // it the straight segment would climb slowly from an earlier knot instead of jumping at
        // the hit.
        if (s > 0.0)
            times.push_back(s - 0.0005);
        times.push_back(s);
    }
    // Captured by value because the returned shape is called long after this function's locals are
    // gone.
    return [starts, total, decay](double t)
    {
        double value = 0.0, level = 1.0;
        for (const auto s : starts)
        {
            // Taking the loudest hit instead of the sum keeps overlapping tails at or below 1. The
            // peaks before the taper go 1, 0.75, 0.5625 and so on.
            if (t >= s)
                value = std::max(value, level * std::exp(-(t - s) / decay));
            level *= 0.75;
        }
        return value * taper(t, total);
    };
}

// --- category voicings ------------------------------------------------------------------

void voiceKick(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    // Where a recipe carries several marks, the first match in the chain wins: a kick that is both
    // tight and soft gets the tight hold. The same holds for the other chains in these functions.
    const auto hold = has(tight)  ? v.range(0.004, 0.01)
                      : has(soft) ? v.range(0.02, 0.04)
                                  : v.range(0.01, 0.03);
    const auto fall = has(tight) ? v.range(2.6, 3.2) : has(longTail) ? v.range(1.1, 1.4) : v.range(1.6, 2.2);
    const auto attack = has(soft) ? 0.004 : 0.0005;
    const auto punchTime = has(sweep)   ? v.range(0.05, 0.09)
                           : has(tight) ? v.range(0.006, 0.01)
                                        : v.range(0.01, 0.02);
    const auto scan = has(bright) ? 0.6 : has(dark) ? 0.1 : v.range(0.2, 0.45);
    const auto driveKick = has(dirty) ? v.range(0.2, 0.35) : v.range(0.0, 0.12);
    const auto clickTime = has(click) ? 0.004 : 0.01;
    // A negative layerMode means the recipe has no layer; envelopes 6 and 7 then keep their zero
    // shape.
    const auto hasLayer = r.layerMode >= 0;
    const auto layerTime = r.layerMode == 10 ? v.range(0.02, 0.04) : v.range(0.08, 0.15);

    out.envelopes[0].shape = [=](double t) { return std::exp(-t / punchTime) * taper(t, total); };
    out.envelopes[1].shape = [=](double t) { return scan * std::exp(-t / 0.04); };
    out.envelopes[2].shape = [=](double t) { return driveKick * std::exp(-t / 0.03); };
    // p4_buzz stays at the 0.0 set by makeVoice, so a kick's buzz comes from this short burst
    // alone.
    out.envelopes[3].shape = [=](double t) { return 0.8 * r.buzz * std::exp(-t / clickTime); };
    out.envelopes[4].shape = [=](double t) { return rampIn(t, attack) * holdThenFall(t, hold, total, fall); };
    // The level bends where the hold ends, so a knot is forced there; the standard set could miss
    // the corner and cut across it.
    out.envelopes[4].extraTimes = {hold};
    if (hasLayer)
    {
        out.envelopes[6].shape = [=](double t) { return 0.3 * std::exp(-t / 0.1); };
        // Copying is enough here because slot 4 is already set; this block must stay below that
        // assignment.
        if (r.layerMode == 5) // a sub layer follows the body
            out.envelopes[7].shape = out.envelopes[4].shape;
        else
            out.envelopes[7].shape = [=](double t)
            { return rampIn(t, attack) * std::exp(-t / layerTime) * taper(t, total); };
    }

    // These draws follow the ones for the envelopes, so a mark that picks a fixed value above or
    // here also shifts the random values chosen further down.
    p["t3_filter"] = has(dark)     ? v.range(0.3, 0.45)
                     : has(bright) ? 1.0
                     : has(lofi)   ? v.range(0.45, 0.6)
                                   : v.range(0.75, 0.95);
    p["t4_buzz_filter"] = has(bright) ? 0.9 : v.range(0.35, 0.7);
    p["p2_wt_pos"] = has(bright) ? 0.2 : has(lofi) ? 0.1 : 0.0;
    p["smooth"] = has(soft) ? 2.0 : v.range(0.2, 1.0);
    p["velocity_dest"] = 0;
    p["velocity_depth"] = v.range(0.15, 0.35);
    p["velocity_vol"] = v.range(0.1, 0.3);
    p["t5_fm_depth"] = has(metal) ? 0.25 : has(fm) ? v.range(0.12, 0.18) : 0.0;
    p["l1_detune"] = v.range(0.15, 0.3);
    p["l2_filter"] = r.layerMode == 10 ? v.range(0.5, 0.7) : v.range(0.25, 0.4);
    p["pitchbend_range"] = 7;
    p["legato"] = 0;
    p["glide"] = 0.0;
    p["reset_oscillators"] = 1;
}

void voiceBass(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    const auto attack = has(soft) ? 0.01 : 0.002;
    const auto holdEnd = total * (has(longTail) ? 0.3 : v.range(0.4, 0.55));
    const auto punchTime = has(sweep) ? v.range(0.12, 0.2) : v.range(0.02, 0.045);
    const auto scan = has(bright) ? 0.4 : v.range(0.05, 0.2);
    const auto driveKick = has(dirty) ? 0.2 : 0.05;
    // Drawn even when no wobble uses it, so adding or removing that mark leaves the later draws
    // alone.
    const auto rate = v.range(1.5, 3.0);

    // A pluck takes precedence over a swell when both marks are set. The pluck has no hold: it
    // falls from the start and reaches 0 at total.
    PresetDesigner::Shape amplitude;
    if (has(pluck))
    {
        const auto steep = v.range(2.0, 2.5);
        amplitude = [=](double t) { return rampIn(t, attack) * std::pow(1.0 - clamp01(t / total), steep); };
    }
    else if (has(swell))
        amplitude = [=](double t) { return rampIn(t, 0.8) * holdThenFall(t, holdEnd, total, 1.5); };
    else
        amplitude = [=](double t)
        {
            // The sustain sinks from 1 to 0.8 by holdEnd, and the fall starts from the same 0.8,
            // so the two halves meet without a step. Change both numbers together.
            if (t <= holdEnd)
                return rampIn(t, attack) * (1.0 - 0.2 * t / holdEnd);
            return 0.8 * holdThenFall(t, holdEnd, total, 1.6);
        };

    out.envelopes[0].shape = [=](double t) { return std::exp(-t / punchTime) * taper(t, total); };
    out.envelopes[1].shape = [=](double t) { return scan * std::exp(-t / 0.25); };
    out.envelopes[2].shape = [=](double t) { return driveKick * std::exp(-t / 0.08); };
    // A buzzy bass keeps this envelope at zero and gets a constant p4_buzz below instead of a
    // short burst.
    if (!has(buzzy))
        out.envelopes[3].shape = [=](double t) { return 0.8 * r.buzz * std::exp(-t / 0.006); };
    out.envelopes[4].shape = amplitude;
    out.envelopes[4].extraTimes = {holdEnd};
    if (has(wobble) && r.layerMode == 4)
    {
        out.envelopes[5].shape = [=](double t) { return 0.15 * swing(t, 0.4); };
        // The swing has no corners to mark, so evenly spaced knots are needed to follow it late in
        // the note, where the standard knots lie far apart in time.
        out.envelopes[5].uniformKnots = 24;
    }
    if (has(wobble))
    {
        out.envelopes[6].shape = [=](double t) { return 0.35 * swing(t, rate); };
        // About six knots per cycle, at most 90: a 2 s bass at rate 2.5 asks for 30. The cap
        // limits how many segments a long, fast wobble can produce.
        out.envelopes[6].uniformKnots = std::min(90, static_cast<int>(total * rate * 6.0));
    }
    else if (r.layerMode == 7)
        out.envelopes[6].shape = [=](double t) { return 0.45 * std::exp(-t / 0.2); };
    else
        out.envelopes[6].shape = [=](double t) { return 0.2 * std::exp(-t / 0.4); };
    out.envelopes[7].shape = amplitude;
    // The layer uses the body's amplitude, so it needs the same corner knot.
    out.envelopes[7].extraTimes = {holdEnd};

    p["t3_filter"] = has(dark) ? 0.45 : has(dirty) ? 0.6 : v.range(0.6, 0.85);
    p["t4_buzz_filter"] = v.range(0.3, 0.6);
    p["p4_buzz"] = has(buzzy) ? r.buzz : 0.0;
    p["p2_wt_pos"] = 0.0;
    p["smooth"] = v.range(2.0, 5.0);
    p["velocity_dest"] = 4; // velocity opens the drive filter
    p["velocity_depth"] = v.range(0.1, 0.25);
    p["velocity_vol"] = v.range(0.1, 0.2);
    p["t5_fm_depth"] = has(fm) ? 0.35 : 0.0;
    p["l1_detune"] = r.layerMode == 4 ? v.range(0.45, 0.6) : v.range(0.15, 0.3);
    p["l2_filter"] = has(bright) ? 0.5 : v.range(0.2, 0.35);
    p["pitchbend_range"] = 12;
    p["legato"] = has(slide) ? 2 : 1;
    // The slide mark chooses the longer glides here and legato 2 above; a long tail fixes the
    // slide at 0.45 without a draw.
    p["glide"] = has(slide) ? (has(longTail) ? 0.45 : v.range(0.18, 0.3)) : v.range(0.08, 0.18);
    p["reset_oscillators"] = 1;
}

void voiceBoom(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    const auto attack = has(swell) ? 0.6 : has(soft) ? 0.01 : 0.002;
    const auto decay = total * (has(longTail) ? 0.35 : v.range(0.22, 0.3));
    const auto punchTime = has(sweep) ? v.range(0.25, 0.5) : v.range(0.05, 0.1);
    const auto driveKick = has(dirty) ? 0.3 : 0.1;
    const auto layerDecay = r.layerMode == 10 ? total * 0.15 : decay;

    // The level holds for 30 ms and then decays. For a 2 s boom with decay 0.5, t = 0.53 gives
    // exp(-1), about 0.37, barely touched by the taper. The ramp multiplies a decay already under
    // way, so a swell with its 0.6 s attack peaks below 1.
    const PresetDesigner::Shape amplitude = [=](double t)
    { return rampIn(t, attack) * (t < 0.03 ? 1.0 : std::exp(-(t - 0.03) / decay)) * taper(t, total, 4.0); };

    out.envelopes[0].shape = [=](double t) { return std::exp(-t / punchTime) * taper(t, total); };
    out.envelopes[1].shape = [=](double t) { return 0.3 * std::exp(-t / 0.15); };
    out.envelopes[2].shape = [=](double t) { return driveKick * std::exp(-t / 0.3); };
    out.envelopes[3].shape = [=](double t) { return 0.8 * r.buzz * std::exp(-t / 0.01); };
    out.envelopes[4].shape = amplitude;
    out.envelopes[6].shape = [=](double t) { return 0.3 * std::exp(-t / 0.4); };
    // Unlike the body, the layer starts to decay at once, and for layerMode 10 it uses a shorter
    // time, 0.15 of the length.
    out.envelopes[7].shape = [=](double t)
    { return rampIn(t, attack) * std::exp(-t / layerDecay) * taper(t, total, 4.0); };

    p["t3_filter"] = has(dark) ? 0.35 : v.range(0.45, 0.65);
    p["t4_buzz_filter"] = v.range(0.3, 0.5);
    p["p2_wt_pos"] = 0.0;
    p["smooth"] = v.range(2.0, 4.0);
    p["velocity_dest"] = 0;
    p["velocity_depth"] = v.range(0.15, 0.3);
    p["velocity_vol"] = v.range(0.1, 0.2);
    p["t5_fm_depth"] = 0.0;
    p["l1_detune"] = r.layerMode == 10 ? v.range(0.0, 0.1) : v.range(0.25, 0.4);
    p["l2_filter"] = r.layerMode == 10 ? v.range(0.1, 0.2) : v.range(0.2, 0.3);
    p["pitchbend_range"] = 7;
    p["legato"] = 0;
    p["glide"] = 0.0;
    p["reset_oscillators"] = 1;
}

void voicePercussion(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    const auto attack = has(soft) ? 0.002 : 0.0005;
    // A long tail outranks tight. For a 400 ms sound the three choices give 140, 60 and 100 ms.
    const auto decay = total * (has(longTail) ? 0.35 : has(tight) ? 0.15 : 0.25);
    const auto punchTime = has(sweep) ? 0.05 : v.range(0.008, 0.02);
    const auto ringTime = has(metal) ? 0.03 : 0.004;
    const auto layerDecay = r.layerMode == 10 ? total * 0.18 : total * 0.3;

    PresetDesigner::Shape amplitude = [=](double t)
    { return rampIn(t, attack) * std::exp(-t / decay) * taper(t, total); };
    PresetDesigner::Shape layerAmplitude = [=](double t)
    { return rampIn(t, attack) * std::exp(-t / layerDecay) * taper(t, total); };
    if (has(bounce))
    {
        std::vector<double> times;
        // The && binds before the ?, so both conditions are needed for the 12 ms gap. With that
        // gap the 12 hits crowd into the first 42 ms or so; otherwise the first gap is 30 percent
        // of the length.
        amplitude = bouncing(total, r.layerMode == 10 && r.lengthMs < 300 ? 0.012 : total * 0.3,
                             r.lengthMs < 300 ? 0.01 : 0.03, times);
        layerAmplitude = amplitude;
        // The punch, body and layer all follow the same hits, so each needs the same knots; an
        // envelope left out would smear its hits into slopes.
        out.envelopes[4].extraTimes = times;
        out.envelopes[7].extraTimes = times;
        out.envelopes[0].extraTimes = times;
        const auto hits = amplitude;
        out.envelopes[0].shape = [=](double t) { return hits(t); };
    }
    else
        out.envelopes[0].shape = [=](double t) { return std::exp(-t / punchTime) * taper(t, total); };

    out.envelopes[1].shape = [=](double t) { return 0.4 * std::exp(-t / 0.03); };
    out.envelopes[2].shape = [=](double t) { return 0.1 * std::exp(-t / 0.02); };
    out.envelopes[3].shape = [=](double t) { return 0.8 * r.buzz * std::exp(-t / ringTime); };
    out.envelopes[4].shape = amplitude;
    out.envelopes[6].shape = [=](double t) { return 0.4 * std::exp(-t / 0.05); };
    out.envelopes[7].shape = layerAmplitude;

    p["t3_filter"] = v.range(0.85, 1.0);
    p["t4_buzz_filter"] = has(metal) ? 0.85 : v.range(0.5, 0.7);
    p["p2_wt_pos"] = has(metal) ? 0.3 : 0.0;
    p["smooth"] = v.range(0.2, 0.8);
    p["velocity_dest"] = 0;
    p["velocity_depth"] = v.range(0.2, 0.35);
    p["velocity_vol"] = v.range(0.35, 0.55);
    p["t5_fm_depth"] = has(metal) ? v.range(0.5, 0.8) : has(fm) ? 0.3 : 0.0;
    p["l1_detune"] = r.layerMode == 10 ? v.range(0.0, 0.1) : v.range(0.2, 0.4);
    p["l2_filter"] = has(bright) ? 0.8 : r.layerMode == 10 ? v.range(0.45, 0.65) : v.range(0.4, 0.6);
    p["pitchbend_range"] = 7;
    p["legato"] = 0;
    p["glide"] = 0.0;
    p["reset_oscillators"] = 1;
}

void voiceLead(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    const auto attack = has(soft) ? 0.04 : 0.01;
    const auto holdEnd = total * (has(tight) ? 0.4 : 0.75);
    // Layer mode 7 and table 25 get a deeper and faster filter move: from 0.5 with a time constant
    // of 0.15 s, against 0.3 and 0.4 s.
    const auto filterMove = (r.layerMode == 7 || r.table == 25) ? 0.5 : 0.3;
    const auto filterTime = (r.layerMode == 7 || r.table == 25) ? 0.15 : 0.4;

    const PresetDesigner::Shape amplitude = [=](double t)
    {
        // The sustain ends at 0.7, the level the fall starts from, so there is no jump at holdEnd.
        if (t <= holdEnd)
            return rampIn(t, attack) * (1.0 - 0.3 * t / holdEnd);
        return 0.7 * holdThenFall(t, holdEnd, total, 1.5);
    };

    out.envelopes[0].shape = [=](double t) { return 0.3 * std::exp(-t / 0.02); };
    if (has(bright) || r.table == 26)
    {
        // Rises towards 0.5 instead of decaying: about 0.32 after 0.6 s. Other leads keep the
        // table position envelope at zero.
        out.envelopes[1].shape = [=](double t) { return 0.5 * (1.0 - std::exp(-t / 0.6)); };
    }
    out.envelopes[2].shape = [=](double t) { return 0.05 * std::exp(-t / 0.1); };
    out.envelopes[4].shape = amplitude;
    out.envelopes[4].extraTimes = {holdEnd};
    out.envelopes[6].shape = [=](double t) { return filterMove * std::exp(-t / filterTime); };
    out.envelopes[7].shape = amplitude;
    out.envelopes[7].extraTimes = {holdEnd};

    p["t3_filter"] = has(soft) ? 0.5 : v.range(0.7, 0.9);
    p["t4_buzz_filter"] = 0.5;
    p["p2_wt_pos"] = 0.0;
    p["smooth"] = v.range(5.0, 10.0);
    p["velocity_dest"] = 9; // velocity opens the layer filter
    p["velocity_depth"] = v.range(0.15, 0.3);
    p["velocity_vol"] = v.range(0.15, 0.3);
    p["t5_fm_depth"] = has(fm) ? 0.3 : 0.0;
    p["l1_detune"] = r.layerMode == 4 ? 0.55 : v.range(0.2, 0.35);
    p["l2_filter"] = has(bright) ? 0.7 : has(soft) ? 0.2 : v.range(0.35, 0.55);
    // Replaces the 1.0 from makeVoice, lowering the body when a layer sounds with it. It works
    // only because makeVoice fills the shared values before calling this function.
    p["p5_level"] = r.layerMode >= 0 ? 0.7 : 1.0;
    p["pitchbend_range"] = 2;
    p["legato"] = has(slide) ? 2 : 1;
    p["glide"] = has(slide)   ? (has(longTail) ? 0.5 : v.range(0.25, 0.4))
                 : has(tight) ? 0.05
                              : v.range(0.15, 0.3);
    // Leads are the only category that sets this to 0.
    p["reset_oscillators"] = 0;
}

void voiceEffect(const PresetRecipe& r, Variation& v, Voice& out)
{
    using namespace PresetStyle;
    const auto has = [&r](unsigned mark) { return (r.style & mark) != 0; };
    auto& p = out.values;
    const auto total = r.lengthMs / 1000.0;

    PresetDesigner::Shape amplitude = [=](double t)
    { return rampIn(t, 0.002) * std::exp(-t / (total * 0.3)) * taper(t, total); };
    // Has no usable default, so each branch below must assign it; addEnvelope calls whatever ends
    // up in slot 0. The order of the branches decides between marks: rise, siren, sweep, then
    // bounce.
    PresetDesigner::Shape pitch;
    if (has(rise))
    {
        // Grows from a quarter to full level, 0.625 at half the length. The taper's power of 12
        // delays the fade so the climb is heard almost to its end.
        amplitude = [=](double t)
        { return rampIn(t, 0.002) * (0.25 + 0.75 * t / total) * taper(t, total, 12.0); };
        pitch = [=](double t) { return std::pow(clamp01(t / total), 1.3); };
    }
    else if (has(siren))
    {
        const auto rate = has(tight) ? 3.0 : r.table == 16 ? 1.3 : 0.7;
        amplitude = [=](double t) { return rampIn(t, 0.01) * holdThenFall(t, total * 0.85, total, 1.0); };
        pitch = [=](double t) { return swing(t, rate); };
        // About eight knots per cycle, capped at 90: a 2 s siren at rate 1.3 asks for 20.
        out.envelopes[0].uniformKnots = std::min(90, static_cast<int>(total * rate * 8.0));
    }
    else if (has(sweep))
    {
        amplitude = [=](double t) { return rampIn(t, 0.002) * holdThenFall(t, total * 0.5, total, 1.3); };
        pitch = [=](double t) { return std::pow(1.0 - clamp01(t / total), 1.5); };
    }
    else if (has(bounce))
    {
        std::vector<double> times;
        amplitude = bouncing(total, total * 0.25, 0.04, times);
        // The pitch jumps with each hit, so it shares the amplitude's shape and its knots.
        pitch = amplitude;
        out.envelopes[0].extraTimes = times;
        out.envelopes[4].extraTimes = times;
        out.envelopes[7].extraTimes = times;
    }
    else
    {
        const auto fall = has(tight) ? 0.025 : r.layerMode == 11 ? 0.06 : 0.1;
        pitch = [=](double t) { return std::exp(-t / fall) * taper(t, total); };
    }

    out.envelopes[0].shape = pitch;
    out.envelopes[1].shape = [=](double t) { return 0.5 * clamp01(t / total); };
    out.envelopes[2].shape = [=](double t) { return 0.1 * std::exp(-t / 0.1); };
    if (!has(buzzy))
        out.envelopes[3].shape = [=](double t) { return 0.8 * r.buzz * std::exp(-t / 0.01); };
    out.envelopes[4].shape = amplitude;
    out.envelopes[7].shape = amplitude;

    // Drawn for every effect, wobbling or not, so that the wobble mark does not shift the
    // parameter draws below. It is separate from the siren's fixed rate above.
    const auto rate = v.range(2.0, 5.0);
    if (has(wobble))
    {
        out.envelopes[6].shape = [=](double t) { return 0.4 * swing(t, rate); };
        out.envelopes[6].uniformKnots = std::min(90, static_cast<int>(total * rate * 6.0));
    }
    else if (has(rise))
        out.envelopes[6].shape = [=](double t) { return 0.6 * std::pow(clamp01(t / total), 1.2); };
    else
        out.envelopes[6].shape = [=](double t) { return 0.3 * std::exp(-t / 0.3); };
    if (has(metal) && r.layerMode == 10) // sparse crackle that thins out
        out.envelopes[5].shape = [=](double t) { return 0.5 * clamp01(t / total); };

    p["t3_filter"] = v.range(0.75, 0.95);
    p["t4_buzz_filter"] = v.range(0.5, 0.8);
    p["p4_buzz"] = has(buzzy) ? 0.35 : 0.0;
    p["p2_wt_pos"] = 0.0;
    p["smooth"] = v.range(1.0, 3.0);
    p["velocity_dest"] = 0;
    p["velocity_depth"] = v.range(0.1, 0.25);
    p["velocity_vol"] = v.range(0.1, 0.25);
    p["t5_fm_depth"] = has(metal) ? v.range(0.5, 0.7) : has(fm) ? v.range(0.3, 0.45) : 0.0;
    p["l1_detune"] = has(metal) && r.layerMode == 10 ? 0.45 : v.range(0.2, 0.4);
    p["l2_filter"] = r.layerMode == 10 ? v.range(0.35, 0.5) : v.range(0.3, 0.5);
    p["pitchbend_range"] = 12;
    p["legato"] = 0;
    p["glide"] = 0.0;
    p["reset_oscillators"] = 1;
}

/** How loud each category is set, before the drive's own gain. */
double levelFor(PresetCategory category, const PresetRecipe& r)
{
    double level = 0.5;
    switch (category)
    {
    case PresetCategory::kick:
    case PresetCategory::boom:
        level = 0.55;
        break;
    case PresetCategory::bass:
        level = 0.5;
        break;
    case PresetCategory::percussion:
    case PresetCategory::effects:
        level = 0.5;
        break;
    case PresetCategory::lead:
        level = 0.45;
        break;
    }
    // More drive lowers the setting to offset its gain: a kick at drive 0.5 gets 0.55 - 0.05 =
    // 0.5. The result is kept within 0.2 to 1.
    return std::clamp(level - 0.1 * r.drive, 0.2, 1.0);
}

Voice makeVoice(const PresetDesigner::Entry& entry)
{
    const auto& r = *entry.recipe;
    // The seed is the file name, so renaming a preset changes its sound even if the recipe stays
    // the same.
    Variation variation(entry.fileName);
    Voice voice;
    auto& p = voice.values;

    // With equal times the total is 0.25 * length + 0.75 * length, exactly the recipe's length.
    // The voicing functions rely on this when they compute their shapes from lengthMs alone.
    voice.attackMs = voice.decayMs = r.lengthMs;
    voice.crossPoint = 0.25;
    p["attack_time"] = voice.attackMs;
    p["decay_time"] = voice.decayMs;
    p["decay_crosspoint"] = voice.crossPoint;
    p["framesize"] = 2048;
    p["t1_pitch"] = r.tune;
    p["p1_punch"] = r.punch;
    p["p3_drive"] = r.drive;
    p["p4_buzz"] = 0.0;
    p["p5_level"] = 1.0;
    p["t2_select_buffer"] = r.table;
    p["stereo_mode"] = 1;
    p["stereo_width"] = r.width;
    p["master_pitch"] = 0;
    // Both switches hold 1 when the recipe has that part and 0 when it does not, the reverse of
    // what the ids suggest.
    p["kick_bypass"] = (r.style & PresetStyle::noKick) != 0 ? 0 : 1;
    p["layer_bypass"] = r.layerMode >= 0 ? 1 : 0;
    // Turns the "no layer" marker of -1 into mode 0, which layer_bypass leaves unused.
    p["layer_mode"] = std::max(r.layerMode, 0);
    p["layer_level"] = r.layerMode >= 0 ? r.layerLevel : 0.25;
    // These two draws come before the category's own, so moving them would change every preset.
    // Rounding to three decimals can give exactly 1.0.
    p["static_seed"] = std::round(variation.next() * 1000.0) / 1000.0;
    p["noise_seed"] = std::round(variation.next() * 1000.0) / 1000.0;
    p["randomize_all"] = 0;
    p["randomize"] = 0;
    p["udp_port"] = 0;
    p["mono_note/stealmode"] = 3; // the last note played wins
    p["mono_note/voice/glidecurve"] = 0.0;
    p["mono_note/voice/portamento_glissando"] = 0;
    p["mono_note/voice/portamento_mode"] = 0;

    switch (entry.category)
    {
    case PresetCategory::kick:
        voiceKick(r, variation, voice);
        break;
    case PresetCategory::bass:
        voiceBass(r, variation, voice);
        break;
    case PresetCategory::percussion:
        voicePercussion(r, variation, voice);
        break;
    case PresetCategory::boom:
        voiceBoom(r, variation, voice);
        break;
    case PresetCategory::lead:
        voiceLead(r, variation, voice);
        break;
    case PresetCategory::effects:
        voiceEffect(r, variation, voice);
        break;
    }
    p["master_volume"] = PresetLevels::getMasterVolume(entry.fileName, levelFor(entry.category, r));

    // Compares addresses, not contents: a copy of the initial recipe would be treated as an
    // ordinary kick.
    if (&r == &PresetRecipes::getInitRecipe())
    {
        // Every parameter at its initial value: a new instance sounds as the bare patch does. Only
        // the pitch punch and the two amplitude envelopes and the layer filter move; table position,
        // drive, buzz and detune start flat, ready to be drawn.
        p.clear();
        // With p cleared, the times written to the preset are the patch's initial ones. These
        // three must equal them, or the knots are placed on a different time axis from the one the
        // preset states.
        voice.attackMs = voice.decayMs = 1000.0;
        voice.crossPoint = 0.2;
        for (const int flat : {1, 2, 3, 5})
            voice.envelopes[static_cast<std::size_t>(flat)] = Envelope();
    }
    return voice;
}

juce::String formatNumber(double value, int decimals)
{
    auto text = juce::String(value, decimals);
    // Zeros are trimmed only after a decimal point, since trimming "100" would leave "1". So
    // "0.5000" becomes "0.5" and "2.0000" becomes "2.0".
    if (text.containsChar('.'))
    {
        text = text.trimCharactersAtEnd("0");
        if (text.endsWithChar('.'))
            text << "0";
    }
    else
        text << ".0";
    // A tiny negative value rounds to "-0.0000" and is trimmed to "-0.0"; this writes it as plain
    // zero.
    if (text == "-0.0")
        text = "0.0";
    return text;
}

} // namespace

// The inverse of timeAtPosition. Time is first made a phase, using the attack rate up to
// crossPoint and the decay rate after it, then spread logarithmically. With both times at 1000 ms,
// t = 1/7 s gives log2(2) / 3 = 1/3, so the first seventh of the note takes a third of the axis.
double PresetDesigner::positionAtTime(double t, double attackMs, double decayMs, double crossPoint)
{
    const auto attack = attackMs / 1000.0, decay = decayMs / 1000.0;
    double phase;
    if (t <= crossPoint * attack)
        phase = attack > 0.0 ? t / attack : 1.0;
    else
        phase = decay > 0.0 ? crossPoint + (t - crossPoint * attack) / decay : 1.0;
    phase = clamp01(phase);
    return std::log2(1.0 + 7.0 * phase) / 3.0;
}

namespace
{

/** The envelope as "Segment" children: its shape sampled at knots, straight runs merged. */
void addEnvelope(juce::XmlElement& root, int number, const Envelope& envelope, const Voice& voice)
{
    // Positions, not seconds. They crowd towards the start, where the axis is already stretched:
    // for a 1 s note 0.004 is only about 1.2 ms. The set must keep 0.0 and 1.0, which guarantee at
    // least one segment covering the full range.
    static const double standardKnots[] = {0.0,  0.004, 0.01, 0.02, 0.035, 0.05, 0.07, 0.1,  0.13, 0.17,
                                           0.22, 0.28,  0.35, 0.43, 0.52,  0.62, 0.73, 0.86, 1.0};
    std::vector<double> xs(std::begin(standardKnots), std::end(standardKnots));
    const auto total =
        voice.crossPoint * voice.attackMs / 1000.0 + (1.0 - voice.crossPoint) * voice.decayMs / 1000.0;
    // Starts at 1 and stops short of uniformKnots because both ends are in the standard set
    // already.
    for (int k = 1; k < envelope.uniformKnots; ++k)
        xs.push_back(PresetDesigner::positionAtTime(total * k / envelope.uniformKnots, voice.attackMs,
                                                    voice.decayMs, voice.crossPoint));
    for (const auto t : envelope.extraTimes)
        xs.push_back(PresetDesigner::positionAtTime(t, voice.attackMs, voice.decayMs, voice.crossPoint));
    // Rounds to the five decimals written below, so knots that would print alike become equal and
    // are dropped by unique. Clamping puts times past the end onto 1.
    for (auto& x : xs)
        x = std::round(clamp01(x) * 100000.0) / 100000.0;
    std::sort(xs.begin(), xs.end());
    // unique removes only neighbouring duplicates, so it needs the sort above. Distinct positions
    // also keep b.x - a.x above zero in the merge.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

    struct Knot
    {
        double x, y;
    };
    std::vector<Knot> knots;
    for (const auto x : xs)
    {
        // The time is taken from the rounded position, so the level belongs to the knot as
        // written. Levels outside 0..1 are clamped.
        const auto t = PresetDesigner::timeAtPosition(x, voice.attackMs, voice.decayMs, voice.crossPoint);
        knots.push_back({x, std::round(clamp01(envelope.shape(t)) * 10000.0) / 10000.0});
    }

    // Merge knots that a straight line through their neighbours already describes.
    for (bool merged = true; merged && knots.size() > 2;)
    {
        merged = false;
        // The first and last knots are never candidates, so the envelope keeps its ends.
        for (std::size_t i = 1; i + 1 < knots.size(); ++i)
        {
            const auto& a = knots[i - 1];
            const auto& b = knots[i + 1];
            const auto line = a.y + (b.y - a.y) * (knots[i].x - a.x) / (b.x - a.x);
            // A knot at 0.5 between neighbours whose line passes through 0.5005 there is dropped,
            // as 0.0005 is under the limit.
            if (std::abs(line - knots[i].y) < 0.002)
            {
                knots.erase(knots.begin() + static_cast<std::ptrdiff_t>(i));
                merged = true;
                // The erase invalidates a and b and changes the neighbours, so the scan restarts
                // from the beginning.
                break;
            }
        }
    }

    auto* element = root.createNewChildElement("envBuffer" + juce::String(number));
    // Each segment ends at the knot where the next begins. An envelope that is zero throughout
    // becomes a single segment of length 1.
    for (std::size_t i = 0; i + 1 < knots.size(); ++i)
    {
        auto* segment = element->createNewChildElement("Segment");
        segment->setAttribute("initial", formatNumber(knots[i].y, 4));
        segment->setAttribute("final", formatNumber(knots[i + 1].y, 4));
        segment->setAttribute("length", formatNumber(knots[i + 1].x - knots[i].x, 5));
        segment->setAttribute("start", formatNumber(knots[i].x, 5));
        segment->setAttribute("curve", "0.0");
    }
}

std::vector<PresetDesigner::Entry> makeEntries()
{
    std::vector<PresetDesigner::Entry> entries;
    // The order here fixes the order of getEntries, which the manifest must match. Init.preset is
    // also looked for by this exact name in design.
    entries.push_back({"Init.preset", PresetCategory::kick, &PresetRecipes::getInitRecipe()});
    entries.push_back({"Kick--Tech Kick", PresetCategory::kick, &PresetRecipes::getTechKickRecipe()});
    // The entries keep the address of each recipe, so getRecipes must return storage that lives as
    // long as the entries do.
    for (const auto category : PresetRecipes::getCategories())
        for (const auto& recipe : PresetRecipes::getRecipes(category))
            entries.push_back(
                {std::string(PresetRecipes::getCategoryName(category)) + "--" + recipe.name + ".preset",
                 category, &recipe});
    return entries;
}
} // namespace

PresetDesigner::PresetDesigner(const juce::var& patchDescription)
{
    // Without a "parameters" array the list stays empty and design reports it. The array's order
    // becomes the order of the PARAM elements.
    if (const auto* list = patchDescription["parameters"].getArray())
        for (const auto& item : *list)
        {
            Parameter parameter;
            parameter.id = item["paramId"].toString();
            parameter.minimum = item["minimum"];
            parameter.maximum = item["maximum"];
            parameter.initial = item["initialValue"];
            parameter.steps = item["steps"];
            parameters.push_back(parameter);
        }
}

const std::vector<PresetDesigner::Entry>& PresetDesigner::getEntries()
{
    // Built once on first use and kept until the program ends, so references to entries stay
    // valid.
    static const auto entries = makeEntries();
    return entries;
}

double PresetDesigner::timeAtPosition(double x, double attackMs, double decayMs, double crossPoint)
{
    // Maps x = 0 to phase 0 and x = 1 to phase 1. With attack 400, decay 800 and crossPoint 0.25,
    // x = 2/3 gives phase 3/7; that is past the cross point, so the time is (100 + 0.1786 * 800) /
    // 1000, about 0.243 s.
    const auto phase = (std::pow(2.0, 3.0 * clamp01(x)) - 1.0) / 7.0;
    if (phase <= crossPoint)
        return phase * attackMs / 1000.0;
    return (crossPoint * attackMs + (phase - crossPoint) * decayMs) / 1000.0;
}

std::unique_ptr<juce::XmlElement> PresetDesigner::design(const Entry& entry, juce::String& error) const
{
    const auto voice = makeVoice(entry);
    if (parameters.empty())
    {
        error = "the patch description lists no parameters";
        return nullptr;
    }

    auto root = std::make_unique<juce::XmlElement>("Parameters");
    root->setAttribute("presetPath", juce::String());
    // The initial preset is the state a new instance starts from, so it carries the version this
    // system writes; the factory library keeps the version it was made with.
    root->setAttribute("version", entry.fileName == "Init.preset" ? velkor::versionText : "1.0.0");

    // Ids are struck off this copy as the patch's parameters are met. What remains was set by a
    // voicing function but is unknown to the patch, such as a misspelt id.
    auto unused = voice.values;
    for (const auto& parameter : parameters)
    {
        const auto found = voice.values.find(parameter.id.toStdString());
        auto value = found != voice.values.end() ? found->second : parameter.initial;
        unused.erase(parameter.id.toStdString());
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // too. Initial values taken from the patch are checked the same way.
        if (!(value >= parameter.minimum && value <= parameter.maximum))
        {
            error = juce::String(entry.fileName) + ": " + parameter.id + " = " + juce::String(value) +
                    " is outside " + juce::String(parameter.minimum) + ".." + juce::String(parameter.maximum);
            return nullptr;
        }
        // Stepped parameters are stored as whole numbers; the rounding comes after the range
        // check.
        if (parameter.steps >= 1)
            value = std::round(value);
        auto* param = root->createNewChildElement("PARAM");
        param->setAttribute("id", parameter.id);
        // Parameters with a maximum above 100 keep one decimal and the others four, so 523.46 is
        // written as 523.5 on a large range.
        param->setAttribute("value", formatNumber(value, parameter.maximum > 100.0 ? 1 : 4));
    }
    if (!unused.empty())
    {
        // The map is sorted, so the message names the alphabetically first leftover id; others may
        // remain.
        error = juce::String(entry.fileName) + ": the patch has no parameter " +
                juce::String(unused.begin()->first);
        return nullptr;
    }

    // The element names count from 1 and the array from 0. All eight are written, including the
    // flat ones.
    for (int number = 1; number <= 8; ++number)
        addEnvelope(*root, number, voice.envelopes[static_cast<std::size_t>(number - 1)], voice);
    return root;
}

juce::String PresetDesigner::toText(const juce::XmlElement& preset)
{
    return preset.toString();
}

} // namespace velkor

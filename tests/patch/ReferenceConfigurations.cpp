#include "ReferenceConfigurations.h"

#include <utility>

namespace patchtest
{

namespace
{
const double rates[3] = {48000.0, 44100.0, 96000.0};
const double framesizes[3] = {2048.0, 1024.0, 512.0};
} // namespace

ReferenceConfiguration::ReferenceConfiguration(int index)
    : mode(index == 12 ? 11 : index), withoutDetune(index == 12)
{
}

double ReferenceConfiguration::sampleRate() const
{
    return rates[mode % 3];
}

orvamatic& ReferenceConfiguration::install(TestEngine& engine)
{
    orvamatic& patch = engine.install(sampleRate(), 1024);

    // Wavetables of four frames whose harmonics move from frame to frame.
    const std::size_t fs = static_cast<std::size_t>(framesizes[mode % 3]);
    for (DataRefIndex t = 0; t < 27; ++t)
    {
        tables[t].attach(patch, engine, t, 4 * fs);
        for (std::size_t i = 0; i < 4 * fs; ++i)
        {
            const double frame = static_cast<double>(i / fs);
            const double ph = 6.283185307179586 * static_cast<double>(i % fs) / static_cast<double>(fs);
            tables[t].samples[i] = static_cast<float>(0.6 * std::sin(ph) + 0.1 * frame * std::sin(3.0 * ph) +
                                                      0.05 * (t % 5) * std::cos(5.0 * ph));
        }
    }
    // Envelope tables with distinct smooth shapes; the drive's (E3) small so
    // that the drives are not saturated throughout.
    const DataRefIndex envRefs[8] = {31, 33, 38, 36, 32, 30, 35, 34};
    for (int k = 0; k < 8; ++k)
        envelopes[k].attach(patch, engine, envRefs[k], 2000);
    fadeEnvelopes(false);
    meters.attach(patch, engine, 37, 9);
    displayBuffer.attach(patch, engine, 40, 512);
    engine.block(16);

    const double m = static_cast<double>(mode);
    const std::pair<ParameterIndex, double> settings[] = {
        {PatchParams::layer_mode, m},
        {PatchParams::attack_time, 40.0 + 20.0 * m},
        {PatchParams::decay_time, 300.0 - 10.0 * m},
        {PatchParams::decay_crosspoint, 0.3},
        {PatchParams::framesize, framesizes[mode % 3]},
        {PatchParams::legato, static_cast<double>(mode % 3)},
        {PatchParams::smooth, 1.5 * (mode % 4)},
        {PatchParams::reset_oscillators, static_cast<double>(mode % 2)},
        {PatchParams::velocity_depth, 0.6},
        {PatchParams::p1_punch, 0.4 + 0.04 * m},
        {PatchParams::t1_pitch, -3.0 + 0.5 * m},
        {PatchParams::stereo_mode, mode % 5 == 4 ? 0.0 : 1.0},
        {PatchParams::stereo_width, m / 11.0},
        {PatchParams::master_pitch, mode % 4 == 1 ? 2.0 : 0.0},
        {PatchParams::master_volume, 0.8},
        {PatchParams::p2_wt_pos, 0.1 + 0.07 * m},
        {PatchParams::glide, 0.05 * (mode % 3)},
        {PatchParams::p3_drive, 0.05 * (mode % 7)},
        {PatchParams::velocity_dest, static_cast<double>(mode % 10)},
        {PatchParams::t3_filter, 0.3 + 0.05 * m},
        {PatchParams::t4_buzz_filter, 0.9 - 0.06 * m},
        {PatchParams::static_seed, 0.37},
        {PatchParams::noise_seed, 0.11 + 0.02 * m},
        {PatchParams::p4_buzz, 0.05 * m},
        {PatchParams::p5_level, 0.9},
        {PatchParams::pitchbend_range, 2.0 + (mode % 5)},
        {PatchParams::l2_filter, 0.2 + 0.06 * m},
        {PatchParams::layer_level, 0.3 + 0.03 * m},
        {PatchParams::t5_fm_depth, 0.07 * m},
        {PatchParams::t2_select_buffer, static_cast<double>((3 * mode) % 27)},
        {PatchParams::velocity_vol, 0.25},
        {PatchParams::l1_detune, withoutDetune ? 0.0 : 0.15 + 0.05 * m},
    };
    for (const auto& s : settings)
        patch.setParameterValue(s.first, s.second, engine.now);
    return patch;
}

void ReferenceConfiguration::fadeEnvelopes(bool faded)
{
    for (int k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < 2000; ++i)
        {
            const double x = static_cast<double>(i) / 1999.0;
            const double shape = 0.5 + 0.45 * std::cos(3.0 * x * (k + 1) + 0.7 * k) * (1.0 - 0.5 * x);
            const double fade = faded ? (1.0 - x) * (1.0 - x) : 1.0;
            envelopes[k].samples[i] = static_cast<float>((k == 2 ? 0.02 * shape : shape) * fade);
            if (k == 5 && withoutDetune)
                envelopes[k].samples[i] = 0.0f;
        }
}

} // namespace patchtest

#include "tools/WavetableSynth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

namespace velkor
{
namespace
{
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr int oversampling = 4;
constexpr int gridSize = WavetableSynth::frameSize * oversampling;

/** In-place iterative radix-2 FFT; inverse when sign is +1 (unscaled). */
void fft(std::vector<Complex>& data, int sign)
{
    const auto n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = sign * twoPi / static_cast<double>(length);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length)
        {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

/** One wavetable: a shape over phase (0..1) and table position (0..1), a per-harmonic
    filter over harmonic number and position, and the highest harmonic kept. */
struct Recipe
{
    using Shape = std::function<double(double phase, double position)>;
    using Filter = std::function<Complex(int harmonic, double position)>;

    Recipe(const char* tableName, Shape tableShape, Filter tableFilter = nullptr, int highestHarmonic = 1000)
        : name(tableName), shape(std::move(tableShape)), filter(std::move(tableFilter)),
          maxHarmonic(highestHarmonic)
    {
    }

    const char* name;
    Shape shape;
    Filter filter;
    int maxHarmonic;
};

double sine(double phase)
{
    return std::sin(twoPi * phase);
}
double square(double phase)
{
    return phase < 0.5 ? 1.0 : -1.0;
}
double triangle(double phase)
{
    return (2.0 / pi) * std::asin(std::sin(twoPi * phase));
}

/** A rising ramp with its jump in the middle of the cycle, so the cycle wraps smoothly. */
double centredSaw(double phase)
{
    const auto p = phase + 0.5;
    return 2.0 * (p - std::floor(p)) - 1.0;
}

double softClip(double x)
{
    return std::tanh(x);
}
double clamp1(double x)
{
    return std::clamp(x, -1.0, 1.0);
}
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

/** One-pole low-pass response at harmonic k with its corner at harmonic corner. */
Complex onePole(int k, double corner)
{
    return 1.0 / Complex(1.0, k / corner);
}

/** Resonant two-pole low-pass response. */
Complex twoPole(int k, double corner, double q)
{
    const auto r = k / corner;
    return 1.0 / Complex(1.0 - r * r, r / q);
}

/** Mu-law companding to 8 bits and back, as cheap sample chips stored their sounds. */
double muLaw8(double x)
{
    constexpr double mu = 255.0;
    const auto c = std::copysign(std::log1p(mu * std::min(std::abs(x), 1.0)) / std::log1p(mu), x);
    const auto q = std::round(c * 127.0) / 127.0;
    return std::copysign((std::pow(1.0 + mu, std::abs(q)) - 1.0) / mu, q);
}

/** Holds the phase in steps of holdSamples output samples (sample-rate reduction). */
double heldPhase(double phase, double holdSamples)
{
    const auto step = holdSamples / WavetableSynth::frameSize;
    return std::floor(phase / step) * step;
}

const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> all = {
        // 808 sines whose harmonics rise through the table.
        {"808_Tape1",
         [](double p, double t)
         {
             const auto drive = 1.0 + 7.0 * t;
             return softClip(drive * (sine(p) + 0.15 * t)); // tape bias gives even harmonics
         },
         [](int k, double) { return onePole(k, 40.0); }},
        {"808_1", [](double p, double t) { return softClip((1.0 + 5.0 * std::pow(t, 1.5)) * sine(p)); }},
        {"808_2", [](double p, double t) { return std::sin(twoPi * p + 1.2 * t * sine(p)); }},
        {"808_4", [](double p, double t) { return clamp1((1.0 + 9.0 * t) * sine(p)); }, nullptr, 200},
        {"808_5", [](double p, double t) { return std::sin(0.5 * pi * (1.0 + 2.5 * t) * sine(p)); }},

        // Warm saturation: asymmetric, low-order harmonics, rolled-off highs.
        {"808_Warm1",
         [](double p, double t)
         {
             const auto u = (1.0 + 3.0 * t) * sine(p);
             return softClip(u + 0.3 * u * u);
         },
         [](int k, double) { return onePole(k, 25.0); }},
        {"808_Warm3",
         [](double p, double t)
         {
             const auto s = sine(p);
             const auto g = 1.0 + 5.0 * t;
             return softClip(g * s + 0.25 * g * s * s);
         },
         [](int k, double) { return onePole(k, 18.0); }},
        {"808_Warm4", [](double p, double t) { return std::atan((1.0 + 9.0 * t) * sine(p)); },
         [](int k, double) { return twoPole(k, 30.0, 0.7); }},
        {"808_Warm6",
         [](double p, double t)
         {
             const auto u = clamp1((1.0 + 2.0 * t) * sine(p));
             return 1.5 * u - 0.5 * u * u * u + 0.1 * t * u * u;
         },
         [](int k, double) { return onePole(k, 20.0); }},
        {"808_Warm7",
         [](double p, double t)
         {
             const auto s = sine(p);
             return softClip((1.0 + 4.0 * t) * (s + 0.3 * s * s));
         },
         [](int k, double) { return onePole(k, 12.0); }},

        // Booms: heavily driven and darkened, fat and round.
        {"Boom_1", [](double p, double t) { return softClip((1.0 + 11.0 * t) * sine(p)); },
         [](int k, double) { return twoPole(k, 6.0, 0.8); }},
        {"Boom_2", [](double p, double t) { return std::sin(0.5 * pi * (1.0 + 3.0 * t) * sine(p)); },
         [](int k, double) { return twoPole(k, 8.0, 0.9); }},
        {"Boom_3",
         [](double p, double t) { return softClip((1.0 + 7.0 * t) * (sine(p) + 0.4 * t * sine(2.0 * p))); },
         [](int k, double) { return twoPole(k, 5.0, 1.0); }},

        // A sampler-style 808: driven, then reduced in bits and in sample rate.
        {"808_MPC60_Dist",
         [](double p, double t)
         {
             const auto held = heldPhase(p, 1.0 + std::round(5.0 * t));
             const auto u = softClip((1.0 + 5.0 * t) * sine(held));
             const auto levels = std::pow(2.0, 11.0 - 6.0 * t);
             return std::round(u * levels) / levels;
         }},
        // An EPROM-style 808: 8-bit companded samples at half rate, brightening.
        {"808_Prommer_1",
         [](double p, double t)
         {
             const auto held = heldPhase(p, 2.0);
             const auto u = softClip((1.0 + 3.0 * t) * std::sin(twoPi * held + 0.8 * t * sine(held)));
             return muLaw8(u);
         }},

        // FM pairs.
        {"Beefy_FM",
         [](double p, double t) { return softClip(1.5 * std::sin(twoPi * p + 6.0 * t * sine(p))); }},
        {"FM_Chill", [](double p, double t) { return std::sin(twoPi * p + 1.5 * t * sine(2.0 * p)); }},
        {"FM_Donk", [](double p, double t) { return std::sin(twoPi * p + (4.0 - 3.5 * t) * sine(3.0 * p)); }},
        {"FM_Double_Sines",
         [](double p, double t)
         {
             return std::sin(twoPi * p + 2.0 * t * sine(p)) +
                    0.7 * std::sin(2.0 * twoPi * p + 3.0 * t * t * sine(2.0 * p));
         }},
        {"FM_Leftovers",
         [](double p, double t)
         { return std::sin(twoPi * p + 4.0 * t * std::sin(5.0 * twoPi * p + 2.0 * t * t * sine(7.0 * p))); },
         nullptr, 400},

        // Square to sine, three ways: cross-fade, closing low-pass, easing saturation.
        {"Square_To_Sine_1", [](double p, double t) { return lerp(square(p), sine(p), t); }, nullptr, 512},
        {"Square_To_Sine_2", [](double p, double) { return square(p); },
         [](int k, double t)
         {
             const auto corner = 1.0 + 200.0 * std::pow(1.0 - t, 3.0);
             return Complex(1.0 / (1.0 + std::pow(k / corner, 4.0)), 0.0);
         },
         512},
        {"Square_To_Sine_3",
         [](double p, double t) { return softClip(std::exp(std::log(40.0) * (1.0 - t)) * sine(p)); }, nullptr,
         512},

        // Square to triangle: integrating the spectrum, and opening a clipped triangle.
        {"Square_To_Triangle_1", [](double p, double) { return square(p); },
         [](int k, double t) { return std::pow(Complex(0.0, static_cast<double>(k)), -t); }, 512},
        {"Square_To_Triangle_2",
         [](double p, double t) { return clamp1((1.0 + 30.0 * (1.0 - t) * (1.0 - t)) * triangle(p)); },
         nullptr, 512},

        // A resonant 303-style saw: the resonant low-pass opens through the table.
        {"TB303_1", [](double p, double) { return centredSaw(p); },
         [](int k, double t)
         {
             const auto corner = 1.5 + 60.0 * t * t;
             return twoPole(k, corner, 8.0) * onePole(k, corner);
         },
         512},

        // Phase-distortion resonance: a cosine whose rate rises through the table, under a
        // window that falls to the end of the cycle with zero slope, so the cycle wraps smoothly.
        {"PD_Res",
         [](double p, double t)
         {
             const auto rate = 1.0 + 23.0 * t;
             return (1.0 - p) * (1.0 - p) * 0.5 * (1.0 - std::cos(twoPi * rate * p));
         },
         nullptr, 512},
    };
    return all;
}

const Recipe* findRecipe(const std::string& name)
{
    for (const auto& recipe : recipes())
        if (name == recipe.name)
            return &recipe;
    return nullptr;
}

/** Renders one frame at the given table position into out (frameSize samples). */
void renderFrame(const Recipe& recipe, double position, std::vector<Complex>& grid,
                 std::vector<Complex>& frame, float* out)
{
    // The shape is taken at the middle of each grid cell, so that a jump at a phase of 0
    // or 0.5 falls exactly between two grid points and is band-limited symmetrically;
    // the half-cell delay is then taken out of each harmonic's phase.
    for (int i = 0; i < gridSize; ++i)
        grid[static_cast<std::size_t>(i)] = recipe.shape((i + 0.5) / gridSize, position);
    fft(grid, -1);

    constexpr int nyquist = WavetableSynth::frameSize / 2;
    const auto top = std::min(recipe.maxHarmonic, nyquist - 1);
    std::fill(frame.begin(), frame.end(), Complex());
    for (int k = 1; k <= top; ++k)
    {
        auto bin = grid[static_cast<std::size_t>(k)] * std::polar(1.0, -pi * k / gridSize);
        if (recipe.filter)
            bin *= recipe.filter(k, position);
        frame[static_cast<std::size_t>(k)] = bin;
        frame[static_cast<std::size_t>(WavetableSynth::frameSize - k)] = std::conj(bin);
    }
    fft(frame, +1);

    double peak = 0.0;
    for (const auto& value : frame)
        peak = std::max(peak, std::abs(value.real()));
    const auto gain = peak > 0.0 ? 1.0 / peak : 0.0;
    for (int i = 0; i < WavetableSynth::frameSize; ++i)
        out[i] = static_cast<float>(frame[static_cast<std::size_t>(i)].real() * gain);
}
} // namespace

std::vector<std::string> WavetableSynth::getTableNames()
{
    std::vector<std::string> names;
    for (const auto& recipe : recipes())
        names.emplace_back(recipe.name);
    return names;
}

bool WavetableSynth::renderTable(const std::string& name, int numSamples, std::vector<float>& samples)
{
    const auto* recipe = findRecipe(name);
    if (recipe == nullptr || numSamples <= 0 || numSamples % frameSize != 0)
        return false;

    const auto numFrames = numSamples / frameSize;
    samples.assign(static_cast<std::size_t>(numSamples), 0.0f);
    std::vector<Complex> grid(gridSize), frame(frameSize);
    for (int f = 0; f < numFrames; ++f)
    {
        const auto position = numFrames > 1 ? static_cast<double>(f) / (numFrames - 1) : 0.0;
        renderFrame(*recipe, position, grid, frame, samples.data() + static_cast<std::size_t>(f) * frameSize);
    }
    return true;
}

double WavetableSynth::getInitialEnvelopeValue(int envelopeNumber, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const auto decay = [x](double rate)
    { return (std::exp(-rate * x) - std::exp(-rate)) / (1.0 - std::exp(-rate)); };
    switch (envelopeNumber)
    {
    case 1:
        return decay(12.0); // punch: a fast pitch sweep down
    case 2:
        return x; // wavetable position: scans through the table
    case 5:
        return std::pow(1.0 - x, 1.5); // kick amplitude: full, then dying away
    case 7:
        return decay(4.0); // layer filter: closes over the note
    case 8:
        return decay(6.0); // layer amplitude
    default:
        return 0.0; // drive, buzz and detune start without movement
    }
}

std::vector<float> WavetableSynth::renderEnvelope(int envelopeNumber, int numSamples)
{
    std::vector<float> values(static_cast<std::size_t>(std::max(numSamples, 0)));
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = numSamples > 1 ? static_cast<double>(i) / (numSamples - 1) : 0.0;
        values[static_cast<std::size_t>(i)] = static_cast<float>(getInitialEnvelopeValue(envelopeNumber, x));
    }
    return values;
}

} // namespace velkor

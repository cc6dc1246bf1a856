#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

// Rendered sound kept in the repository as the reference of a later render, and the comparison of the two.
//
// A reference is a stereo FLAC file of 24-bit integers. A render compared to the sample holds units of 2^-17
// (the rounding stays below -108 dBFS, far under the tolerance of -90 dBFS); a render whose samples depend
// on rounding alone (a chaotic stage: noise, feedback FM) is compared by level and spectrum and is kept in
// units of 2^-12, which those measures do not notice.
namespace render_reference
{

struct StereoRender
{
    double sampleRate = 0.0;
    std::vector<float> left, right;
};

enum class Comparison
{
    samples,
    levelAndSpectrum
};

/** The difference of every sample must stay below this (-90 dBFS). */
constexpr double sampleTolerance = 3.1622776601683794e-05;
/** Level of 50 ms windows that reach -60 dBFS: within this many dB. */
constexpr double levelToleranceDb = 1.0;
/** Octave bands within 50 dB of the strongest: within this many dB. */
constexpr double spectrumToleranceDb = 1.5;

bool writeReference(const std::string& path, const StereoRender& render, Comparison how);
bool readReference(const std::string& path, StereoRender& render, Comparison how);

struct Outcome
{
    bool passed = false;
    /** samples: the peak difference in dBFS; levelAndSpectrum: the largest deviation of a window's level and
        of a band, in dB. */
    double peakDifferenceDb = -400.0;
    double levelDeviationDb = 0.0;
    double spectrumDeviationDb = 0.0;
    std::string figures;
};

Outcome compare(const StereoRender& reference, const StereoRender& render, Comparison how);

/** The discrete Fourier transform in place; the size a power of 2. */
void fft(std::vector<std::complex<double>>& a);

/** Whether the references are to be written afresh (GORVANTH_WRITE_RENDER_REFERENCES is set) instead of
    compared. */
bool writingReferences();

} // namespace render_reference

/*
 * Stores stereo float renders as 24-bit FLAC files and judges a later render against a stored one.
 * Writing scales the samples to integers and reading scales them back, with a step that depends on
 * the comparison, so a file must be read with the same comparison it was written with. The
 * comparison either takes the largest difference between samples, or sets the levels of short
 * windows and the energies of octave bands side by side, each channel on its own.
 */
#include "support/RenderReference.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace render_reference
{
namespace
{

// The number of bits below 1.0. With 24-bit samples, 17 bits give steps of 1/131072 and room up to
// almost 64.0, and 12 bits give steps of 1/4096 and room up to almost 2048.0, so renders above
// full scale keep their peaks.
int unitBits(Comparison how)
{
    return how == Comparison::samples ? 17 : 12;
}

constexpr std::int32_t largest = (1 << 23) - 1;

struct EncoderDeleter
{
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

// What the decoder's callbacks share: the render they fill, which the caller owns, the value of
// one integer step, and whether the stream is stereo with 24 bits.
struct Decoded
{
    StereoRender* render = nullptr;
    double unit = 0.0;
    bool stereo24 = false;
};

FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data)
{
    auto& d = *static_cast<Decoded*>(data);
    // Aborting here keeps buffer[1] from being read in a mono stream, and makes the decoding call
    // report failure.
    if (frame->header.channels != 2)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
    {
        d.render->left.push_back(static_cast<float>(buffer[0][i] * d.unit));
        d.render->right.push_back(static_cast<float>(buffer[1][i] * d.unit));
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& d = *static_cast<Decoded*>(data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        d.render->sampleRate = metadata->data.stream_info.sample_rate;
        d.stereo24 =
            metadata->data.stream_info.channels == 2 && metadata->data.stream_info.bits_per_sample == 24;
    }
}

// libFLAC does not start a decoder without an error callback, so an empty one is given.
void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

double decibels(double power)
{
    // The floor turns silence into -240 dB instead of minus infinity, so two silent stretches
    // differ by 0 and not by NaN.
    return 10.0 * std::log10(std::max(power, 1e-24));
}

// Mean power of 50 ms windows.
std::vector<double> windowLevels(const std::vector<float>& x, double sampleRate)
{
    const auto window = static_cast<std::size_t>(sampleRate * 0.05);
    std::vector<double> levels;
    // At 44100 Hz a window has 2205 samples; a shorter rest at the end is left out. A rate below
    // 20 Hz gives a window of 0, with which start would never advance.
    for (std::size_t start = 0; window > 0 && start + window <= x.size(); start += window)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        levels.push_back(decibels(sum / static_cast<double>(window)));
    }
    return levels;
}

// Energy of octave bands from 20 Hz (the last one up to the Nyquist frequency), averaged over Hann windows
// of 4096 samples that overlap by half.
std::vector<double> octaveBands(const std::vector<float>& x, double sampleRate)
{
    constexpr std::size_t size = 4096;
    constexpr int bands = 11;
    std::vector<double> energy(bands + 1, 0.0);
    std::vector<std::complex<double>> a(size);
    for (std::size_t start = 0; start + size <= x.size(); start += size / 2)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / size);
            a[i] = hann * x[start + i];
        }
        fft(a);
        // The bin at 0 Hz is left out, and the upper half only mirrors the lower one for real
        // input.
        for (std::size_t k = 1; k < size / 2; ++k)
        {
            const double hz = static_cast<double>(k) * sampleRate / size;
            if (hz < 20.0)
                continue;
            // At 1000 Hz, log2(50) is 5.64, so the bin goes to band 5, which spans 640 to 1280 Hz.
            // The cap keeps high sample rates within the vector.
            const int band = std::min(bands, static_cast<int>(std::floor(std::log2(hz / 20.0))));
            energy[static_cast<std::size_t>(band)] += std::norm(a[k]);
        }
    }
    // The sums are not divided by the number of windows. That cancels out in compare, which only
    // sets renders of equal length side by side.
    for (double& e : energy)
        e = decibels(e);
    return energy;
}

std::string format(const char* pattern, double a, double b = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

} // namespace

// A forward radix-2 transform in place, without scaling the result. The size must be a power of
// two, as the reordering and the doubling lengths rely on it.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        // Counts j up with its bits reversed: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping
        // only when i < j keeps a pair from being swapped back.
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * 3.141592653589793 / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length)
        {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                // Both values are taken before either place is overwritten.
                const auto u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

bool writeReference(const std::string& path, const StereoRender& render, Comparison how)
{
    if (render.left.size() != render.right.size())
        return false;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (encoder == nullptr)
        return false;
    // The settings must come before the init call, as libFLAC refuses them afterwards.
    FLAC__stream_encoder_set_channels(encoder.get(), 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 24);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), static_cast<unsigned>(render.sampleRate));
    FLAC__stream_encoder_set_compression_level(encoder.get(), 8);
    FLAC__stream_encoder_set_blocksize(encoder.get(), 1152);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), render.left.size());
    if (FLAC__stream_encoder_init_file(encoder.get(), path.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return false;
    const double scale = std::ldexp(1.0, unitBits(how));
    std::vector<FLAC__int32> interleaved(2 * render.left.size());
    for (std::size_t i = 0; i < render.left.size(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            // With 17 bits a sample of 0.5 becomes 65536; what lies beyond the 24-bit range is
            // clamped rather than wrapped.
            const double v =
                std::round(static_cast<double>(c == 0 ? render.left[i] : render.right[i]) * scale);
            interleaved[2 * i + c] =
                static_cast<FLAC__int32>(std::clamp(v, -double(largest), double(largest)));
        }
    const bool written = FLAC__stream_encoder_process_interleaved(encoder.get(), interleaved.data(),
                                                                  static_cast<unsigned>(render.left.size()));
    // finish stands first so that it runs even after a failed write: it flushes the last block and
    // closes the file, and can fail itself.
    return FLAC__stream_encoder_finish(encoder.get()) && written;
}

bool readReference(const std::string& path, StereoRender& render, Comparison how)
{
    // Cleared first, since the callbacks append. After a failure the render may hold part of the
    // file.
    render = StereoRender{};
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return false;
    Decoded decoded{&render, std::ldexp(1.0, -unitBits(how)), false};
    if (FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), onFrame, onMetadata, onError, &decoded) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    const bool read = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());
    // A file that decodes well but is not stereo with 24 bits is refused too, as the scaling would
    // not fit it.
    return read && decoded.stereo24;
}

Outcome compare(const StereoRender& reference, const StereoRender& render, Comparison how)
{
    Outcome outcome;
    // Equal lengths and rates also make the window lists below equally long, so one index serves
    // both.
    if (reference.left.size() != render.left.size() || reference.right.size() != render.right.size() ||
        reference.sampleRate != render.sampleRate)
    {
        outcome.figures = "length or sample rate differs from the reference";
        return outcome;
    }
    if (how == Comparison::samples)
    {
        double peak = 0.0;
        for (std::size_t i = 0; i < render.left.size(); ++i)
            peak = std::max({peak, std::fabs(double(render.left[i]) - reference.left[i]),
                             std::fabs(double(render.right[i]) - reference.right[i])});
        // The floor only affects the figure shown: identical renders read -400 dBFS, while the
        // verdict uses the peak itself.
        outcome.peakDifferenceDb = 20.0 * std::log10(std::max(peak, 1e-20));
        outcome.passed = peak < sampleTolerance;
        outcome.figures = format("peak difference %.1f dBFS", outcome.peakDifferenceDb);
        return outcome;
    }

    outcome.passed = true;
    for (int c = 0; c < 2; ++c)
    {
        const auto& a = c == 0 ? reference.left : reference.right;
        const auto& b = c == 0 ? render.left : render.right;
        const auto levelsA = windowLevels(a, reference.sampleRate),
                   levelsB = windowLevels(b, render.sampleRate);
        for (std::size_t w = 0; w < levelsA.size(); ++w)
            if (std::max(levelsA[w], levelsB[w]) >= -60.0)
                outcome.levelDeviationDb =
                    std::max(outcome.levelDeviationDb, std::fabs(levelsA[w] - levelsB[w]));
        const auto bandsA = octaveBands(a, reference.sampleRate), bandsB = octaveBands(b, render.sampleRate);
        const double strongest = std::max(*std::max_element(bandsA.begin(), bandsA.end()),
                                          *std::max_element(bandsB.begin(), bandsB.end()));
        // Bands more than 50 dB below the strongest one in both renders are ignored. With the
        // strongest at 90 dB, a pair at 38 and 41 dB counts, with a deviation of 3 dB.
        for (std::size_t k = 0; k < bandsA.size(); ++k)
            if (std::max(bandsA[k], bandsB[k]) >= strongest - 50.0)
                outcome.spectrumDeviationDb =
                    std::max(outcome.spectrumDeviationDb, std::fabs(bandsA[k] - bandsB[k]));
    }
    outcome.passed =
        outcome.levelDeviationDb <= levelToleranceDb && outcome.spectrumDeviationDb <= spectrumToleranceDb;
    outcome.figures = format("level within %.2f dB, octave bands within %.2f dB", outcome.levelDeviationDb,
                             outcome.spectrumDeviationDb);
    return outcome;
}

bool writingReferences()
{
    // Only the variable's presence matters, so a value of 0 turns writing on as well.
    return std::getenv("GORVANTH_WRITE_RENDER_REFERENCES") != nullptr;
}

} // namespace render_reference

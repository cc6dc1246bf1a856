#pragma once

// The glide voice inside the note logic: turns the sounding note numbers
// into the per-sample pitch with portamento along an exponential curve in
// frequency, optional glissando, and the slide rule for overlapping notes.

#include "patch/Tuning.h"

#include <cstddef>
#include <vector>

namespace ORVA
{

class GlideVoice
{
public:
    GlideVoice();

    // Parameter values, local indexes 0..2 (glidecurve, glissando, mode).
    double parameter(std::size_t index) const { return index < 3 ? values[index] : 0.0; }
    // Stores the constrained value; returns it. A value that is not a finite
    // number is refused (the stored value stays and is returned).
    double setParameter(std::size_t index, double value);

    // Written by the patch's legato and glide setters.
    void setSlide(double slideFlag);
    void setGlide(double g);

    // Raw MIDI watch: every whole event of the patch, after its bytes.
    void watchMidi(const unsigned char* bytes, std::size_t length);
    // A note that the note logic makes sound; offset in the coming block.
    void noteIn(double note, std::size_t offset);

    void prepare(double sampleRate, std::size_t maxBlock);
    void process(double* notePitch, std::size_t n);
    // Whether a block without events repeats the last one (no glide runs,
    // and the short way is taken); holdThrough then stands for process.
    bool holdsStill() const { return segmentCount == 0 && quietPathAllowed; }
    void holdThrough(std::size_t n)
    {
        sampleCounter += static_cast<double>(n < curveBuffer.size() ? n : curveBuffer.size());
    }
    // Whether a block without a running glide may take the short way (the
    // same numbers); off only to compare the two ways.
    void allowQuietPath(bool allowed) { quietPathAllowed = allowed; }

    static double mtof(double note);
    static double ftom(double hz);

    PitchConverterTuning converters[4];

    double portamentoAmount() const { return portamento; }
    double slideGlideTime() const { return slideTime; }

private:
    struct Segment
    {
        double target, end, a, k;
    };
    static constexpr std::size_t maxSegments = 8;

    void sendTarget(double hz, std::size_t offset);
    void performCurve(double* out, std::size_t n);
    // The pitch of one sample of the curve, through glissando and the
    // remembered conversions.
    double notePitchOf(double a);

    double values[3] = {0.0, 0.0, 0.0};
    double defaultCurve = 0.0;
    double glissandoSelector = 1.0;
    double modeFactor = 0.0;

    double slide = 0.0;
    double glide4 = 0.0;
    double portamento = 0.0;
    double noteFlag = 0.0;
    double slideTime = 0.0;
    double lastRawVelocity = 0.0;

    double previousNote = 0.0;
    double value = 0.0;
    double elapsed = 0.0;
    double start = 0.0;
    Segment segments[maxSegments];
    std::size_t segmentCount = 0;
    double defaultTime = 0.0;

    bool quietPathAllowed = true;

    double sampleRate = 44100.0;
    double sampleCounter = 0.0;
    std::vector<double> curveBuffer;

    // Conversions remember their last input.
    double ftomIn = -1.0, ftomOut = 0.0;
    double roundIn = -1.0, roundOut = 0.0;
    double mtofIn = -1.0, mtofOut = 0.0;
};

} // namespace ORVA

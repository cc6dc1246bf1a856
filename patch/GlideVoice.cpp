/*
 * Turns sounding notes into a per-sample pitch. A note picks its glide time and queues a curve
 * segment in Hz; each block then plays the queue and converts the curve back to note numbers. The
 * slide, glide and MIDI inputs all feed one slide time, which is read only when a note arrives, so
 * a running glide keeps its length. Segment ends are absolute sample counts, measured against a
 * counter that stands at the start of the coming block until that block is done.
 */
#include "patch/GlideVoice.h"

#include "patch/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace ORVA
{

using namespace dsp;

GlideVoice::GlideVoice()
{
    for (PitchConverterTuning& c : converters)
    {
        c.installDefaultScale();
        c.reapplyTuning();
    }
}

double GlideVoice::mtof(double note)
{
    return 440.0 * std::exp(0.057762265 * note - 3.985596285);
}

// Needs hz above 0, since the logarithm has no finite value there; notePitchOf tests for it before
// calling.
double GlideVoice::ftom(double hz)
{
    return 69.0 + 17.31234050465299 * std::log(hz / 440.0);
}

double GlideVoice::setParameter(std::size_t index, double value)
{
    if (!std::isfinite(value))
        return parameter(index); // refused: the stored value stays
    switch (index)
    {
    case 0:
        // Staying short of -1 and 1 keeps m in sendTarget away from 0, which C divides by.
        values[0] = clampd(value, -0.99, 0.99);
        defaultCurve = values[0];
        return values[0];
    case 1:
        values[1] = roundHalfUp(clampd(value, 0.0, 1.0));
        glissandoSelector = 1.0 + values[1];
        return values[1];
    case 2:
        values[2] = roundHalfUp(clampd(value, 0.0, 1.0));
        // Scales the time of a note that follows previousNote 0: at 0 it jumps, at 1 note 60
        // glides for about 5 ms.
        modeFactor = values[2];
        return values[2];
    default:
        return 0.0;
    }
}

void GlideVoice::setSlide(double slideFlag)
{
    slide = slideFlag;
    // Milliseconds: with slide 1, a glide of 0.5 gives 4000 * 0.0625 = 250.
    portamento = 4000.0 * slide * glide4;
    slideTime = portamento * noteFlag;
}

void GlideVoice::setGlide(double g)
{
    const double g2 = g * g;
    glide4 = g2 * g2;
    portamento = 4000.0 * glide4 * slide;
    slideTime = portamento * noteFlag;
}

void GlideVoice::watchMidi(const unsigned char* bytes, std::size_t length)
{
    if (length == 0)
        return;
    // The channel nibble is dropped. A note-on with velocity 0, or without its third byte, counts
    // as a release; other messages leave the flag alone.
    const int high = bytes[0] >> 4;
    double v;
    if (high == 0x8)
        v = 0.0;
    else if (high == 0x9)
        v = length > 2 ? bytes[2] : 0.0;
    else
        return;
    lastRawVelocity = v;
    noteFlag = v > 0.0 ? 1.0 : 0.0;
    slideTime = portamento * noteFlag;
}

void GlideVoice::noteIn(double note, std::size_t offset)
{
    const double n = std::trunc(note);
    double t;
    if (previousNote == 0.0)
        t = (std::fabs(previousNote - n) / 12.0 + 0.000001) * modeFactor;
    else
        t = slideTime;
    defaultTime = t;
    previousNote = n;
    sendTarget(mtof(n), offset);
}

void GlideVoice::sendTarget(double target, std::size_t offset)
{
    // Without a glide time the queue is dropped and the new value holds from the start of the
    // coming block, whatever the offset.
    if (defaultTime == 0.0)
    {
        segmentCount = 0;
        value = target;
        return;
    }
    const double now = static_cast<double>(offset) + sampleCounter;
    elapsed = 0.0;
    start = value;

    std::size_t cut = segmentCount;
    for (std::size_t i = 0; i < segmentCount; ++i)
        if (segments[i].end > now)
        {
            cut = i;
            break;
        }
    if (cut < segmentCount)
    {
        // The segment still running at the new note becomes a hold: its target now equals start,
        // so its curve term is 0 until now.
        segments[cut].target = value;
        segments[cut].end = now;
        segmentCount = cut + 1;
    }
    else
    {
        const double lastEnd = segmentCount > 0 ? segments[segmentCount - 1].end : sampleCounter;
        if (now > lastEnd && segmentCount < maxSegments)
            segments[segmentCount++] = {value, now, 0.0, 0.0};
    }

    // Milliseconds to samples: 250 ms at 48000 Hz is 12000. The floor of 1 keeps the division by L
    // below finite.
    double L = defaultTime * 0.001 * sampleRate;
    if (L <= 0.0)
        L = 1.0;
    const double f = defaultCurve;
    const double h = f >= 0.0 ? 5.0 : -5.0;
    const double g = std::exp(4.3478260869565215 * (1.0 - std::fabs(f)));
    const double m = h * (g - 1.0);
    // C sets the bend. Curve 0 gives m = 381.55 and C = 0.2, nearly straight: halfway through,
    // 47.5 % of the way is covered. A negative curve makes C negative, so the glide starts fast
    // and eases in.
    const double C = 76.3102144291795 / m;
    if (segmentCount == maxSegments)
    {
        // Every segment left ends by now (the cut above sees to that); each glided note of a block
        // leaves one. When they fill the list they give way to one hold of the value up to now.
        segmentCount = 0;
        if (now > sampleCounter)
            segments[segmentCount++] = {value, now, 0.0, 0.0};
    }
    // The newest note's target always goes in: when there is no room it replaces the last one.
    if (segmentCount == maxSegments)
        --segmentCount;
    // k times L equals C, so a scales the exponential to reach exactly 1 when the segment ends.
    segments[segmentCount++] = {target, now + L, 1.0 / (std::exp(C) - 1.0),
                                1.0 / (L * 0.013104405582925738 * m)};
}

void GlideVoice::performCurve(double* out, std::size_t n)
{
    std::size_t d = 0;
    while (segmentCount > 0 && d < n)
    {
        Segment& s = segments[0];
        // Samples left in the first segment. elapsed lives on between blocks, so a long glide
        // resumes where the last block stopped.
        double R = s.end - (sampleCounter + static_cast<double>(d));
        if (R > 0.0)
        {
            const double g = s.a * (s.target - start);
            while (R > 0.0 && d < n)
            {
                out[d] = start + g * (std::exp(elapsed * s.k) - 1.0);
                elapsed += 1.0;
                R -= 1.0;
                ++d;
            }
        }
        // Whatever is not still running ends here, a segment whose remaining length is no number
        // (a NaN end) included: every pass either fills the block or drops a segment.
        if (!(R > 0.0))
        {
            // Landing on the target itself leaves no rounding error from the curve, and the next
            // segment starts there.
            value = start = s.target;
            elapsed = 0.0;
            for (std::size_t i = 1; i < segmentCount; ++i)
                segments[i - 1] = segments[i];
            --segmentCount;
        }
    }
    for (; d < n; ++d)
        out[d] = value;
}

void GlideVoice::prepare(double rate, std::size_t maxBlock)
{
    if (curveBuffer.size() < maxBlock)
        curveBuffer.resize(maxBlock, 0.0);
    sampleRate = rate;
}

double GlideVoice::notePitchOf(double a)
{
    double D = 0.0;
    if (glissandoSelector >= 1.0 && glissandoSelector < 2.0)
        D = a;
    else if (glissandoSelector >= 2.0 && glissandoSelector < 3.0)
    {
        // Glissando snaps the curve to whole notes: 450 Hz is note 69.39, which rounds to 69 and
        // gives 440 Hz.
        if (a != roundIn)
        {
            roundIn = a;
            const double B = a > 0.0 ? roundHalfAway(ftom(a)) : 0.0;
            roundOut = mtof(B);
        }
        D = roundOut;
    }
    if (D != ftomIn)
    {
        ftomIn = D;
        ftomOut = D > 0.0 ? ftom(D) : 0.0;
    }
    return ftomOut;
}

void GlideVoice::process(double* notePitch, std::size_t n)
{
    // Samples beyond the prepared size are left unwritten, and the counter skips them too, as in
    // holdThrough.
    if (curveBuffer.size() < n)
        n = curveBuffer.size();
    if (segmentCount == 0 && quietPathAllowed)
    {
        // No glide runs: the curve holds its value through the block, and
        // after the first sample every conversion finds its input remembered.
        if (n > 0)
            std::fill(notePitch, notePitch + n, notePitchOf(value));
    }
    else
    {
        double* A = curveBuffer.data();
        performCurve(A, n);
        for (std::size_t i = 0; i < n; ++i)
            notePitch[i] = notePitchOf(A[i]);
    }
    sampleCounter += static_cast<double>(n);
}

} // namespace ORVA

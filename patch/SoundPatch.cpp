// The block routine and its stages compile here in their copies for the
// vector extensions (Simd.h); SoundPatchBaseline.cpp compiles them again for
// the x86-64 baseline, and a build with a copy per extension its other
// copies in a file each, without the parts of this file outside the routine
// (GORVANTH_SIMD_ANOTHER_COPY).
#include "patch/SoundPatch.h"

#include "patch/DspCommon.h"
#include "patch/PatchClock.h"
#include "patch/Simd.h"
#include "runtime/RelaxedFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ORVA
{

using namespace dsp;
using namespace PatchParams;

constexpr std::size_t SoundPatch::envelopeRef[8];

#if !defined(GORVANTH_SIMD_ANOTHER_COPY)
namespace
{
constexpr std::size_t pitchTableFrames = 65536;

void computePitchTable(double* table, std::size_t F)
{
    for (std::size_t k = 0; k < F; ++k)
        table[k] = std::exp(29.57427968 * static_cast<double>(k) / static_cast<double>(F - 1) - 18.772736125);
}

// The table is the same for every instance: computed once per process, then copied.
const double* processPitchTable()
{
    static const std::unique_ptr<double[]> table = []
    {
        auto values = std::make_unique<double[]>(pitchTableFrames);
        computePitchTable(values.get(), pitchTableFrames);
        return values;
    }();
    return table.get();
}
} // namespace

SoundPatch::SoundPatch(PatchHost& h) : host(h)
{
    for (std::size_t i = 0; i < numTopParameters; ++i)
        values[i] = spec(i)->initialValue;
    for (double& v : lastAnnounced)
        v = 0.0;
}

void SoundPatch::initialize()
{
    for (std::size_t i = 0; i < numTopParameters; ++i)
        values[i] = spec(i)->initialValue;
    sr = 44100.0;
    invSr = 1.0 / 44100.0;
    glideValue = values[glide];
    notSlide = values[legato] == 2.0 ? 0.0 : 1.0;
    glideFactor = notSlide * glideValue;
    legatoFlag = values[legato] > 0.0 ? 1.0 : 0.0;
    // Memory of the internal buffers at the default rate.
    const std::size_t L = DelayLineView::lengthFor(44100.0);
    DelayLineView* lines[3] = {&kick.delay[KickTrio::altLane], &kick.delay[KickTrio::mainLane],
                               &kick.delay[KickTrio::scopeLane]};
    const std::size_t lineRefs[3] = {kickAltDelayRef, kickMainDelayRef, scopeDelayRef};
    for (int i = 0; i < 3; ++i)
    {
        DelayLineView& v = *lines[i];
        v.data = host.internalMemory(lineRefs[i], L);
        v.length = v.data != nullptr ? L : 0;
        v.mask = v.length > 0 ? L - 1 : 0;
        v.nominal = 44100;
        v.writeIndex = v.lastWrite = 0;
        for (std::size_t k = 0; k < v.length; ++k)
            v.data[k] = 0.0;
    }
    fillPitchTable(host.internalMemory(pitchTableRef, pitchTableFrames), pitchTableFrames);
    for (std::size_t ref : {kickAltDelayRef, kickMainDelayRef, pitchTableRef, scopeDelayRef})
        host.dataRefUpdated(static_cast<long>(ref));

    // The initial values reach every stage at the start of the first block.
    std::size_t order[numParameters];
    initialApplyOrder(order);
    for (std::size_t index : order)
        host.scheduleParameterBang(index);
}

void SoundPatch::fillPitchTable(double* table, std::size_t F)
{
    if (table == nullptr || F < 2)
        return;
    if (F == pitchTableFrames)
        std::copy_n(processPitchTable(), F, table);
    else
        computePitchTable(table, F);
}

void SoundPatch::setUpDelayLine(DelayLineView& view, std::size_t ref)
{
    const double fl = std::floor(sr);
    const std::size_t N = fl > 2.0 ? static_cast<std::size_t>(fl) : 2;
    const std::size_t L = DelayLineView::lengthFor(sr);
    view.data = host.internalMemory(ref, L);
    host.dataRefUpdated(static_cast<long>(ref));
    view.length = view.data != nullptr ? L : 0;
    view.mask = view.length > 0 ? L - 1 : 0;
    view.nominal = N;
    for (std::size_t k = 0; k < view.length; ++k)
        view.data[k] = 0.0;
    if (view.writeIndex >= N || view.lastWrite >= N)
        view.writeIndex = view.lastWrite = 0;
    if (view.writeIndex >= L)
        view.writeIndex = 0;
}

void SoundPatch::prepare(double sampleRate, std::size_t maxBlock, bool force)
{
    if (maxBlock > maxvs || signals[0].empty())
    {
        for (std::vector<double>& s : signals)
            if (s.size() < maxBlock)
                s.resize(maxBlock, 0.0);
        bend.allocate(maxBlock);
        masterPitch.allocate(maxBlock);
    }
    bool forced = force;
    if (sampleRate != sr || maxBlock != maxvs)
    {
        maxvs = maxBlock;
        sr = sampleRate;
        invSr = sr == 0.0 ? 0.0 : 1.0 / sr;
        forced = true;
    }
    steadyRest = false;
    if (forced || !setUp)
    {
        kickRamp.lastTarget = 0.0;
        masterRamp.lastTarget = 0.0;
        widthRamp.lastTarget = 0.0;
        bend.resetFill();
        bendRamp.lastTarget = 0.0;
        masterPitch.resetFill();
        setUpDelayLine(kick.delay[KickTrio::altLane], kickAltDelayRef);
        setUpDelayLine(kick.delay[KickTrio::mainLane], kickMainDelayRef);
        layer.clearFilterHistory();
        setUpDelayLine(kick.delay[KickTrio::scopeLane], scopeDelayRef);
        kick.clearFilterHistory();
        layerRamp.lastTarget = 0.0;
        drives.prepare();
        setUp = true;
    }
}

std::size_t SoundPatch::offsetFor(double time)
{
    return eventOffset(sr, time, host.currentTime(), maxvs);
}

void SoundPatch::moveClock(double time)
{
    currentTime = time;
    currentOffset = offsetFor(time);
}

double SoundPatch::parameter(std::size_t index) const
{
    return index < numTopParameters ? values[index] : 0.0;
}

void SoundPatch::announce(std::size_t index, double v)
{
    host.parameterChanged(index, v);
    if (v != lastAnnounced[index])
    {
        host.presetTouched();
        lastAnnounced[index] = v;
    }
}

void SoundPatch::setParameter(std::size_t index, double value, double time)
{
    moveClock(time);
    applyPresetValue(index, value);
}

void SoundPatch::bangParameter(std::size_t index, double time)
{
    setParameter(index, parameter(index), time);
}

void SoundPatch::applyPresetValue(std::size_t index, double value)
{
    // A value that is not a finite number is refused: every parameter keeps its last value.
    if (!std::isfinite(value) || index >= numTopParameters)
        return;
    // A resting instance hears a change again.
    wake();
    applyTop(index, value);
}

void SoundPatch::applyTop(std::size_t index, double value)
{
    if (index == legato)
    {
        setLegato(value);
        return;
    }
    if (index == glide)
    {
        setGlide(value);
        return;
    }
    const double v = constrain(index, value);
    if (index == master_pitch)
        masterPitch.set(v, currentOffset);
    values[index] = v;
    announce(index, v);
    if (index == t2_select_buffer)
    {
        const double c = std::trunc(v);
        if (c >= 0.0 && c < static_cast<double>(numWavetables))
            wavetableIndex = static_cast<std::size_t>(c);
        host.dataRefUpdated(-1);
    }
}

void SoundPatch::setLegato(double x)
{
    const double v = roundHalfUp(clampd(x, 0.0, 2.0));
    values[legato] = v;
    announce(legato, v);
    const double slide = v == 2.0 ? 1.0 : 0.0;
    if (glideVoice != nullptr)
        glideVoice->setSlide(slide);
    notSlide = 1.0 - slide;
    glideFactor = notSlide * glideValue;
    legatoFlag = v > 0.0 ? 1.0 : 0.0;
}

void SoundPatch::setGlide(double x)
{
    const double g = clampd(x, 0.0, 1.0);
    values[glide] = g;
    announce(glide, g);
    if (glideVoice != nullptr)
        glideVoice->setGlide(g);
    glideValue = g;
    glideFactor = g * notSlide;
}

void SoundPatch::beginMidiEvent(double time)
{
    moveClock(time);
    steadyRest = false;
}

void SoundPatch::pitchBendByte(int byte)
{
    if (byte > 127)
    {
        bendStatus = byte & 0xF0;
        bendChannel = (byte + 1) % 16;
        bendFirst = -1;
        return;
    }
    if (bendStatus != 0xE0)
        return;
    if (bendFirst < 0)
    {
        bendFirst = byte;
        return;
    }
    const int v = bendFirst | (byte * 128);
    bend.set(static_cast<double>(v) * 0.0001220703125 - 1.0, currentOffset);
    bendStatus = 0;
    bendFirst = -1;
}

void SoundPatch::bindBuffer(std::size_t ref, float* data, std::size_t frames, std::size_t channels)
{
    const FloatTableView view{data, frames, channels};
    wake();
    if (ref < numWavetables)
    {
        wavetables[ref] = view;
        return;
    }
    for (std::size_t k = 0; k < 8; ++k)
        if (envelopeRef[k] == ref)
        {
            envelopes[k] = view;
            return;
        }
    if (ref == metersRef)
        meters = view;
    else if (ref == displayRef)
        display = view;
}

VoiceParameters SoundPatch::voiceParameters() const
{
    VoiceParameters p;
    p.t1Pitch = values[t1_pitch];
    p.velocityDest = values[velocity_dest];
    p.t5FmDepth = values[t5_fm_depth];
    p.stereoWidth = values[stereo_width];
    p.framesize = values[framesize];
    p.smooth = values[smooth];
    p.p5Level = values[p5_level];
    p.p1Punch = values[p1_punch];
    p.p4Buzz = values[p4_buzz];
    p.velocityDepth = values[velocity_depth];
    p.velocityVol = values[velocity_vol];
    p.stereoMode = values[stereo_mode];
    p.t4BuzzFilter = values[t4_buzz_filter];
    p.layerMode = values[layer_mode];
    p.resetOscillators = values[reset_oscillators];
    p.p2WtPos = values[p2_wt_pos];
    p.l2Filter = values[l2_filter];
    p.l1Detune = values[l1_detune];
    p.staticSeed = values[static_seed];
    p.noiseSeed = values[noise_seed];
    p.layerLevel = values[layer_level];
    return p;
}

// The first copy that runs, in the order of simd::Copy (the baseline copy
// runs everywhere).
simd::Copy SoundPatch::chosenCopy()
{
    static const simd::Copy chosen = []
    {
        for (simd::Copy c :
             {simd::Copy::vectorExtensions, simd::Copy::avx512, simd::Copy::avx2, simd::Copy::avx})
            if (copyRuns(c))
                return c;
        return simd::Copy::baseline;
    }();
    return chosen;
}

void SoundPatch::process(double* const* outputs, std::size_t numOutputs, std::size_t n)
{
    (this->*routine)(outputs, numOutputs, n);
}
#endif

namespace
{
// Where position x (the phase times 1999) lies in a table: outside when the
// table is empty or x lies outside it; the frame after the last one is
// frame 0.
TableRead tableReadAt(const FloatTableView& t, double x)
{
    if (!(t.frames > 0 && x >= 0.0 && x < static_cast<double>(t.frames) && t.channels > 0 &&
          t.data != nullptr))
        return {};
    const double tf = truncd(x);
    const std::size_t f0 = static_cast<std::size_t>(tf);
    const std::size_t f1 = f0 + 1 <= t.frames - 1 ? f0 + 1 : 0;
    return {true, f0 * t.channels, f1 * t.channels, x - tf};
}

// The table's value there: 0 outside. One copy of the arithmetic for every
// caller, so that a position kept gives the same bits as one found anew.
__attribute__((noinline)) double readTable(const FloatTableView& t, const TableRead& r)
{
    if (!r.inside)
        return 0.0;
    const double s0 = loadRelaxed(t.data + r.at0);
    const double s1 = loadRelaxed(t.data + r.at1);
    return s0 + r.fraction * (s1 - s0);
}

double readTableAt(const FloatTableView& t, double x)
{
    return readTable(t, tableReadAt(t, x));
}
} // namespace

template <>
GORVANTH_SIMD_CLONES void SoundPatch::readEnvelopeTables<simd::thisCopy>(std::size_t n, bool phaseConstant,
                                                                         bool heldOnly)
{
    const double* phase = signals[sigEnvPhase].data();
    double* E[8];
    for (std::size_t k = 0; k < 8; ++k)
        E[k] = signals[sigE1 + k].data();
    double last[8] = {};
    if (n > 0 && phaseConstant)
        for (std::size_t k = 0; k < 8; ++k)
        {
            last[k] = readTableAt(envelopes[k], phase[0] * 1999.0);
            std::fill(E[k], E[k] + (heldOnly ? 1 : n), last[k]);
        }
    else if (n > 0)
    {
        // The read position as frame and fraction, once for every table of
        // the first readable table's length (all of them, as the plug-in
        // attaches them) when it lies inside such a table throughout.
        double* frame = signals[sigEnvFrame].data();
        double* fraction = signals[sigEnvFraction].data();
        std::size_t shared = 0;
        for (const FloatTableView& t : envelopes)
            if (t.readable())
            {
                shared = t.frames;
                break;
            }
        const simd::Vec4 sharedLength = simd::splat(static_cast<double>(shared));
        simd::Mask4 outside = {0, 0, 0, 0};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const simd::Vec4 x = simd::load4(phase + i) * simd::splat(1999.0);
            outside |= ~(simd::greaterOrEqual(x, simd::splat(0.0)) & simd::lessThan(x, sharedLength));
            const simd::Vec4 f = simd::truncNonNegativev(x);
            simd::store4(frame + i, f);
            simd::store4(fraction + i, x - f);
        }
        bool inside = !simd::anyLane(outside);
        for (; i < n; ++i)
        {
            const double x = phase[i] * 1999.0;
            inside = inside && x >= 0.0 && x < static_cast<double>(shared);
            frame[i] = truncd(x);
            fraction[i] = x - frame[i];
        }

        // The tables read at the shared position take each run of samples
        // within one frame together; the run is found once for all of them.
        std::size_t sharing[8];
        std::size_t sharingCount = 0;
        for (std::size_t k = 0; k < 8; ++k)
        {
            const FloatTableView& t = envelopes[k];
            double* e = E[k];
            if (!t.readable())
                std::fill(e, e + n, 0.0);
            else if (t.frames == shared && inside)
                sharing[sharingCount++] = k;
            else
                for (std::size_t q = 0; q < n; ++q)
                    e[q] = readTableAt(t, phase[q] * 1999.0);
        }
        if (sharingCount > 0)
        {
            // Runs of samples within one frame share its two samples.
            const double lastFrame = static_cast<double>(shared - 1);
            std::size_t at = 0;
            while (at < n)
            {
                const double f = frame[at];
                const std::size_t f0 = static_cast<std::size_t>(f);
                const std::size_t f1 = f + 1.0 <= lastFrame ? f0 + 1 : 0;
                std::size_t end = at + 1;
                while (end + 4 <= n && simd::allLanes(simd::load4(frame + end) == simd::splat(f)))
                    end += 4;
                while (end < n && frame[end] == f)
                    ++end;
                for (std::size_t j = 0; j < sharingCount; ++j)
                {
                    const FloatTableView& t = envelopes[sharing[j]];
                    double* e = E[sharing[j]];
                    const double s0 = loadRelaxed(t.data + f0 * t.channels);
                    const double d = static_cast<double>(loadRelaxed(t.data + f1 * t.channels)) - s0;
                    for (std::size_t q = at; q < end; ++q)
                        e[q] = s0 + fraction[q] * d;
                }
                at = end;
            }
        }
        for (std::size_t k = 0; k < 8; ++k)
            last[k] = E[k][n - 1];
    }
    if (n > 0)
        showEnvelopes(phase[n - 1], last);
}

#if !defined(GORVANTH_SIMD_ANOTHER_COPY)
// The editor sees the latest position and values; a reader on another
// thread cannot tell this from a store on every sample.
void SoundPatch::showEnvelopes(double phase, const double* values)
{
    if (meters.frames >= 1 && meters.channels >= 1)
    {
        touchedMeters = true;
        if (meters.data != nullptr)
        {
            storeRelaxed(meters.data, static_cast<float>(phase));
            for (std::size_t k = 0; k < 8; ++k)
                if (meters.frames > k + 1)
                    storeRelaxed(meters.data + (k + 1) * meters.channels, static_cast<float>(values[k]));
        }
    }
}
#endif

template <>
GORVANTH_SIMD_CLONES void SoundPatch::writeWavetableDisplay<simd::thisCopy>(std::size_t n)
{
    if (n == 0)
        return;
    // The copy at the display's end with no request waiting (most blocks):
    // it rests there, as the steps below would leave it.
    if (display.frames == 0 || display.channels == 0 || display.data == nullptr ||
        loadRelaxed(display.data) != 99.0f)
    {
        const double end = static_cast<double>(display.frames);
        if (displayCopyIndex + 1.0 >= end)
        {
            displayCopyIndex = end;
            return;
        }
    }
    const FloatTableView& table = wavetables[wavetableIndex];
    const double fs = values[framesize];
    const double pos = values[p2_wt_pos];
    const double L = static_cast<double>(table.frames);
    const double frameCount = kickFrameCount(L, fs);
    const double z = pos * (frameCount - 1.0);
    const double j = roundHalfAway(z - 0.49999);
    const double a = std::fabs(z - j);
    const double base0 = j * fs;
    const double base1 = base0 + fs;
    const double v = static_cast<double>(display.frames);
    const std::size_t w = display.channels;
    float* const displayData = display.data;

    // An absent or empty table reads as silence.
    const double readable = (table.channels == 0 || table.data == nullptr) ? 0.0 : L;
    const float* const tableData = table.data;
    const std::size_t stride = table.channels;
    auto src = [&](double k) __attribute__((always_inline))->double
    {
        if (!(k >= 0.0 && k < readable))
            return 0.0;
        return static_cast<double>(tableData[static_cast<std::size_t>(k) * stride]);
    };

    // Writes the elements c0 .. c0 + count - 1, four at a time, each
    // interpolated between the two frames around the position. Returns the
    // value written at c0.
    const simd::Vec4 lanes{0.0, 1.0, 2.0, 3.0};
    const simd::Vec4 vv = simd::splat(v);
    const simd::Vec4 lastSample = simd::splat(fs - 1.0);
    const simd::Vec4 fsv = simd::splat(fs);
    const simd::Vec4 av = simd::splat(a);
    // The four table samples at sample positions k (one per lane), each
    // read as src reads it. Tables of fewer than 2^31 elements (every real
    // table) take their element indices from lane arithmetic.
    typedef int Int4 __attribute__((vector_size(16)));
    typedef unsigned int UInt4 __attribute__((vector_size(16)));
    typedef float Float4 __attribute__((vector_size(16)));
    const simd::Vec4 zero = simd::splat(0.0);
    const simd::Vec4 readablev = simd::splat(readable);
    const simd::Vec4 base0v = simd::splat(base0);
    const simd::Vec4 base1v = simd::splat(base1);
    const bool narrowIndices = readable * static_cast<double>(stride) < 2147483648.0;
    const std::uint32_t stride32 = static_cast<std::uint32_t>(stride);
    auto load = [&](simd::Vec4 k) __attribute__((always_inline))->simd::Vec4
    {
        if (!(readable > 0.0))
            return zero;
        if (!narrowIndices)
            return simd::Vec4{src(k[0]), src(k[1]), src(k[2]), src(k[3])};
        const simd::Mask4 inside = (k >= zero) & (k < readablev);
        const UInt4 index =
            reinterpret_cast<UInt4>(__builtin_convertvector(simd::select(inside, k, zero), Int4)) * stride32;
        Float4 f;
        for (int q = 0; q < 4; ++q)
            f[q] = tableData[index[q]];
        return simd::select(inside, __builtin_convertvector(f, simd::Vec4), zero);
    };

    auto writeRun = [&](double c0, std::size_t count) __attribute__((always_inline))->float
    {
        float first = 0.0f;
        for (std::size_t done = 0; done < count; done += 4)
        {
            const simd::Vec4 c = simd::splat(c0 + static_cast<double>(done)) + lanes;
            const simd::Vec4 x = (c / vv) * lastSample;
            const simd::Vec4 i0 = simd::roundHalfAwayv(x - simd::splat(0.5));
            simd::Vec4 i1 = i0 + simd::splat(1.0);
            i1 = simd::select(i1 > lastSample, i1 - fsv, i1);
            const simd::Vec4 t = x - i0;
            const simd::Vec4 l0 = load(base0v + i0), l1 = load(base0v + i1);
            const simd::Vec4 u0 = load(base1v + i0), u1 = load(base1v + i1);
            const simd::Vec4 lower = l0 + t * (l1 - l0);
            const simd::Vec4 upper = u0 + t * (u1 - u0);
            const simd::Vec4 value = lower + av * (upper - lower);
            const Float4 narrow = __builtin_convertvector(value, Float4);
            if (done == 0)
                first = narrow[0];
            if (displayData != nullptr)
            {
                float* const at = displayData + (static_cast<std::size_t>(c0) + done) * w;
                if (count - done >= 4)
                {
                    storeRelaxed(at, narrow[0]);
                    storeRelaxed(at + w, narrow[1]);
                    storeRelaxed(at + 2 * w, narrow[2]);
                    storeRelaxed(at + 3 * w, narrow[3]);
                }
                else
                    for (std::size_t k = 0; k < count - done; ++k)
                        storeRelaxed(at + k * w, narrow[k]);
            }
        }
        touchedDisplay = true;
        return first;
    };

    // A copy runs one element per sample from a request (element 0 == 99)
    // to the display's end, then rests there until the next request. The
    // request flag is read once per block: within the block only this copy
    // writes element 0, and the value it writes there is what the next step
    // takes for the flag.
    const bool flagReadable = display.frames != 0 && w != 0 && displayData != nullptr;
    const bool writable = v > 0.0 && w > 0;
    double flag = flagReadable ? static_cast<double>(loadRelaxed(displayData)) : 0.0;
    double c = displayCopyIndex;
    std::size_t step = 0;
    while (step < n)
    {
        double next = flag == 99.0 ? 0.0 : c + 1.0;
        if (next > v)
            next = v;
        if (next < 0.0)
            next = 0.0;
        if (!(writable && next < v))
        {
            // Nothing is written for the rest of the block (no request can
            // come from this copy): the index runs on to the end and rests.
            c = next + static_cast<double>(n - step - 1);
            if (c > v)
                c = v;
            break;
        }
        if (next == 0.0)
        {
            const float written = writeRun(0.0, 1);
            c = 0.0;
            ++step;
            if (flagReadable)
                flag = static_cast<double>(written);
            if (flag == 99.0)
                break; // element 0 asks again on every step: the copy stays there
            continue;
        }
        const double room = v - next;
        const std::size_t count =
            room < static_cast<double>(n - step) ? static_cast<std::size_t>(room) : n - step;
        writeRun(next, count);
        c = next + static_cast<double>(count - 1);
        step += count;
    }
    displayCopyIndex = c;
}

// A resting block after one whose control stages stood still, with no event
// since: they would repeat the last block, so only what moves at rest runs
// (the envelope tables read at the held phase, to notice one drawn anew,
// the wavetable display, the count of quiet samples, the glide voice's
// clock and the voices' smoothers). An envelope drawn anew leaves it to the
// whole way, which reads the tables again the same way. Each copy of the
// block routine has its own, which writes the display in that copy.
template <>
bool SoundPatch::restThroughSteadyBlock<simd::thisCopy>(double* const* out, std::size_t n)
{
    if (n == 0)
        return false;
    // The tables read where the resting phase lies, as readEnvelopeTables
    // reads them, at the places kept when the steadiness began.
    double held[8];
    for (std::size_t k = 0; k < 8; ++k)
        signals[sigE1 + k][0] = held[k] = readTable(envelopes[k], heldReads[k]);
    if (!envelopesAsAtRest(n))
        return false;
    showEnvelopes(lastEnvPhase, held);
    writeWavetableDisplay<simd::thisCopy>(n);
    quietSamples += static_cast<double>(n);
    if (glideVoice != nullptr)
        glideVoice->holdThrough(n);
    writeRestingBlock(out, n, 2);
    return true;
}

template <>
GORVANTH_SIMD_CLONES void SoundPatch::processBlock<simd::thisCopy>(double* const* outputs,
                                                                   std::size_t numOutputs, std::size_t n)
{
    ScopedDenormalFlush flush;
    if (n > maxvs)
    {
        // The arrays hold the prepared maximum only: the surplus is silence.
        for (std::size_t k = 0; k < numOutputs && outputs != nullptr; ++k)
            if (outputs[k] != nullptr)
                for (std::size_t i = maxvs; i < n; ++i)
                    outputs[k][i] = 0.0;
        n = maxvs;
    }
    moveClock(host.currentTime());

    double* out[4];
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = (k < numOutputs && outputs != nullptr && outputs[k] != nullptr)
                     ? outputs[k]
                     : signals[sigDummy0 + k].data();

    const bool scope = (numOutputs > 2 && outputs != nullptr && outputs[2] != nullptr) ||
                       (numOutputs > 3 && outputs != nullptr && outputs[3] != nullptr);
    if (steadyRest && rest && idleRestAllowed && !scope && restThroughSteadyBlock<simd::thisCopy>(out, n))
        return;

    rampGainsAndBend(n);
    runNoteRoad(n);
    gateNotes(n);
    const bool pitchAtRest = smoothPitch(n);
    // A resting instance writes the envelope phase and tables held through
    // the block whole only if it wakes.
    const bool heldOnly = rest && idleRestAllowed;
    const bool envelopeAtRest = advanceEnvelopePhase(n, heldOnly);
    readEnvelopeTables<simd::thisCopy>(n, envelopeAtRest, heldOnly && envelopeAtRest);
    // The wavetable display reads only the table and its own buffer.
    writeWavetableDisplay<simd::thisCopy>(n);
    layerRamp.processBlock(values[layer_bypass], signals[sigLayerGain].data(), static_cast<int>(n));
    // The scope voices serve only the third and fourth outputs: without
    // either they rest, and start again from rest. The alternate render
    // (the width's) runs in every block, also while the width is 0, so that
    // the right output is the same whenever the width leaves 0.
    if (scope && !scopeRunning)
    {
        kick.restScope();
        layer.restChain(LayerTrio::scopeLane);
        drives.restLane(DriveTrio::scopeLane);
    }
    scopeRunning = scope;

    // A resting instance stays silent while the gate stays closed; only its
    // voices' smoothers move. The oscilloscope's outputs rest with the rest:
    // its trace was below the floor, and a flat trace draws the same wherever
    // the sync places it. A wake resets the scope voices with the others, so
    // they start from rest, as when the oscilloscope is asked for again.
    const bool gateClosed = gateClosedThroughout(n);
    if (rest && gateClosed && idleRestAllowed && envelopesAsAtRest(n))
    {
        writeRestingBlock(out, n, scope ? 4 : 2);
        steadyRest =
            steadyRestAllowed && !scope && n > 0 && pitchAtRest && envelopeAtRest && controlsStandStill();
        if (steadyRest)
            for (std::size_t k = 0; k < 8; ++k)
                heldReads[k] = tableReadAt(envelopes[k], signals[sigEnvPhase][0] * 1999.0);
        return;
    }
    steadyRest = false;
    if (heldOnly && envelopeAtRest)
        fillHeldSignals(n);
    wake();
    renderStages<simd::thisCopy>(out, static_cast<int>(n), scope);
    rest = mayRest(out, n, scope, gateClosed, envelopeAtRest);
    if (rest)
        for (std::size_t k = 0; k < 8; ++k)
            envelopesAtRest[k] = signals[sigE1 + k][n - 1];
}

#if !defined(GORVANTH_SIMD_ANOTHER_COPY)
// Whether the block-level control stages repeat themselves through a
// resting block without events: the ramps at their targets, the bend at
// rest, no glide running. (The pitch and envelope phase at rest, and the
// width's state, are told by the block that ran them.)
bool SoundPatch::controlsStandStill() const
{
    return kickRamp.restsAt(values[kick_bypass]) && masterRamp.restsAt(values[master_volume]) &&
           widthRamp.restsAt(values[stereo_width]) && layerRamp.restsAt(values[layer_bypass]) &&
           bendRamp.restsAt(bend.latestValue()) && (glideVoice == nullptr || glideVoice->holdsStill());
}

void SoundPatch::writeRestingBlock(double* const* out, std::size_t n, std::size_t numCleared)
{
    const simd::Vec4 zero = simd::splat(0.0);
    for (std::size_t k = 0; k < numCleared; ++k)
    {
        double* const o = out[k];
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
        {
            simd::store4(o + i, zero);
            simd::store4(o + i + 4, zero);
            simd::store4(o + i + 8, zero);
            simd::store4(o + i + 12, zero);
        }
        for (; i < n; ++i)
            o[i] = 0.0;
    }
    if (n > 0)
    {
        const VoiceParameters vp = voiceParameters();
        const int ni = static_cast<int>(n);
        kick.followAtRest(vp, sr, signals[sigE5][0], ni);
        layer.followAtRest(vp, sr, signals[sigE8][0], ni);
    }
}

void SoundPatch::fillHeldSignals(std::size_t n)
{
    if (n == 0)
        return;
    for (Signal s : {sigEnvPhase, sigE1, sigE2, sigE3, sigE4, sigE5, sigE6, sigE7, sigE8})
        std::fill(signals[s].begin() + 1, signals[s].begin() + static_cast<std::ptrdiff_t>(n), signals[s][0]);
}

bool SoundPatch::envelopesAsAtRest(std::size_t n) const
{
    if (n == 0)
        return true;
    for (std::size_t k = 0; k < 8; ++k)
        if (!(signals[sigE1 + k][0] == envelopesAtRest[k]))
            return false;
    return true;
}

void SoundPatch::wake()
{
    steadyRest = false;
    if (!rest)
        return;
    resetGenerators();
    rest = false;
}

void SoundPatch::resetGenerators()
{
    kick.restGenerators();
    layer.restGenerators();
    drives.restGenerators();
}
#endif

GORVANTH_SIMD_INLINE bool SoundPatch::gateClosedThroughout(std::size_t n)
{
    const double* gate = signals[sigGate].data();
    std::size_t i = 0;
    simd::Mask4 open = {0, 0, 0, 0};
    for (; i + 4 <= n; i += 4)
        open |= simd::notEqual(simd::load4(gate + i), simd::splat(0.0));
    bool closed = !simd::anyLane(open);
    for (; i < n; ++i)
        closed = closed && gate[i] == 0.0;
    // Samples since the gate was last open.
    if (closed)
        quietSamples += static_cast<double>(n);
    else
    {
        std::size_t last = n;
        while (last > 0 && gate[last - 1] == 0.0)
            --last;
        quietSamples = static_cast<double>(n - last);
    }
    return closed;
}

#if !defined(GORVANTH_SIMD_ANOTHER_COPY)
bool SoundPatch::mayRest(double* const* out, std::size_t n, bool scope, bool gateClosed,
                         bool envelopeAtRest) const
{
    // -100 dBFS: sounds settle on a constant offset of about that order
    // after their tail, which writing zeros takes away.
    constexpr double floor = 1e-5;
    if (!(idleRestAllowed && gateClosed && envelopeAtRest && envP == 1.0 && quietSamples >= sr && n > 0))
        return false;
    // The heard outputs, and the oscilloscope's trace while it is shown (its
    // sync is a free-running sine that only places the trace).
    for (std::size_t k = 0; k < (scope ? 3u : 2u); ++k)
    {
        // Not below the floor: louder, or not a number.
        simd::Mask4 loud = {0, 0, 0, 0};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            loud |= ~simd::lessThan(simd::absv(simd::load4(out[k] + i)), simd::splat(floor));
        bool quiet = !simd::anyLane(loud);
        for (; i < n; ++i)
            quiet = quiet && std::fabs(out[k][i]) < floor;
        if (!quiet)
            return false;
    }
    return true;
}
#endif

GORVANTH_SIMD_INLINE void SoundPatch::rampGainsAndBend(std::size_t n)
{
    const int ni = static_cast<int>(n);
    double* widthMix = signals[sigWidthMix].data();
    kickRamp.processBlock(values[kick_bypass], signals[sigKickGain].data(), ni);
    masterRamp.processBlock(values[master_volume], signals[sigMasterGain].data(), ni);
    widthRamp.processBlock(values[stereo_width], widthMix, ni);
    for (std::size_t i = 0; i < n; ++i)
        widthMix[i] = clampd(2.0 * widthMix[i], 0.0, 1.0);
    double* bendSemitones = signals[sigBendSemitones].data();
    bend.read(bendSemitones, n);
    bendRamp.processSignal(bendSemitones, values[pitchbend_range], ni);
}

GORVANTH_SIMD_INLINE void SoundPatch::runNoteRoad(std::size_t n)
{
    // mono_note writes the note pitch (through its voice) and the note gate,
    // note_ons the count; without them the road is silent.
    double* monoOutputs[2] = {signals[sigNotePitch].data(), signals[sigNoteGate].data()};
    if (monoNotePatcher != nullptr)
        monoNotePatcher->process(nullptr, 0, monoOutputs, 2, n);
    else
        for (double* s : monoOutputs)
            std::fill(s, s + n, 0.0);
    masterPitch.read(signals[sigMasterPitch].data(), n);
    double* countOutputs[1] = {signals[sigNoteOnCount].data()};
    if (noteOnsPatcher != nullptr)
        noteOnsPatcher->process(nullptr, 0, countOutputs, 1, n);
    else
        std::fill(countOutputs[0], countOutputs[0] + n, 0.0);
}

// Without legato a new note or a new note-on closes the gate for one sample.
GORVANTH_SIMD_INLINE void SoundPatch::gateNotes(std::size_t n)
{
    if (n == 0)
        return;
    const double* notePitch = signals[sigNotePitch].data();
    const double* noteGate = signals[sigNoteGate].data();
    const double* count = signals[sigNoteOnCount].data();
    double* gate = signals[sigGate].data();
    if (legatoFlag == 1.0)
        std::copy(noteGate, noteGate + n, gate);
    else
    {
        gate[0] = (notePitch[0] != previousNotePitch || count[0] != previousNoteOnCount) ? 0.0 : noteGate[0];
        for (std::size_t i = 1; i < n; ++i)
            gate[i] = (notePitch[i] != notePitch[i - 1] || count[i] != count[i - 1]) ? 0.0 : noteGate[i];
    }
    previousNotePitch = notePitch[n - 1];
    previousNoteOnCount = count[n - 1];
}

// A block whose target pitch is constant and on which the smoothing rests (a
// step leaves its nonzero value unchanged) is that value throughout.
GORVANTH_SIMD_INLINE bool SoundPatch::smoothPitch(std::size_t n)
{
    const double* notePitch = signals[sigNotePitch].data();
    const double* mp = signals[sigMasterPitch].data();
    const double* bendSemitones = signals[sigBendSemitones].data();
    double* pitch = signals[sigPitch].data();
    const double glideCoeff = 0.693147 / std::fmax(glideFactor * glideFactor * sr, 1.0);
    for (std::size_t i = 0; i < n; ++i)
        pitch[i] = mp[i] + (notePitch[i] - 12.0) + bendSemitones[i];
    bool pitchAtRest = n > 0 && smoothedPitch != 0.0 &&
                       smoothedPitch + glideCoeff * (pitch[0] - smoothedPitch) == smoothedPitch;
    if (pitchAtRest)
    {
        const double first = pitch[0];
        const simd::Vec4 firstv = simd::splat(first);
        simd::Mask4 differs = {0, 0, 0, 0};
        std::size_t i = 1;
        for (; i + 4 <= n; i += 4)
            differs |= simd::notEqual(simd::load4(pitch + i), firstv);
        bool same = !simd::anyLane(differs);
        for (; i < n; ++i)
            same &= pitch[i] == first;
        pitchAtRest = same;
    }
    if (pitchAtRest)
        std::fill(pitch, pitch + n, smoothedPitch);
    else
        for (std::size_t i = 0; i < n; ++i)
        {
            smoothedPitch = smoothedPitch + glideCoeff * (pitch[i] - smoothedPitch);
            pitch[i] = smoothedPitch;
        }
    return pitchAtRest;
}

// The envelope phase starts at its end, so nothing sounds before the first
// note; every rising gate starts it again from 0. Answers whether the phase
// rests on one value throughout the block.
GORVANTH_SIMD_INLINE bool SoundPatch::advanceEnvelopePhase(std::size_t n, bool heldOnly)
{
    const double* gate = signals[sigGate].data();
    double* envPhase = signals[sigEnvPhase].data();
    const double attack = values[attack_time];
    const double decay = values[decay_time];
    const double cross = values[decay_crosspoint];
    const double attackInc = attack == 0.0 ? 0.0 : invSr * (1000.0 / attack);
    const double decayInc = decay == 0.0 ? 0.0 : invSr * (1000.0 / decay);
    auto envStep = [&](double gateValue) __attribute__((always_inline))
    {
        const double flag = gateValue != 0.0 ? 1.0 : 0.0;
        const bool rising = flag - envPreviousFlag > 0.0;
        envPreviousFlag = flag;
        const double base = rising ? 0.0 : envP;
        const double inc = base < cross ? attackInc : decayInc;
        envP = clampd(base + inc, 0.0, 1.0);
        if (envP != lastEnvP)
        {
            lastEnvP = envP;
            lastEnvPhase = std::log2(fmaxNum(1.0 + 7.0 * envP, 1e-10)) * 0.3333333333333333;
        }
        return lastEnvPhase;
    };
    // A phase that a step keeps bit for bit (the shown phase already its
    // own) only repeats through a block without a rising gate.
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    bool atRest = false;
    if (n > 0 && !(envP != lastEnvP))
    {
        const double kept = clampd(envP + (envP < cross ? attackInc : decayInc), 0.0, 1.0);
        atRest = sameBits(kept, envP);
        // A rising gate: a flag of 1 after one of 0 (flags are 0 or 1).
        const double firstFlag = gate[0] != 0.0 ? 1.0 : 0.0;
        bool rises = firstFlag - envPreviousFlag > 0.0;
        const simd::Vec4 zero = simd::splat(0.0);
        simd::Mask4 risesv = {0, 0, 0, 0};
        std::size_t i = 1;
        for (; i + 4 <= n; i += 4)
            risesv |=
                simd::notEqual(simd::load4(gate + i), zero) & simd::equal(simd::load4(gate + i - 1), zero);
        rises |= simd::anyLane(risesv);
        for (; i < n; ++i)
            rises |= (gate[i] != 0.0) & (gate[i - 1] == 0.0);
        atRest = atRest && !rises;
    }
    if (atRest)
    {
        envPreviousFlag = gate[n - 1] != 0.0 ? 1.0 : 0.0;
        if (heldOnly)
            envPhase[0] = envPhase[n - 1] = lastEnvPhase;
        else
            std::fill(envPhase, envPhase + n, lastEnvPhase);
    }
    else
        for (std::size_t i = 0; i < n; ++i)
            envPhase[i] = envStep(gate[i]);
    return atRest;
}

// The stages run per sample in a three-step pipeline: kick and scope kick on
// sample t, layer and scope layer on t - 1 (they read the kicks' links), the
// three drives on t - 2 (they read the voices). Their filters are independent
// and are stepped together, so their chains overlap; every stage still sees
// its samples in order. A filter whose stage has no sample at a step (the
// pipeline filling or draining) is solved on its present state, its result
// ignored, and does not move.
template <int Run>
GORVANTH_SIMD_INLINE void SoundPatch::runPipeline(int ni, int layerFrom, int driveFrom)
{
    const auto step = [&](int t, bool doKick, bool doLayer, bool doDrive) __attribute__((always_inline))
    {
        const int ik = t, il = t - 1, id = t - 2;
        // Without the scope the kick's FM sine has two lanes free: the
        // layer's FM sines of the two chains go there.
        bool paired = false;
        if constexpr ((Run & renders::scope) == 0)
            if (doKick && doLayer)
            {
                simd::Vec4 layerSines;
                const simd::Vec4 layerAngles = layer.fmAngles<Run>(il);
                kick.beginSample<Run, true>(ik, layerAngles, &layerSines);
                layer.beginSampleWithSine<Run>(layerSines);
                paired = true;
            }
        if (!paired)
        {
            if (doKick)
                kick.beginSample<Run>(ik);
            if (doLayer)
                layer.beginSample<Run>(il);
        }
        if (doDrive)
            drives.beginSample<Run>(id);
        if (doKick && doLayer && doDrive)
            filters.step();
        else
        {
            alignas(32) double moving[FilterBank::maxLanes] = {};
            for (int l = 0; l < filters.lanes(); ++l)
                moving[l] = (l < layerFrom ? doKick : (l < driveFrom ? doLayer : doDrive)) ? 1.0 : 0.0;
            filters.step(moving);
        }
        if (doKick)
            kick.finishSample<Run>(ik);
        if (doLayer)
            layer.finishSample<Run>(il);
        if (doDrive)
            drives.finishSample<Run>(id);
    };
    // The pipeline fills over the first two steps and drains over the last
    // two; in between every group has a sample at every step.
    for (int t = 0; t < 2; ++t)
        step(t, t < ni, t >= 1 && t - 1 < ni, false);
    for (int t = 2; t < ni; ++t)
        step(t, true, true, true);
    for (int t = ni > 2 ? ni : 2; t < ni + 2; ++t)
        step(t, t < ni, t - 1 < ni, true);
}

// Each set of renders has a pipeline of its own (one copy per instruction
// set).
template <>
GORVANTH_SIMD_CLONES void SoundPatch::runPipelineOfAll<simd::thisCopy>(int n, int layerFrom, int driveFrom)
{
    runPipeline<renders::all>(n, layerFrom, driveFrom);
}

template <>
GORVANTH_SIMD_CLONES void SoundPatch::runPipelineWithAlt<simd::thisCopy>(int n, int layerFrom, int driveFrom)
{
    runPipeline<renders::alt>(n, layerFrom, driveFrom);
}

template <>
void SoundPatch::renderStages<simd::thisCopy>(double* const* out, int ni, bool scope)
{
    auto sig = [&](Signal s) { return signals[s].data(); };
    double* const pitch = sig(sigPitch);
    double* const gate = sig(sigGate);
    double* const kickGain = sig(sigKickGain);
    double* const masterGain = sig(sigMasterGain);
    double* const widthMix = sig(sigWidthMix);
    const VoiceParameters vp = voiceParameters();
    const FloatTableView& table = wavetables[wavetableIndex];
    const KickInputs kin{pitch, gate, sig(sigE1), sig(sigE2), sig(sigE4), sig(sigE5)};
    const KickOutputs kout{sig(sigKickMain),  sig(sigKickMainLink),  sig(sigKickAlt), sig(sigKickAltLink),
                           sig(sigScopeKick), sig(sigScopeKickLink), out[3]};
    const LayerInputs lin{
        pitch,      gate,       sig(sigE1), sig(sigKickMainLink), sig(sigKickAltLink), sig(sigScopeKickLink),
        sig(sigE6), sig(sigE7), sig(sigE8)};
    const LayerOutputs lout{sig(sigLayerMain), sig(sigLayerAlt), sig(sigScopeLayer)};

    const double* const layerGain = sig(sigLayerGain);
    DriveParameters dp;
    dp.drive = values[p3_drive];
    dp.filter = values[t3_filter];
    dp.velocityDest = values[velocity_dest];
    dp.velocityDepth = values[velocity_depth];
    const DriveInputs din{gate,
                          sig(sigE3),
                          kickGain,
                          layerGain,
                          sig(sigScopeKick),
                          sig(sigScopeLayer),
                          sig(sigKickMain),
                          sig(sigLayerMain),
                          sig(sigKickAlt),
                          sig(sigLayerAlt),
                          masterGain,
                          widthMix};
    const DriveOutputs dout{out[0], out[1], out[2]};

    kick.beginCall(vp, table, sr, kin, kout, scope);
    layer.beginCall(vp, sr, lin, lout, ni, scope, true);
    drives.beginCall(din, dout, dp, sr, scope, true);

    // The running filters of the stages (the kick's buzz filters, the
    // layer's, the drives') share the bank's lanes, kick's first, then the
    // layer's, then the drives': packed into as few quads as they fill, or,
    // when every render runs, a quad for each stage in its own lane order.
    const bool aligned = scope;
    filters.clear(aligned);
    kick.joinBank(filters, aligned ? 0 : -1);
    const int layerFrom = aligned ? 4 : filters.lanes();
    layer.joinBank(filters, aligned ? 4 : -1);
    const int driveFrom = aligned ? 8 : filters.lanes();
    drives.joinBank(filters, aligned ? 8 : -1);

    if (scope)
        runPipelineOfAll<simd::thisCopy>(ni, layerFrom, driveFrom);
    else
        runPipelineWithAlt<simd::thisCopy>(ni, layerFrom, driveFrom);
    filters.takeHome();
    layer.endCall();
}

} // namespace ORVA

/*
 * Adapts the glide voice to the patcher interface: parameters, MIDI and audio blocks are passed on
 * to it, with the clock moved first for timed events. Parameter events meet in applyValue, which
 * stores the value in the glide, reports it to the parent and marks the preset as touched when it
 * changed. The pitch table needs its calls in order: setPitchTableRef, initialize, then
 * allocateTableViews, after which tableMemory can answer.
 */
#include "patch/VoicePatcher.h"

#include "patch/ParameterTable.h"

#include "runtime/PatcherState.h"

#include <cmath>

namespace ORVA
{

namespace
{
using Voice = orvamatic::ORVASubpatcher_05::ORVASubpatcher_04;

// The patch's index of the voice's parameter 0.
constexpr std::size_t firstIndex = PatchParams::glidecurve;
constexpr std::size_t tableEntries = 65536;
} // namespace

Voice::~ORVASubpatcher_04()
{
    tableViews[1] = nullptr;
    tableViews[0] = nullptr;
}

double Voice::engineTime() const
{
    // Without an engine the time reads 0, so the clock can still be moved.
    return engine != nullptr ? engine->getCurrentTime() : 0.0;
}

void Voice::moveClock(MillisecondTime time)
{
    clock.moveTo(time, engineTime());
}

// --- Parameters -------------------------------------------------------------

const char* Voice::getParameterName(ParameterIndex index) const
{
    return index < 3 ? PatchParams::nameOf(firstIndex + index) : "bogus";
}

const char* Voice::getParameterId(ParameterIndex index) const
{
    return index < 3 ? PatchParams::idOf(firstIndex + index) : "bogus";
}

void Voice::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    // For an unknown index the caller's info is left unwritten.
    if (index < 3)
        describeParameter(firstIndex + index, info);
}

ParameterValue Voice::getParameterValue(ParameterIndex index)
{
    return glide.parameter(index);
}

void Voice::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    moveClock(time);
    applyValue(index, value);
}

void Voice::applyValue(ParameterIndex index, ParameterValue value)
{
    // A value that is not a finite number is refused: the parameter keeps
    // its value and nothing is announced.
    if (index >= 3 || !std::isfinite(value))
        return;
    // Stores the constrained value and the glide's copy of it.
    const double v = glide.setParameter(index, value);
    // The parent is told on each accepted call, even when the value is the same.
    sendParameter(index, false);
    // The comparison uses the stored value, not the one passed in: two different inputs
    // constrained to the same limit touch the preset once at most.
    if (v != lastAnnounced[index])
    {
        if (engine != nullptr)
            engine->presetTouched();
        lastAnnounced[index] = v;
    }
}

ParameterValue Voice::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return index < 3 ? PatchParams::toNormalized(firstIndex + index, value) : value;
}

ParameterValue Voice::convertFromNormalizedParameterValue(ParameterIndex index,
                                                          ParameterValue normalizedValue) const
{
    // The clamp comes before the index check, so an unknown index still gets a result within 0..1.
    const double n = dsp::clampd(normalizedValue, 0.0, 1.0);
    return index < 3 ? PatchParams::fromNormalized(firstIndex + index, n) : n;
}

ParameterValue Voice::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return index < 3 ? PatchParams::constrain(firstIndex + index, value) : value;
}

void Voice::sendParameter(ParameterIndex index, bool ignoreValue)
{
    // The voice counts its parameters from 0; the offset moves them into the parent's numbering.
    if (parent != nullptr)
        parent->sendParameter(index + offset, ignoreValue);
}

// --- Life cycle ---------------------------------------------------------------

void Voice::initialize()
{
    // Initial values go straight to the glide, bypassing applyValue, so neither the parent nor the
    // engine hears of them from here.
    for (std::size_t i = 0; i < 3; ++i)
        glide.setParameter(i, PatchParams::spec(firstIndex + i)->initialValue);
    // Views are made only once, and only if the ref was set beforehand; a repeated call keeps the
    // existing ones.
    if (tableRef != nullptr && !tableViews[0])
    {
        tableViews[0] = new Float64Buffer(tableRef);
        tableViews[1] = new Float64Buffer(tableRef);
    }
}

void Voice::allocateTableViews()
{
    if (tableRef == nullptr || !tableViews[0])
        return;
    for (Float64BufferRef& view : tableViews)
    {
        // The request is only ever raised, to 65536 * 8 = 524288 bytes, so a larger one made
        // elsewhere on the same ref survives.
        if (tableRef->requestedByteSize < tableEntries * sizeof(double))
            tableRef->requestedByteSize = tableEntries * sizeof(double);
        view->requestedChannels = 1;
        // The table takes the rate the clock holds at this moment; a later change of rate does not
        // reach it until this runs again.
        tableRef->type.sampleRate = clock.sampleRate;
        view->refresh();
    }
    // Memory is asked for only after both views have been set up and refreshed, since they share
    // one ref.
    for (Float64BufferRef& view : tableViews)
        view->ensureAllocated();
}

double* Voice::tableMemory(std::size_t frames) const
{
    const Float64BufferRef& view = tableViews[0];
    // Null means no view yet or a table that is too short, so callers must check the result.
    if (!view || view->length < frames)
        return nullptr;
    return view->getData();
}

void Voice::prepareToProcess(double sampleRate, Index maxBlockSize, bool)
{
    const std::size_t maxBlock = static_cast<std::size_t>(maxBlockSize);
    // The scratch block grows but never shrinks. It is sized here so that process need not
    // allocate.
    if (scratch.size() < maxBlock)
        scratch.resize(maxBlock, 0.0);
    clock.prepare(sampleRate, maxBlock);
    glide.prepare(sampleRate, maxBlock);
}

void Voice::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames)
{
    const std::size_t n = static_cast<std::size_t>(frames);
    clock.beginBlock(n, engineTime());
    // The glide has to run even when nobody takes the pitch, or its state would stand still;
    // scratch then receives the output. That requires frames to stay within the prepared
    // maxBlockSize.
    double* pitch =
        numOutputs >= 1 && outputs != nullptr && outputs[0] != nullptr ? outputs[0] : scratch.data();
    glide.process(pitch, n);
}

void Voice::getPreset(PatcherStateInterface& preset)
{
    // Plain values are stored under the parameter names, not normalized ones; applyValue is their
    // way back in.
    for (std::size_t i = 0; i < 3; ++i)
        preset.child(PatchParams::nameOf(firstIndex + i)).put("value", glide.parameter(i));
}

// --- Events -------------------------------------------------------------------

void Voice::processMidiEvent(MillisecondTime time, Int, const MidiByte* data, Index length)
{
    moveClock(time);
    // The glide only watches the raw bytes here; the notes to sound arrive through noteIn.
    glide.watchMidi(data, static_cast<std::size_t>(length));
}

void Voice::processNormalizedParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValueNormalized(index, value, time);
}

void Voice::processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue(index, value, time);
}

void Voice::processDataViewUpdate(DataRefIndex index, MillisecondTime time)
{
    // The clock moves for updates of other tables too, before they are ignored.
    moveClock(time);
    if (index != pitchTableRef)
        return;
    // An update may come before initialize has made the views, hence the check.
    for (Float64BufferRef& view : tableViews)
        if (view)
            view->refresh();
}

void Voice::processParameterBangEvent(ParameterIndex index, MillisecondTime time)
{
    // A bang sets the current value again, so the parent is notified although the value stays the
    // same.
    setParameterValue(index, getParameterValue(index), time);
}

} // namespace ORVA

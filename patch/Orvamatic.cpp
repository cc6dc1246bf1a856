#include "patch/Orvamatic.h"

#include "runtime/PatcherState.h"
#include "runtime/PlatformInterface.h"

namespace ORVA
{

using namespace PatchParams;

namespace
{

struct RefDescription
{
    const char* id;
    const char* file; // null for internal refs
};

// clang-format off
const RefDescription refTable[SoundPatch::numDataRefs] = {
    {"buffer_1", "808_Tape1"}, {"buffer_2", "808_1"}, {"buffer_3", "808_2"}, {"buffer_4", "808_4"},
    {"buffer_5", "808_5"}, {"buffer_6", "808_Warm1"}, {"buffer_7", "808_Warm3"}, {"buffer_8", "808_Warm4"},
    {"buffer_9", "808_Warm6"}, {"buffer_10", "808_Warm7"}, {"buffer_11", "Boom_1"}, {"buffer_12", "Boom_2"},
    {"buffer_13", "Boom_3"}, {"buffer_14", "808_MPC60_Dist"}, {"buffer_15", "808_Prommer_1"},
    {"buffer_16", "Beefy_FM"}, {"buffer_17", "FM_Chill"}, {"buffer_18", "FM_Donk"},
    {"buffer_19", "FM_Double_Sines"}, {"buffer_20", "FM_Leftovers"}, {"buffer_21", "Square_To_Sine_1"},
    {"buffer_22", "Square_To_Sine_2"}, {"buffer_23", "Square_To_Sine_3"}, {"buffer_24", "Square_To_Triangle_1"},
    {"buffer_25", "Square_To_Triangle_2"}, {"buffer_26", "TB303_1"}, {"buffer_27", "PD_Res"},
    {"gen_02_delay_72_bufferobj", nullptr}, {"gen_02_delay_87_bufferobj", nullptr},
    {"ORVADefaultMtofLookupTable256", nullptr},
    {"envBuffer6", "env_buffer_6"}, {"envBuffer1", "env_buffer_1"}, {"envBuffer5", "env_buffer_5"},
    {"envBuffer2", "env_buffer_2"}, {"envBuffer8", "env_buffer_8"}, {"envBuffer7", "env_buffer_7"},
    {"envBuffer4", "env_buffer_4"}, {"meters", "meters"}, {"envBuffer3", "env_buffer_3"},
    {"gen_09_delay_37_bufferobj", nullptr}, {"wt_display_synced", "wt_display"},
};
// clang-format on

// Order in which getPreset writes the top patch's values.
const std::size_t presetWriteOrder[] = {legato,           glide,
                                        p5_level,         p4_buzz,
                                        p3_drive,         p2_wt_pos,
                                        smooth,           velocity_vol,
                                        velocity_dest,    reset_oscillators,
                                        velocity_depth,   p1_punch,
                                        decay_time,       attack_time,
                                        t3_filter,        t1_pitch,
                                        t2_select_buffer, t4_buzz_filter,
                                        t5_fm_depth,      decay_crosspoint,
                                        framesize,        stereo_mode,
                                        stereo_width,     pitchbend_range,
                                        static_seed,      noise_seed,
                                        master_pitch,     kick_bypass,
                                        master_volume,    randomize_all,
                                        randomize,        udp_port,
                                        layer_mode,       l2_filter,
                                        layer_level,      layer_bypass,
                                        l1_detune};

// Order in which setPreset applies them, after the order-0 group and the
// subpatchers' values.
const std::size_t presetOrderZero[] = {velocity_vol, framesize, randomize_all,
                                       randomize,    udp_port,  l1_detune};
const std::size_t presetApplyOrder[] = {
    legato,           glide,         p5_level,          p4_buzz,          p3_drive,       p2_wt_pos,
    smooth,           velocity_dest, reset_oscillators, velocity_depth,   p1_punch,       decay_time,
    attack_time,      t3_filter,     t1_pitch,          t2_select_buffer, t4_buzz_filter, t5_fm_depth,
    decay_crosspoint, stereo_mode,   stereo_width,      pitchbend_range,  static_seed,    noise_seed,
    master_pitch,     kick_bypass,   master_volume,     layer_mode,       l2_filter,      layer_level,
    layer_bypass};

const char* const staticTexts[] = {""};
const PatcherStaticInfo staticInfo{staticTexts, 1};

bool isInternal(std::size_t index)
{
    return refTable[index].file == nullptr;
}

} // namespace

orvamatic::orvamatic() : bridge(*this), core(bridge) {}

orvamatic::~orvamatic()
{
    // Views go before the refs they look at; attached memory is not ours.
    for (std::size_t i = SoundPatch::numDataRefs; i-- > 0;)
    {
        externalViews[i] = nullptr;
        internalViews[i] = nullptr;
    }
}

// --- Parameters -------------------------------------------------------------

const char* orvamatic::getParameterName(ParameterIndex index) const
{
    return nameOf(index);
}

const char* orvamatic::getParameterId(ParameterIndex index) const
{
    return idOf(index);
}

void orvamatic::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    const PatchParameterSpec* p = spec(index);
    if (p == nullptr || info == nullptr)
        return;
    info->type = 0;
    info->ioType = 2;
    info->minimum = p->minimum;
    info->maximum = p->maximum;
    info->initialValue = p->initialValue;
    info->exponent = p->exponent;
    info->steps = p->steps;
    info->debug = false;
    info->saveable = true;
    info->transmittable = true;
    info->initialized = true;
    info->visible = true;
    info->enumValues = p->labels;
    info->displayName = p->displayName;
    info->unit = p->unit;
    info->signalIndex = -1;
}

ParameterValue orvamatic::getParameterValue(ParameterIndex index)
{
    return core.parameter(index);
}

void orvamatic::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    core.setParameter(index, value, time);
    if (index == t2_select_buffer)
        buffers.current = core.currentWavetable();
}

ParameterValue orvamatic::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return toNormalized(index, value);
}

ParameterValue orvamatic::convertFromNormalizedParameterValue(ParameterIndex index,
                                                              ParameterValue normalizedValue) const
{
    return fromNormalized(index, normalizedValue);
}

ParameterValue orvamatic::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return constrain(index, value);
}

void orvamatic::sendParameter(ParameterIndex index, bool ignoreValue)
{
    if (engine != nullptr)
        engine->notifyParameterValueChanged(index, ignoreValue ? 0.0 : getParameterValue(index), ignoreValue);
}

// --- Life cycle ---------------------------------------------------------------

void orvamatic::initialize()
{
    if (initialized)
        return;
    initialized = true;
    for (std::size_t i = 0; i < SoundPatch::numDataRefs; ++i)
    {
        refs[i] = DataRef(refTable[i].id, isInternal(i), refTable[i].file, "buffer~");
        refs[i].index = static_cast<SignedIndex>(i);
    }
    buffers = MultiDataRef(SoundPatch::numWavetables);
    for (std::size_t i = 0; i < SoundPatch::numWavetables; ++i)
        buffers.set(i, &refs[i]);
    buffers.current = 0;
    buffers.index = -1;
    // Views on the external refs type them as 32-bit audio until memory comes.
    for (std::size_t i = 0; i < SoundPatch::numDataRefs; ++i)
        if (!isInternal(i))
        {
            externalViews[i] = new Float32Buffer(&refs[i]);
            refs[i].fillPending = true;
        }
    core.initialize();
    buffers.current = core.currentWavetable();
}

void orvamatic::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    core.prepare(sampleRate, static_cast<std::size_t>(maxBlockSize), force);
}

void orvamatic::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames)
{
    core.process(outputs, static_cast<std::size_t>(numOutputs), static_cast<std::size_t>(frames));
    if (core.metersTouched())
        refs[SoundPatch::metersRef].touched = true;
    if (core.displayTouched())
        refs[SoundPatch::displayRef].touched = true;
    core.clearTouched();
}

DataRef* orvamatic::getDataRef(DataRefIndex index)
{
    return index < SoundPatch::numDataRefs ? &refs[index] : nullptr;
}

const PatcherStaticInfo* orvamatic::getStaticInfo() const
{
    return &staticInfo;
}

// --- Presets ------------------------------------------------------------------

void orvamatic::getPreset(PatcherStateInterface& preset)
{
    preset.put("__presetid", "orva");
    for (std::size_t index : presetWriteOrder)
        preset.child(idOf(index)).put("value", core.parameter(index));
    PatcherStateInterface& mono = preset.child("__sps").child("mono_note");
    mono.child("stealmode").put("value", core.parameter(stealmode));
    PatcherStateInterface& voice = mono.child("__sps").child("voice");
    voice.child("glidecurve").put("value", core.parameter(glidecurve));
    voice.child("portamento_glissando").put("value", core.parameter(portamento_glissando));
    voice.child("portamento_mode").put("value", core.parameter(portamento_mode));
    preset.child("__sps").child("note_ons");
}

void orvamatic::setPreset(MillisecondTime time, PatcherStateInterface& preset)
{
    core.setPresetTime(time);
    auto apply = [&](PatcherStateInterface& state, const char* key, std::size_t index)
    {
        PatcherStateInterface& entry = state.child(key);
        if (entry.isEmpty())
            return;
        core.applyPresetValue(index, entry.readDouble("value"));
        if (index == t2_select_buffer)
            buffers.current = core.currentWavetable();
    };
    for (std::size_t index : presetOrderZero)
        apply(preset, idOf(index), index);
    PatcherStateInterface& mono = preset.child("__sps").child("mono_note");
    apply(mono, "stealmode", stealmode);
    PatcherStateInterface& voice = mono.child("__sps").child("voice");
    apply(voice, "glidecurve", glidecurve);
    apply(voice, "portamento_glissando", portamento_glissando);
    apply(voice, "portamento_mode", portamento_mode);
    for (std::size_t index : presetApplyOrder)
        apply(preset, idOf(index), index);
}

// --- Events -------------------------------------------------------------------

void orvamatic::processMidiEvent(MillisecondTime time, Int, const MidiByte* data, Index length)
{
    core.processMidiEvent(time, data, static_cast<std::size_t>(length));
}

void orvamatic::processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                                MillisecondTime time)
{
    setParameterValueNormalized(index, value, time);
}

void orvamatic::processParameterEvent(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue(index, value, time);
}

void orvamatic::processOutletEvent(EngineLink* sender, OutletIndex index, ParameterValue value,
                                   MillisecondTime time)
{
    core.setPresetTime(time);
    processOutletValue(sender, index, value, time);
}

void orvamatic::processNumMessage(MessageTag, ObjectId, MillisecondTime time, double)
{
    core.setPresetTime(time);
}

void orvamatic::processListMessage(MessageTag, ObjectId, MillisecondTime time, const std::shared_ptr<list>&)
{
    core.setPresetTime(time);
}

void orvamatic::processBangMessage(MessageTag, ObjectId, MillisecondTime time)
{
    core.setPresetTime(time);
}

void orvamatic::processParameterBangEvent(ParameterIndex index, MillisecondTime time)
{
    core.bangParameter(index, time);
}

void orvamatic::bindExternal(DataRefIndex index)
{
    // The view made at initialization reads the ref's memory again: nothing
    // is allocated or freed on the audio thread.
    Float32BufferRef& view = externalViews[index];
    if (!view)
        return;
    view->refresh();
    core.bindBuffer(index, view->getData(), view->length, view->getChannels());
}

void orvamatic::processDataViewUpdate(DataRefIndex index, MillisecondTime time)
{
    core.setPresetTime(time);
    if (index < SoundPatch::numDataRefs)
    {
        if (!isInternal(index))
            bindExternal(index);
        return;
    }
    // The wavetable multi-buffer's notice (sent as index -1) rebuilds the
    // views of the current wavetable, so a newly selected table sounds.
    buffers.current = core.currentWavetable();
    if (buffers.current < SoundPatch::numWavetables)
        bindExternal(buffers.current);
}

// --- Engine services ----------------------------------------------------------

double orvamatic::Bridge::currentTime()
{
    return owner.engine != nullptr ? owner.engine->getCurrentTime() : 0.0;
}

void orvamatic::Bridge::parameterChanged(std::size_t index, double value)
{
    if (owner.engine != nullptr)
        owner.engine->notifyParameterValueChanged(index, value, false);
}

void orvamatic::Bridge::presetTouched()
{
    if (owner.engine != nullptr)
        owner.engine->presetTouched();
}

void orvamatic::Bridge::dataRefUpdated(long index)
{
    if (owner.engine != nullptr)
        owner.engine->sendDataRefUpdated(index < 0 ? ~DataRefIndex(0) : static_cast<DataRefIndex>(index));
}

void orvamatic::Bridge::scheduleParameterBang(std::size_t index)
{
    if (owner.engine != nullptr)
        owner.engine->scheduleParameterBang(index, 0.0);
}

double* orvamatic::Bridge::internalMemory(std::size_t refIndex, std::size_t frames)
{
    if (refIndex >= SoundPatch::numDataRefs || !isInternal(refIndex))
        return nullptr;
    DataRef& ref = owner.refs[refIndex];
    Float64BufferRef& view = owner.internalViews[refIndex];
    if (!view)
        view = new Float64Buffer(&ref);
    if (view->getChannels() == 0)
    {
        if (ref.requestedByteSize < frames * sizeof(double))
            ref.requestedByteSize = frames * sizeof(double);
        view->requestedChannels = 1;
        view->ensureAllocated();
    }
    view->requestLength(frames);
    if (view->length < frames || view->getData() == nullptr)
        return nullptr;
    return view->getData();
}

// --- Factory ------------------------------------------------------------------

namespace
{
PatcherInterface* createPatcher()
{
    return new orvamatic();
}
} // namespace

PatcherFactoryFunction getPatcherFactory(PlatformInterface* platform)
{
    if (platform != nullptr)
        platformInterface = platform;
    return &createPatcher;
}

} // namespace ORVA

/*
 * Connects the sound patch to the runtime that runs it: parameters, presets, MIDI, messages,
 * buffer notices and audio blocks come in here and go to the patch core or the subpatchers.
 * Parameter calls first ask subpatcherFor who takes an index; the rest goes to the core or the
 * parameter table. The core answers back through Bridge, which forwards to the engine when there
 * is one and supplies memory for internal refs. Subpatchers and views exist after initialize;
 * before it, MIDI and messages reach the core alone. buffers.current mirrors the core's wavetable
 * choice and must be copied again when that choice changes.
 */
#include "patch/Orvamatic.h"

#include "patch/MonoNotePatcher.h"
#include "patch/NoteOnsPatcher.h"
#include "patch/VoicePatcher.h"

#include "runtime/PatcherState.h"
#include "runtime/PlatformInterface.h"

#include <cmath>

namespace ORVA
{

using namespace PatchParams;

namespace
{

// One row per data ref; the row number is the ref's index. The rows below
// SoundPatch::numWavetables double as the wavetable choices, so inserting or moving a row shifts
// what a wavetable value selects, as well as fixed positions such as the pitch table's 29.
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
// These 31 entries and the six above cover the 37 top parameters once each. The six are the top
// rows whose order is 0 in the parameter table; these have order 5. A new top parameter needs a
// place in one of the two lists, or getPreset would save it and setPreset would not restore it.
const std::size_t presetApplyOrder[] = {
    legato,           glide,         p5_level,          p4_buzz,          p3_drive,       p2_wt_pos,
    smooth,           velocity_dest, reset_oscillators, velocity_depth,   p1_punch,       decay_time,
    attack_time,      t3_filter,     t1_pitch,          t2_select_buffer, t4_buzz_filter, t5_fm_depth,
    decay_crosspoint, stereo_mode,   stereo_width,      pitchbend_range,  static_seed,    noise_seed,
    master_pitch,     kick_bypass,   master_volume,     layer_mode,       l2_filter,      layer_level,
    layer_bypass};

const char* const staticTexts[] = {""};
const PatcherStaticInfo staticInfo{staticTexts, 1};

// Four rows have no file name. The table is read without a range check, so callers must compare
// the index with numDataRefs first, as internalMemory and processDataViewUpdate do.
bool isInternal(std::size_t index)
{
    return refTable[index].file == nullptr;
}

} // namespace

void describeParameter(std::size_t index, ParameterInfo* info)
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
    // Null for rows without labels, even stepped ones such as randomize with its two steps. The
    // labels are constant arrays shared by all callers, not copies.
    info->enumValues = p->labels;
    info->displayName = p->displayName;
    info->unit = p->unit;
    info->signalIndex = -1;
}

// bridge is declared before core, so it is already built when core's constructor receives it.
// Swapping the two members in the class would hand core an object that does not exist yet.
orvamatic::orvamatic() : bridge(*this), core(bridge) {}

orvamatic::~orvamatic()
{
    // mono_note deletes its voice first.
    delete monoNote;
    monoNote = nullptr;
    delete noteOns;
    noteOns = nullptr;
    // core is a member and outlives this body, so it is made to let go of the two subpatchers and
    // the glide voice that have just been deleted.
    core.attachNoteRoad(nullptr, nullptr, nullptr);
    // Views go before the refs they look at; attached memory is not ours.
    for (std::size_t i = SoundPatch::numDataRefs; i-- > 0;)
    {
        externalViews[i] = nullptr;
        internalViews[i] = nullptr;
    }
}

// --- Parameters -------------------------------------------------------------

// Indexes from 37 on go to mono_note while below its count, then to
// note_ons. Before initialize (no subpatchers yet) the read-only queries
// answer from the same table.
PatcherInterface* orvamatic::subpatcherFor(ParameterIndex index, ParameterIndex& local) const
{
    // Example: 38 gives local 1, which mono_note takes with its four parameters. 41 gives local 4,
    // then 0 after the subtraction, and since note_ons has no parameters the result is null. A
    // null result may leave local changed, so callers use it just when a subpatcher comes back.
    if (index < numTopParameters || monoNote == nullptr)
        return nullptr;
    local = index - numTopParameters;
    if (local < monoNote->getNumParameters())
        return monoNote;
    local -= monoNote->getNumParameters();
    if (local < noteOns->getNumParameters())
        return noteOns;
    return nullptr;
}

ParameterIndex orvamatic::getNumParameters() const
{
    // The table's 41 rows give the count before initialize; afterwards it is 37 + 4 + 0, the same
    // number, so a host that asks early is not told something else later.
    if (monoNote == nullptr)
        return PatchParams::numParameters;
    return numTopParameters + monoNote->getNumParameters() + noteOns->getNumParameters();
}

// An index past the last row ends in nameOf, which gives a placeholder text instead of null.
const char* orvamatic::getParameterName(ParameterIndex index) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->getParameterName(local);
    return nameOf(index);
}

const char* orvamatic::getParameterId(ParameterIndex index) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->getParameterId(local);
    return idOf(index);
}

void orvamatic::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        sub->getParameterInfo(local, info);
    else
        describeParameter(index, info);
}

ParameterValue orvamatic::getParameterValue(ParameterIndex index)
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->getParameterValue(local);
    return core.parameter(index);
}

void orvamatic::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
    {
        // The core's time moves even though the value goes elsewhere, because moveNoteClocks and
        // later steps read the time from the core. A value that is not finite is still passed on,
        // but does not count as a change the patch must hear.
        core.setPresetTime(time);
        // A resting instance hears a subpatcher's change too.
        if (std::isfinite(value))
            core.hearChange();
        sub->setParameterValue(local, value, time);
        return;
    }
    core.setParameter(index, value, time);
    // The copy follows setParameter because currentWavetable reflects the value just stored.
    // legato and glide also concern the notes, so the clocks of mono_note are brought to the
    // core's event time.
    if (index == t2_select_buffer)
        buffers.current = core.currentWavetable();
    else if (index == legato || index == glide)
        moveNoteClocks();
}

ParameterValue orvamatic::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->convertToNormalizedParameterValue(local, value);
    return toNormalized(index, value);
}

ParameterValue orvamatic::convertFromNormalizedParameterValue(ParameterIndex index,
                                                              ParameterValue normalizedValue) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->convertFromNormalizedParameterValue(local, normalizedValue);
    return fromNormalized(index, normalizedValue);
}

ParameterValue orvamatic::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    ParameterIndex local = 0;
    if (PatcherInterface* sub = subpatcherFor(index, local))
        return sub->constrainParameterValue(local, value);
    return constrain(index, value);
}

void orvamatic::moveNoteClocks()
{
    if (monoNote != nullptr)
        monoNote->moveClocks(core.currentEventTime());
}

void orvamatic::sendParameter(ParameterIndex index, bool ignoreValue)
{
    // The index covers the whole patch, subpatchers included, since getParameterValue does the
    // routing. With ignoreValue set, the value is not read and 0.0 goes out beside the flag.
    if (engine != nullptr)
        engine->notifyParameterValueChanged(index, ignoreValue ? 0.0 : getParameterValue(index), ignoreValue);
}

// --- Life cycle ---------------------------------------------------------------

void orvamatic::initialize()
{
    // A second call must do nothing: it would create new subpatchers over the old pointers and
    // replace refs that already hold memory.
    if (initialized)
        return;
    initialized = true;
    for (std::size_t i = 0; i < SoundPatch::numDataRefs; ++i)
    {
        refs[i] = DataRef(refTable[i].id, isInternal(i), refTable[i].file, "buffer~");
        refs[i].index = static_cast<SignedIndex>(i);
    }
    // The entries are addresses of elements of refs, not copies, so a wavetable's memory is
    // reached through the same DataRef whichever way it is looked up.
    buffers = MultiDataRef(SoundPatch::numWavetables);
    for (std::size_t i = 0; i < SoundPatch::numWavetables; ++i)
        buffers.set(i, &refs[i]);
    buffers.current = 0;
    // The multi-buffer is no single ref, so it has no place in 0 to 40. Its notices carry -1,
    // which processDataViewUpdate recognizes as out of range.
    buffers.index = -1;
    // Views on the external refs type them as 32-bit audio until memory comes.
    for (std::size_t i = 0; i < SoundPatch::numDataRefs; ++i)
        if (!isInternal(i))
        {
            externalViews[i] = new Float32Buffer(&refs[i]);
            refs[i].fillPending = true;
        }
    createSubpatchers();
    // The glide voice's views size the pitch table before the patch fills it.
    monoNote->voice().allocateTableViews();
    // Runs after createSubpatchers because the core may ask for the pitch table's memory, and
    // Bridge::internalMemory returns null for it while monoNote is null.
    core.initialize();
    // Replaces the 0 set above with the wavetable the core has chosen by now.
    buffers.current = core.currentWavetable();
}

void orvamatic::createSubpatchers()
{
    // Engine, parent and pitch table ref are handed over before initialize, so mono_note can use
    // them while it sets itself up.
    monoNote = new ORVASubpatcher_05();
    monoNote->setEngineAndParent(engine, this);
    monoNote->setParent(this);
    // Its voice keeps the views of the pitch table.
    monoNote->setPitchTableRef(&refs[SoundPatch::pitchTableRef]);
    monoNote->initialize();
    monoNote->setParameterOffset(PatchParams::monoNoteOffset);
    noteOns = new ORVASubpatcher_06();
    noteOns->setEngineAndParent(engine, this);
    noteOns->setParent(this);
    noteOns->initialize();
    // The offset is where note_ons begins in the patch's own numbering: 37 + 4 = 41. It must agree
    // with the arithmetic in subpatcherFor.
    noteOns->setParameterOffset(numTopParameters + monoNote->getNumParameters());
    // Comes last because it passes on both subpatchers and the glide voice inside mono_note, which
    // must exist by then. The core keeps no ownership; the destructor here deletes them.
    core.attachNoteRoad(monoNote, noteOns, &monoNote->voice().glideVoice());
}

void orvamatic::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    core.prepare(sampleRate, static_cast<std::size_t>(maxBlockSize), force);
    // createSubpatchers makes both subpatchers together, so testing monoNote also answers for
    // noteOns. The same test stands for both in the handlers below.
    if (monoNote != nullptr)
    {
        monoNote->prepareToProcess(sampleRate, maxBlockSize, force);
        noteOns->prepareToProcess(sampleRate, maxBlockSize, force);
    }
}

void orvamatic::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames)
{
    // The core alone renders; the input channels are ignored and the subpatchers are not asked for
    // audio here.
    core.process(outputs, static_cast<std::size_t>(numOutputs), static_cast<std::size_t>(frames));
    // If the block wrote to the meters or the wavetable display, the matching ref is marked so the
    // outside can notice. The core's flags are cleared afterwards, so a block without new data
    // does not mark them again.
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
    // Values are stored unnormalized, under the parameter's id and then "value". Subpatcher
    // presets nest below "__sps", the layout setPreset reads back.
    preset.put("__presetid", "orva");
    for (std::size_t index : presetWriteOrder)
        preset.child(idOf(index)).put("value", core.parameter(index));
    if (monoNote == nullptr)
        return;
    monoNote->getPreset(preset.child("__sps").child("mono_note"));
    noteOns->getPreset(preset.child("__sps").child("note_ons"));
}

void orvamatic::setPreset(MillisecondTime time, PatcherStateInterface& preset)
{
    core.setPresetTime(time);
    // Key and index are separate because a subpatcher's value is stored under its short name,
    // while the index counts through the whole patch.
    auto apply = [&](PatcherStateInterface& state, const char* key, std::size_t index)
    {
        PatcherStateInterface& entry = state.child(key);
        // A parameter the preset does not mention keeps its present value, so a partial or older
        // preset changes just what it contains.
        if (entry.isEmpty())
            return;
        const double value = entry.readDouble("value");
        ParameterIndex local = 0;
        if (PatcherInterface* sub = subpatcherFor(index, local))
        {
            // Applied to mono_note and voice without moving their clocks.
            if (std::isfinite(value))
                core.hearChange();
            // note_ons gets nothing because it has no parameters.
            if (sub == monoNote)
                monoNote->applyValue(local, value);
            return;
        }
        // The follow-up steps repeat those of setParameterValue: the wavetable copy and the note
        // clocks must match the core however a value arrives.
        core.applyPresetValue(index, value);
        if (index == t2_select_buffer)
            buffers.current = core.currentWavetable();
        else if (index == legato || index == glide)
            moveNoteClocks();
    };
    // The sequence is fixed: the order-0 group, then mono_note and its voice, then the rest.
    // legato and glide are in the last group, so the note clocks move after the subpatchers have
    // their preset values.
    for (std::size_t index : presetOrderZero)
        apply(preset, idOf(index), index);
    if (monoNote != nullptr)
    {
        // The subpatchers' values, under their own names.
        PatcherStateInterface& mono = preset.child("__sps").child("mono_note");
        // Local parameter 0 of mono_note is the patch's index 37, stealmode.
        apply(mono, monoNote->getParameterName(0), numTopParameters);
        PatcherStateInterface& voice = mono.child("__sps").child("voice");
        // The voice's rows follow it in the patch's numbering. For i = 1 the index is 39, which
        // subpatcherFor turns into local 2 of mono_note, so the value still travels through
        // mono_note.
        for (ParameterIndex i = 0; i < monoNote->voice().getNumParameters(); ++i)
            apply(voice, monoNote->voice().getParameterName(i), PatchParams::voiceOffset + i);
    }
    for (std::size_t index : presetApplyOrder)
        apply(preset, idOf(index), index);
}

// --- Events -------------------------------------------------------------------

void orvamatic::processMidiEvent(MillisecondTime time, Int, const MidiByte* data, Index length)
{
    routeMidi(time, data, length);
}

void orvamatic::routeMidi(MillisecondTime time, const MidiByte* data, Index length)
{
    core.beginMidiEvent(time);
    // Without subpatchers there is no note logic yet, but pitch bend belongs to the core and is
    // followed from the start.
    if (monoNote == nullptr)
    {
        for (Index i = 0; i < length; ++i)
            core.pitchBendByte(data[i]);
        return;
    }
    // The subpatchers' clocks take the event's time, then each byte goes to
    // the note-on counter, the note logic and the pitch-bend parser.
    noteOns->moveClock(time);
    monoNote->moveClock(time);
    for (Index i = 0; i < length; ++i)
    {
        const int b = data[i];
        // A byte visits all three receivers before the next one is read. For the note-on 0x90, 60,
        // 100, the counter has seen the velocity 100 before the note logic acts on it. Running
        // three separate loops would change that order.
        noteOns->receiveByte(b);
        monoNote->receiveMidiByte(b);
        core.pitchBendByte(b);
    }
    monoNote->processMidiEvent(time, 0, data, length);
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
    // processOutletValue is empty in this class, so the event's effect here is to move the core's
    // time.
    core.setPresetTime(time);
    processOutletValue(sender, index, value, time);
}

// Messages change nothing here; they pass to mono_note (and its voice) and
// to note_ons.
void orvamatic::processNumMessage(MessageTag tag, ObjectId id, MillisecondTime time, double number)
{
    // The time is taken over even before initialize, when there is no subpatcher to receive the
    // message.
    core.setPresetTime(time);
    if (monoNote == nullptr)
        return;
    monoNote->processNumMessage(tag, id, time, number);
    noteOns->processNumMessage(tag, id, time, number);
}

void orvamatic::processListMessage(MessageTag tag, ObjectId id, MillisecondTime time,
                                   const std::shared_ptr<list>& payload)
{
    core.setPresetTime(time);
    if (monoNote == nullptr)
        return;
    // Both subpatchers get the same shared list, not separate copies, so a receiver that altered
    // it would change what the next one sees.
    monoNote->processListMessage(tag, id, time, payload);
    noteOns->processListMessage(tag, id, time, payload);
}

void orvamatic::processBangMessage(MessageTag tag, ObjectId id, MillisecondTime time)
{
    core.setPresetTime(time);
    if (monoNote == nullptr)
        return;
    monoNote->processBangMessage(tag, id, time);
    noteOns->processBangMessage(tag, id, time);
}

void orvamatic::processParameterBangEvent(ParameterIndex index, MillisecondTime time)
{
    // A bang repeats a parameter without a new value. For a subpatcher that means setting its
    // present value again at the given time; the core has its own bang for the top parameters.
    ParameterIndex local = 0;
    if (subpatcherFor(index, local) != nullptr)
        setParameterValue(index, getParameterValue(index), time);
    else
        core.bangParameter(index, time);
    // Same rule as in setParameterValue: after legato or glide the note clocks follow the core.
    if (index == legato || index == glide)
        moveNoteClocks();
}

void orvamatic::bindExternal(DataRefIndex index)
{
    // The view made at initialization reads the ref's memory again: nothing
    // is allocated or freed on the audio thread.
    Float32BufferRef& view = externalViews[index];
    // Empty for internal refs and before initialize. The index itself is not checked here, so
    // callers must pass one below numDataRefs.
    if (!view)
        return;
    // refresh has to come before the reads below, since pointer, length and channel count may have
    // changed with the new memory. The core keeps what bindBuffer gives it, so a notice that is
    // not handled leaves it with the former data.
    view->refresh();
    core.bindBuffer(index, view->getData(), view->length, view->getChannels());
}

void orvamatic::processDataViewUpdate(DataRefIndex index, MillisecondTime time)
{
    core.setPresetTime(time);
    // The -1 of the multi-buffer arrives as the largest unsigned value and so fails this test, as
    // does an index from 41 up.
    if (index < SoundPatch::numDataRefs)
    {
        if (!isInternal(index))
            bindExternal(index);
    }
    else
    {
        // The wavetable multi-buffer's notice (sent as index -1) rebuilds
        // the views of the current wavetable, so a newly selected table
        // sounds.
        buffers.current = core.currentWavetable();
        if (buffers.current < SoundPatch::numWavetables)
            bindExternal(buffers.current);
    }
    // Every notice goes on to the subpatchers: the glide voice keeps its
    // views of the pitch table (29).
    if (monoNote != nullptr)
    {
        monoNote->processDataViewUpdate(index, time);
        noteOns->processDataViewUpdate(index, time);
    }
}

const char* orvamatic::resolveTag(MessageTag tag) const
{
    if (monoNote == nullptr)
        return "";
    for (const PatcherInterface* sub :
         {static_cast<const PatcherInterface*>(monoNote), static_cast<const PatcherInterface*>(noteOns)})
    {
        // Null and an empty text both mean that this subpatcher does not know the tag, so the next
        // one is asked. The first real text wins, and the caller gets an empty string rather than
        // null when nobody knows it.
        const char* text = sub->resolveTag(tag);
        if (text != nullptr && *text != 0)
            return text;
    }
    return "";
}

// --- Engine services ----------------------------------------------------------

double orvamatic::Bridge::currentTime()
{
    // Without an engine the time reads as 0.0, and the notices below are dropped silently.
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
    // A negative index stands for the multi-buffer. It becomes the unsigned value with all bits
    // set, which processDataViewUpdate later takes as out of range.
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
    // Returns room for at least the given number of doubles, or null if it cannot. External refs
    // are refused, because their memory is attached from outside.
    if (refIndex >= SoundPatch::numDataRefs || !isInternal(refIndex))
        return nullptr;
    // The pitch table's memory is the one the glide voice's views gave it.
    if (refIndex == SoundPatch::pitchTableRef)
        return owner.monoNote != nullptr ? owner.monoNote->voice().tableMemory(frames) : nullptr;
    DataRef& ref = owner.refs[refIndex];
    Float64BufferRef& view = owner.internalViews[refIndex];
    if (!view)
        view = new Float64Buffer(&ref);
    // No channels means that the view has no memory yet. The byte size is raised but not lowered,
    // so a larger earlier request stands. For 512 frames it becomes at least 4096 bytes.
    if (view->getChannels() == 0)
    {
        if (ref.requestedByteSize < frames * sizeof(double))
            ref.requestedByteSize = frames * sizeof(double);
        view->requestedChannels = 1;
        view->ensureAllocated();
    }
    // Asked on later calls too, since a caller may want more frames than before. The check after
    // it turns a request that was not met into null, so a short buffer is not handed out.
    view->requestLength(frames);
    if (view->length < frames || view->getData() == nullptr)
        return nullptr;
    return view->getData();
}

// --- Factory ------------------------------------------------------------------

namespace
{
// The caller owns the new patch and must call initialize before it has subpatchers or data refs
// with names.
PatcherInterface* createPatcher()
{
    return new orvamatic();
}
} // namespace

PatcherFactoryFunction getPatcherFactory(PlatformInterface* platform)
{
    // Every engine hands in the platform already in place; instances made on several threads at once then
    // write nothing that the others read.
    if (platform != nullptr && platform != platformInterface)
        platformInterface = platform;
    // A null platform leaves the one in place unchanged, and the factory is returned all the same.
    return &createPatcher;
}

} // namespace ORVA

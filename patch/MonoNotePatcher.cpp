/*
 * Presents the held-note logic and the nested voice as one patcher with a pitch and a gate output.
 * Parameter 0 belongs to the note logic and the following ones to voice, which exists only after
 * initialize. A MIDI byte that makes a note sound passes through MonoNote and VoiceFeed into voice
 * within the same call, and process later renders both signals for the block. The engine and the
 * pitch table have to be set before initialize, and prepareToProcess has to size the buffers
 * before process.
 */
#include "patch/MonoNotePatcher.h"

#include "patch/ParameterTable.h"
#include "patch/VoicePatcher.h"

#include "runtime/PatcherState.h"

#include <cmath>

namespace ORVA
{

namespace
{
using Voice = orvamatic::ORVASubpatcher_05::ORVASubpatcher_04;

// The patch's index of this subpatcher's own parameter.
constexpr std::size_t stealIndex = PatchParams::stealmode;
// The voice's parameter 0 is this subpatcher's 1.
constexpr ParameterIndex voiceOffset = 1;

} // namespace

// This object owns voice. If initialize was never called the pointer is null and the delete does
// nothing.
orvamatic::ORVASubpatcher_05::~ORVASubpatcher_05()
{
    delete voicePatcher;
}

// Gives 0 while no engine is attached, so the clocks can be moved before that.
double orvamatic::ORVASubpatcher_05::engineTime() const
{
    return engine != nullptr ? engine->getCurrentTime() : 0.0;
}

void orvamatic::ORVASubpatcher_05::moveClock(MillisecondTime time)
{
    clock.moveTo(time, engineTime());
}

// Voice keeps a clock of its own, so moving only this one would leave voice at the time of an
// earlier event.
void orvamatic::ORVASubpatcher_05::moveClocks(MillisecondTime time)
{
    moveClock(time);
    if (voicePatcher != nullptr)
        voicePatcher->moveClock(time);
}

// --- Parameters -------------------------------------------------------------

ParameterIndex orvamatic::ORVASubpatcher_05::getNumParameters() const
{
    // The count is 1 until initialize has made voice. The accessors below rely on this: an index
    // above 0 that passes the range check also proves that voicePatcher is not null.
    return 1 + (voicePatcher != nullptr ? voicePatcher->getNumParameters() : 0);
}

const char* orvamatic::ORVASubpatcher_05::getParameterName(ParameterIndex index) const
{
    if (index == 0)
        return PatchParams::nameOf(stealIndex);
    // Voice numbers its parameters from 0, so index 3 here is its index 2.
    if (index < getNumParameters())
        return voicePatcher->getParameterName(index - voiceOffset);
    return "bogus";
}

const char* orvamatic::ORVASubpatcher_05::getParameterId(ParameterIndex index) const
{
    if (index == 0)
        return PatchParams::idOf(stealIndex);
    if (index < getNumParameters())
        return voicePatcher->getParameterId(index - voiceOffset);
    return "bogus";
}

// An index out of range leaves info untouched.
void orvamatic::ORVASubpatcher_05::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    if (index == 0)
        describeParameter(stealIndex, info);
    else if (index < getNumParameters())
        voicePatcher->getParameterInfo(index - voiceOffset, info);
}

ParameterValue orvamatic::ORVASubpatcher_05::getParameterValue(ParameterIndex index)
{
    if (index == 0)
        return notes.stealModeValue();
    if (index < getNumParameters())
        return voicePatcher->getParameterValue(index - voiceOffset);
    return 0.0;
}

// Shared by timed changes and preset values, so it leaves the clock to the caller.
void orvamatic::ORVASubpatcher_05::setStealMode(ParameterValue value)
{
    // A value that is not a finite number is refused: the mode stays.
    if (!std::isfinite(value))
        return;
    // Stores the value and copies it into the steal-mode input, which the
    // note logic latches at its next MIDI byte.
    const double v = notes.setStealMode(value);
    // Sent even when the value is unchanged. The check for a finite value has to come before this,
    // because the note logic answers a refused value with its old mode and that would be announced
    // as well.
    sendParameter(0, false);
    // The engine hears of a touched preset only when the stored mode differs from the last one
    // compared here. The comparison uses the clamped and rounded value, so going from 3 to 3.2
    // does not count as a change.
    if (v != lastAnnounced)
    {
        if (engine != nullptr)
            engine->presetTouched();
        lastAnnounced = v;
    }
}

void orvamatic::ORVASubpatcher_05::setParameterValue(ParameterIndex index, ParameterValue value,
                                                     MillisecondTime time)
{
    if (index == 0)
    {
        // Only this clock moves for the steal mode. For the other indices voice receives the time
        // along with the value.
        moveClock(time);
        setStealMode(value);
    }
    else if (index < getNumParameters())
        voicePatcher->setParameterValue(index - voiceOffset, value, time);
}

// Passes voice's values to its own applyValue rather than setParameterValue, so no time is
// involved on either level.
void orvamatic::ORVASubpatcher_05::applyValue(ParameterIndex index, ParameterValue value)
{
    if (index == 0)
        setStealMode(value);
    else if (index < getNumParameters())
        voicePatcher->applyValue(index - voiceOffset, value);
}

ParameterValue orvamatic::ORVASubpatcher_05::convertToNormalizedParameterValue(ParameterIndex index,
                                                                               ParameterValue value) const
{
    if (index == 0)
        return PatchParams::toNormalized(stealIndex, value);
    if (index < getNumParameters())
        return voicePatcher->convertToNormalizedParameterValue(index - voiceOffset, value);
    return value;
}

ParameterValue
orvamatic::ORVASubpatcher_05::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                  ParameterValue normalizedValue) const
{
    // Clamped before the index is looked at, so even an unknown index returns a value limited to 0
    // to 1, unlike the opposite conversion, which returns such a value as it came.
    const double n = dsp::clampd(normalizedValue, 0.0, 1.0);
    if (index == 0)
        return PatchParams::fromNormalized(stealIndex, n);
    if (index < getNumParameters())
        return voicePatcher->convertFromNormalizedParameterValue(index - voiceOffset, n);
    return n;
}

ParameterValue orvamatic::ORVASubpatcher_05::constrainParameterValue(ParameterIndex index,
                                                                     ParameterValue value) const
{
    if (index == 0)
        return PatchParams::constrain(stealIndex, value);
    if (index < getNumParameters())
        return voicePatcher->constrainParameterValue(index - voiceOffset, value);
    return value;
}

// Turns a local index into the parent's numbering: with an offset of 37, index 0 is announced as
// 37. Without a parent the announcement is dropped.
void orvamatic::ORVASubpatcher_05::sendParameter(ParameterIndex index, bool ignoreValue)
{
    if (parent != nullptr)
        parent->sendParameter(index + offset, ignoreValue);
}

// --- Life cycle ---------------------------------------------------------------

void orvamatic::ORVASubpatcher_05::initialize()
{
    // A second call keeps the existing voice along with its state, and avoids losing the pointer
    // to it.
    if (voicePatcher != nullptr)
        return;
    voicePatcher = new Voice();
    voicePatcher->setEngineAndParent(engine, this);
    voicePatcher->setParent(this);
    // Has to come before voice's initialize, which makes its views of this table. A table set on
    // this object later is not passed on.
    voicePatcher->setPitchTableRef(pitchTable);
    voicePatcher->initialize();
    voicePatcher->setParameterOffset(voiceOffset);
    // Until this link is made, a note sets the gate but reaches no voice.
    notes.sendNotesTo(&voiceFeed);
}

void orvamatic::ORVASubpatcher_05::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    const std::size_t maxBlock = static_cast<std::size_t>(maxBlockSize);
    // The buffers only grow. Sizing them here means process can fall back on them without
    // allocating, provided frames stays within maxBlockSize.
    for (std::vector<double>& s : scratch)
        if (s.size() < maxBlock)
            s.resize(maxBlock, 0.0);
    clock.prepare(sampleRate, maxBlock);
    notes.prepare(sampleRate, maxBlock, force);
    if (voicePatcher != nullptr)
        voicePatcher->prepareToProcess(sampleRate, maxBlockSize, force);
}

void orvamatic::ORVASubpatcher_05::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs,
                                           Index frames)
{
    const std::size_t n = static_cast<std::size_t>(frames);
    // The clock starts the block before voice and the gate are rendered.
    clock.beginBlock(n, engineTime());
    // A missing or null output is replaced by a scratch buffer, so voice and the gate are rendered
    // in full whichever outputs the caller supplies.
    double* pitch =
        numOutputs >= 1 && outputs != nullptr && outputs[0] != nullptr ? outputs[0] : scratch[0].data();
    double* gate =
        numOutputs >= 2 && outputs != nullptr && outputs[1] != nullptr ? outputs[1] : scratch[1].data();
    double* voiceOutputs[1] = {pitch};
    if (voicePatcher != nullptr)
        voicePatcher->process(nullptr, 0, voiceOutputs, 1, frames);
    notes.readGate(gate, n);
    // Counts frames in a double over the life of the object; prepareToProcess does not reset it.
    sampleCounter += static_cast<double>(n);
}

void orvamatic::ORVASubpatcher_05::getPreset(PatcherStateInterface& preset)
{
    preset.child("stealmode").put("value", notes.stealModeValue());
    // Voice's values are nested two levels down, under "__sps" and then "voice", apart from this
    // subpatcher's own entry.
    if (voicePatcher != nullptr)
        voicePatcher->getPreset(preset.child("__sps").child("voice"));
}

const char* orvamatic::ORVASubpatcher_05::resolveTag(MessageTag tag) const
{
    return voicePatcher != nullptr ? voicePatcher->resolveTag(tag) : "";
}

// --- Events -------------------------------------------------------------------

void orvamatic::ORVASubpatcher_05::processMidiEvent(MillisecondTime time, Int, const MidiByte* data,
                                                    Index length)
{
    // The held notes are not changed here, since their bytes arrive through receiveMidiByte. The
    // event goes on to voice with its port replaced by 0.
    moveClock(time);
    if (voicePatcher != nullptr)
        voicePatcher->processMidiEvent(time, 0, data, length);
}

void orvamatic::ORVASubpatcher_05::processNormalizedParameterEvent(ParameterIndex index, ParameterValue value,
                                                                   MillisecondTime time)
{
    setParameterValueNormalized(index, value, time);
}

void orvamatic::ORVASubpatcher_05::processParameterEvent(ParameterIndex index, ParameterValue value,
                                                         MillisecondTime time)
{
    setParameterValue(index, value, time);
}

void orvamatic::ORVASubpatcher_05::processOutletEvent(EngineLink*, OutletIndex, ParameterValue,
                                                      MillisecondTime time)
{
    moveClock(time);
}

// Unlike the message handlers, this does not move the local clock; the time goes to voice alone.
void orvamatic::ORVASubpatcher_05::processDataViewUpdate(DataRefIndex index, MillisecondTime time)
{
    if (voicePatcher != nullptr)
        voicePatcher->processDataViewUpdate(index, time);
}

void orvamatic::ORVASubpatcher_05::processNumMessage(MessageTag tag, ObjectId id, MillisecondTime time,
                                                     double number)
{
    moveClock(time);
    if (voicePatcher != nullptr)
        voicePatcher->processNumMessage(tag, id, time, number);
}

void orvamatic::ORVASubpatcher_05::processListMessage(MessageTag tag, ObjectId id, MillisecondTime time,
                                                      const std::shared_ptr<list>& payload)
{
    moveClock(time);
    if (voicePatcher != nullptr)
        voicePatcher->processListMessage(tag, id, time, payload);
}

void orvamatic::ORVASubpatcher_05::processBangMessage(MessageTag tag, ObjectId id, MillisecondTime time)
{
    moveClock(time);
    if (voicePatcher != nullptr)
        voicePatcher->processBangMessage(tag, id, time);
}

void orvamatic::ORVASubpatcher_05::processParameterBangEvent(ParameterIndex index, MillisecondTime time)
{
    // Sets the current value again, which for the steal mode repeats the announcement to the
    // parent although the mode stays the same.
    setParameterValue(index, getParameterValue(index), time);
}

void orvamatic::ORVASubpatcher_05::VoiceFeed::sendNoteToVoice(double note, double time)
{
    if (owner.voicePatcher == nullptr)
        return;
    // Voice's clock has to reach the note's time first, because noteIn takes no time and the glide
    // starts from the clock.
    owner.voicePatcher->moveClock(time);
    owner.voicePatcher->noteIn(note);
}

} // namespace ORVA

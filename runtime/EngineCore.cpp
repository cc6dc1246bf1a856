/*
 * Keeps time-sorted events, delivers the due ones to the patcher or the parameter interfaces, and
 * runs the patcher block by block. A process call is split into cycles when needed; each cycle
 * gathers MIDI, interface and audio-thread events into scheduledEvents, moves those due by the
 * block's end into dueEvents, delivers them, runs the patcher's audio and then advances the clock.
 * What a handler schedules meanwhile joins the running dispatch if it is due there, which
 * scheduleEvent learns from dispatchContext. Two flags steer what the patcher sends back:
 * notifyImmediately for parameter changes, inPatcherProcess for outlets. Event lists are filled up
 * to their reserved room, and what does not fit is dropped and counted.
 */
#include "runtime/EngineCore.h"

#include "runtime/NullPatcher.h"
#include "runtime/ParameterInterfaces.h"
#include "runtime/PatcherEventSender.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace ORVA
{

namespace
{
// The largest index value marks "no parameter event is being delivered" in
// notifyParameterValueChanged.
constexpr ParameterIndex noParameter = std::numeric_limits<ParameterIndex>::max();

// Drops the fraction and keeps the low eight bits: 64.9 gives 64, 300 gives 44 and -1 gives 255.
MidiByte lowByte(double number)
{
    // The test is negated because every comparison with NaN is false, so NaN takes the return as
    // well. The bound lies just below 2^63; converting a larger value to long long would be
    // undefined.
    if (!(std::fabs(number) < 9.0e18)) // NaN or too large for an integer
        return 0;
    return static_cast<MidiByte>(static_cast<long long>(number) & 0xFF);
}

// Silences channels from up to but not including to; when from is not below to, nothing is
// written.
void clearChannels(SampleArray outputs, Index from, Index to, Index frames)
{
    for (Index c = from; c < to; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0);
}
} // namespace

EngineCore::EngineCore()
{
    // A NullPatcher stands in from the start, because process, getPreset and others call through
    // patcher without testing it for null.
    installPatcher(UniquePatcherInterfacePtr(new NullPatcher()));
    // The reserved room is also the limit: when a list is full, further events are dropped instead
    // of letting the vector allocate during a block.
    dueEvents.reserve(256);
    scheduledEvents.reserve(256);
    audioThreadEvents.reserve(256);
    parameterInterfaces.reserve(getParameterInterfaceCapacity());
}

// A count below the present room changes nothing, since reserve never shrinks. Both lists get the
// same count because moveDueEvents relies on their having equal room. The list of audio-thread
// events keeps the room made in the constructor.
void EngineCore::reserveEvents(std::size_t count)
{
    dueEvents.reserve(count);
    scheduledEvents.reserve(count);
}

// Parks the event until the next runCoreCycle that runs its block merges it into scheduledEvents.
// The capacity test keeps push_back from allocating; an event that does not fit is lost but
// counted.
void EngineCore::scheduleAudioThreadEvent(EventVariant&& event)
{
    if (audioThreadEvents.size() < audioThreadEvents.capacity())
        audioThreadEvents.push_back(std::move(event));
    else
        countDroppedEvents();
}

EngineCore::~EngineCore() = default;

// Looks up once which optional interfaces the patcher has, so later calls test a pointer instead
// of casting again. A pointer is null when the patcher lacks that interface. The casts must follow
// the assignment, as they look at the new patcher.
void EngineCore::installPatcher(UniquePatcherInterfacePtr newPatcher)
{
    patcher = std::move(newPatcher);
    patcherEventTarget = dynamic_cast<PatcherEventTarget*>(patcher.get());
    patcherEngineLink = dynamic_cast<EngineLink*>(patcher.get());
    patcherProbing = dynamic_cast<ProbingInterface*>(patcher.get());
    // The top-level patcher gets this engine and no parent.
    if (patcherEngineLink != nullptr)
        patcherEngineLink->setEngineAndParent(this, nullptr);
}

PatcherEventTarget* EngineCore::getPatcherParentTarget() const
{
    return patcherEngineLink != nullptr ? patcherEngineLink->getParentTarget() : nullptr;
}

void* EngineCore::probe()
{
    return patcherProbing != nullptr ? patcherProbing->probe() : nullptr;
}

// ---------------------------------------------------------------------------
// Scheduling and dispatch

void EngineCore::scheduleEvent(EventVariant event)
{
    MillisecondTime time = getEventTime(event); // a valueless event throws here

    // A time that is no number would compare false against every bound: the event would be due in
    // every dispatch, and one that schedules itself again would keep a dispatch going for ever. It is
    // due now instead.
    if (std::isnan(time))
    {
        time = getCurrentTime();
        setEventTime(event, time);
    }

    // Only a dispatch in progress has a delivered tick to compare with; outside one, a clock event
    // keeps its time.
    if (dispatchContext != nullptr)
    {
        if (auto* clock = std::get_if<ClockEvent>(&event))
        {
            // Clock coalescing: a tick less than one sample after a delivered
            // tick of the same clock moves to exactly one sample after it.
            const std::size_t position = dispatchContext->position;
            const MillisecondTime delivering = getEventTime(dueEvents[position]);
            // With 1 ms per sample, a clock delivered at 10.0 that asks for 10.25 is 0.25 ms away,
            // so the search runs, finds the delivered tick itself and moves the new one to 11.0.
            // Without this a clock could tick many times within one sample.
            if (clock->time - delivering < msPerSample)
            {
                // Starts at the event being delivered and walks back, so the latest matching tick
                // in the list is found first.
                for (std::size_t i = position + 1; i-- > 0;)
                {
                    const EventVariant& e = dueEvents[i];
                    const MillisecondTime te = getEventTime(e);
                    if (clock->time - te > msPerSample)
                        break;
                    if (const auto* other = std::get_if<ClockEvent>(&e);
                        other != nullptr && other->target == clock->target &&
                        other->clockIndex == clock->clockIndex)
                    {
                        clock->time = te + msPerSample;
                        break;
                    }
                }
            }
            // Read again because the tick may have moved beyond the dispatch: with an end time of
            // 10.5, the tick moved to 11.0 now has to wait in scheduledEvents.
            time = clock->time;
        }
    }

    // An event exactly at the end time still belongs to the running dispatch, matching the
    // inclusive bound in moveDueEvents.
    if (dispatchContext == nullptr || time > dispatchContext->endTime)
    {
        if (!insertByTimeWithinCapacity(scheduledEvents, std::move(event)))
            countDroppedEvents();
        return;
    }

    // Staying within the room also keeps the vector from reallocating while processEventsUntil
    // holds a reference to the slot being delivered.
    if (dueEvents.size() >= dueEvents.capacity())
    {
        countDroppedEvents();
        return;
    }

    // Due in the running dispatch: insert after the event being delivered, in
    // time order among the events still to come. An event earlier than the one
    // being delivered thus comes next; the delivered one is never repeated.
    const auto first = dueEvents.begin() + static_cast<std::ptrdiff_t>(dispatchContext->position + 1);
    // The upper bound keeps arrival order at equal times: with 5, 8, 8 and 12 still to come, a new
    // event at 8 goes between the second 8 and the 12.
    const auto pos = std::upper_bound(first, dueEvents.end(), time,
                                      [](MillisecondTime value, const EventVariant& e)
                                      { return value < getEventTime(e); });
    dueEvents.insert(pos, std::move(event));
}

// Takes events up to and including endTime: from 3, 7, 10 and 12 with an end of 10, the first
// three move and 12 stays. The binary search needs scheduledEvents to be in time order, which is
// why events are inserted by time.
void EngineCore::moveDueEvents(MillisecondTime endTime)
{
    const auto last = std::upper_bound(scheduledEvents.begin(), scheduledEvents.end(), endTime,
                                       [](MillisecondTime value, const EventVariant& e)
                                       { return value < getEventTime(e); });
    // Both lists have the same room, so the due events of an empty list fit.
    if (dueEvents.empty() && static_cast<std::size_t>(last - scheduledEvents.begin()) <= dueEvents.capacity())
        std::move(scheduledEvents.begin(), last, std::back_inserter(dueEvents)); // already in time order
    else
        for (auto it = scheduledEvents.begin(); it != last; ++it)
            if (!insertByTimeWithinCapacity(dueEvents, std::move(*it)))
                countDroppedEvents();
    // Removes the slots whose events were moved out or dropped; erase keeps the vector's room for
    // the next block.
    scheduledEvents.erase(scheduledEvents.begin(), last);
}

void EngineCore::processEventsUntil(MillisecondTime endTime)
{
    // An end time in the past is raised to now, so events due at the current time are still
    // delivered.
    endTime = std::max(endTime, getCurrentTime());
    moveDueEvents(endTime);

    PatcherEventSender sender(patcherEventTarget, patcherEventTarget, getCurrentTime());
    DispatchContext context{this, endTime, 0};
    DispatchContext* const outer = dispatchContext;

    // Runs on a normal return and when a delivery throws. Otherwise dispatchContext could keep
    // pointing at the local context after this function has ended.
    struct Cleanup
    {
        EngineCore& engine;
        DispatchContext* outer;
        ~Cleanup()
        {
            engine.dispatchContext = outer;
            engine.dueEvents.clear();
        }
    } cleanup{*this, outer};

    // The size is read anew in each round, because a handler may insert further due events behind
    // the current position.
    for (context.position = 0; context.position < dueEvents.size(); ++context.position)
    {
        dispatchContext = &context;
        // Each event is taken out of the list before delivery, so that
        // insertions during delivery cannot move it; its time and identity
        // stay readable in place.
        std::visit(
            [this, &sender](auto& slot)
            {
                using E = std::decay_t<decltype(slot)>;
                E event = std::move(slot);
                if constexpr (std::is_same_v<E, PresetEvent>)
                {
                    deliverPresetEvent(std::move(event));
                }
                else if constexpr (std::is_same_v<E, StartupEvent>)
                {
                    sendToParameterInterfaces(event);
                    // From a Begin event until the next startup event of another kind, parameter
                    // changes go out at once instead of being recorded for the end of the cycle.
                    notifyImmediately = event.kind == StartupEvent::Begin;
                }
                else
                {
                    sender.send(event);
                }
            },
            dueEvents[context.position]);
        dispatchContext = nullptr;
    }
}

// Brackets the patcher's change with SettingBegin and SettingEnd. While notifyImmediately is set,
// the parameter changes it reports reach the interfaces between the two, and presetTouched stays
// silent. Without a state the interfaces still get both markers.
void EngineCore::applyPreset(MillisecondTime time, const PatcherState* state)
{
    notifyImmediately = true;
    sendToParameterInterfaces(PresetEvent{time, PresetEvent::SettingBegin, nullptr, nullptr});
    // A set request without a state applies nothing.
    patcher->setPreset(time, presetReader.read(state));
    sendToParameterInterfaces(PresetEvent{time, PresetEvent::SettingEnd, nullptr, nullptr});
    notifyImmediately = false;
}

void EngineCore::handlePresetEvent(const PresetEvent& event)
{
    switch (event.kind)
    {
    case PresetEvent::Set:
        applyPreset(event.time, event.state.get());
        break;
    case PresetEvent::Get:
    {
        // A get request allocates its state and runs its callback on the calling thread. Engine
        // overrides handBack, which leads here, to answer on another thread.
        auto state = std::make_shared<PatcherState>();
        patcher->getPreset(*state);
        if (event.callback)
            event.callback(state);
        break;
    }
    default:
        break;
    }
}

// A get request is handed on whole, to be answered. A set request is applied here first; what it
// owns is handed on afterwards, because applying still reads the state.
void EngineCore::deliverPresetEvent(PresetEvent&& event)
{
    if (event.kind == PresetEvent::Get)
    {
        handBack(std::move(event), true);
        return;
    }
    if (event.kind == PresetEvent::Set)
        applyPreset(event.time, event.state.get());
    // An event that holds a state or a callback is passed on so that an override can free it
    // elsewhere; one with neither has nothing worth handing back.
    if (event.state != nullptr || event.callback)
        handBack(std::move(event), false);
}

// The core answers at once. With answer false it leaves the event alone, and the caller's object
// frees the contents when it goes out of scope.
void EngineCore::handBack(PresetEvent&& event, bool answer)
{
    if (answer)
        handlePresetEvent(event);
}

void EngineCore::sendToParameterInterfaces(const EventVariant& event)
{
    for (auto* item : parameterInterfaces)
        item->deliverOutgoingEvent(event);
}

// Takes the pointer out of the list without deleting the interface, which belongs to whoever holds
// it. An item that is not listed changes nothing.
void EngineCore::removeParameterInterface(ParameterEventInterfaceImpl* item)
{
    parameterInterfaces.erase(std::remove(parameterInterfaces.begin(), parameterInterfaces.end(), item),
                              parameterInterfaces.end());
}

// ---------------------------------------------------------------------------
// Engine operations

bool EngineCore::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    // A rate of zero or below leaves the previous sample length in place. At 48000 Hz a sample
    // lasts about 0.0208 ms, the distance used to coalesce clock ticks.
    if (sampleRate > 0)
        msPerSample = 1000.0 / sampleRate;
    reserveEvents(preparedEventCapacity);
    patcher->prepareToProcess(sampleRate, maxBlockSize, force);
    return true;
}

bool EngineCore::setPatcher(UniquePatcherInterfacePtr& newPatcher)
{
    // Null is a valid request and installs a NullPatcher, keeping patcher non-null. The caller's
    // pointer is empty afterwards.
    if (newPatcher == nullptr)
        newPatcher.reset(new NullPatcher());
    // The old patcher is held here until installPatcher has renewed the cached interface pointers,
    // so they are not left pointing at a destroyed object.
    UniquePatcherInterfacePtr old = std::move(patcher);
    installPatcher(std::move(newPatcher));
    old.reset();
    PatcherStateDummy none;
    // Comes after installation, so a patcher that calls the engine while initializing already has
    // its link to it.
    patcher->initializeWithState(none);
    return true;
}

std::unique_ptr<ParameterEventInterface> EngineCore::createParameterInterface(Int kind,
                                                                              EventReceiver* receiver)
{
    std::unique_ptr<ParameterInterfaceSync> item;
    if (kind == 3)
        item = std::make_unique<ParameterInterfaceTrigger>(this, receiver);
    else
        item = std::make_unique<ParameterInterfaceSync>(this, receiver);
    // The list holds a plain pointer while the caller owns the object, so the item has to leave
    // through removeParameterInterface before it is destroyed.
    parameterInterfaces.push_back(item.get());
    if (receiver != nullptr)
        receiver->linkedInterface = item.get();
    item->refreshShadowValues();
    return item;
}

void EngineCore::process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                         Index frames, const MidiEventList* midiInput, MidiEventList* midiOut)
{
    const Index maxBlock = patcher->getMaxBlockSize();
    // A patcher with no maximum yet, a block that fits and a fixed block size all go through in
    // one cycle; runCoreCycle itself deals with a fixed size that does not match.
    if (maxBlock == 0 || frames <= maxBlock || patcher->hasFixedBlockSize())
    {
        runCoreCycle(inputs, numInputs, outputs, numOutputs, frames, midiInput, midiOut);
        return;
    }

    // A block longer than the prepared maximum runs as consecutive blocks of
    // at most that size, so the patcher never writes past its own arrays.
    constexpr Index maxChunkChannels = 64;
    // The chunk pointers live in arrays on the stack, so splitting allocates nothing. In a split
    // block, inputs beyond 64 are not passed on and outputs beyond 64 are silenced.
    const Index chunkInputs = std::min(numInputs, maxChunkChannels);
    const Index chunkOutputs = std::min(numOutputs, maxChunkChannels);
    clearChannels(outputs, chunkOutputs, numOutputs, frames);

    const SampleValue* inputChunk[maxChunkChannels];
    SampleValue* outputChunk[maxChunkChannels];
    for (Index done = 0; done < frames;)
    {
        // With a maximum of 64, a block of 150 frames runs as 64, 64 and 22.
        const Index n = std::min(maxBlock, frames - done);
        for (Index c = 0; c < chunkInputs; ++c)
            inputChunk[c] = inputs[c] + done;
        for (Index c = 0; c < chunkOutputs; ++c)
            outputChunk[c] = outputs[c] + done;
        // The MIDI input goes in once, with the first chunk, or its events would be repeated;
        // those due later wait in scheduledEvents. The output list is shared by the chunks and
        // collects from each.
        runCoreCycle(inputChunk, chunkInputs, outputChunk, chunkOutputs, n, done == 0 ? midiInput : nullptr,
                     midiOut);
        done += n;
    }
}

void EngineCore::runCoreCycle(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                              Index frames, const MidiEventList* midiInput, MidiEventList* midiOut)
{
    // The block's end time follows from the patcher's rate: 480 frames at 48000 Hz add 10 ms.
    const double sampleRate = patcher->getSampleRate();
    // An unprepared patcher (rate 0) does not move the clock.
    const MillisecondTime newTime = sampleRate > 0
                                        ? getCurrentTime() + static_cast<double>(frames) * 1000.0 / sampleRate
                                        : getCurrentTime();

    // Also covers an exception from a handler or the patcher: midiOutput must not keep pointing at
    // the caller's list, and outlets must not go on being scheduled as if audio were running.
    struct Cleanup
    {
        EngineCore& engine;
        ~Cleanup()
        {
            engine.inPatcherProcess = false;
            engine.midiOutput = nullptr;
        }
    } cleanup{*this};

    // A fixed-size patcher cannot run another length, so the block is silent. Time still advances,
    // but no events are taken or delivered, and this block's MIDI input is not read.
    if (patcher->getMaxBlockSize() != frames && patcher->hasFixedBlockSize())
    {
        clearChannels(outputs, 0, numOutputs, frames);
        setCurrentTime(newTime);
        return;
    }

    // Comes before the dispatch, so that event handlers already see external data attached for
    // this block.
    beginProcessDataRefs();

    if (midiInput != nullptr)
    {
        // A host's MIDI comes in time order: one merge; any other order, one by one.
        if (isInTimeOrder(*midiInput))
            countDroppedEvents(
                mergeByTimeWithinCapacity(scheduledEvents, midiInput->data(), midiInput->size()));
        else
            for (const auto& record : *midiInput)
                if (!insertByTimeWithinCapacity(scheduledEvents, record))
                    countDroppedEvents();
    }

    // Set before the dispatch, so that MIDI sent by event handlers is collected as well as MIDI
    // sent during audio processing.
    midiOutput = midiOut;

    for (auto* item : parameterInterfaces)
        item->takeQueuedEvents(scheduledEvents, getCurrentTime());

    // The audio thread's own events were made at the start of this block, after whatever other threads
    // queued before it: at equal times they come last.
    for (auto& event : audioThreadEvents)
        if (!insertByTimeWithinCapacity(scheduledEvents, std::move(event)))
            countDroppedEvents();
    // Clearing destroys the moved-out events but keeps the room that scheduleAudioThreadEvent
    // fills up to.
    audioThreadEvents.clear();

    // Events due anywhere in the block, its end included, are delivered before any of its audio is
    // computed.
    processEventsUntil(newTime);

    // From here sendOutlet schedules values instead of calling the parent directly.
    inPatcherProcess = true;
    const Index patcherIns = patcher->getNumInputChannels() + patcher->getNumExtraInputChannels();
    const Index patcherOuts = patcher->getNumOutputChannels() + patcher->getNumExtraOutputChannels();
    patcher->process(inputs, std::min(patcherIns, numInputs), outputs, std::min(patcherOuts, numOutputs),
                     frames);
    // Host channels the patcher does not fill would otherwise keep old contents: with two patcher
    // outputs and six host channels, channels 2 to 5 are zeroed.
    clearChannels(outputs, std::min(patcherOuts, numOutputs), numOutputs, frames);
    inPatcherProcess = false;

    for (auto* item : parameterInterfaces)
    {
        // Sends on the changes that notifyParameterValueChanged recorded during the cycle; the
        // signal follows so that the flushed changes are there when a receiver is woken.
        item->flushParameterChanges(getCurrentTime());
        item->signalEventsAvailable();
    }

    endProcessDataRefs();

    midiOutput = nullptr;
    // The clock moves last, so the flushed changes above still carry the time from before the
    // step.
    setCurrentTime(newTime);
}

void EngineCore::setPreset(std::unique_ptr<PatcherState> preset)
{
    // Off the audio thread: the state itself is read, without the audio thread's reader.
    notifyImmediately = true;
    sendToParameterInterfaces(PresetEvent{getCurrentTime(), PresetEvent::SettingBegin, nullptr, nullptr});
    // A null preset changes nothing in the patcher, yet the interfaces still get the begin and end
    // markers.
    if (preset != nullptr)
        patcher->setPreset(getCurrentTime(), *preset);
    sendToParameterInterfaces(PresetEvent{getCurrentTime(), PresetEvent::SettingEnd, nullptr, nullptr});
    notifyImmediately = false;
}

std::shared_ptr<PatcherState> EngineCore::getPreset()
{
    auto state = std::make_shared<PatcherState>();
    patcher->getPreset(*state);
    return state;
}

// ---------------------------------------------------------------------------
// Services to the patch

void EngineCore::scheduleClockEvent(EventTarget* target, ClockIndex clockIndex, MillisecondTime time)
{
    // The callback gets the time asked for, even if scheduleEvent moved the tick to keep it one
    // sample apart or dropped it.
    scheduleEvent(ClockEvent{clockIndex, time, 0.0, false, target});
    if (scheduleCallback)
        scheduleCallback(time);
}

void EngineCore::scheduleClockEventWithValue(EventTarget* target, ClockIndex clockIndex, MillisecondTime time,
                                             ParameterValue value)
{
    scheduleEvent(ClockEvent{clockIndex, time, value, true, target});
    if (scheduleCallback)
        scheduleCallback(time);
}

// Removes the matching clock events from both lists and, with execute, delivers each one now
// instead of at its time. Without execute they are simply discarded.
template <typename Match>
void EngineCore::flushClockEventsMatching(Match&& match, bool execute)
{
    PatcherEventSender sender(patcherEventTarget, patcherEventTarget, getCurrentTime());
    const auto flushFrom = [&](std::vector<EventVariant>& events, std::size_t start)
    {
        for (std::size_t i = start; i < events.size();)
        {
            const auto* clock = std::get_if<ClockEvent>(&events[i]);
            if (clock == nullptr || !match(*clock))
            {
                ++i;
                continue;
            }
            // The event leaves the list before it is sent, because its handler may schedule or
            // flush events and so change this same vector. The index stays put, as the next event
            // has moved into its place.
            EventVariant removed = std::move(events[i]);
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
            if (execute)
                sender.sendEvent(removed);
        }
    };
    // Begins after the event being delivered, whose slot the running dispatch still reads. Outside
    // a dispatch dueEvents is not searched.
    if (dispatchContext != nullptr)
        flushFrom(dueEvents, dispatchContext->position + 1);
    flushFrom(scheduledEvents, 0);
}

void EngineCore::flushClockEvents(EventTarget* target, ClockIndex clockIndex, bool execute)
{
    flushClockEventsMatching([target, clockIndex](const ClockEvent& e)
                             { return e.target == target && e.clockIndex == clockIndex; },
                             execute);
}

// Values are compared exactly. A tick scheduled without a value carries 0.0 and therefore matches
// a value of 0.
void EngineCore::flushClockEventsWithValue(EventTarget* target, ClockIndex clockIndex, ParameterValue value,
                                           bool execute)
{
    flushClockEventsMatching([target, clockIndex, value](const ClockEvent& e)
                             { return e.target == target && e.clockIndex == clockIndex && e.value == value; },
                             execute);
}

void EngineCore::sendMidiOut(const MidiEvent& event)
{
    // A full output list loses the event for the host, but the parameter interfaces still receive
    // it. Outside a cycle there is no list and they are the only receivers.
    if (midiOutput != nullptr && !insertByTimeWithinCapacity(*midiOutput, event))
        countDroppedEvents();
    sendToParameterInterfaces(event);
}

void EngineCore::sendMidiEvent(Int port, MidiByte status, MidiByte data1, MidiByte data2,
                               MillisecondTime time)
{
    // The status byte decides how many bytes count: 0x90 gives 3, 0xC5 gives 2 and 0xF8 gives 1.
    // Both data bytes are stored in any case, so a reader has to go by the length.
    Index length = 3;
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        length = 2;
    else if (status == 0xF6 || status >= 0xF8)
        length = 1;
    // A time already past is raised to now.
    sendMidiOut(MidiEvent{std::max(getCurrentTime(), time), port, length, {status, data1, data2}, nullptr});
}

void EngineCore::sendMidiEventList(Int port, const list& data, MillisecondTime time)
{
    const MillisecondTime t = std::max(time, getCurrentTime());
    // Cuts the list into events of three bytes by position, without looking at status bytes: seven
    // numbers become events of 3, 3 and 1. Unused bytes stay zero, and an empty list sends
    // nothing.
    for (Index i = 0; i < data.size(); i += 3)
    {
        MidiEvent event{t, port, std::min<Index>(3, data.size() - i), {0, 0, 0}, nullptr};
        for (Index b = 0; b < event.length; ++b)
            event.data[b] = lowByte(data[i + b]);
        sendMidiOut(event);
    }
}

void EngineCore::sendOutlet(EngineLink* sender, OutletIndex outletIndex, ParameterValue value,
                            SampleIndex sampleOffset)
{
    if (sender == nullptr)
        return;
    PatcherEventTarget* parent = sender->getParentTarget();
    // Outside audio processing the parent gets the value at once, within this call; without a
    // parent it is dropped.
    if (!inPatcherProcess)
    {
        if (parent != nullptr)
            parent->processOutletValue(sender, outletIndex, value,
                                       static_cast<MillisecondTime>(sampleOffset));
        return;
    }
    const double rate = patcher->getSampleRate();
    const double samples =
        static_cast<double>(patcher->getMaxBlockSize()) + static_cast<double>(sampleOffset);
    // This block's events were dispatched before its audio ran, so the value is set one maximum
    // block later: with 64 frames, an offset of 16 and 48000 Hz, 80 samples or about 1.67 ms after
    // the current time. At rate 0 it is due now.
    const MillisecondTime time = getCurrentTime() + (rate > 0 ? samples * 1000.0 / rate : 0.0);
    scheduleEvent(OutletEvent{time, sender, outletIndex, value, parent});
}

void EngineCore::sendDataRefUpdated(DataRefIndex index)
{
    // During a dispatch the patcher is told directly, with the time of the event being delivered,
    // so it knows of the change before the handler goes on. Otherwise the update becomes an event
    // for a later dispatch.
    if (dispatchContext != nullptr)
    {
        if (patcherEventTarget != nullptr)
            patcherEventTarget->processDataViewUpdate(index,
                                                      getEventTime(dueEvents[dispatchContext->position]));
        return;
    }
    scheduleEvent(
        DataRefEvent{index, getCurrentTime(), DataRefEvent::DataRefUpdated, getPatcherParentTarget()});
}

void EngineCore::sendTempoEvent(double tempo)
{
    // Goes straight to the interfaces without passing through scheduledEvents, as do the
    // transport, beat time and time signature events below.
    sendToParameterInterfaces(TempoEvent{getCurrentTime(), tempo});
}

void EngineCore::sendTransportEvent(Int state)
{
    sendToParameterInterfaces(TransportEvent{getCurrentTime(), state});
}

void EngineCore::sendBeatTimeEvent(double beatTime)
{
    sendToParameterInterfaces(BeatTimeEvent{getCurrentTime(), beatTime});
}

void EngineCore::sendTimeSignatureEvent(Int numerator, Int denominator)
{
    sendToParameterInterfaces(TimeSignatureEvent{getCurrentTime(), numerator, denominator});
}

void EngineCore::sendNumMessage(MessageTag tag, ObjectId objectId, double number, MillisecondTime time)
{
    // The time is passed on as given; unlike in sendMidiEvent, one in the past is not raised.
    sendToParameterInterfaces(
        MessageEvent{tag, objectId, time, MessageEvent::Number, number, nullptr, getPatcherParentTarget()});
}

void EngineCore::sendListMessage(MessageTag tag, ObjectId objectId, const list& numbers, MillisecondTime time)
{
    for (auto* item : parameterInterfaces)
    {
        // Each interface gets a list of its own, so a receiver that keeps or changes it does not
        // affect the others.
        auto copy = std::make_shared<list>(numbers);
        item->deliverOutgoingEvent(MessageEvent{tag, objectId, time, MessageEvent::List, 0.0, std::move(copy),
                                                getPatcherParentTarget()});
    }
}

void EngineCore::sendBangMessage(MessageTag tag, ObjectId objectId, MillisecondTime time)
{
    sendToParameterInterfaces(
        MessageEvent{tag, objectId, time, MessageEvent::Bang, 0.0, nullptr, getPatcherParentTarget()});
}

// Reports a change either at once, while a preset is applied or startup runs, or by recording it
// for the flush at the end of the cycle.
void EngineCore::notifyParameterValueChanged(ParameterIndex index, ParameterValue value, bool ignoreValue)
{
    ParameterEvent origin{noParameter, 0.0, 0.0, nullptr, nullptr};
    // If the change happens while a parameter event is being delivered, that event is passed along
    // as its origin. With ignoreValue, or during any other event, the origin keeps the noParameter
    // index and a null source.
    if (dispatchContext != nullptr && !ignoreValue)
        if (const auto* delivering = std::get_if<ParameterEvent>(&dueEvents[dispatchContext->position]))
            origin = *delivering;

    for (auto* item : parameterInterfaces)
    {
        if (notifyImmediately)
            item->deliverOutgoingEvent(
                ParameterEvent{index, getCurrentTime(), value, origin.source, nullptr});
        else
            item->recordParameterChange(origin, index, value);
    }
}

void EngineCore::scheduleParameterChange(ParameterIndex index, ParameterValue value, MillisecondTime delay)
{
    // The delay counts from the current time: 5 ms asked for at 100 is due at 105, still within
    // the running dispatch if that reaches so far.
    scheduleEvent(ParameterEvent{index, getCurrentTime() + delay, value, nullptr, nullptr});
}

void EngineCore::scheduleParameterBang(ParameterIndex index, MillisecondTime delay)
{
    scheduleEvent(ParameterBangEvent{index, getCurrentTime() + delay, nullptr});
}

// The core does nothing in this and the next function; Engine overrides both.
void EngineCore::retargetDueEvents(PatcherEventTarget*, PatcherEventTarget*) {}

void EngineCore::requeueDueEvents(PatcherEventTarget*) {}

void EngineCore::presetTouched()
{
    // Silent while a preset is being applied, since those changes come from the preset itself and
    // are already bracketed by its begin and end events.
    if (!notifyImmediately)
        sendToParameterInterfaces(PresetEvent{getCurrentTime(), PresetEvent::Touched, nullptr, nullptr});
}

} // namespace ORVA

/*
 * Runs a patcher inside an engine and gives the host one place for its parameters, events,
 * external data and audio. The constructor installs the patcher, prepareToProcess sizes the double
 * buffers, and process then runs blocks, either on the host's doubles directly or on floats by way
 * of those buffers. Parameter values can be set through the parameter interface, or posted into a
 * table of atomics that the next process call empties before the engine runs. The float process
 * depends on prepareToProcess: without buffers it writes silence and leaves the engine alone.
 */
#include "runtime/CoreObject.h"

#include "runtime/ParameterInterfaces.h"

#include <algorithm>
#include <cstring>

namespace ORVA
{

namespace
{
// The engine's doubles as the host's floats, four at a time (each rounded as
// a single conversion rounds it).
void toFloats(const SampleValue* from, float* to, Index frames)
{
    // vector_size counts bytes, hence the multiplication: four doubles make 32 bytes, four floats
    // 16.
    typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
    typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));
    Index i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        // memcpy reads and writes the vectors without asking for their alignment, since the host's
        // float pointer plus an offset may start anywhere.
        Double4 wide;
        std::memcpy(&wide, from + i, sizeof wide);
        const Float4 narrow = __builtin_convertvector(wide, Float4);
        std::memcpy(to + i, &narrow, sizeof narrow);
    }
    // The remainder that fills no vector: with 10 frames the loop above converts 0 to 7 and this
    // one 8 and 9.
    for (; i < frames; ++i)
        to[i] = static_cast<float>(from[i]);
}
} // namespace

// Frees each channel, then the array of pointers. The members go back to null and zero, so a
// second release does nothing and a later resize starts clean.
void CoreObject::BufferSet::release()
{
    if (channels != nullptr)
    {
        for (Index c = 0; c < channelCount; ++c)
            delete[] channels[c];
        delete[] channels;
    }
    channels = nullptr;
    channelCount = 0;
    frameCount = 0;
}

// Reallocates when either size differs and otherwise keeps the buffers with whatever they hold.
// New samples start at zero. A size of 0 still allocates one element, so the pointers handed to
// the engine are not null.
void CoreObject::BufferSet::resize(Index numChannels, Index numFrames)
{
    if (numChannels == channelCount && numFrames == frameCount && channels != nullptr)
        return;
    release();
    channels = new SampleValue*[numChannels > 0 ? numChannels : 1]();
    for (Index c = 0; c < numChannels; ++c)
        channels[c] = new SampleValue[numFrames > 0 ? numFrames : 1]();
    // The sizes asked for are recorded, not the padded ones: a set resized to 0 frames reports 0,
    // which the float process takes as having no room.
    channelCount = numChannels;
    frameCount = numFrames;
}

// A null getter, or a getter that returns a null factory, leaves the patcher pointer null, and
// that is what setPatcher receives.
CoreObject::CoreObject(PatcherFactoryFunction (*factoryGetter)(PlatformInterface*), EventReceiver* receiver)
{
    engine = std::make_unique<Engine>();
    parameterInterface = engine->createParameterInterface(1, receiver);

    PatcherFactoryFunction factory = factoryGetter != nullptr ? factoryGetter(platformInterface) : nullptr;
    UniquePatcherInterfacePtr patcher(factory != nullptr ? factory() : nullptr);
    engine->setPatcher(patcher);

    // The implementation is kept just for the case without a receiver. Otherwise the pointer stays
    // null, and postParameterValue falls back to setParameterValue.
    if (receiver == nullptr)
        if (auto* async = dynamic_cast<ParameterInterfaceAsync*>(parameterInterface.get()))
            parameterImplementation = async->getImplementation();
    // Counted after setPatcher, and the two tables are sized once here, so posting and taking
    // values need no allocation. Indices from this count upwards are not posted but set directly.
    numPostedValues = engine->getNumParameters();
    postedValues = std::make_unique<PostedValue[]>(numPostedValues);
    postedOrder = std::make_unique<std::pair<std::uint64_t, ParameterIndex>[]>(numPostedValues);
}

CoreObject::~CoreObject()
{
    outputBuffers.release();
    inputBuffers.release();
    // The engine made the parameter interface, so the interface goes before the engine does.
    parameterInterface.reset();
    engine.reset();
}

ParameterIndex CoreObject::getNumParameters() const
{
    return engine->getNumParameters();
}
const char* CoreObject::getParameterName(ParameterIndex index) const
{
    return engine->getParameterName(index);
}
const char* CoreObject::getParameterId(ParameterIndex index) const
{
    return engine->getParameterId(index);
}
void CoreObject::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    engine->getParameterInfo(index, info);
}
ParameterValue CoreObject::getParameterValue(ParameterIndex index)
{
    return parameterInterface->getParameterValue(index);
}
void CoreObject::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    parameterInterface->setParameterValue(index, value, time);
}
// Reads the plain value and converts it here, whereas the setter below hands the normalized value
// on and leaves the conversion to the parameter interface.
ParameterValue CoreObject::getParameterNormalized(ParameterIndex index)
{
    return convertToNormalizedParameterValue(index, getParameterValue(index));
}
void CoreObject::setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                             MillisecondTime time)
{
    parameterInterface->setParameterValueNormalized(index, normalized, time);
}
ParameterValue CoreObject::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return parameterInterface->convertToNormalizedParameterValue(index, value);
}
ParameterValue CoreObject::convertFromNormalizedParameterValue(ParameterIndex index,
                                                               ParameterValue value) const
{
    return parameterInterface->convertFromNormalizedParameterValue(index, value);
}
ParameterValue CoreObject::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return parameterInterface->constrainParameterValue(index, value);
}

Index CoreObject::getNumMidiInputPorts() const
{
    return engine->getPatcher()->getNumMidiInputPorts();
}
Index CoreObject::getNumMidiOutputPorts() const
{
    return engine->getPatcher()->getNumMidiOutputPorts();
}
// The patcher's extra channels are not in this count or the next, though prepareToProcess adds
// them when it sizes the buffers.
Index CoreObject::getNumInputChannels() const
{
    return engine->getPatcher()->getNumInputChannels();
}
Index CoreObject::getNumOutputChannels() const
{
    return engine->getPatcher()->getNumOutputChannels();
}

void* CoreObject::probe()
{
    return engine->probe();
}

double CoreObject::getSampleRate() const
{
    return engine->getPatcher()->getSampleRate();
}

MillisecondTime CoreObject::getCurrentTime()
{
    return engine->getCurrentTime();
}

// A changed channel count or block size frees and reallocates the buffers, so this must not
// overlap a running float process call.
bool CoreObject::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    const PatcherInterface* patcher = engine->getPatcher();
    inputBuffers.resize(patcher->getNumInputChannels() + patcher->getNumExtraInputChannels(), maxBlockSize);
    outputBuffers.resize(patcher->getNumOutputChannels() + patcher->getNumExtraOutputChannels(),
                         maxBlockSize);
    return engine->prepareToProcess(sampleRate, maxBlockSize, force);
}

// The engine works straight on the caller's arrays here: no copy, no splitting into pieces. The
// cast drops the const of the pointer array to fit the engine's signature.
void CoreObject::process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                         Index numOutputs, Index frames, const MidiEventList* midiInput,
                         MidiEventList* midiOutput)
{
    takePostedParameterValues();
    engine->process(inputs, numInputs, const_cast<SampleArray>(outputs), numOutputs, frames, midiInput,
                    midiOutput);
}

void CoreObject::process(const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs,
                         Index frames, const MidiEventList* midiInput, MidiEventList* midiOutput)
{
    takePostedParameterValues();

    // The double buffers were sized in prepareToProcess for the patcher's
    // channels and the largest block: nothing is allocated here. Channels the
    // patcher does not have are silent; longer blocks run in pieces.
    const Index ins = std::min(numInputs, inputBuffers.channelCount);
    const Index outs = std::min(numOutputs, outputBuffers.channelCount);
    const Index capacity = outputBuffers.frameCount;

    // Outputs beyond the patcher's channels are cleared once for the whole block, as the loop
    // below writes just the first outs channels.
    for (Index c = outs; c < numOutputs; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    if (capacity == 0 || outputBuffers.channels == nullptr)
    {
        for (Index c = 0; c < outs; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        return;
    }

    // The loop below would not run for 0 frames, so the engine is called here to let it still
    // receive the MIDI input.
    if (frames == 0)
    {
        engine->process(inputBuffers.channels, ins, outputBuffers.channels, outs, 0, midiInput, midiOutput);
        return;
    }

    for (Index done = 0; done < frames;)
    {
        // With a capacity of 512, a block of 1200 frames runs as 512, 512 and 176, starting at 0,
        // 512 and 1024.
        const Index n = std::min(capacity, frames - done);
        for (Index c = 0; c < ins; ++c)
            std::copy(inputs[c] + done, inputs[c] + done + n, inputBuffers.channels[c]);
        // Its destructor converts the piece when the loop body ends, after the engine has run and
        // after any silence has been filled in, and also if the engine throws. The offset is a
        // copy of done taken before done advances, so the piece lands where it began.
        struct CopyOut
        {
            const BufferSet& from;
            float* const* to;
            Index channels, offset, frames;
            ~CopyOut()
            {
                for (Index c = 0; c < channels; ++c)
                    toFloats(from.channels[c], to[c] + offset, frames);
            }
        } copyOut{outputBuffers, outputs, outs, done, n};

        // The MIDI input goes in with the first piece alone; passing it again would repeat its
        // events in each later piece. The output list is offered to every piece.
        engine->process(inputBuffers.channels, ins, outputBuffers.channels, outs, n,
                        done == 0 ? midiInput : nullptr, midiOutput);
        if (!engine->didProcessLastCall()) // skipped during a patcher change: silence, never stale memory
            for (Index c = 0; c < outs; ++c)
                std::fill(outputBuffers.channels[c], outputBuffers.channels[c] + n, 0.0);
        done += n;
    }
}

void CoreObject::scheduleEvent(EventVariant event)
{
    EventVariant copy = event;
    parameterInterface->scheduleEvent(std::move(copy));
}

// Leaves a value for the next process call without a lock or a queue. Each parameter has one slot,
// so posting again before that call replaces the earlier value, and nothing can overflow.
void CoreObject::postParameterValue(ParameterIndex index, ParameterValue value)
{
    if (parameterImplementation == nullptr || index >= numPostedValues)
    {
        setParameterValue(index, value, 0.0);
        return;
    }

    const ParameterValue constrained = constrainParameterValue(index, value);
    // Without a receiver an outgoing parameter event only sets the shadow value (an atomic store).
    parameterImplementation->deliverOutgoingEvent(ParameterEvent{index, 0.0, constrained, nullptr, nullptr});

    // The value first, then its order: a block that sees the order reads this value or a newer one.
    PostedValue& posted = postedValues[index];
    posted.value.store(constrained, std::memory_order_release);
    // fetch_add returns the count before this post; adding one keeps the first order off 0, which
    // marks a slot with nothing waiting. Posting parameters 3, 1 and 3 again gives orders 1, 2 and
    // 3, and slot 3 keeps order 3 with its latest value.
    posted.order.store(postCount.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    // Then the count of finished posts: a block that sees it sees this order.
    postsFinished.fetch_add(1, std::memory_order_release);
}

void CoreObject::postParameterValueNormalized(ParameterIndex index, ParameterValue normalized)
{
    postParameterValue(index, convertFromNormalizedParameterValue(index, normalized));
}

// Called first in both process overloads, so posted values are scheduled before the engine runs
// the block. It uses postedOrder as scratch space without any guard, so process calls must not
// overlap.
void CoreObject::takePostedParameterValues()
{
    // Nothing posted since the last look: no parameter to scan. A post that
    // finishes after this load raises the count again for the next look.
    const std::uint64_t finished = postsFinished.load(std::memory_order_acquire);
    if (finished == postsTaken)
        return;
    // The count read above is stored, not a fresh one: a post that finishes during the scan still
    // differs from it and brings on another scan.
    postsTaken = finished;

    std::size_t count = 0;
    // The exchange claims a slot and empties it in one step. A post that arrives just after sets a
    // new order and is taken next time; its value may then be sent twice, which leaves the
    // parameter at the same value.
    for (ParameterIndex i = 0; i < numPostedValues; ++i)
        if (const auto order = postedValues[i].order.exchange(0, std::memory_order_acq_rel); order != 0)
            postedOrder[count++] = {order, i};

    // Pairs compare by order first, so parameters go out in the sequence of their latest posts:
    // for slots 1 with order 2 and 3 with order 3, parameter 1 goes first.
    std::sort(postedOrder.get(), postedOrder.get() + count);

    // All events of this batch carry the same time, so the sequence of the calls is what conveys
    // the order of the posts.
    const MillisecondTime now = engine->getCurrentTime();
    for (std::size_t k = 0; k < count; ++k)
    {
        const ParameterIndex index = postedOrder[k].second;
        engine->scheduleAudioThreadEvent(
            ParameterEvent{index, now, postedValues[index].value.load(std::memory_order_acquire),
                           parameterImplementation, nullptr});
    }
}

// Goes straight to the engine, while scheduleEvent goes through the parameter interface; this one
// is for callers already on the audio thread.
void CoreObject::scheduleEventOnAudioThread(EventVariant event)
{
    engine->scheduleAudioThreadEvent(std::move(event));
}

// The bytes are not copied here: the engine gets the caller's pointer, together with the callback
// for releasing it.
bool CoreObject::setExternalData(const char* id, void* data, Index byteSize, const DataType& type,
                                 ReleaseCallback releaseCallback)
{
    return engine->setExternalData(id, data, byteSize, type, std::move(releaseCallback));
}

} // namespace ORVA

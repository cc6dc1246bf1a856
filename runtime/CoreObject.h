#pragma once

#include "runtime/Engine.h"
#include "runtime/ExternalDataRef.h"
#include "runtime/PatcherInterface.h"
#include "runtime/PlatformInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace ORVA
{

/** The processor's one handle to the patch runtime: owns the engine and one
    asynchronous parameter interface, installs the sound patch, and adapts
    single-precision host buffers to the engine's double-precision cycle. */
class CoreObject : public BaseInterface, public ProbingInterface
{
public:
    /** Builds the engine and installs the patch made by the linked patch's
        factory getter. */
    explicit CoreObject(EventReceiver* receiver = nullptr) : CoreObject(&getPatcherFactory, receiver) {}

    /** Builds the engine and installs the patch of the given factory getter. */
    CoreObject(PatcherFactoryFunction (*factoryGetter)(PlatformInterface*), EventReceiver* receiver);
    ~CoreObject() override;

    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    // Parameters
    ParameterIndex getNumParameters() const override;
    const char* getParameterName(ParameterIndex index) const override;
    const char* getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    ParameterValue getParameterNormalized(ParameterIndex index) override;
    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                     MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    // Ports and channels
    void initialize() override {}
    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;

    void* probe() override;

    double getSampleRate() const;
    MillisecondTime getCurrentTime();
    /** Prepares the engine and sizes the float adapter's buffers for
        maxBlockSize frames, so that processing never allocates. */
    bool prepareToProcess(double sampleRate, Index maxBlockSize, bool force = false);

    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                 Index numOutputs, Index frames, const MidiEventList* midiInput = nullptr,
                 MidiEventList* midiOutput = nullptr);
    /** The float adapter: converts to and from the prepared double buffers,
        in pieces of at most the prepared block size. */
    void process(const float* const* inputs, Index numInputs, float* const* outputs, Index numOutputs,
                 Index frames, const MidiEventList* midiInput = nullptr, MidiEventList* midiOutput = nullptr);

    /** Hands a copy of the event to the parameter interface, which carries it
        to the engine's time-ordered list (also preset requests). */
    void scheduleEvent(EventVariant event);

    /** Any thread; never allocates, locks or waits. getParameterValue answers
        the constrained value at once; the patch takes it at the start of the
        next block, where of several values posted since only the newest
        counts, and the parameters follow one another in the order of their
        newest posts. With a receiver, the interface's queue carries it. */
    void postParameterValue(ParameterIndex index, ParameterValue value);
    void postParameterValueNormalized(ParameterIndex index, ParameterValue normalized);
    /** For the thread that runs process, between blocks: hands the posted
        values to the next block (process does this itself, after the events
        scheduled on that thread before). */
    void takePostedParameterValues();
    /** For the thread that runs process, between blocks: the event joins the
        next block after its MIDI input and the events queued by other
        threads, without a queue. Never allocates; past the room for such
        events it is dropped and counted. */
    void scheduleEventOnAudioThread(EventVariant event);
    /** Off the audio thread, regularly: frees what the audio thread handed
        back and answers the preset requests it passed on (Engine). */
    void serviceHandedBack() { engine->serviceHandedBack(); }
    /** Whether anything waits for serviceHandedBack. Any thread, without blocking. */
    bool hasHandedBack() const noexcept { return engine->hasHandedBack(); }

    /** Answers whether the engine queued the memory (false: an unknown id
        or another type kind; the memory stays entirely the caller's). */
    bool setExternalData(const char* id, void* data, Index byteSize, const DataType& type,
                         ReleaseCallback releaseCallback);

    Engine& getEngine() { return *engine; }

private:
    /** Double channel buffers for the float adapter. */
    struct BufferSet
    {
        ~BufferSet() { release(); }
        void resize(Index channels, Index frames);
        void release();

        Index channelCount = 0;
        Index frameCount = 0;
        SampleValue** channels = nullptr;
    };

    /** The newest value posted for one parameter; order 0: nothing posted. */
    struct PostedValue
    {
        std::atomic<ParameterValue> value{0.0};
        std::atomic<std::uint64_t> order{0};
    };

    std::unique_ptr<Engine> engine;
    std::unique_ptr<ParameterEventInterface> parameterInterface;
    ParameterEventInterfaceImpl* parameterImplementation = nullptr; // set when it has no receiver
    std::unique_ptr<PostedValue[]> postedValues;
    std::unique_ptr<std::pair<std::uint64_t, ParameterIndex>[]>
        postedOrder; // the audio thread's sorting room
    ParameterIndex numPostedValues = 0;
    std::atomic<std::uint64_t> postCount{0};
    std::atomic<std::uint64_t> postsFinished{0}; // posts whose order is stored
    std::uint64_t postsTaken = 0;                // the finished posts the audio thread has looked at
    BufferSet inputBuffers;
    BufferSet outputBuffers;
};

} // namespace ORVA

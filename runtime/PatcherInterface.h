#pragma once

#include "runtime/DataRef.h"
#include "runtime/EventTarget.h"
#include "runtime/Types.h"

#include <memory>

namespace ORVA
{

class EngineInterface;
class PatcherStateInterface;
class PlatformInterface;

/** The description of one parameter that getParameterInfo fills. Every text
    is static: the caller neither copies nor frees it. */
struct ParameterInfo
{
    std::int32_t type = 0;   // 0: a number parameter
    std::int32_t ioType = 2; // 2: undefined
    double minimum = 0;
    double maximum = 1;
    double initialValue = 0;
    double exponent = 1;
    std::int32_t steps = 0;
    bool debug = false;
    bool saveable = true;
    bool transmittable = true;
    bool initialized = true;
    bool visible = true;
    const char* const* enumValues = nullptr; // steps labels, or null
    const char* displayName = "";
    const char* unit = "";
    std::int64_t signalIndex = -1;
};

/** The constant record a patcher answers getStaticInfo with: a list of texts. */
struct PatcherStaticInfo
{
    const char* const* texts = nullptr;
    Index count = 0;
};

class ParameterInterface
{
public:
    virtual ~ParameterInterface() = default;

    virtual ParameterIndex getNumParameters() const = 0;
    virtual const char* getParameterName(ParameterIndex index) const = 0;
    virtual const char* getParameterId(ParameterIndex index) const = 0;
    virtual void getParameterInfo(ParameterIndex index, ParameterInfo* info) const = 0;
    virtual ParameterValue getParameterValue(ParameterIndex index) = 0;
    virtual void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) = 0;
    virtual ParameterValue getParameterNormalized(ParameterIndex index) = 0;
    virtual void setParameterValueNormalized(ParameterIndex index, ParameterValue normalizedValue,
                                             MillisecondTime time) = 0;
    virtual ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                             ParameterValue value) const = 0;
    virtual ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                               ParameterValue normalizedValue) const = 0;
    virtual ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const = 0;
};

class BaseInterface : public ParameterInterface
{
public:
    virtual void initialize() = 0;
    virtual Index getNumMidiInputPorts() const = 0;
    virtual Index getNumMidiOutputPorts() const = 0;
    virtual Index getNumInputChannels() const = 0;
    virtual Index getNumOutputChannels() const = 0;
};

class ProcessInterface : public BaseInterface
{
public:
    virtual void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) = 0;
    virtual void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                         Index frames) = 0;
};

class PatcherInterface : public ProcessInterface
{
public:
    /** Deletes the patcher; nothing may call it afterwards. */
    virtual void dispose() = 0;
    /** Reserved: never called. */
    virtual void reservedOperation() = 0;
    virtual void getState(PatcherStateInterface& state) = 0;
    virtual void initializeWithState(PatcherStateInterface& state) = 0;
    virtual void getPreset(PatcherStateInterface& preset) = 0;
    virtual void setPreset(MillisecondTime time, PatcherStateInterface& preset) = 0;
    virtual Index getNumDataRefs() const = 0;
    virtual DataRef* getDataRef(DataRefIndex index) = 0;
    virtual Index getNumExtraInputChannels() const = 0;
    virtual Index getNumExtraOutputChannels() const = 0;
    virtual const char* resolveTag(MessageTag tag) const = 0;
    /** Reserved: never called; answers 0. */
    virtual Index reservedValue() const = 0;
    virtual const PatcherStaticInfo* getStaticInfo() const = 0;
    virtual Index getMaxBlockSize() const = 0;
    virtual double getSampleRate() const = 0;
    virtual bool hasFixedBlockSize() const = 0;
    virtual void sendParameter(ParameterIndex index, bool ignoreValue) = 0;
    virtual ParameterValue getParameterValueOf(void* any, ParameterIndex index) = 0;
    virtual void setParameterValueOf(void* any, ParameterIndex index, ParameterValue value,
                                     MillisecondTime time) = 0;
};

/** The shared default bodies of the patcher contract. */
class PatcherInterfaceImpl : public PatcherInterface
{
public:
    ParameterValue getParameterNormalized(ParameterIndex index) override
    {
        return convertToNormalizedParameterValue(index, getParameterValue(index));
    }

    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalizedValue,
                                     MillisecondTime time) override
    {
        setParameterValue(index, convertFromNormalizedParameterValue(index, normalizedValue), time);
    }

    void dispose() override { delete this; }

    void initializeWithState(PatcherStateInterface&) override { initialize(); }

    ParameterValue getParameterValueOf(void*, ParameterIndex index) override
    {
        return getParameterValue(index);
    }

    void setParameterValueOf(void*, ParameterIndex index, ParameterValue value, MillisecondTime time) override
    {
        setParameterValue(index, value, time);
    }
};

/** The link from a patcher to the engine that runs it and to the event side
    of its enclosing patcher (null for a top patcher). */
class EngineLink
{
public:
    virtual ~EngineLink() = default;

    virtual EngineInterface* getEngine() const { return engine; }

    void setEngineAndParent(EngineInterface* e, PatcherEventTarget* parent)
    {
        engine = e;
        parentTarget = parent;
    }

    PatcherEventTarget* getParentTarget() const { return parentTarget; }

    EngineInterface* engine = nullptr;
    PatcherEventTarget* parentTarget = nullptr;
};

class ProbingInterface
{
public:
    virtual ~ProbingInterface() = default;
    virtual void* probe() = 0;
};

/** Disposes of a patcher through its own dispose operation. */
struct PatcherDisposer
{
    void operator()(PatcherInterface* patcher) const
    {
        if (patcher != nullptr)
            patcher->dispose();
    }
};

/** Owning pointer to a patcher. */
using UniquePatcherInterfacePtr = std::unique_ptr<PatcherInterface, PatcherDisposer>;

/** The patch factory: makes one patcher, which the caller owns. */
using PatcherFactoryFunction = PatcherInterface* (*)();

/** The patch's factory getter: stores the given platform services as the
    patch's own and answers its factory (or null). The sound patch defines it;
    every program that constructs a CoreObject links one definition. */
PatcherFactoryFunction getPatcherFactory(PlatformInterface* platform);

} // namespace ORVA

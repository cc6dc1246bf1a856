/*
 * Declares a table of function pointers for an external module and a patcher-like object that
 * calls through it. Each pointer starts at a typed stub, so calls are valid before and without
 * binding. A loader holds the module by shared pointer together with an untyped instance that the
 * module created, and passes that instance back with its calls. Modules are shared through a cache
 * keyed by name, so state that belongs to one loader has to live in the instance and not in the
 * module.
 */
#pragma once

#include "runtime/PatcherInterface.h"
#include "runtime/RuntimeString.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace ORVA
{

/** Does nothing and yields the zero of its result type. */
template <typename R, typename... Args>
R noOpStub(Args...)
{
    // Decided at compile time: a void stub has no return statement, while the others return a
    // value-initialized result, such as 0 for a count or null for a pointer.
    if constexpr (!std::is_void_v<R>)
        return R{};
}

/** One external module whose entry points are found by name; shared by every
    loader of the same module name. This build has no platform module loader:
    symbolResolver stays empty and every entry point is a no-op stub. */
struct ExternalModule
{
    using Instance = void*;

    // Binds the entry points once, during construction; afterwards loaders only read the pointers.
    ExternalModule(const char* moduleName, const char* moduleFolder);

    // Takes no arguments and returns the handle that the other entry points expect first.
    Instance (*createExternal)() = noOpStub<Instance>;
    void (*deleteExternal)(Instance) = noOpStub<void, Instance>;
    // loader is the calling ExternalLoader, passed as an untyped pointer.
    void (*initialize)(Instance, void* loader) = noOpStub<void, Instance, void*>;
    Index (*getNumMidiInputPorts)(Instance) = noOpStub<Index, Instance>;
    Index (*getNumMidiOutputPorts)(Instance) = noOpStub<Index, Instance>;
    ParameterIndex (*getNumParameters)(Instance) = noOpStub<ParameterIndex, Instance>;
    // The stub returns null, so callers must check before using the result as a string.
    const char* (*getParameterName)(Instance,
                                    ParameterIndex) = noOpStub<const char*, Instance, ParameterIndex>;
    const char* (*getParameterId)(Instance, ParameterIndex) = noOpStub<const char*, Instance, ParameterIndex>;
    void (*getParameterInfo)(Instance, ParameterIndex,
                             ParameterInfo*) = noOpStub<void, Instance, ParameterIndex, ParameterInfo*>;
    ParameterValue (*getParameterValue)(Instance,
                                        ParameterIndex) = noOpStub<ParameterValue, Instance, ParameterIndex>;
    void (*setParameterValue)(Instance, ParameterIndex, ParameterValue, MillisecondTime) =
        noOpStub<void, Instance, ParameterIndex, ParameterValue, MillisecondTime>;
    // The three value functions below give zero from their stubs, whatever value goes in. Code
    // that needs the input back unchanged cannot rely on an unbound module.
    ParameterValue (*convertToNormalizedParameterValue)(Instance, ParameterIndex, ParameterValue) =
        noOpStub<ParameterValue, Instance, ParameterIndex, ParameterValue>;
    ParameterValue (*convertFromNormalizedParameterValue)(Instance, ParameterIndex, ParameterValue) =
        noOpStub<ParameterValue, Instance, ParameterIndex, ParameterValue>;
    ParameterValue (*constrainParameterValue)(Instance, ParameterIndex, ParameterValue) =
        noOpStub<ParameterValue, Instance, ParameterIndex, ParameterValue>;
    void (*prepareToProcess)(Instance, double, Index, bool) = noOpStub<void, Instance, double, Index, bool>;
    // Each channel array is followed by its channel count, inputs first, and the frame count comes
    // last; a bound symbol must keep this order.
    void (*process)(Instance, ConstSampleArray, Index, SampleArray, Index,
                    Index) = noOpStub<void, Instance, ConstSampleArray, Index, SampleArray, Index, Index>;
    Index (*getNumInputChannels)(Instance) = noOpStub<Index, Instance>;
    Index (*getNumOutputChannels)(Instance) = noOpStub<Index, Instance>;
    void (*processMidiEvent)(Instance, MillisecondTime, Int, const MidiByte*,
                             Index) = noOpStub<void, Instance, MillisecondTime, Int, const MidiByte*, Index>;
    void (*processClockEvent)(Instance, MillisecondTime, ClockIndex, bool, ParameterValue) =
        noOpStub<void, Instance, MillisecondTime, ClockIndex, bool, ParameterValue>;

    String name;
    // Comes from the first loader that asked for this module name.
    String folder;
    // Maps a symbol name to its address, or to null when there is none. While it is empty, bind
    // treats every symbol as not found.
    std::function<void*(const char*)> symbolResolver;
    bool loaded = false;

private:
    // Defined in the source file and used by the constructor there; a call from another source
    // file would find no definition to instantiate.
    template <typename F>
    void bind(F& entry, const char* symbol);
};

using ModuleCache = std::unordered_map<String, std::shared_ptr<ExternalModule>, StringHash>;

/** The process-wide cache of external modules by name (released at unload). */
ModuleCache& moduleCache();

// Adds nothing to ProcessInterface; it only gives external objects a base type of their own.
class ExternalBase : public ProcessInterface
{
};

/** A patcher-like object that forwards to an external module. */
class ExternalLoader : public ExternalBase, public EngineLink, public EventTarget
{
public:
    // Looks the module up by moduleName; folder matters only when that lookup has to create the
    // module.
    ExternalLoader(const char* moduleName, const char* folder);
    ~ExternalLoader() override = default;

    // Zero with an unbound module, so a loop over the parameters runs no pass.
    ParameterIndex getNumParameters() const override;
    const char* getParameterName(ParameterIndex index) const override;
    const char* getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time) override;
    // Goes through getParameterValue and the module's own conversion; there is no separate entry
    // point for it.
    ParameterValue getParameterNormalized(ParameterIndex index) override;
    void setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                     MillisecondTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index,
                                                     ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index,
                                                       ParameterValue value) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;

    void initialize() override;
    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;
    // The arguments reach the module as given, force included; the loader stores none of them.
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    void process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                 Index frames) override;

    void processMidiEvent(MillisecondTime time, Int port, const MidiByte* data, Index length) override;
    void processClockEvent(MillisecondTime time, ClockIndex index, bool hasValue,
                           ParameterValue value) override;

    // The reference is to the loader's own member, so copy the shared pointer if the module has to
    // outlive the loader.
    const std::shared_ptr<ExternalModule>& getModule() const { return module; }
    // Null when createExternal was still the stub at construction.
    void* getExternalInstance() const { return externalInstance; }

private:
    // Shared with the cache and with other loaders of the same name.
    std::shared_ptr<ExternalModule> module;
    // Opaque here: the loader never looks inside it and only hands it to the module that made it.
    void* externalInstance = nullptr;
};

/** The registry's "ExternalLoaderFactory": a new loader owned by the caller. */
ExternalLoader* createExternalLoader(void* ignored, const char* moduleName, const char* folder);

} // namespace ORVA

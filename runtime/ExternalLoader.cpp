/*
 * Binds a module's entry points by symbol name and forwards a loader's calls to them. Building a
 * loader finds or creates the module in the cache under its name and asks it for an instance,
 * which is then the first argument of the later module calls. Each loader has its own instance
 * variable, while the function pointers are shared between loaders of one module name. Reading or
 * setting a normalized value combines two such calls.
 */
#include "runtime/ExternalLoader.h"

namespace ORVA
{

// Overwrites entry only when the resolver finds the symbol; with no resolver or no match the stub
// stays, so the pointer can be called either way. F is deduced from the member, and the cast
// checks nothing, so the symbol found must have exactly that signature.
template <typename F>
void ExternalModule::bind(F& entry, const char* symbol)
{
    void* found = symbolResolver ? symbolResolver(symbol) : nullptr;
    if (found != nullptr)
        entry = reinterpret_cast<F>(found);
}

// The default member initializers have run before this body, so the pointers already hold their
// stubs when binding starts.
ExternalModule::ExternalModule(const char* moduleName, const char* moduleFolder)
    : name(moduleName), folder(moduleFolder)
{
    // Entry points start as no-op stubs; with a resolver each is bound by name,
    // in table order.
    bind(createExternal, "createExternal");
    bind(deleteExternal, "deleteExternal");
    bind(initialize, "initialize");
    bind(getNumMidiInputPorts, "getNumMidiInputPorts");
    bind(getNumMidiOutputPorts, "getNumMidiOutputPorts");
    bind(getNumParameters, "getNumParameters");
    bind(getParameterName, "getParameterName");
    bind(getParameterId, "getParameterId");
    bind(getParameterInfo, "getParameterInfo");
    bind(getParameterValue, "getParameterValue");
    bind(setParameterValue, "setParameterValue");
    bind(convertToNormalizedParameterValue, "convertToNormalizedParameterValue");
    bind(convertFromNormalizedParameterValue, "convertFromNormalizedParameterValue");
    bind(constrainParameterValue, "constrainParameterValue");
    bind(prepareToProcess, "prepareToProcess");
    bind(process, "process");
    bind(getNumInputChannels, "getNumInputChannels");
    bind(getNumOutputChannels, "getNumOutputChannels");
    bind(processMidiEvent, "processMidiEvent");
    bind(processClockEvent, "processClockEvent");
}

// The cache key is the module name alone. A second loader with the same name and another folder
// gets the module that the first one made, and its own folder argument goes unused.
ExternalLoader::ExternalLoader(const char* moduleName, const char* folder)
{
    String key(moduleName);
    auto& cache = moduleCache();
    if (cache.find(key) == cache.end())
        cache.emplace(key, std::make_shared<ExternalModule>(moduleName, folder));
    // Copying the shared pointer keeps the module alive for this loader even if the cache drops
    // its entry.
    module = cache.find(key)->second;
    // With the stub in place this yields null, and the calls below pass that null on to the other
    // stubs.
    externalInstance = module->createExternal();
}

ParameterIndex ExternalLoader::getNumParameters() const
{
    return module->getNumParameters(externalInstance);
}
const char* ExternalLoader::getParameterName(ParameterIndex index) const
{
    return module->getParameterName(externalInstance, index);
}
const char* ExternalLoader::getParameterId(ParameterIndex index) const
{
    return module->getParameterId(externalInstance, index);
}
// The stub leaves info as it was, so the caller should fill in defaults beforehand.
void ExternalLoader::getParameterInfo(ParameterIndex index, ParameterInfo* info) const
{
    module->getParameterInfo(externalInstance, index, info);
}
ParameterValue ExternalLoader::getParameterValue(ParameterIndex index)
{
    return module->getParameterValue(externalInstance, index);
}
void ExternalLoader::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    module->setParameterValue(externalInstance, index, value, time);
}
// Fetches the plain value first and lets the module scale it, so the range of a parameter is known
// to the module alone.
ParameterValue ExternalLoader::getParameterNormalized(ParameterIndex index)
{
    return convertToNormalizedParameterValue(index, getParameterValue(index));
}
// Converts to a plain value before setting; time goes through unchanged. With stubs, a normalized
// 0.5 converts to 0 and the set then does nothing.
void ExternalLoader::setParameterValueNormalized(ParameterIndex index, ParameterValue normalized,
                                                 MillisecondTime time)
{
    setParameterValue(index, convertFromNormalizedParameterValue(index, normalized), time);
}
ParameterValue ExternalLoader::convertToNormalizedParameterValue(ParameterIndex index,
                                                                 ParameterValue value) const
{
    return module->convertToNormalizedParameterValue(externalInstance, index, value);
}
ParameterValue ExternalLoader::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                   ParameterValue value) const
{
    return module->convertFromNormalizedParameterValue(externalInstance, index, value);
}
// The stub returns zero, not the value passed in.
ParameterValue ExternalLoader::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return module->constrainParameterValue(externalInstance, index, value);
}
// The module receives this loader as an untyped pointer. It must be cast back to ExternalLoader
// and not straight to one of its bases, whose addresses may differ under multiple inheritance.
void ExternalLoader::initialize()
{
    module->initialize(externalInstance, this);
}
Index ExternalLoader::getNumMidiInputPorts() const
{
    return module->getNumMidiInputPorts(externalInstance);
}
Index ExternalLoader::getNumMidiOutputPorts() const
{
    return module->getNumMidiOutputPorts(externalInstance);
}
Index ExternalLoader::getNumInputChannels() const
{
    return module->getNumInputChannels(externalInstance);
}
Index ExternalLoader::getNumOutputChannels() const
{
    return module->getNumOutputChannels(externalInstance);
}
void ExternalLoader::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    module->prepareToProcess(externalInstance, sampleRate, maxBlockSize, force);
}
// The stub writes no samples, so outputs keeps whatever the caller had in it.
void ExternalLoader::process(ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs,
                             Index frames)
{
    module->process(externalInstance, inputs, numInputs, outputs, numOutputs, frames);
}
void ExternalLoader::processMidiEvent(MillisecondTime time, Int port, const MidiByte* data, Index length)
{
    module->processMidiEvent(externalInstance, time, port, data, length);
}
void ExternalLoader::processClockEvent(MillisecondTime time, ClockIndex index, bool hasValue,
                                       ParameterValue value)
{
    module->processClockEvent(externalInstance, time, index, hasValue, value);
}

// The first argument is ignored; the caller must delete the result.
ExternalLoader* createExternalLoader(void*, const char* moduleName, const char* folder)
{
    return new ExternalLoader(moduleName, folder);
}

} // namespace ORVA

// Static set-up of the patch runtime, in this order: the platform services,
// the module cache of the external loader, the registry entry of the loader
// factory, the logger and the registry entry of the console.

#include "runtime/ExternalLoader.h"
#include "runtime/PlatformInterface.h"

#include <cstring>

namespace ORVA
{

namespace
{
PlatformInterfaceStdLib stdLibPlatform; // constant-initialised: usable before any dynamic set-up

RegistryEntry makeEntry(const char* name, void* pointer)
{
    RegistryEntry entry{};
    std::strncpy(entry.name, name, sizeof(entry.name) - 1);
    entry.pointer = pointer;
    return entry;
}
} // namespace

PlatformInterface* platformInterface = &stdLibPlatform;

PlatformInterfaceStdLib& getPlatformInterfaceStdLib()
{
    return stdLibPlatform;
}

std::vector<RegistryEntry>& factoryRegistry()
{
    static std::vector<RegistryEntry> registry;
    return registry;
}

ModuleCache& moduleCache()
{
    static ModuleCache cache;
    return cache;
}

namespace
{
struct ModuleSetUp
{
    ModuleSetUp()
    {
        moduleCache();
        factoryRegistry().push_back(
            makeEntry("ExternalLoaderFactory", reinterpret_cast<void*>(&createExternalLoader)));
    }
};
ModuleSetUp moduleSetUp;

Logger consoleLogger(consoleOutput);
LoggerInterface* consoleLoggerPointer = &consoleLogger;

struct ConsoleRegistration
{
    ConsoleRegistration() { factoryRegistry().push_back(makeEntry("console", &consoleLoggerPointer)); }
};
ConsoleRegistration consoleRegistration;
} // namespace

} // namespace ORVA

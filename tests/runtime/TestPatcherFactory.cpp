#include "RecordingPatcher.h"

// The patch factory of the runtime's test programs: the facade installs a
// RecordingPatcher with four parameters and four output channels.
namespace ORVA
{
PatcherFactoryFunction getPatcherFactory(PlatformInterface* platform)
{
    platformInterface = platform;
    return []() -> PatcherInterface* { return new testpatch::RecordingPatcher(4, 4); };
}
} // namespace ORVA

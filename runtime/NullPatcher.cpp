/*
 * Writes zeros to all output buffers passed in and hands out one constant info record.
 */
#include "runtime/NullPatcher.h"

namespace ORVA
{

void NullPatcher::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs, Index frames)
{
    for (Index c = 0; c < numOutputs; ++c)
        for (Index i = 0; i < frames; ++i)
            outputs[c][i] = 0.0;
}

const PatcherStaticInfo* NullPatcher::getStaticInfo() const
{
    static const char* const texts[] = {""};
    // Static, so the returned pointer stays valid after the call.
    static const PatcherStaticInfo info{texts, 1};
    return &info;
}

} // namespace ORVA

#pragma once

#include "plugin/SampleReaderPointer.h"

namespace Harnwick
{

/** An idle audio reader for the processor to own: the maker the instrument hands to its processor.
    Message thread. */
velkor::SampleReaderPointer makeSampleReader();

} // namespace Harnwick
